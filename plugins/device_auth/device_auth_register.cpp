#include "device_auth/device_auth_plugin.h"

void registerDeviceAuthPlugin(marlix::engine::PluginRegistrar *registrar)
{
    using namespace marlix::plugins;
    registrar->addPlugin(std::make_unique<DeviceAuthPlugin>(registrar->messenger(), systemDeviceAuthority(registrar->view())));
}
