#pragma once

// The home as the application module builds it: its pages, note locks and reminders wired to
// their owners, and its own update banner checked after its first frame and again each time the
// settings page closes.

#include "workspace/home/home_screen.h"

#include <functional>

namespace marlix {

class Updater;

struct AppHomeOptions {
    Updater *updater = nullptr;          // none: the app's updater
    std::function<void()> startMigration; // none: the signed-in user's item migration
};

HomeScreen *makeAppHome(AppHomeOptions options = {});

} // namespace marlix
