#include "secure_storage/secure_storage_plugin.h"

void registerSecureStoragePlugin(marlix::engine::PluginRegistrar *registrar)
{
    using namespace marlix::plugins;
    registrar->addPlugin(std::make_unique<SecureStoragePlugin>(registrar->messenger(), defaultSecureFileStore()));
}
