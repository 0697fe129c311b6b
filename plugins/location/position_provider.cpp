#include "location/position_provider.h"

#include <QCoro/QCoroSignal>
#include <QGeoPositionInfoSource>
#include <QObject>

namespace marlix::plugins {

namespace {

// Collects the first answer of a source: a position, an error, or nothing yet.
class Answer : public QObject {
    Q_OBJECT
public:
    bool done = false;
    PositionOutcome outcome;

    void finish(PositionOutcome result)
    {
        if (done)
            return;
        done = true;
        outcome = std::move(result);
        emit finished();
    }

signals:
    void finished();
};

PositionFailure failureOf(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return PositionFailure::permissionDenied;
    case QGeoPositionInfoSource::ClosedError:
        return PositionFailure::serviceDisabled;
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return PositionFailure::timeout;
    default:
        return PositionFailure::unavailable;
    }
}

class QtPositionProvider final : public PositionProvider {
public:
    explicit QtPositionProvider(PositionSourceFactory factory) : factory_(std::move(factory)) {}

    QCoro::Task<PositionOutcome> currentPosition(std::chrono::milliseconds limit) override
    {
        std::unique_ptr<QGeoPositionInfoSource> source(factory_ ? factory_()
                                                                : QGeoPositionInfoSource::createDefaultSource(nullptr));
        if (!source)
            co_return PositionOutcome{std::nullopt, PositionFailure::serviceDisabled};
        // Low accuracy: network and Wi-Fi positions are enough for a place name.
        source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);

        auto answer = std::make_unique<Answer>();
        Answer *a = answer.get();
        QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, a, [a](const QGeoPositionInfo &info) {
            if (!info.isValid() || !info.coordinate().isValid())
                return;
            PositionFix fix;
            fix.latitude = info.coordinate().latitude();
            fix.longitude = info.coordinate().longitude();
            if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
                fix.accuracyMetres = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
            fix.timestampMs = info.timestamp().isValid() ? info.timestamp().toMSecsSinceEpoch() : 0;
            a->finish(PositionOutcome{fix, PositionFailure::unavailable});
        });
        QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, a,
                         [a](QGeoPositionInfoSource::Error error) {
                             if (error != QGeoPositionInfoSource::NoError)
                                 a->finish(PositionOutcome{std::nullopt, failureOf(error)});
                         });
        // A source may already know it cannot work: the service is off or access was refused.
        // (Other standing errors mean little: some sources start with UnknownSourceError.)
        const auto standing = source->error();
        if (standing == QGeoPositionInfoSource::AccessError || standing == QGeoPositionInfoSource::ClosedError)
            a->finish(PositionOutcome{std::nullopt, failureOf(source->error())});
        if (!a->done)
            source->requestUpdate(static_cast<int>(limit.count()));
        // Our own limit too: a source that never answers must not hold the caller.
        if (!a->done)
            co_await qCoro(a, &Answer::finished, limit);
        source->stopUpdates();
        if (!a->done)
            co_return PositionOutcome{std::nullopt, PositionFailure::timeout};
        co_return a->outcome;
    }

private:
    PositionSourceFactory factory_;
};

} // namespace

std::shared_ptr<PositionProvider> qtPositionProvider(PositionSourceFactory factory)
{
    return std::make_shared<QtPositionProvider>(std::move(factory));
}

} // namespace marlix::plugins

#include "position_provider.moc"
