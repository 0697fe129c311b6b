#include "location/location_plugin.h"

void registerLocationPlugin(marlix::engine::PluginRegistrar *registrar)
{
    using namespace marlix::plugins;
    registrar->addPlugin(std::make_unique<LocationPlugin>(registrar->messenger(), systemPositionProvider()));
}
