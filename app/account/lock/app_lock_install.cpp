#include "account/lock/app_lock_install.h"

#include "account/lock/app_lock_screen.h"
#include "account/lock/app_lock_settings.h"
#include "account/lock/app_relock.h"
#include "account/lock/device_auth.h"
#include "shell/app_lock_delay.h"

namespace marlix::account {

void installAppLock(StartupOptions &options, engine::BinaryMessenger *messenger)
{
    setDeviceAuthMessenger(messenger);
    options.screens.appLock = [](std::function<void()> signOut) { return new AppLockScreen(std::move(signOut)); };
    options.gateSignOut = [] { return signOutFromLockScreen(); };
    options.relockAfterPause = relockAfterPauseHook();
    AppLockSettingsActions actions;
    actions.toggleAppLock = [](QWidget *page, bool current, std::function<void(bool)> setBusy) {
        return toggleAppLock(page, current, std::move(setBusy));
    };
    actions.chooseAppLockDelay = [](QWidget *page, AppLockDelay current) { return chooseAppLockDelay(page, current); };
    setAppLockSettingsActions(std::move(actions));
}

} // namespace marlix::account
