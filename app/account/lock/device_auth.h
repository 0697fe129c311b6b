#pragma once

// The device's own authentication (Windows Hello; polkit on Linux), reached through the
// device-authentication plug-in's channel "marlix_note/device_auth". Every failure of the
// service, its absence included, is a plain "no".

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>

namespace marlix::account {

inline constexpr const char *kDeviceAuthChannel = "marlix_note/device_auth";

class DeviceAuth {
public:
    virtual ~DeviceAuth() = default;
    // True only when the service verified the user; a refusal, a cancel or an error gives false.
    virtual QCoro::Task<bool> authenticateWithDevice(QString reason) = 0;
    // Whether the device can verify its user at all; false on any error.
    virtual QCoro::Task<bool> isDeviceAuthAvailable() = 0;
};

class ChannelDeviceAuth final : public DeviceAuth {
public:
    explicit ChannelDeviceAuth(engine::BinaryMessenger *messenger);

    QCoro::Task<bool> authenticateWithDevice(QString reason) override;
    QCoro::Task<bool> isDeviceAuthAvailable() override;

private:
    // Shared with calls in flight, so dropping the client mid-request is safe.
    std::shared_ptr<engine::MethodChannel> channel_;
};

// The process-wide client, made on first use over the messenger set here.
std::shared_ptr<DeviceAuth> deviceAuth();
void setDeviceAuthMessenger(engine::BinaryMessenger *messenger);
// Replaces the client (tests); none makes a new channel client on next use.
void setDeviceAuth(std::shared_ptr<DeviceAuth> client);

} // namespace marlix::account
