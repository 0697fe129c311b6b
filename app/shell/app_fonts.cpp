#include "shell/app_fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace marlix {

namespace {
// Scripts the app fonts lack: Cyrillic, arrows and the vertical ellipsis.
constexpr const char *kFallbackFamilies[] = {"Noto Sans", "DejaVu Sans"};

struct StyleMetrics {
    qreal px;
    QFont::Weight weight;
    bool display;
};

StyleMetrics metricsOf(AppTextStyle style)
{
    switch (style) {
    case AppTextStyle::displayLarge: return {57, QFont::Normal, true};
    case AppTextStyle::displayMedium: return {45, QFont::Normal, true};
    case AppTextStyle::displaySmall: return {36, QFont::Normal, false};
    case AppTextStyle::headlineLarge: return {32, QFont::Normal, true};
    case AppTextStyle::headlineMedium: return {28, QFont::Normal, false};
    case AppTextStyle::headlineSmall: return {24, QFont::Normal, false};
    case AppTextStyle::titleLarge: return {22, QFont::Normal, false};
    case AppTextStyle::titleMedium: return {16, QFont::Medium, false};
    case AppTextStyle::titleSmall: return {14, QFont::Medium, false};
    case AppTextStyle::bodyLarge: return {16, QFont::Normal, false};
    case AppTextStyle::bodyMedium: return {14, QFont::Normal, false};
    case AppTextStyle::bodySmall: return {12, QFont::Normal, false};
    case AppTextStyle::labelLarge: return {14, QFont::Medium, false};
    case AppTextStyle::labelMedium: return {12, QFont::Medium, false};
    case AppTextStyle::labelSmall: return {11, QFont::Medium, false};
    }
    return {14, QFont::Normal, false};
}
} // namespace

QStringList loadAppFonts(const QString &fontsFolder)
{
    QStringList families;
    const QDir dir(fontsFolder);
    for (const QString &name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
        if (id < 0)
            continue;
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family))
                families << family;
        }
    }
    return families;
}

QStringList bodyFamilies()
{
    QStringList families{QString::fromLatin1(kBodyFamily)};
    for (const char *f : kFallbackFamilies)
        families << QString::fromLatin1(f);
    return families;
}

QStringList displayFamilies()
{
    // Arabic headings fall back to the text font rather than to a generic one.
    QStringList families{QString::fromLatin1(kDisplayFamily), QString::fromLatin1(kBodyFamily)};
    for (const char *f : kFallbackFamilies)
        families << QString::fromLatin1(f);
    return families;
}

void setFontPixelSize(QFont &font, qreal px)
{
    if (std::abs(px - std::round(px)) < 1e-9) {
        font.setPixelSize(int(std::lround(px)));
        return;
    }
    qreal dpi = 96;
    if (auto *screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    font.setPointSizeF(px * 72.0 / dpi);
}

QFont appFont(qreal px, QFont::Weight weight, bool display)
{
    QFont font;
    font.setFamilies(display ? displayFamilies() : bodyFamilies());
    setFontPixelSize(font, px);
    font.setWeight(weight);
    return font;
}

QFont appFont(AppTextStyle style)
{
    const StyleMetrics metrics = metricsOf(style);
    return appFont(metrics.px, metrics.weight, metrics.display);
}

} // namespace marlix
