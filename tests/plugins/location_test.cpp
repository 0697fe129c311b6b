#include "channel_call.h"
#include "location/location_plugin.h"
#include "support/run_task.h"
#include "support/run_task.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QTimer>

#include <gtest/gtest.h>

using namespace marlix::engine;
using namespace marlix::plugins;
using marlix::test::callMethod;
using marlix::test::mapOf;
using marlix::test::runTask;
using namespace std::chrono_literals;

namespace {

// A source that answers every request with one error, or never answers at all.
class ScriptedSource final : public QGeoPositionInfoSource {
public:
    ScriptedSource(std::optional<Error> answer, Error standing = NoError)
        : QGeoPositionInfoSource(nullptr), answer_(answer), standing_(standing)
    {
    }
    int requests = 0;

    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return standing_; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int) override
    {
        ++requests;
        if (answer_)
            QTimer::singleShot(0, this, [this] { emit errorOccurred(*answer_); });
    }

private:
    std::optional<Error> answer_;
    Error standing_;
};

QGeoPositionInfoSource *nmeaReplay(const QByteArray &sentences)
{
    auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
    auto *device = new QBuffer(source);
    device->setData(sentences);
    device->open(QIODevice::ReadOnly);
    source->setDevice(device);
    return source;
}

class ScriptedProvider final : public PositionProvider {
public:
    PositionOutcome outcome;
    std::chrono::milliseconds askedLimit{0};
    QCoro::Task<PositionOutcome> currentPosition(std::chrono::milliseconds limit) override
    {
        askedLimit = limit;
        co_return PositionOutcome(outcome);
    }
};

} // namespace

TEST(QtPositionProvider, ReadsOnePositionFromTheSource)
{
    auto provider = qtPositionProvider(
        [] { return nmeaReplay("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"); });
    const auto outcome = runTask(provider->currentPosition(5s));
    ASSERT_TRUE(outcome.fix.has_value());
    EXPECT_NEAR(outcome.fix->latitude, 48.1173, 1e-4);
    EXPECT_NEAR(outcome.fix->longitude, 11.516667, 1e-4);
}

TEST(QtPositionProvider, TellsServiceOffRefusalAndTimeLimitApart)
{
    struct Row {
        const char *name;
        PositionSourceFactory factory;
        PositionFailure failure;
    };
    const std::vector<Row> rows = {
        {"no location service", [] { return static_cast<QGeoPositionInfoSource *>(nullptr); },
         PositionFailure::serviceDisabled},
        {"service switched off",
         [] { return new ScriptedSource(std::nullopt, QGeoPositionInfoSource::ClosedError); },
         PositionFailure::serviceDisabled},
        {"refused", [] { return new ScriptedSource(QGeoPositionInfoSource::AccessError); },
         PositionFailure::permissionDenied},
        {"source's own time limit", [] { return new ScriptedSource(QGeoPositionInfoSource::UpdateTimeoutError); },
         PositionFailure::timeout},
        {"silent source", [] { return new ScriptedSource(std::nullopt); }, PositionFailure::timeout},
        {"replay without a fix", [] { return nmeaReplay(QByteArray()); }, PositionFailure::timeout},
        {"unknown failure", [] { return new ScriptedSource(QGeoPositionInfoSource::UnknownSourceError); },
         PositionFailure::unavailable},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QElapsedTimer clock;
        clock.start();
        const auto outcome = runTask(qtPositionProvider(row.factory)->currentPosition(300ms));
        EXPECT_FALSE(outcome.fix.has_value());
        EXPECT_EQ(outcome.failure, row.failure);
        EXPECT_LT(clock.elapsed(), 3000);
    }
}

TEST(LocationChannel, AnswersAPositionOrADistinctErrorCode)
{
    BinaryMessenger messenger;
    auto provider = std::make_shared<ScriptedProvider>();
    LocationPlugin plugin(&messenger, provider);

    provider->outcome.fix = PositionFix{30.0444, 31.2357, 1500.0, 1700000000000};
    auto reply = callMethod(messenger, locationChannelName, "currentPosition");
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(provider->askedLimit, 8000ms);
    EXPECT_EQ(*reply.value.find("latitude"), EncodableValue(30.0444));
    EXPECT_EQ(*reply.value.find("longitude"), EncodableValue(31.2357));
    EXPECT_EQ(*reply.value.find("accuracy"), EncodableValue(1500.0));
    EXPECT_EQ(*reply.value.find("timestamp"), EncodableValue(std::int64_t(1700000000000)));

    callMethod(messenger, locationChannelName, "currentPosition", mapOf({{"timeLimitMs", EncodableValue(std::int32_t(2500))}}));
    EXPECT_EQ(provider->askedLimit, 2500ms);
    callMethod(messenger, locationChannelName, "currentPosition",
               mapOf({{"timeLimitMs", EncodableValue(std::int64_t(3'600'000))}}));
    EXPECT_EQ(provider->askedLimit, 60000ms);
    EXPECT_EQ(callMethod(messenger, locationChannelName, "currentPosition",
                         mapOf({{"timeLimitMs", EncodableValue(std::int32_t(0))}}))
                  .errorCode,
              "bad_arguments");

    const std::vector<std::pair<PositionFailure, std::string>> failures = {
        {PositionFailure::serviceDisabled, "service_disabled"},
        {PositionFailure::permissionDenied, "permission_denied"},
        {PositionFailure::timeout, "timeout"},
        {PositionFailure::unavailable, "unavailable"},
    };
    for (const auto &[failure, code] : failures) {
        SCOPED_TRACE(code);
        provider->outcome = PositionOutcome{std::nullopt, failure};
        reply = callMethod(messenger, locationChannelName, "currentPosition");
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.errorCode, code);
    }
    EXPECT_TRUE(callMethod(messenger, locationChannelName, "lastKnownPosition").isNotImplemented());
}
