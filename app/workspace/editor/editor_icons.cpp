#include "workspace/editor/editor_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace marlix {

namespace {

void drawLock(QPainter &p, bool open)
{
    p.drawRoundedRect(QRectF(5, 10, 14, 10), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(8, 10);
    shackle.lineTo(8, 7);
    shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
    shackle.lineTo(16, open ? 5 : 10);
    p.drawPath(shackle);
}

void drawEye(QPainter &p)
{
    QPainterPath eye;
    eye.moveTo(2, 12);
    eye.quadTo(12, 2, 22, 12);
    eye.quadTo(12, 22, 2, 12);
    p.drawPath(eye);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

void drawArrow(QPainter &p, bool redo)
{
    p.save();
    if (redo) {
        p.translate(24, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(6, 9);
    path.lineTo(15, 9);
    path.quadTo(20, 9, 20, 14);
    path.quadTo(20, 19, 15, 19);
    path.lineTo(9, 19);
    p.drawPath(path);
    p.drawLine(QPointF(6, 9), QPointF(10, 5));
    p.drawLine(QPointF(6, 9), QPointF(10, 13));
    p.restore();
}

} // namespace

QIcon editorIcon(EditorIcon icon, const QColor &normalColor, int size, const QColor &disabledColor)
{
    QIcon result;
    for (auto mode : {QIcon::Normal, QIcon::Disabled})
    for (qreal dpr : {1.0, 2.0}) {
        if (mode == QIcon::Disabled && !disabledColor.isValid())
            continue;
        const QColor color = mode == QIcon::Disabled ? disabledColor : normalColor;
        QPixmap pixmap(int(size * dpr), int(size * dpr));
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 24.0, size / 24.0);
        QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        switch (icon) {
        case EditorIcon::share:
            p.drawEllipse(QPointF(6, 12), 2.5, 2.5);
            p.drawEllipse(QPointF(18, 6), 2.5, 2.5);
            p.drawEllipse(QPointF(18, 18), 2.5, 2.5);
            p.drawLine(QPointF(8.2, 10.8), QPointF(15.8, 7.2));
            p.drawLine(QPointF(8.2, 13.2), QPointF(15.8, 16.8));
            break;
        case EditorIcon::checklist:
            p.drawRoundedRect(QRectF(3, 4, 6, 6), 1.5, 1.5);
            p.drawRoundedRect(QRectF(3, 14, 6, 6), 1.5, 1.5);
            p.drawLine(QPointF(12, 7), QPointF(21, 7));
            p.drawLine(QPointF(12, 17), QPointF(21, 17));
            p.drawPolyline(QPolygonF({QPointF(4.5, 17), QPointF(6, 18.5), QPointF(8.5, 15.5)}));
            break;
        case EditorIcon::plainText:
            for (int y : {6, 10, 14, 18})
                p.drawLine(QPointF(4, y), QPointF(y == 18 ? 14 : 20, y));
            break;
        case EditorIcon::editLock:
        case EditorIcon::editUnlock:
            p.drawLine(QPointF(4, 20), QPointF(8, 19));
            p.drawLine(QPointF(4, 20), QPointF(5, 16));
            p.drawLine(QPointF(5, 16), QPointF(15, 6));
            p.drawLine(QPointF(8, 19), QPointF(18, 9));
            p.drawLine(QPointF(15, 6), QPointF(18, 9));
            if (icon == EditorIcon::editLock)
                p.drawLine(QPointF(3, 3), QPointF(21, 21));
            break;
        case EditorIcon::noteLock:
        case EditorIcon::noteUnlock:
            drawLock(p, icon == EditorIcon::noteUnlock);
            break;
        case EditorIcon::alarm:
            p.drawEllipse(QPointF(12, 13), 7, 7);
            p.drawLine(QPointF(12, 13), QPointF(12, 9));
            p.drawLine(QPointF(12, 13), QPointF(15, 15));
            p.drawLine(QPointF(4, 5), QPointF(7, 3));
            p.drawLine(QPointF(20, 5), QPointF(17, 3));
            break;
        case EditorIcon::eye:
            drawEye(p);
            break;
        case EditorIcon::eyeOff:
            drawEye(p);
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
            break;
        case EditorIcon::more:
            p.setBrush(color);
            for (int y : {5, 12, 19})
                p.drawEllipse(QPointF(12, y), 1.6, 1.6);
            break;
        case EditorIcon::undo:
        case EditorIcon::redo:
            drawArrow(p, icon == EditorIcon::redo);
            break;
        case EditorIcon::add:
            p.drawLine(QPointF(12, 5), QPointF(12, 19));
            p.drawLine(QPointF(5, 12), QPointF(19, 12));
            break;
        case EditorIcon::close:
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
        case EditorIcon::place: {
            QPainterPath pin;
            pin.moveTo(12, 21);
            pin.quadTo(5, 13, 5, 9.5);
            pin.arcTo(QRectF(5, 3, 14, 13), 180, -180);
            pin.quadTo(19, 13, 12, 21);
            p.drawPath(pin);
            p.drawEllipse(QPointF(12, 9.5), 2.2, 2.2);
            break;
        }
        case EditorIcon::attach: {
            QPainterPath clip;
            clip.moveTo(16, 7);
            clip.lineTo(16, 16);
            clip.arcTo(QRectF(8, 12, 8, 8), 0, -180);
            clip.lineTo(8, 6);
            clip.arcTo(QRectF(8, 2, 5, 5), 180, -180);
            clip.lineTo(13, 15);
            p.drawPath(clip);
            break;
        }
        case EditorIcon::download:
            p.drawLine(QPointF(12, 4), QPointF(12, 15));
            p.drawLine(QPointF(7, 10.5), QPointF(12, 15.5));
            p.drawLine(QPointF(17, 10.5), QPointF(12, 15.5));
            p.drawLine(QPointF(5, 20), QPointF(19, 20));
            break;
        }
        p.end();
        result.addPixmap(pixmap, mode);
    }
    return result;
}

} // namespace marlix
