#pragma once

// How long the app may stay in the background before the app-open lock asks again, kept per user
// under "marlix_applock_delay_" + uid by the value's name, and the settings page's two app-lock
// controls, which the account subsystem installs (the shell cannot reach the account service).

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace marlix {

enum class AppLockDelay { immediately, after30Seconds, after1Minute, after5Minutes, never };

// In the order the settings sheet lists them.
inline constexpr std::array<AppLockDelay, 5> kAppLockDelays{AppLockDelay::immediately, AppLockDelay::after30Seconds,
                                                            AppLockDelay::after1Minute, AppLockDelay::after5Minutes,
                                                            AppLockDelay::never};

std::string appLockDelayKey(const std::string &uid);
// The stored name ("after30Seconds").
const char *appLockDelayName(AppLockDelay delay);
// The value whose name equals `name` exactly; immediately for anything else or nothing.
AppLockDelay appLockDelayFromName(const std::optional<std::string> &name);
// 0, 30 s, 60 s, 300 s, and 3650 days for never (an ordinary, very long delay).
std::chrono::microseconds appLockDelayDuration(AppLockDelay delay);
// The label in the current language.
QString appLockDelayLabel(AppLockDelay delay);

// Store failures reach the caller.
QCoro::Task<AppLockDelay> loadAppLockDelay(std::string uid);
QCoro::Task<> saveAppLockDelay(std::string uid, AppLockDelay delay);

// Whether a resume `nowUs` after a pause at `pausedAtUs` locks the app: when the time went back,
// or at least the delay has passed (exactly the delay locks).
bool relockDue(std::int64_t pausedAtUs, std::int64_t nowUs, AppLockDelay delay);

// The settings page's controls of the app-open lock.
struct AppLockSettingsActions {
    // The switch: asks what it must (device check, account password) and gives the value now
    // stored, the current one when nothing changed. `setBusy` marks the page busy meanwhile.
    std::function<QCoro::Task<bool>(QWidget *page, bool current, std::function<void(bool busy)> setBusy)>
        toggleAppLock;
    // The delay row: the sheet of the five values; the value chosen and stored, none when dismissed.
    std::function<QCoro::Task<std::optional<AppLockDelay>>(QWidget *page, AppLockDelay current)> chooseAppLockDelay;
};

// Empty members until the account subsystem installs them; the page then leaves the controls off.
const AppLockSettingsActions &appLockSettingsActions();
void setAppLockSettingsActions(AppLockSettingsActions actions);

} // namespace marlix
