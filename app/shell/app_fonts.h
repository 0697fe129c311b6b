#pragma once

// The two fonts that ship with the app: "Tajawal" for text, "Fraunces" for large headings.
// Neither has every script the texts use (no Cyrillic in either, Fraunces is Latin only, and
// neither has the arrow or the vertical ellipsis), so every font carries fallbacks.

#include <QFont>
#include <QString>
#include <QStringList>

namespace marlix {

inline constexpr const char *kBodyFamily = "Tajawal";
inline constexpr const char *kDisplayFamily = "Fraunces";

// Adds every .ttf file of `fontsFolder` to the application's fonts; returns the families added.
QStringList loadAppFonts(const QString &fontsFolder);

// The family lists with their fallbacks, for QFont::setFamilies.
QStringList bodyFamilies();
QStringList displayFamilies();

// The typography of the theme, by the sizes of the toolkit's base text styles.
enum class AppTextStyle {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

QFont appFont(AppTextStyle style);

// A Tajawal (or, with display, Fraunces) font of `px` logical pixels; fractional sizes kept.
QFont appFont(qreal px, QFont::Weight weight = QFont::Normal, bool display = false);

// Sets a size in logical pixels, keeping fractions (11.5 px) that QFont::setPixelSize would drop.
void setFontPixelSize(QFont &font, qreal px);

} // namespace marlix
