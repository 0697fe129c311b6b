#include "screen_security.h"

#include "main_window.h"
#include "utf_conversion.h"

namespace marlix::runner {

std::string readTextArgument(const engine::EncodableValue &arguments)
{
    if (const auto *value = arguments.find("text")) {
        if (const auto *text = value->getIf<std::string>())
            return *text;
    }
    return {};
}

bool readSecureArgument(const engine::EncodableValue &arguments)
{
    if (const auto *value = arguments.find("secure")) {
        if (const auto *secure = value->getIf<bool>())
            return *secure;
    }
    return true;
}

void copySensitiveText(SensitiveClipboard &clipboard, QWidget *owner, const std::string &text)
{
    clipboard.copySensitive(owner, utf16FromUtf8(text));
}

void clearClipboardIfSame(SensitiveClipboard &clipboard, QWidget *owner, const std::string &text)
{
    clipboard.clearIfSame(owner, utf16FromUtf8(text));
}

void handleScreenSecurityCall(MainWindow &window, const engine::MethodCall &call,
                              std::unique_ptr<engine::MethodResult> result)
{
    // Without a window the calls do nothing and still succeed: an ownerless copy would only
    // empty the user's clipboard.
    QWidget *owner = window.hasNativeWindow() ? &window : nullptr;
    if (call.method == "copySensitive") {
        if (owner)
            copySensitiveText(window.clipboard(), owner, readTextArgument(call.arguments));
        result->success();
    } else if (call.method == "clearIfSame") {
        if (owner)
            clearClipboardIfSame(window.clipboard(), owner, readTextArgument(call.arguments));
        result->success();
    } else if (call.method == "setSecure") {
        window.setCaptureProtection(readSecureArgument(call.arguments));
        result->success();
    } else {
        result->notImplemented();
    }
}

} // namespace marlix::runner
