#include "share/share_plugin.h"

void registerSharePlugin(marlix::engine::PluginRegistrar *registrar)
{
    using namespace marlix::plugins;
    registrar->addPlugin(std::make_unique<SharePlugin>(registrar->messenger(), systemDesktopOpener()));
}
