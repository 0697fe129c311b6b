#include "shell/animation_setting.h"

#include <QtGlobal>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#endif

namespace marlix {

namespace {

std::optional<bool> animationsOverride;

#ifdef Q_OS_WIN
bool askSystem()
{
    BOOL enabled = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0))
        return true;
    return enabled != FALSE;
}
#else
// The desktop portal's copy of the desktop's "enable-animations" choice.
bool askSystem()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"),
                                                       QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // Short: the answer is only a preference, and the first screen waits for it.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 400);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return true;
    QVariant value = reply.arguments().constFirst();
    // The portal wraps the value in one or two variants.
    for (int depth = 0; depth < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.userType() != QMetaType::Bool)
        return true;
    return value.toBool();
}
#endif

} // namespace

bool platformAllowsAnimations()
{
    static const bool allowed = askSystem();
    return allowed;
}

bool appAnimationsEnabled()
{
    return animationsOverride ? *animationsOverride : platformAllowsAnimations();
}

void setAppAnimationsEnabled(bool enabled)
{
    animationsOverride = enabled;
}

} // namespace marlix
