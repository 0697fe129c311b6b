#include "account/lock/device_auth.h"

namespace marlix::account {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {

struct DeviceAuthSlot {
    QPointer<engine::BinaryMessenger> messenger;
    std::shared_ptr<DeviceAuth> client;
};

DeviceAuthSlot &slot()
{
    static DeviceAuthSlot s;
    return s;
}

// A success carrying exactly true; anything else (false, an error such as "unavailable", no
// plug-in) is no.
bool isTrueReply(const engine::MethodReply &reply)
{
    if (!reply.isSuccess())
        return false;
    const bool *value = reply.value.getIf<bool>();
    return value && *value;
}

} // namespace

ChannelDeviceAuth::ChannelDeviceAuth(engine::BinaryMessenger *messenger)
    : channel_(std::make_shared<engine::MethodChannel>(messenger, kDeviceAuthChannel))
{
}

QCoro::Task<bool> ChannelDeviceAuth::authenticateWithDevice(QString reason)
{
    auto channel = channel_;
    try {
        const auto reply = co_await channel->call(
            "authenticate",
            EncodableValue(EncodableMap{{EncodableValue("reason"), EncodableValue(reason.toStdString())}}));
        co_return isTrueReply(reply);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ChannelDeviceAuth::isDeviceAuthAvailable()
{
    auto channel = channel_;
    try {
        const auto reply = co_await channel->call("isAvailable");
        co_return isTrueReply(reply);
    } catch (...) {
        co_return false;
    }
}

std::shared_ptr<DeviceAuth> deviceAuth()
{
    auto &s = slot();
    if (!s.client)
        s.client = std::make_shared<ChannelDeviceAuth>(s.messenger.data());
    return s.client;
}

void setDeviceAuthMessenger(engine::BinaryMessenger *messenger)
{
    auto &s = slot();
    s.messenger = messenger;
    s.client.reset();
}

void setDeviceAuth(std::shared_ptr<DeviceAuth> client)
{
    slot().client = std::move(client);
}

} // namespace marlix::account
