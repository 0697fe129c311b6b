#pragma once

// A D-Bus daemon of the test's own, so fakes of system services (polkit, the desktop portal) can
// be put on a bus that nothing else uses.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

namespace marlix::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when no dbus-daemon could be started.
    const QString &address() const { return address_; }
    bool isRunning() const { return !address_.isEmpty(); }

    // A new connection to the bus under the connection name `name`.
    QDBusConnection connect(const QString &name);

private:
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

// A service object that answers every call through `handler`.
class ScriptedObject final : public QDBusVirtualObject {
public:
    using Handler = std::function<QDBusMessage(const QDBusMessage &call)>;
    explicit ScriptedObject(Handler handler) : handler_(std::move(handler)) {}

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        connection.send(handler_(message));
        return true;
    }

private:
    Handler handler_;
};

} // namespace marlix::test
