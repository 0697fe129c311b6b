#include "account/screens/account_widgets.h"

#include "account/service/account_errors.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QPainter>
#include <QPainterPath>

namespace marlix::account {

QString cutErrorText(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QChar(0x2026);
}

QString errorTextOf(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AccountError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

QString unexpectedErrorText(const std::exception_ptr &error, bool cut)
{
    QString detail = errorTextOf(error);
    if (cut)
        detail = cutErrorText(detail);
    return currentTexts().somethingUnexpected() + QLatin1Char('\n') + QLatin1Char('(') + detail + QLatin1Char(')');
}

AccountIcon::AccountIcon(AccountIconKind kind, int size, Tone tone, QWidget *parent)
    : QWidget(parent), kind_(kind), size_(size), tone_(tone)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AccountIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintAccountIcon(painter, kind_, QRectF(rect()), form::toneColorOf(this, tone_));
}

void paintAccountIcon(QPainter &painter, AccountIconKind kind, const QRectF &rect, const QColor &color)
{
    painter.save();
    // Drawn on a 24 x 24 grid.
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (kind) {
    case AccountIconKind::mail: {
        painter.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        QPainterPath flap;
        flap.moveTo(3.8, 7);
        flap.lineTo(12, 13);
        flap.lineTo(20.2, 7);
        painter.drawPath(flap);
        break;
    }
    case AccountIconKind::key: {
        painter.drawEllipse(QPointF(8, 12), 4.2, 4.2);
        QPainterPath shaft;
        shaft.moveTo(12.2, 12);
        shaft.lineTo(21, 12);
        shaft.moveTo(18, 12);
        shaft.lineTo(18, 15.5);
        shaft.moveTo(21, 12);
        shaft.lineTo(21, 15);
        painter.drawPath(shaft);
        break;
    }
    case AccountIconKind::shield: {
        QPainterPath shield;
        shield.moveTo(12, 3);
        shield.lineTo(19.5, 6);
        shield.cubicTo(19.5, 13, 16.5, 18.5, 12, 21);
        shield.cubicTo(7.5, 18.5, 4.5, 13, 4.5, 6);
        shield.closeSubpath();
        painter.drawPath(shield);
        QPainterPath tick;
        tick.moveTo(8.8, 12);
        tick.lineTo(11.2, 14.4);
        tick.lineTo(15.4, 9.6);
        painter.drawPath(tick);
        break;
    }
    case AccountIconKind::computer: {
        painter.drawRoundedRect(QRectF(3, 4.5, 18, 12), 1.6, 1.6);
        painter.drawLine(QPointF(9, 20), QPointF(15, 20));
        painter.drawLine(QPointF(12, 16.5), QPointF(12, 20));
        break;
    }
    case AccountIconKind::phone: {
        painter.drawRoundedRect(QRectF(7, 2.5, 10, 19), 2.2, 2.2);
        painter.drawLine(QPointF(10.5, 18.5), QPointF(13.5, 18.5));
        break;
    }
    case AccountIconKind::copy: {
        painter.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2, 2);
        // The sheet behind: only its two visible edges.
        painter.drawPolyline(QPolygonF({QPointF(5.5, 15.5), QPointF(3.5, 15.5), QPointF(3.5, 3.5), QPointF(15.5, 3.5), QPointF(15.5, 5.5)}));
        break;
    }
    }
    painter.restore();
}

IconHeader addIconHeader(AccountPage *page, AccountIconKind icon, int gapAboveIcon)
{
    page->addBackButton();
    page->addSpacing(gapAboveIcon);
    page->add(new AccountIcon(icon, 36, Tone::accent, page->body()), Qt::AlignHCenter);
    page->addSpacing(14);
    IconHeader header;
    header.title = page->addTitle(22);
    page->addSpacing(8);
    header.intro = page->addText(Tone::muted, 13.5);
    return header;
}

} // namespace marlix::account
