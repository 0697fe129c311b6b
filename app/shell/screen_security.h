#pragma once

// Start-up screen security: screenshots of the window are blocked unless the user allowed them.

#include "engine/binary_messenger.h"

#include <QCoro/QCoroTask>

namespace marlix {

inline constexpr const char *kScreenSecurityChannel = "marlix_note/screen_security";
inline constexpr const char *kAllowScreenshotsKey = "marlix_allow_screenshots";

// The messenger the runner serves the screen-security channel on; start-up sets it, so later
// callers (the sensitive clipboard, the settings switch) reach the same runner. None before that.
engine::BinaryMessenger *screenSecurityMessenger();
void setScreenSecurityMessenger(engine::BinaryMessenger *messenger);

// Reads the choice (a failed read counts as blocked) and tells the runner with "setSecure".
// Never fails.
QCoro::Task<> applyStartupScreenSecurity(engine::BinaryMessenger *messenger);

} // namespace marlix
