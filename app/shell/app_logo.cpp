#include "shell/app_logo.h"

#include "shell/app_palette.h"

#include <QPainter>
#include <QPainterPath>

namespace marlix {

AppLogo::AppLogo(int size, QWidget *parent) : QWidget(parent), size_(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void AppLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintAppLogo(painter, QRectF(rect()));
}

void paintAppLogo(QPainter &painter, const QRectF &rect)
{
    // Always the light look's navy, paper and gold: the mark is the same in both themes.
    const AppPalette &colors = lightAppPalette();
    const qreal s = rect.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());

    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, s, s), s * 0.26, s * 0.26);
    painter.fillPath(tile, colors.accent);

    // A sheet of paper with a folded gold corner.
    const QRectF sheet(s * 0.27, s * 0.2, s * 0.46, s * 0.6);
    const qreal fold = s * 0.14;
    QPainterPath page;
    page.moveTo(sheet.left(), sheet.top() + s * 0.04);
    page.quadTo(sheet.left(), sheet.top(), sheet.left() + s * 0.04, sheet.top());
    page.lineTo(sheet.right() - fold, sheet.top());
    page.lineTo(sheet.right(), sheet.top() + fold);
    page.lineTo(sheet.right(), sheet.bottom() - s * 0.04);
    page.quadTo(sheet.right(), sheet.bottom(), sheet.right() - s * 0.04, sheet.bottom());
    page.lineTo(sheet.left() + s * 0.04, sheet.bottom());
    page.quadTo(sheet.left(), sheet.bottom(), sheet.left(), sheet.bottom() - s * 0.04);
    page.closeSubpath();
    painter.fillPath(page, colors.paper);

    QPainterPath corner;
    corner.moveTo(sheet.right() - fold, sheet.top());
    corner.lineTo(sheet.right() - fold, sheet.top() + fold);
    corner.lineTo(sheet.right(), sheet.top() + fold);
    corner.closeSubpath();
    painter.fillPath(corner, colors.gold);

    // A keyhole in the middle of the sheet.
    const QPointF centre(sheet.center().x(), sheet.top() + sheet.height() * 0.52);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.accent);
    painter.drawEllipse(centre, s * 0.065, s * 0.065);
    QPainterPath stem;
    stem.moveTo(centre.x() - s * 0.035, centre.y());
    stem.lineTo(centre.x() + s * 0.035, centre.y());
    stem.lineTo(centre.x() + s * 0.05, centre.y() + s * 0.15);
    stem.lineTo(centre.x() - s * 0.05, centre.y() + s * 0.15);
    stem.closeSubpath();
    painter.drawPath(stem);

    // Two gold lines of writing above the keyhole.
    painter.setPen(QPen(colors.gold, s * 0.03, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(sheet.left() + s * 0.07, sheet.top() + s * 0.1),
                     QPointF(sheet.right() - fold - s * 0.03, sheet.top() + s * 0.1));
    painter.drawLine(QPointF(sheet.left() + s * 0.07, sheet.top() + s * 0.17),
                     QPointF(sheet.right() - s * 0.07, sheet.top() + s * 0.17));
    painter.restore();
}

} // namespace marlix
