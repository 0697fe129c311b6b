#include "shell/screen_security.h"

#include "core/secure_store.h"
#include "engine/method_channel.h"

#include <QPointer>

namespace marlix {

namespace {

QPointer<engine::BinaryMessenger> &screenSecurityMessengerSlot()
{
    static QPointer<engine::BinaryMessenger> messenger;
    return messenger;
}

} // namespace

engine::BinaryMessenger *screenSecurityMessenger()
{
    return screenSecurityMessengerSlot().data();
}

void setScreenSecurityMessenger(engine::BinaryMessenger *messenger)
{
    screenSecurityMessengerSlot() = messenger;
}

QCoro::Task<> applyStartupScreenSecurity(engine::BinaryMessenger *messenger)
{
    setScreenSecurityMessenger(messenger);
    bool allow = false;
    try {
        auto stored = co_await secureStore()->read(kAllowScreenshotsKey);
        allow = stored && *stored == "true";
    } catch (...) {
        allow = false;
    }
    using engine::EncodableMap;
    using engine::EncodableValue;
    engine::MethodChannel channel(messenger, kScreenSecurityChannel);
    // The runner always answers; without a runner the call is simply not handled.
    co_await channel.call("setSecure", EncodableValue(EncodableMap{{EncodableValue("secure"), EncodableValue(!allow)}}));
}

} // namespace marlix
