/*
 * Custom-painted widgets for the home screen: a centred glyph-and-text message for an empty list,
 * a round new-note button that also reports a long press, the avatar circle, a tag chip with a
 * coloured dot, and a spinning progress ring. Each paints itself with paletteOf() and appFont()
 * rather than a style. Every entrance or spin animation first checks homeAnimationsEnabled() and
 * otherwise shows its final state at once.
 */
#include "workspace/home/home_widgets.h"

#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/ui_timing.h"
#include "shell/user_text.h"
#include "workspace/home/note_display.h"
#include "workspace/home/note_list_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace marlix {

EmptyListMessage::EmptyListMessage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyListMessage"));
    // Clicks pass through to whatever lies underneath, so the message never blocks the list area
    // it covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EmptyListMessage::setMessage(Glyph glyph, const QString &text)
{
    glyph_ = glyph;
    text_ = text;
    // The text is only painted, so the accessible name is the only way a screen reader gets it.
    setAccessibleName(text);
    update();
}

void EmptyListMessage::playEntrance()
{
    // A running entrance is stopped first, so two animations never write value_ at once.
    if (animation_)
        animation_->stop();
    if (!homeAnimationsEnabled()) {
        value_ = 1.0;
        update();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(420);
    animation->setEasingCurve(cubicCurve(0.215, 0.61, 0.355, 1.0));
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        value_ = v.toReal();
        update();
    });
    animation_ = animation;
    // Starting at 0 keeps the first frame hidden until valueChanged begins raising it.
    value_ = 0.0;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void EmptyListMessage::paintEvent(QPaintEvent *)
{
    const AppPalette pal = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // value_ runs from 0 to 1 and drives both a fade and a slide up from 10 px lower; at 0.5 the
    // message is half opaque and 5 px low.
    p.setOpacity(value_);
    p.translate(0, (1.0 - value_) * 10.0);
    const int iconSize = 44;
    // The icon's bottom sits 12 px above the vertical middle and the text starts 14 px under it;
    // at height 200 the icon spans 44 to 88 and the text starts at 102.
    const QRectF iconBox((width() - iconSize) / 2.0, height() / 2.0 - iconSize - 12, iconSize, iconSize);
    drawGlyph(&p, glyph_, iconBox, pal.muted, pal.paper);
    p.setPen(pal.muted);
    p.setFont(appFont(15));
    const QRect textRect(24, int(iconBox.bottom()) + 14, width() - 48, 60);
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text_);
}

NewNoteButton::NewNoteButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("newNoteButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    resize(sizeHint());
}

// Unlike EmptyListMessage, an earlier entrance is not stopped here.
void NewNoteButton::playEntrance()
{
    if (!homeAnimationsEnabled()) {
        scale_ = 1.0;
        update();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(380);
    // A slight overshoot before it settles.
    animation->setEasingCurve(cubicCurve(0.175, 0.885, 0.32, 1.275));
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        scale_ = v.toReal();
        update();
    });
    // Scale 0 hides the button until the animation starts growing it.
    scale_ = 0.0;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void NewNoteButton::mousePressEvent(QMouseEvent *event)
{
    QAbstractButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    longPressFired_ = false;
    // Each press and each release bump the generation. The delayed coroutine acts only if no newer
    // press or release came during kLongPressDelay, the button still exists (QPointer) and it is
    // still down.
    const auto generation = ++pressGeneration_;
    QPointer<NewNoteButton> self(this);
    detach([](QPointer<NewNoteButton> button, std::uint64_t gen) -> QCoro::Task<> {
        co_await uiSleeper()->sleep(kLongPressDelay);
        if (!button || button->pressGeneration_ != gen || !button->isDown())
            co_return;
        // The flag tells the coming release that the press is already used, and setDown(false)
        // raises the button at once.
        button->longPressFired_ = true;
        button->setDown(false);
        emit button->longPressed();
    }(self, generation));
}

