#pragma once

// What the app module wires of the app-open lock: the gate's lock screen with its sign-out and
// re-lock, the device-authentication client on the engine's messenger, and the settings page's
// two controls.

#include "shell/startup.h"

namespace marlix::account {

void installAppLock(StartupOptions &options, engine::BinaryMessenger *messenger);

} // namespace marlix::account
