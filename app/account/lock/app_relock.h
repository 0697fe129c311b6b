#pragma once

// The app-open lock's lockers that run outside its screen: the re-lock when the app comes back
// after a pause, and the lock screen's sign-out.

#include "core/clock.h"
#include "shell/root_gate.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace marlix::account {

// Locks the app when the signed-in user has the lock on and the pause that ended lasted at least
// their delay, or the clock went back meanwhile. No pause, no user or a failed read: nothing.
QCoro::Task<> relockAfterPause(std::optional<std::int64_t> pausedAtUs, std::shared_ptr<Clock> clock);

// The gate's resume hook: takes the pause time at once (one pause is judged once), then runs
// relockAfterPause in the background. `clock` none: the system clock (the gate's must be the same).
std::function<void(RootGateController &)> relockAfterPauseHook(std::shared_ptr<Clock> clock = nullptr);

// The account sign-out the gate runs after markAppLocked when the lock screen signs out.
QCoro::Task<> signOutFromLockScreen();

} // namespace marlix::account
