#include "url_opener/url_opener_plugin.h"

#include "common/method_arguments.h"

namespace marlix::plugins {

using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

std::optional<QUrl> openableUrl(const std::string &address)
{
    if (address.empty() || !isValidUtf8(address))
        return std::nullopt;
    QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty())
            return std::nullopt;
    } else if (scheme == QLatin1String("mailto")) {
        if (url.path().isEmpty() && url.query().isEmpty())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return url;
}

UrlOpenerPlugin::UrlOpenerPlugin(engine::BinaryMessenger *messenger, std::shared_ptr<DesktopOpener> opener)
    : channel_(messenger, urlOpenerChannelName)
{
    channel_.setMethodCallHandler([opener](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method != "canOpen" && call.method != "open") {
            result->notImplemented();
            return;
        }
        auto address = textArgument(call.arguments, "url");
        if (!address) {
            result->error("bad_arguments", "\"" + call.method + "\" needs a \"url\" text.");
            return;
        }
        auto url = openableUrl(*address);
        if (call.method == "canOpen") {
            result->success(EncodableValue(url.has_value()));
            return;
        }
        result->success(EncodableValue(url.has_value() && opener->openUrl(*url)));
    });
}

} // namespace marlix::plugins
