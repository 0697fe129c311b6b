#pragma once

// The home's icons, drawn as strokes so they follow the palette and stay sharp at any scale.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace marlix {

enum class Glyph {
    checkFilled,
    circle,
    checklist,
    lock,
    editLock,
    attachment,
    pin,
    pinOff,
    blur,
    blurOff,
    close,
    selectAll,
    archive,
    trash,
    search,
    plus,
    notes,
    noResults,
    // The side pane, the home menu, the archive and the trash.
    settings,
    help,
    templates,
    tag,
    signOut,
    restore,
    unarchive,
    deleteForever,
    quickActions,
    statistics,
    arrowUp,
    arrowDown,
};

// Glyphs that point along the reading direction (the restore arrow) are drawn mirrored when
// `direction` is right to left; the rest look the same either way.
bool isDirectionalGlyph(Glyph glyph);
void drawGlyph(QPainter *painter, Glyph glyph, const QRectF &box, const QColor &colour, const QColor &onColour = {},
               Qt::LayoutDirection direction = Qt::LeftToRight);
QIcon glyphIcon(Glyph glyph, const QColor &colour, int size = 20, Qt::LayoutDirection direction = Qt::LeftToRight);

} // namespace marlix
