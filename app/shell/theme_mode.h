#pragma once

// The user's choice between the light and the dark look, independent of the system's setting,
// kept under "marlix_theme_mode".

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>
#include <string_view>

namespace marlix {

inline constexpr const char *kThemeModeKey = "marlix_theme_mode";
inline constexpr std::chrono::milliseconds kThemeSaveDelay{450};

enum class AppThemeMode { light = 0, dark = 1 };

const char *themeModeName(AppThemeMode mode);
// Exact, case-sensitive match of a value's name.
std::optional<AppThemeMode> themeModeFromName(std::string_view name);

class ThemeModeNotifier : public QObject {
    Q_OBJECT
public:
    explicit ThemeModeNotifier(QObject *parent = nullptr) : QObject(parent) {}

    AppThemeMode mode() const { return mode_; }
    bool isDark() const { return mode_ == AppThemeMode::dark; }

    // Stores and notifies only on a change.
    void setThemeMode(AppThemeMode mode);
    // Stores and always notifies (start-up load).
    void loadMode(AppThemeMode mode);

signals:
    void changed();

private:
    AppThemeMode mode_ = AppThemeMode::light;
};

// The process-wide notifier, light when first used; never destroyed.
ThemeModeNotifier &themeModeNotifier();

void setThemeMode(AppThemeMode mode);

// Reads the stored mode; a stored value's exact name sets it and notifies (even when unchanged).
// A missing or unknown value, or a failed read, leaves the notifier as it is.
QCoro::Task<> loadThemeMode(ThemeModeNotifier *notifier);
QCoro::Task<> loadThemeMode();

// Writes the notifier's current mode name. Failures reach the caller.
QCoro::Task<> saveThemeMode(ThemeModeNotifier *notifier);

// The settings switch: applies at once, then saves the mode current at that moment 450 ms later.
// No earlier save is cancelled, so quick toggles all write and the last choice wins.
void setDarkMode(bool on);

} // namespace marlix
