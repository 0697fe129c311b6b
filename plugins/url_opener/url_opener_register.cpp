#include "url_opener/url_opener_plugin.h"

void registerUrlOpenerPlugin(marlix::engine::PluginRegistrar *registrar)
{
    using namespace marlix::plugins;
    registrar->addPlugin(std::make_unique<UrlOpenerPlugin>(registrar->messenger(), systemDesktopOpener()));
}
