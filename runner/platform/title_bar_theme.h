#pragma once

// The title bar follows the desktop's light or dark setting, also when it changes while the
// program runs.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <optional>

class QWidget;

namespace marlix::runner {

class TitleBarTheme : public QObject {
    Q_OBJECT
public:
    // The desktop's choice for applications: true dark, false light, none when it cannot be
    // read (then nothing is changed).
    virtual std::optional<bool> prefersDark() = 0;
    // Colours the window's title bar dark or light.
    virtual void apply(QWidget *window, bool dark) = 0;

signals:
    // The desktop's setting may have changed: read it again.
    void changed();
};

// Linux: the desktop portal's "org.freedesktop.appearance" "color-scheme" (1 = prefer dark) over
// D-Bus, read once at start and followed through SettingChanged. Without a portal nothing is
// known and nothing changes. The choice is recorded on the window (property
// "marlixDarkTitleBar") and, on X11, handed to the window manager as _GTK_THEME_VARIANT.
//
// Windows: "AppsUseLightTheme" under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\
// Personalize and the window attribute DWMWA_USE_IMMERSIVE_DARK_MODE, again on every
// WM_DWMCOLORIZATIONCOLORCHANGED.
class SystemTitleBarTheme final : public TitleBarTheme {
    Q_OBJECT
public:
    explicit SystemTitleBarTheme(QDBusConnection bus = QDBusConnection::sessionBus());
    ~SystemTitleBarTheme() override;

    std::optional<bool> prefersDark() override;
    void apply(QWidget *window, bool dark) override;

private slots:
    void onSettingChanged(const QDBusMessage &message);

private:
    void readScheme();

    QDBusConnection bus_;
    std::optional<bool> dark_;
};

} // namespace marlix::runner
