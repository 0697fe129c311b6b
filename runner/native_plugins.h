#pragma once

// The five native plug-ins, registered with every new engine in this order.

#include "engine/engine.h"
#include "engine/plugin_registrar.h"

#include <vector>

namespace marlix::runner {

struct NativePlugin {
    const char *registrarName;
    void (*registerWithRegistrar)(engine::PluginRegistrar *registrar);
};

// Secure storage, location, device authentication, share, URL opener.
const std::vector<NativePlugin> &nativePlugins();

// Hands each plug-in the engine's registrar of its name, in the list's order.
void registerNativePlugins(engine::Engine *engine, const std::vector<NativePlugin> &plugins = nativePlugins());

} // namespace marlix::runner
