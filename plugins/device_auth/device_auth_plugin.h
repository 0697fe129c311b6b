#pragma once

// The device authentication plug-in: "marlix_note/device_auth" (see plugins/README.md).

#include "device_auth/polkit_authority.h"
#include "plugin_export.h"

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <memory>

namespace marlix::plugins {

inline constexpr const char *deviceAuthChannelName = "marlix_note/device_auth";

class DeviceAuthPlugin final : public engine::Plugin {
public:
    DeviceAuthPlugin(engine::BinaryMessenger *messenger, std::shared_ptr<PolkitAuthority> authority);

private:
    engine::MethodChannel channel_;
};

} // namespace marlix::plugins

MARLIX_PLUGIN_EXPORT void registerDeviceAuthPlugin(marlix::engine::PluginRegistrar *registrar);
