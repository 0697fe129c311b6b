#include "shell/app_palette.h"

#include "shell/theme_mode.h"

#include <QVariant>
#include <QWidget>

#include <cmath>

namespace marlix {

namespace {
constexpr const char *kPaletteProperty = "marlixAppPalette";

QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

int lerpChannel(int a, int b, double t)
{
    return int(std::lround(a + (b - a) * t));
}

QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}
} // namespace

const AppPalette &lightAppPalette()
{
    static const AppPalette palette{
        argb(0xFF1E1B16), argb(0xFFFAF6EF), argb(0xFFF1EAE0), argb(0xFF232C55),
        argb(0xFF33417C), argb(0xFFD9A44A), argb(0xFF2A1D04), argb(0xFF3E7C74),
        argb(0xFF8A8478), argb(0xFFE3DACB), argb(0xFFFFFFFF),
    };
    return palette;
}

const AppPalette &darkAppPalette()
{
    static const AppPalette palette{
        argb(0xFFF3EDE3), argb(0xFF17140F), argb(0xFF201C15), argb(0xFF5A69B4),
        argb(0xFF6E7FCE), argb(0xFFE7B968), argb(0xFF241902), argb(0xFF59A99C),
        argb(0xFF9C9484), argb(0xFF3A342A), argb(0xFF231F19),
    };
    return palette;
}

AppPalette lerpPalette(const AppPalette &from, const AppPalette &to, double t)
{
    return AppPalette{
        lerpColor(from.ink, to.ink, t),
        lerpColor(from.paper, to.paper, t),
        lerpColor(from.panel, to.panel, t),
        lerpColor(from.accent, to.accent, t),
        lerpColor(from.accentSoft, to.accentSoft, t),
        lerpColor(from.gold, to.gold, t),
        lerpColor(from.onGold, to.onGold, t),
        lerpColor(from.teal, to.teal, t),
        lerpColor(from.muted, to.muted, t),
        lerpColor(from.line, to.line, t),
        lerpColor(from.card, to.card, t),
    };
}

AppPalette lerpPalette(const AppPalette &from, const QVariant &other, double t)
{
    if (!other.canConvert<AppPalette>() || other.metaType() != QMetaType::fromType<AppPalette>())
        return from;
    return lerpPalette(from, other.value<AppPalette>(), t);
}

AppPalette paletteOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kPaletteProperty);
        if (value.metaType() == QMetaType::fromType<AppPalette>())
            return value.value<AppPalette>();
    }
    return themeModeNotifier().mode() == AppThemeMode::dark ? darkAppPalette() : lightAppPalette();
}

void setPaletteOf(QWidget *widget, const AppPalette &palette)
{
    widget->setProperty(kPaletteProperty, QVariant::fromValue(palette));
}

} // namespace marlix
