#include "account/lock/app_relock.h"

#include "account/screens/account_screens.h"
#include "core/async_utils.h"
#include "core/session_holder.h"
#include "shell/app_lock_delay.h"
#include "shell/app_lock_status.h"

namespace marlix::account {

QCoro::Task<> relockAfterPause(std::optional<std::int64_t> pausedAtUs, std::shared_ptr<Clock> clock)
{
    if (!pausedAtUs)
        co_return;
    const std::string uid = signedInUserId();
    if (uid.empty())
        co_return;
    AppLockDelay delay = AppLockDelay::immediately;
    try {
        if (!co_await isAppLockEnabled(uid))
            co_return;
        delay = co_await loadAppLockDelay(uid);
    } catch (...) {
        // A store that cannot be read never locks the user out of the view.
        co_return;
    }
    if (!clock)
        clock = systemClock();
    if (relockDue(*pausedAtUs, clock->nowUs(), delay))
        markAppLocked();
}

std::function<void(RootGateController &)> relockAfterPauseHook(std::shared_ptr<Clock> clock)
{
    if (!clock)
        clock = systemClock();
    return [clock](RootGateController &gate) { detach(relockAfterPause(gate.takePausedAt(), clock)); };
}

QCoro::Task<> signOutFromLockScreen()
{
    AccountService service = makeAccountService();
    co_await service.signOutAccount();
}

} // namespace marlix::account
