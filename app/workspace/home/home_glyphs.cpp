/*
 * Draws the home screen's small line glyphs with a QPainter into any box, and turns them into
 * icons. drawGlyph places each Glyph value's strokes and shapes at fractions of a slightly inset
 * box, so every glyph scales with the box it is given. glyphIcon renders one glyph into
 * transparent pixmaps at device pixel ratios 1 and 2 and gathers them in a QIcon. Only the restore
 * glyph is mirrored for right-to-left layouts, and drawGlyph leaves the caller's painter state as
 * it found it.
 */
#include "workspace/home/home_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace marlix {

// True only for restore; every other glyph, signOut's arrow included, is drawn the same in both
// directions.
bool isDirectionalGlyph(Glyph glyph)
{
    return glyph == Glyph::restore;
}

void drawGlyph(QPainter *p, Glyph glyph, const QRectF &box, const QColor &colour, const QColor &onColour,
               Qt::LayoutDirection direction)
{
    // Paired with the restore at the end, so the mirroring transform, pens, brushes and
    // antialiasing set here never leak into the caller's painting.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (direction == Qt::RightToLeft && isDirectionalGlyph(glyph)) {
        // Mirrored about the box's vertical middle.
        p->translate(box.left() + box.right(), 0);
        // With the translate above, x maps to left + right - x: in a box from 10 to 30, x = 12
        // lands at 28, so the glyph flips but stays inside its box.
        p->scale(-1, 1);
    }
    const qreal w = box.width();
    // The stroke is a tenth of the box width with a floor of 1.4: a 24-wide box gets 2.4, and a
    // 10-wide box gets 1.4 instead of 1.0.
    QPen pen(colour, std::max(1.4, w / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // The inset keeps round caps and half the stroke width inside the box; it is taken from the
    // width on both axes, so a 24-wide box loses 2.16 on each side and leaves about 19.7.
    const QRectF b = box.adjusted(w * 0.09, w * 0.09, -w * 0.09, -w * 0.09);
    // Maps fractions of the inset box to points, so at(0.5, 0.5) is its centre and at(1, 1) its
    // bottom-right corner.
    auto at = [&](qreal x, qreal y) { return QPointF(b.left() + b.width() * x, b.top() + b.height() * y); };
    // The shapes several glyphs are made of, in the box's fractions.
    auto line = [&](qreal x1, qreal y1, qreal x2, qreal y2) { p->drawLine(at(x1, y1), at(x2, y2)); };
    auto stroke = [&](std::initializer_list<QPointF> points, bool closed = false) {
        QPainterPath path;
        for (const QPointF &point : points) {
            // The first point starts the path and each later one extends it; with closed set, the
            // last point is joined back to the first.
            if (path.elementCount() == 0)
                path.moveTo(at(point.x(), point.y()));
            else
                path.lineTo(at(point.x(), point.y()));
        }
        if (closed)
            path.closeSubpath();
        p->drawPath(path);
    };
    // An arrow head: two strokes out of the tip.
    auto head = [&](QPointF tip, QPointF wing1, QPointF wing2) {
        line(tip.x(), tip.y(), wing1.x(), wing1.y());
        line(tip.x(), tip.y(), wing2.x(), wing2.y());
    };
    auto crate = [&] {
        p->drawRect(QRectF(at(0.0, 0.08), at(1.0, 0.32)));
        p->drawRect(QRectF(at(0.08, 0.32), at(0.92, 0.95)));
    };
    auto bin = [&] {
        line(0.0, 0.18, 1.0, 0.18);
        line(0.35, 0.02, 0.65, 0.02);
        stroke({{0.12, 0.18}, {0.2, 1.0}, {0.8, 1.0}, {0.88, 0.18}});
    };
    auto lens = [&] {
        p->drawEllipse(QRectF(at(0.0, 0.0), at(0.7, 0.7)));
        line(0.62, 0.62, 0.98, 0.98);
    };
    switch (glyph) {
    // The only glyph that uses onColour: a filled disc with a check mark over it, drawn with a
    // slightly thicker stroke (width / 9, at least 1.6).
    case Glyph::checkFilled: {
        p->setPen(Qt::NoPen);
        p->setBrush(colour);
        p->drawEllipse(b);
        p->setPen(QPen(onColour, std::max(1.6, w / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        stroke({{0.27, 0.52}, {0.44, 0.68}, {0.74, 0.36}});
        break;
    }
    case Glyph::circle: p->drawEllipse(b); break;
    case Glyph::checklist:
        for (int i = 0; i < 3; ++i) {
            const qreal y = 0.15 + i * 0.35;
            p->drawRect(QRectF(at(0, y - 0.09), at(0.18, y + 0.09)));
            p->drawLine(at(0.34, y), at(1, y));
        }
        break;
    case Glyph::lock:
    case Glyph::editLock: {
        const QRectF body(at(0.08, 0.45), at(0.92, 1.0));
        p->drawRoundedRect(body, w * 0.12, w * 0.12);
        // Angles are in sixteenths of a degree, so this is the upper half of an ellipse 0.9 tall;
        // its ends reach y = 0.45, the top edge of the body, forming the shackle.
        p->drawArc(QRectF(at(0.25, 0.0), at(0.75, 0.9)), 0, 180 * 16);
        if (glyph == Glyph::editLock)
            p->drawLine(at(0.3, 0.88), at(0.7, 0.56));
        break;
    }
    case Glyph::attachment: {
        QPainterPath path;
        path.moveTo(at(0.7, 0.28));
        path.lineTo(at(0.3, 0.7));
        path.arcTo(QRectF(at(0.1, 0.58), at(0.42, 0.9)), 225, 180);
        path.lineTo(at(0.86, 0.22));
        path.arcTo(QRectF(at(0.64, 0.04), at(0.96, 0.36)), 45, 180);
        path.lineTo(at(0.2, 0.62));
        p->drawPath(path);
        break;
    }
    case Glyph::pin:
    case Glyph::pinOff: {
        // The pin head is filled with the glyph colour; pinOff keeps it hollow and adds a diagonal
        // slash.
        p->setBrush(glyph == Glyph::pin ? colour : Qt::transparent);
        p->drawEllipse(QRectF(at(0.22, 0.0), at(0.78, 0.56)));
        p->drawLine(at(0.5, 0.56), at(0.5, 1.0));
        if (glyph == Glyph::pinOff)
            p->drawLine(at(0.05, 0.05), at(0.95, 0.95));
        break;
    }
    case Glyph::blur:
    case Glyph::blurOff:
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                // Each dot is filled with no outline; the dots sit at 0.2, 0.5 and 0.8 on both
                // axes, and the centre one has radius 0.12 of the inner width instead of 0.07.
                p->setBrush(colour);
                p->setPen(Qt::NoPen);
                const qreal r = (row == 1 && col == 1) ? 0.12 : 0.07;
                p->drawEllipse(at(0.2 + col * 0.3, 0.2 + row * 0.3), b.width() * r, b.width() * r);
            }
        if (glyph == Glyph::blurOff) {
            // The dot loop cleared the pen, so the stroke pen is set again before the slash is
            // drawn.
            p->setPen(pen);
            p->drawLine(at(0.0, 0.0), at(1.0, 1.0));
        }
        break;
    case Glyph::close:
        p->drawLine(at(0.15, 0.15), at(0.85, 0.85));
        p->drawLine(at(0.85, 0.15), at(0.15, 0.85));
        break;
    case Glyph::selectAll:
        p->drawRoundedRect(QRectF(at(0.0, 0.0), at(1.0, 1.0)), w * 0.12, w * 0.12);
        stroke({{0.25, 0.52}, {0.43, 0.7}, {0.76, 0.32}});
        break;
    case Glyph::archive:
        crate();
        line(0.38, 0.52, 0.62, 0.52);
        break;
    case Glyph::trash:
        bin();
        line(0.4, 0.38, 0.4, 0.8);
        line(0.6, 0.38, 0.6, 0.8);
        break;
    case Glyph::search: lens(); break;
    case Glyph::plus:
        p->drawLine(at(0.5, 0.08), at(0.5, 0.92));
        p->drawLine(at(0.08, 0.5), at(0.92, 0.5));
        break;
    case Glyph::notes:
        p->drawRoundedRect(QRectF(at(0.12, 0.0), at(0.88, 1.0)), w * 0.1, w * 0.1);
        p->drawLine(at(0.3, 0.3), at(0.7, 0.3));
        p->drawLine(at(0.3, 0.5), at(0.7, 0.5));
        p->drawLine(at(0.3, 0.7), at(0.55, 0.7));
        break;
    case Glyph::noResults:
        lens();
        line(0.22, 0.22, 0.48, 0.48);
        line(0.48, 0.22, 0.22, 0.48);
        break;
    case Glyph::settings: {
        const QPointF c = at(0.5, 0.5);
        const qreal r = b.width() * 0.5;
        for (int i = 0; i < 8; ++i) {
            // Eight spokes 45 degrees apart, each running from the ring at 0.62 of the radius out
            // to 0.98.
            const qreal a = i * M_PI / 4;
            p->drawLine(QPointF(c.x() + std::cos(a) * r * 0.62, c.y() + std::sin(a) * r * 0.62),
                        QPointF(c.x() + std::cos(a) * r * 0.98, c.y() + std::sin(a) * r * 0.98));
        }
        p->drawEllipse(c, r * 0.62, r * 0.62);
        p->drawEllipse(c, r * 0.22, r * 0.22);
        break;
    }
    case Glyph::help: {
        p->drawEllipse(b);
        QPainterPath path;
        path.moveTo(at(0.36, 0.38));
        path.cubicTo(at(0.36, 0.2), at(0.64, 0.2), at(0.64, 0.38));
        path.cubicTo(at(0.64, 0.5), at(0.5, 0.5), at(0.5, 0.62));
        p->drawPath(path);
        p->drawPoint(at(0.5, 0.78));
        break;
    }
    case Glyph::templates:
        p->drawRoundedRect(QRectF(at(0.0, 0.0), at(0.42, 0.42)), w * 0.06, w * 0.06);
        p->drawRoundedRect(QRectF(at(0.58, 0.0), at(1.0, 0.42)), w * 0.06, w * 0.06);
        p->drawRoundedRect(QRectF(at(0.0, 0.58), at(0.42, 1.0)), w * 0.06, w * 0.06);
        p->drawLine(at(0.79, 0.6), at(0.79, 0.98));
        p->drawLine(at(0.6, 0.79), at(0.98, 0.79));
        break;
    case Glyph::tag:
        stroke({{0.0, 0.08}, {0.46, 0.08}, {0.96, 0.56}, {0.54, 0.98}, {0.0, 0.5}}, true);
        p->drawEllipse(at(0.24, 0.3), w * 0.05, w * 0.05);
        break;
    case Glyph::signOut:
        stroke({{0.5, 0.05}, {0.05, 0.05}, {0.05, 0.95}, {0.5, 0.95}});
        line(0.35, 0.5, 0.98, 0.5);
        head({0.98, 0.5}, {0.78, 0.3}, {0.78, 0.7});
        break;
    case Glyph::restore:
        // The arc starts at 100 degrees and sweeps 290 degrees anticlockwise, ending at 30 degrees
        // and leaving a 70-degree gap at the upper right.
        p->drawArc(QRectF(at(0.08, 0.08), at(0.92, 0.92)), 100 * 16, 290 * 16);
        head({0.22, 0.2}, {0.1, 0.02}, {0.42, 0.24});
        break;
    case Glyph::unarchive:
        crate();
        line(0.5, 0.85, 0.5, 0.48);
        head({0.5, 0.48}, {0.36, 0.62}, {0.64, 0.62});
        break;
    case Glyph::deleteForever:
        bin();
        line(0.36, 0.42, 0.64, 0.76);
        line(0.64, 0.42, 0.36, 0.76);
        break;
    case Glyph::quickActions:
        stroke({{0.6, 0.0}, {0.15, 0.56}, {0.48, 0.56}, {0.4, 1.0}, {0.85, 0.44}, {0.52, 0.44}}, true);
        break;
    case Glyph::statistics:
        p->drawLine(at(0.0, 1.0), at(1.0, 1.0));
        p->drawLine(at(0.18, 0.95), at(0.18, 0.55));
        p->drawLine(at(0.5, 0.95), at(0.5, 0.1));
        p->drawLine(at(0.82, 0.95), at(0.82, 0.38));
        break;
    case Glyph::arrowUp:
    // Both arrows share the same vertical shaft; only the y of the tip and of the two wings
    // changes.
    case Glyph::arrowDown: {
        const bool up = glyph == Glyph::arrowUp;
        const qreal tipY = up ? 0.05 : 0.95;
        const qreal wingY = up ? 0.42 : 0.58;
        p->drawLine(at(0.5, 0.05), at(0.5, 0.95));
        p->drawLine(at(0.5, tipY), at(0.15, wingY));
        p->drawLine(at(0.5, tipY), at(0.85, wingY));
        break;
    }
    }
    p->restore();
}

QIcon glyphIcon(Glyph glyph, const QColor &colour, int size, Qt::LayoutDirection direction)
{
    QIcon icon;
    // Rendering at ratios 1 and 2 keeps the icon sharp on dense screens: for size 20 the pixmaps
    // are 20 and 40 pixels wide, yet both are painted in logical coordinates from 0 to 20.
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        // A new QPixmap's contents are undefined, so it is cleared to transparent before drawing.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawGlyph(&painter, glyph, QRectF(0, 0, size, size), colour, colour, direction);
        // The painter is ended before the pixmap is added to the icon, so the pixmap is no longer
        // being painted on.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace marlix
