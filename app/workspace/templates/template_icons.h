#pragma once

// Our own line drawings for the templates' icon code points, drawn in any colour.

#include <QColor>
#include <QPixmap>

namespace marlix {

// The drawing of `codePoint` at `size` logical pixels for `devicePixelRatio`; an unknown code
// point gives a plain note.
QPixmap templateIcon(char32_t codePoint, const QColor &colour, int size, qreal devicePixelRatio = 1.0);

// The template colour as the dark theme shows icons: HSL lightness raised by 0.18, at most 1.
QColor lightenedForDark(const QColor &colour);

} // namespace marlix
