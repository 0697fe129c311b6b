#pragma once

// The module's close hook: the first close of the window is held while every registered close
// flush runs (pending editor saves, queued secure-store writes), bounded in time; then the window
// is closed again and this time the close goes through, before the engine goes.

#include "engine/engine.h"

#include <chrono>

namespace marlix {

// Long enough for a local file write and a secure-store round trip, short enough that a stuck
// flush does not keep the window up.
inline constexpr std::chrono::milliseconds kCloseFlushLimit{3000};

void installCloseFlushHook(engine::Engine *engine, std::chrono::milliseconds limit = kCloseFlushLimit);

} // namespace marlix
