#pragma once

// The theme of one look: the Qt palette, the default font and the app style that draws inputs,
// buttons and scrollbars, all built from one AppPalette.

#include "shell/app_palette.h"
#include "shell/theme_mode.h"

#include <QFont>
#include <QPalette>

class QWidget;

namespace marlix {

struct AppTheme {
    AppPalette palette;
    AppThemeMode brightness = AppThemeMode::light;
    QPalette qpalette;
    QFont font;
};

AppTheme buildAppTheme(const AppPalette &palette, AppThemeMode brightness);
AppTheme lightTheme();
AppTheme darkTheme();
AppTheme themeOf(AppThemeMode mode);

// Puts the theme on `root` and so on everything inside it (pages, overlays, dialogs), and makes
// sure the app style is installed.
void applyAppTheme(QWidget *root, const AppTheme &theme);

} // namespace marlix
