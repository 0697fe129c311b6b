#include "shell/theme_mode.h"

#include "core/async_utils.h"
#include "core/secure_store.h"
#include "shell/close_flush.h"
#include "shell/ui_timing.h"

#include <QPointer>

namespace marlix {

const char *themeModeName(AppThemeMode mode)
{
    return mode == AppThemeMode::dark ? "dark" : "light";
}

std::optional<AppThemeMode> themeModeFromName(std::string_view name)
{
    if (name == "light")
        return AppThemeMode::light;
    if (name == "dark")
        return AppThemeMode::dark;
    return std::nullopt;
}

void ThemeModeNotifier::setThemeMode(AppThemeMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    emit changed();
}

void ThemeModeNotifier::loadMode(AppThemeMode mode)
{
    mode_ = mode;
    emit changed();
}

ThemeModeNotifier &themeModeNotifier()
{
    // Lives as long as the process; deleting it after the application object would be unsafe.
    static auto *notifier = new ThemeModeNotifier;
    return *notifier;
}

void setThemeMode(AppThemeMode mode)
{
    themeModeNotifier().setThemeMode(mode);
}

QCoro::Task<> loadThemeMode(ThemeModeNotifier *notifier)
{
    QPointer<ThemeModeNotifier> target = notifier;
    std::optional<std::string> stored;
    try {
        stored = co_await secureStore()->read(kThemeModeKey);
    } catch (...) {
        co_return; // a failed read counts as no value
    }
    if (!stored || !target)
        co_return;
    if (auto mode = themeModeFromName(*stored))
        target->loadMode(*mode);
}

QCoro::Task<> loadThemeMode()
{
    co_await loadThemeMode(&themeModeNotifier());
}

QCoro::Task<> saveThemeMode(ThemeModeNotifier *notifier)
{
    const AppThemeMode mode = notifier->mode();
    co_await secureStore()->write(kThemeModeKey, themeModeName(mode));
}

namespace {

struct PendingThemeSave {
    bool started = false;
};

QCoro::Task<> startThemeSave(std::shared_ptr<PendingThemeSave> pending)
{
    if (pending->started)
        co_return;
    pending->started = true;
    co_await saveThemeMode(&themeModeNotifier());
}

QCoro::Task<> saveThemeModeLater()
{
    auto pending = std::make_shared<PendingThemeSave>();
    // A window closed within the delay writes at once instead of losing the choice.
    CloseFlushRegistration onClose([pending] { return startThemeSave(pending); });
    co_await uiSleeper()->sleep(kThemeSaveDelay);
    onClose.reset();
    co_await startThemeSave(pending);
}

} // namespace

void setDarkMode(bool on)
{
    setThemeMode(on ? AppThemeMode::dark : AppThemeMode::light);
    detach(saveThemeModeLater());
}

} // namespace marlix
