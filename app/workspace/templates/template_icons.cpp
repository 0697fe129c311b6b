#include "workspace/templates/template_icons.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <map>

namespace marlix {

namespace {

// 24 x 24 drawings in round 1.8 px strokes; "C" is replaced by the colour.
const std::map<char32_t, const char *> &drawings()
{
    static const std::map<char32_t, const char *> all = {
        // Daily journal: an open book with a ribbon.
        {0xEEAF, R"(<path d="M3 5.5C5.5 4.5 9 4.5 12 6.5C15 4.5 18.5 4.5 21 5.5V19C18.5 18 15 18 12 20C9 18 5.5 18 3 19Z"/><path d="M12 6.5V20"/><path d="M16 5.2V10L17.5 9L19 10V5.4"/>)"},
        // Meeting notes: two people at a table.
        {0xF0DB, R"(<circle cx="8" cy="7.5" r="2.6"/><circle cx="16" cy="7.5" r="2.6"/><path d="M3.5 16C3.5 13 5.5 11.8 8 11.8S12 13 12 16"/><path d="M12 16C12 13 14 11.8 16 11.8S20.5 13 20.5 16"/><path d="M2.5 19H21.5"/>)"},
        // Brainstorm: a light bulb with rays.
        {0xF2D2, R"(<path d="M9 17H15M10 20H14"/><path d="M12 5A5 5 0 0 0 8.8 13.8C9.5 14.5 9.7 15.2 9.7 16V17H14.3V16C14.3 15.2 14.5 14.5 15.2 13.8A5 5 0 0 0 12 5Z"/><path d="M12 1.8V3M4.2 5.2L5.1 6.1M19.8 5.2L18.9 6.1M2.5 11H3.8M20.2 11H21.5"/>)"},
        // Shopping list: a basket.
        {0xF37F, R"(<path d="M3 9.5H21L19.2 19.2A1.5 1.5 0 0 1 17.7 20.5H6.3A1.5 1.5 0 0 1 4.8 19.2Z"/><path d="M7.5 9.5L11 3.8M16.5 9.5L13 3.8"/><path d="M9 13V17M12 13V17M15 13V17"/>)"},
        // To-do list: ticked boxes and lines.
        {0xEF4A, R"(<rect x="3" y="4" width="5" height="5" rx="1.2"/><path d="M4.2 6.6L5.3 7.6L7 5.4"/><rect x="3" y="14" width="5" height="5" rx="1.2"/><path d="M11 6.5H21M11 16.5H21"/>)"},
        // Daily goals: a target with an arrow.
        {0xF07B, R"(<circle cx="11" cy="13" r="8"/><circle cx="11" cy="13" r="4.5"/><circle cx="11" cy="13" r="1.2"/><path d="M11 13L19.5 4.5M16.5 4.3H19.7V7.5"/>)"},
        // Weekly planner: a calendar with a row of days.
        {0xF49D, R"(<rect x="3" y="4.5" width="18" height="16" rx="2.2"/><path d="M3 9.5H21M8 2.5V6.5M16 2.5V6.5"/><path d="M6 14H7.5M9.5 14H11M13 14H14.5M16.5 14H18"/><path d="M6 17.5H7.5M9.5 17.5H11"/>)"},
        // Yearly planner: stacked calendar pages.
        {0xF051F, R"(<rect x="5" y="6" width="16" height="15" rx="2"/><path d="M5 10.5H21M9.5 4V8M16.5 4V8"/><path d="M2.5 18V5.5A2.5 2.5 0 0 1 5 3H15"/><path d="M9 14.5H17M9 17.5H14"/>)"},
        // Five-year plan: a rising path to a flag.
        {0xF444, R"(<path d="M3 20L8.5 14L12 16.5L17.5 10"/><path d="M17.5 10V3L21.5 4.7L17.5 6.4"/><path d="M3 20H21"/>)"},
        // Daily meal plan: a fork and a knife.
        {0xF316, R"(<path d="M7 3V9.5A2 2 0 0 0 9 11.5V21M11 3V9.5A2 2 0 0 1 9 11.5M9 3V8"/><path d="M17 21V3C15 4.5 14.5 8 14.5 11H17"/>)"},
        // Weekly meal plan: a pot with steam.
        {0xF2E9, R"(<path d="M4 11H20V16.5A3.5 3.5 0 0 1 16.5 20H7.5A3.5 3.5 0 0 1 4 16.5Z"/><path d="M2 11H22"/><path d="M9 3.5C8.3 4.5 9.7 5.5 9 6.5M12.5 3.5C11.8 4.5 13.2 5.5 12.5 6.5M16 3.5C15.3 4.5 16.7 5.5 16 6.5"/>)"},
        // Health tracker: a heart with a pulse line.
        {0xE25C, R"(<path d="M12 20.5S3 15 3 8.8A4.8 4.8 0 0 1 12 6.3A4.8 4.8 0 0 1 21 8.8C21 15 12 20.5 12 20.5Z"/><path d="M5.5 12.5H9L10.5 9.5L13 15L14.5 12.5H18.5"/>)"},
        // Prayer and fasting tracker: a crescent with a star.
        {0xF0636, R"(<path d="M14.5 3.5A8.5 8.5 0 1 0 20.5 17.5A7 7 0 0 1 14.5 3.5Z"/><path d="M18 6.5L18.7 8.3L20.5 8.5L19.1 9.7L19.6 11.5L18 10.5L16.4 11.5L16.9 9.7L15.5 8.5L17.3 8.3Z"/>)"},
    };
    return all;
}

const char *plainNote = R"(<path d="M6 3H14.5L19 7.5V21H6Z"/><path d="M14 3V8H19M9 12H16M9 15.5H16"/>)";

} // namespace

QPixmap templateIcon(char32_t codePoint, const QColor &colour, int size, qreal devicePixelRatio)
{
    const auto found = drawings().find(codePoint);
    const QByteArray shapes = found != drawings().end() ? found->second : plainNote;
    const QByteArray svg = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                                             "stroke=\"")
                           + colour.name().toLatin1()
                           + QByteArrayLiteral("\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\">")
                           + shapes + QByteArrayLiteral("</svg>");
    QSvgRenderer renderer(svg);
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

QColor lightenedForDark(const QColor &colour)
{
    const QColor hsl = colour.toHsl();
    const float lightness = std::min(1.0f, hsl.lightnessF() + 0.18f);
    // A grey has no hue (-1), which fromHslF would not take.
    return QColor::fromHslF(std::max(0.0f, hsl.hslHueF()), hsl.hslSaturationF(), lightness, hsl.alphaF()).toRgb();
}

} // namespace marlix
