#pragma once

// The location plug-in: "marlix_note/location" (see plugins/README.md).

#include "location/position_provider.h"
#include "plugin_export.h"

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <memory>

namespace marlix::plugins {

inline constexpr const char *locationChannelName = "marlix_note/location";
inline constexpr std::chrono::milliseconds defaultPositionLimit{8000};
inline constexpr std::chrono::milliseconds longestPositionLimit{60000};

class LocationPlugin final : public engine::Plugin {
public:
    LocationPlugin(engine::BinaryMessenger *messenger, std::shared_ptr<PositionProvider> provider);

private:
    engine::MethodChannel channel_;
};

} // namespace marlix::plugins

MARLIX_PLUGIN_EXPORT void registerLocationPlugin(marlix::engine::PluginRegistrar *registrar);
