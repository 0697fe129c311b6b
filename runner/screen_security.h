#pragma once

// The runner's side of "marlix_note/screen_security": capture protection and the sensitive
// clipboard. Every call is answered with success whatever the system did.

#include "platform/sensitive_clipboard.h"

#include "engine/method_channel.h"

#include <memory>
#include <string>

class QWidget;

namespace marlix::runner {

class MainWindow;

void handleScreenSecurityCall(MainWindow &window, const engine::MethodCall &call,
                              std::unique_ptr<engine::MethodResult> result);

// The text under "text" when the arguments are a map holding a text there; else empty.
std::string readTextArgument(const engine::EncodableValue &arguments);

// The value under "secure" when the arguments are a map and it is a bool; else true.
bool readSecureArgument(const engine::EncodableValue &arguments);

void copySensitiveText(SensitiveClipboard &clipboard, QWidget *owner, const std::string &text);
void clearClipboardIfSame(SensitiveClipboard &clipboard, QWidget *owner, const std::string &text);

} // namespace marlix::runner
