#include "shell/app_lock_delay.h"

#include "core/secure_store.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

namespace marlix {

std::string appLockDelayKey(const std::string &uid)
{
    return "marlix_applock_delay_" + uid;
}

const char *appLockDelayName(AppLockDelay delay)
{
    switch (delay) {
    case AppLockDelay::immediately: return "immediately";
    case AppLockDelay::after30Seconds: return "after30Seconds";
    case AppLockDelay::after1Minute: return "after1Minute";
    case AppLockDelay::after5Minutes: return "after5Minutes";
    case AppLockDelay::never: return "never";
    }
    return "immediately";
}

AppLockDelay appLockDelayFromName(const std::optional<std::string> &name)
{
    if (name) {
        for (AppLockDelay delay : kAppLockDelays)
            if (*name == appLockDelayName(delay))
                return delay;
    }
    return AppLockDelay::immediately;
}

std::chrono::microseconds appLockDelayDuration(AppLockDelay delay)
{
    using namespace std::chrono;
    switch (delay) {
    case AppLockDelay::immediately: return microseconds(0);
    case AppLockDelay::after30Seconds: return seconds(30);
    case AppLockDelay::after1Minute: return seconds(60);
    case AppLockDelay::after5Minutes: return seconds(300);
    case AppLockDelay::never: return hours(24 * 3650);
    }
    return microseconds(0);
}

QString appLockDelayLabel(AppLockDelay delay)
{
    const AppTexts &texts = currentTexts();
    switch (delay) {
    case AppLockDelay::immediately: return texts.lockImmediately();
    case AppLockDelay::after30Seconds: return texts.lockAfter30Seconds();
    case AppLockDelay::after1Minute: return texts.lockAfter1Minute();
    case AppLockDelay::after5Minutes: return texts.lockAfter5Minutes();
    case AppLockDelay::never: return texts.lockNever();
    }
    return texts.lockImmediately();
}

QCoro::Task<AppLockDelay> loadAppLockDelay(std::string uid)
{
    const std::optional<std::string> stored = co_await secureStore()->read(appLockDelayKey(uid));
    co_return appLockDelayFromName(stored);
}

QCoro::Task<> saveAppLockDelay(std::string uid, AppLockDelay delay)
{
    co_await secureStore()->write(appLockDelayKey(uid), appLockDelayName(delay));
}

bool relockDue(std::int64_t pausedAtUs, std::int64_t nowUs, AppLockDelay delay)
{
    // Both are wall-clock times well inside the int64 range, so the difference cannot overflow.
    const std::int64_t elapsed = nowUs - pausedAtUs;
    return elapsed < 0 || elapsed >= appLockDelayDuration(delay).count();
}

namespace {
AppLockSettingsActions &actionsSlot()
{
    static AppLockSettingsActions actions;
    return actions;
}
} // namespace

const AppLockSettingsActions &appLockSettingsActions()
{
    return actionsSlot();
}

void setAppLockSettingsActions(AppLockSettingsActions actions)
{
    actionsSlot() = std::move(actions);
}

} // namespace marlix
