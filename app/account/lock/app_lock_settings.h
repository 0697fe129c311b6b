#pragma once

// The settings page's app-open lock controls: the on/off switch and the delay sheet.

#include "account/service/account_service.h"
#include "shell/app_lock_delay.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace marlix::account {

// Turning the lock on needs a device that can verify its user and the account password; turning
// it off the password alone. Gives the value now stored: `current` when the user cancelled, the
// device cannot verify, the password was wrong (its message shown) or the page went away. A
// failing store write reaches the caller. `setBusy` runs only while `page` is shown. The app is
// not locked now: the choice takes effect at the next start or resume.
QCoro::Task<bool> toggleAppLock(QWidget *page, bool current, std::function<void(bool busy)> setBusy = {},
                                std::optional<AccountService> service = std::nullopt);

// The sheet of the five delays, `current` selected. The value chosen is stored and given back;
// none when the sheet was dismissed (nothing stored) or nobody is signed in.
QCoro::Task<std::optional<AppLockDelay>> chooseAppLockDelay(QWidget *page, AppLockDelay current);

} // namespace marlix::account
