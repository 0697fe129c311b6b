#include "native_plugins.h"

#include "device_auth/device_auth_plugin.h"
#include "location/location_plugin.h"
#include "secure_storage/secure_storage_plugin.h"
#include "share/share_plugin.h"
#include "url_opener/url_opener_plugin.h"

namespace marlix::runner {

const std::vector<NativePlugin> &nativePlugins()
{
    static const std::vector<NativePlugin> plugins = {
        {"secure_storage", &registerSecureStoragePlugin},
        {"location", &registerLocationPlugin},
        {"device_auth", &registerDeviceAuthPlugin},
        {"share", &registerSharePlugin},
        {"url_opener", &registerUrlOpenerPlugin},
    };
    return plugins;
}

void registerNativePlugins(engine::Engine *engine, const std::vector<NativePlugin> &plugins)
{
    if (!engine)
        return;
    for (const auto &plugin : plugins)
        plugin.registerWithRegistrar(engine->registrarForPlugin(plugin.registrarName));
}

} // namespace marlix::runner
