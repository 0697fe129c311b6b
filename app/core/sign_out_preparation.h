#pragma once

// Work that has to end while the signed-in session can still reach the servers (its token still
// good, its store still open): attachment uploads still running, which would otherwise leave a
// blob that no note refers to. Whoever runs such work adds a step once; every sign-out awaits
// prepareSignOut before it checks for unsent changes and ends the session.

#include <QCoro/QCoroTask>

#include <functional>

namespace marlix {

using SignOutPreparation = std::function<QCoro::Task<>()>;

void addSignOutPreparation(SignOutPreparation step);
// Runs every step, one after another; their failures are dropped.
QCoro::Task<> prepareSignOut();

} // namespace marlix
