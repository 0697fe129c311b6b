#pragma once

// The sleeper behind the shell's named delays (the theme's delayed save, snack bar lifetimes),
// so tests can check exact durations without waiting.

#include "core/clock.h"

#include <memory>

namespace marlix {

std::shared_ptr<Sleeper> uiSleeper();
// None restores the event-loop sleeper.
void setUiSleeper(std::shared_ptr<Sleeper> sleeper);

} // namespace marlix
