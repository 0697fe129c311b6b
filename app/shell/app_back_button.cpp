#include "shell/app_back_button.h"

#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QPainter>
#include <QPainterPath>

namespace marlix {

AppBackButton::AppBackButton(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    setAccessibleName(currentTexts().back());
    // Named anew as soon as the language changes, whoever tells the screens.
    connect(&languageNotifier(), &LanguageNotifier::changed, this, [this] { setAccessibleName(currentTexts().back()); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->maybePop();
    });
}

void AppBackButton::paintEvent(QPaintEvent *)
{
    const AppPalette palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF shape(rect());
    const bool ring = showsFocusRing(this);
    if (ring) // the square inside the app's focus ring
        shape.adjust(AppStyle::kFocusRingInset, AppStyle::kFocusRingInset, -AppStyle::kFocusRingInset,
                     -AppStyle::kFocusRingInset);
    const qreal radius = ring ? 10 : 12;
    if (ring)
        drawFocusRing(&painter, shape, radius, palette.accent);
    QPainterPath square;
    square.addRoundedRect(shape, radius, radius);
    painter.fillPath(square, palette.card);
    // The highlight stays inside the square.
    QColor layer = palette.accent;
    if (isDown())
        layer.setAlphaF(0.12);
    else if (underMouse())
        layer.setAlphaF(0.08);
    else
        layer.setAlphaF(0);
    if (layer.alpha() > 0)
        painter.fillPath(square, layer);

    // A 16 px arrow pointing to the start side.
    painter.translate(width() / 2.0, height() / 2.0);
    if (layoutDirection() == Qt::RightToLeft)
        painter.scale(-1, 1);
    QPen pen(palette.accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath arrow;
    arrow.moveTo(6, 0);
    arrow.lineTo(-6, 0);
    arrow.moveTo(-1, -5);
    arrow.lineTo(-6, 0);
    arrow.lineTo(-1, 5);
    painter.drawPath(arrow);
}

} // namespace marlix
