#pragma once

// Reads the app's keyboard focus ring off the window as it is shown: 2 px of the accent a 2 px gap
// outside a control's shape. Looked for at the middle of each side of the shape, so a ring cut by
// the control's own edges or by a parent (a scroll area's viewport) is missed on that side.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace marlix::test {

inline bool isAccentPixel(const QImage &image, QPoint at, const QColor &accent)
{
    if (!image.rect().contains(at))
        return false;
    const QColor c = image.pixelColor(at);
    return std::abs(c.red() - accent.red()) < 10 && std::abs(c.green() - accent.green()) < 10
           && std::abs(c.blue() - accent.blue()) < 10 && c.alpha() > 240;
}

// Gives the focus to `control` as after a Tab: its window's focus then follows the keyboard.
inline void giveKeyboardFocus(QWidget *control)
{
    control->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
}

// What the window shows round `shape` (in `control`'s terms) against what is wanted: with `ringed`,
// the accent on the ring at each side and not in the gap; without, no accent where the ring goes.
// Empty when it is as wanted.
inline std::string focusRingProblem(QWidget *control, const QRect &shape, const QColor &accent, bool ringed)
{
    QApplication::processEvents();
    QWidget *window = control->window();
    const QImage shot = window->grab().toImage();
    if (shot.devicePixelRatio() != 1.0)
        return "grabbed at a device pixel ratio of " + std::to_string(shot.devicePixelRatio());
    const QRect s = shape.translated(control->mapTo(window, QPoint(0, 0)));
    const int x = s.center().x();
    const int y = s.center().y();
    struct Side {
        const char *name;
        QPoint ring;
        QPoint gap;
    };
    const Side sides[] = {
        {"top", {x, s.top() - 3}, {x, s.top() - 1}},
        {"bottom", {x, s.bottom() + 3}, {x, s.bottom() + 1}},
        {"left", {s.left() - 3, y}, {s.left() - 1, y}},
        {"right", {s.right() + 3, y}, {s.right() + 1, y}},
    };
    std::string problems;
    for (const Side &side : sides) {
        const bool ring = isAccentPixel(shot, side.ring, accent);
        if (ringed && !ring)
            problems += std::string("no ring at the ") + side.name + "; ";
        if (!ringed && ring)
            problems += std::string("a ring at the ") + side.name + "; ";
        if (ringed && isAccentPixel(shot, side.gap, accent))
            problems += std::string("no gap at the ") + side.name + "; ";
    }
    return problems;
}

} // namespace marlix::test
