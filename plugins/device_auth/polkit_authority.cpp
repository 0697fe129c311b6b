#include "device_auth/polkit_authority_dbus.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QMap>
#include <QUuid>

#include <optional>

#include <unistd.h>

namespace marlix::plugins {

namespace {

constexpr const char *service = "org.freedesktop.PolicyKit1";
constexpr const char *path = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char *interface = "org.freedesktop.PolicyKit1.Authority";
constexpr quint32 allowUserInteractionFlag = 1;
// A quick question needs no time; a prompt waits for the user.
constexpr int quickCallLimitMs = 5000;
constexpr int promptLimitMs = 5 * 60 * 1000;

// The start time of this process in clock ticks since boot (field 22 of /proc/self/stat), which
// polkit uses with the pid to tell this process from a later one with the same pid.
quint64 processStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name is in parentheses and may hold spaces; fields count from after it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After ")" come field 3 (state) onwards, so field 22 is at index 19.
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

class DbusPolkitAuthority final : public PolkitAuthority {
public:
    explicit DbusPolkitAuthority(BusConnector connect) : connect_(std::move(connect)) {}

    QCoro::Task<PolkitAnswer> checkAuthorization(QString reason, bool allowUserInteraction) override
    {
        if (!bus_)
            bus_ = connect_();
        if (!bus_->isConnected())
            co_return PolkitAnswer::unavailable;
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                           QLatin1String(interface), QStringLiteral("CheckAuthorization"));
        QDBusArgument subject;
        subject.beginStructure();
        subject << QStringLiteral("unix-process")
                << QVariantMap{{QStringLiteral("pid"), QVariant::fromValue(static_cast<quint32>(::getpid()))},
                               {QStringLiteral("start-time"), QVariant::fromValue(processStartTime())},
                               {QStringLiteral("uid"), QVariant::fromValue(static_cast<qint32>(::getuid()))}};
        subject.endStructure();
        // Only "reason": keys starting "polkit." are for privileged callers.
        QMap<QString, QString> details{{QStringLiteral("reason"), reason}};
        QDBusArgument detailsArgument;
        detailsArgument << details;
        call << QVariant::fromValue(subject) << QString::fromLatin1(deviceAuthActionId)
             << QVariant::fromValue(detailsArgument)
             << QVariant::fromValue(allowUserInteraction ? allowUserInteractionFlag : quint32(0))
             << QUuid::createUuid().toString(QUuid::WithoutBraces);

        auto watcher = std::make_unique<QDBusPendingCallWatcher>(
            bus_->asyncCall(call, allowUserInteraction ? promptLimitMs : quickCallLimitMs));
        if (!watcher->isFinished())
            co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
            || !reply.arguments().first().canConvert<QDBusArgument>()) {
            co_return PolkitAnswer::unavailable;
        }
        const QDBusArgument result = reply.arguments().first().value<QDBusArgument>();
        if (result.currentSignature() != QLatin1String("(bba{ss})"))
            co_return PolkitAnswer::unavailable;
        bool authorized = false;
        bool challenge = false;
        QMap<QString, QString> resultDetails;
        result.beginStructure();
        result >> authorized >> challenge >> resultDetails;
        result.endStructure();
        if (authorized)
            co_return PolkitAnswer::authorized;
        co_return challenge ? PolkitAnswer::challenge : PolkitAnswer::notAuthorized;
    }

private:
    BusConnector connect_;
    std::optional<QDBusConnection> bus_;
};

} // namespace

std::shared_ptr<PolkitAuthority> dbusPolkitAuthority(BusConnector bus)
{
    return std::make_shared<DbusPolkitAuthority>(std::move(bus));
}

std::shared_ptr<PolkitAuthority> systemDeviceAuthority(QWidget *)
{
    return dbusPolkitAuthority([] { return QDBusConnection::systemBus(); });
}

} // namespace marlix::plugins
