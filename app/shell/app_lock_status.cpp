#include "shell/app_lock_status.h"

#include "core/secure_store.h"

namespace marlix {

std::string appLockEnabledKey(const std::string &uid)
{
    return "marlix_applock_" + uid;
}

void AppLockStatus::markUnlocked()
{
    if (unlocked_)
        return;
    unlocked_ = true;
    emit changed();
}

void AppLockStatus::markLocked()
{
    if (!unlocked_)
        return;
    unlocked_ = false;
    emit changed();
}

AppLockStatus &appLockStatus()
{
    static auto *status = new AppLockStatus;
    return *status;
}

void markAppUnlocked()
{
    appLockStatus().markUnlocked();
}

void markAppLocked()
{
    appLockStatus().markLocked();
}

QCoro::Task<bool> isAppLockEnabled(std::string uid)
{
    const std::optional<std::string> stored = co_await secureStore()->read(appLockEnabledKey(uid));
    co_return stored && *stored == "true";
}

QCoro::Task<> saveAppLockEnabled(std::string uid, bool enabled)
{
    co_await secureStore()->write(appLockEnabledKey(uid), enabled ? "true" : "false");
}

} // namespace marlix
