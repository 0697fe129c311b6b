#pragma once

// The URL opener plug-in: "marlix_note/url_opener" (see plugins/README.md). Only web and mail
// addresses are handed to the desktop; anything else (file:, javascript:, custom handlers) is refused.

#include "common/desktop_opener.h"
#include "plugin_export.h"

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <string>

namespace marlix::plugins {

inline constexpr const char *urlOpenerChannelName = "marlix_note/url_opener";

// The address as a URL when it is a well-formed http, https (with a host) or mailto address.
std::optional<QUrl> openableUrl(const std::string &address);

class UrlOpenerPlugin final : public engine::Plugin {
public:
    UrlOpenerPlugin(engine::BinaryMessenger *messenger, std::shared_ptr<DesktopOpener> opener);

private:
    engine::MethodChannel channel_;
};

} // namespace marlix::plugins

MARLIX_PLUGIN_EXPORT void registerUrlOpenerPlugin(marlix::engine::PluginRegistrar *registrar);