void NewNoteButton::mouseReleaseEvent(QMouseEvent *event)
{
    ++pressGeneration_;
    // The base class is skipped after a long press, so the release does not also count as a click.
    if (longPressFired_) {
        longPressFired_ = false;
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void NewNoteButton::paintEvent(QPaintEvent *)
{
    const AppPalette pal = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = rect().center() + QPointF(0.5, 0.5);
    p.translate(c);
    // Scaling is done about the centre, so the entrance grows the button outward from its middle.
    p.scale(scale_, scale_);
    p.translate(-c);
    const QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // A translucent black circle 2 px lower acts as the shadow under the gold face.
    p.drawEllipse(circle.translated(0, 2));
    p.setBrush(isDown() ? pal.gold.darker(110) : pal.gold);
    p.drawEllipse(circle);
    drawGlyph(&p, Glyph::plus, QRectF(c.x() - 11, c.y() - 11, 22, 22), pal.onGold, pal.onGold);
    if (showsFocusRing(this))
        drawFocusRing(&p, circle, circle.width() / 2, pal.accent);
}

void AvatarButton::paintEvent(QPaintEvent *)
{
    const AppPalette pal = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool ring = showsFocusRing(this);
    // With the focus ring shown, the circle shrinks by the ring inset so the ring stays inside the
    // widget.
    const qreal inset = ring ? AppStyle::kFocusRingInset : 0;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accent);
    p.drawEllipse(circle);
    if (isDown() || underMouse()) {
        // Hover lays white at alpha 20 over the circle; a press uses the stronger alpha 31.
        p.setBrush(QColor(255, 255, 255, isDown() ? 31 : 20));
        p.drawEllipse(circle);
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(circle, Qt::AlignCenter, text());
    if (ring)
        drawFocusRing(&p, circle, circle.width() / 2, pal.accent);
}

TagChip::TagChip(TagRecord tag, bool active, QWidget *parent)
    : QAbstractButton(parent), tag_(std::move(tag)), active_(active)
{
    setObjectName(QStringLiteral("tagChip"));
    // Escaped: an "&" in a name is no mnemonic (it would take an Alt key).
    setText(QString(tag_.name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    setAccessibleName(tag_.name);
    // The chip's active look comes from active_, not from a checked state.
    setCheckable(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize TagChip::sizeHint() const
{
    const QFontMetrics metrics(appFont(13, QFont::DemiBold));
    // The text width is capped, so a long name elides instead of widening the chip. Width is 12
    // padding + 8 dot + 6 gap + text + 12 padding, plus ring room on both sides; a 60 px name
    // gives 100 + 2 * kFocusRingRoom.
    const int textWidth = std::min(metrics.horizontalAdvance(tag_.name) + 2, 180);
    // The chip's room round its shape for the focus ring on every side.
    return {12 + 8 + 6 + textWidth + 12 + 2 * kFocusRingRoom, std::max(30, metrics.height() + 12) + 2 * kFocusRingRoom};
}

void TagChip::paintEvent(QPaintEvent *)
{
    const AppPalette pal = paletteOf(this);
    const QColor colour = colorOfTag(tag_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The same ring room as sizeHint() is taken off every side, leaving space for the focus ring.
    const QRect chip = rect().marginsRemoved(QMargins(kFocusRingRoom, kFocusRingRoom, kFocusRingRoom, kFocusRingRoom));
    // The half-pixel inset keeps the 1 px border inside the chip.
    const QRectF box = QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = active_ ? colour : pal.card;
    // An active chip is filled with the tag colour at 22% alpha and outlined in that colour; an
    // inactive one uses the card fill and line colour.
    if (active_)
        fill.setAlphaF(0.22f);
    p.setBrush(fill);
    p.setPen(QPen(active_ ? colour : pal.line, 1));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    if (showsFocusRing(this))
        drawFocusRing(&p, QRectF(chip), chip.height() / 2.0, pal.accent);
    p.translate(chip.topLeft());
    const int width = chip.width();
    const int height = chip.height();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In right-to-left the dot mirrors to 20 px from the right edge, keeping 12 px of padding.
    const qreal dotX = rtl ? width - 12 - 8 : 12;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(dotX, (height - 8) / 2.0, 8, 8));
    const QFont font = appFont(13, QFont::DemiBold);
    p.setFont(font);
    p.setPen(pal.ink);
    // Both directions give the text the same width; in right-to-left it starts at 12 and ends just
    // before the dot.
    const QRect textRect = rtl ? QRect(12, 0, width - 12 - 8 - 6 - 12, height)
                               : QRect(12 + 8 + 6, 0, width - 12 - 8 - 6 - 12, height);
    const QString elided = QFontMetrics(font).elidedText(tag_.name, Qt::ElideRight, textRect.width());
    // At the start side beside the dot, in the name's own order.
    drawUserText(p, QRectF(textRect), Qt::AlignVCenter, elided, layoutDirection());
}

ProgressRing::ProgressRing(QWidget *parent) : QWidget(parent), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("notesProgress"));
    timer_->setInterval(16);
    // Each 16 ms tick turns the ring 6 degrees, so a full turn takes 60 ticks, about a second.
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer runs only while the ring is shown and animations are on; otherwise the arc stays
    // still.
    if (homeAnimationsEnabled())
        timer_->start();
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    const AppPalette pal = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - 32) / 2.0, (height() - 32) / 2.0, 32, 32);
    p.setPen(QPen(pal.accent, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree, and the negated start turns the arc clockwise
    // as angle_ grows; 270 degrees leaves a quarter gap.
    p.drawArc(box, -angle_ * 16, 270 * 16);
}

} // namespace marlix
