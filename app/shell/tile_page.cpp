#include "shell/tile_page.h"

#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/navigator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace marlix {

namespace {
constexpr qreal kCardRadius = 14;
}

CardTile::CardTile(QWidget *parent, QSizePolicy::Policy vertical) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, vertical);
    setAttribute(Qt::WA_Hover);
}

QRect CardTile::cardRect() const
{
    return rect().marginsRemoved(QMargins(kFocusRingRoom, kFocusRingRoom, kFocusRingRoom, kFocusRingRoom));
}

void CardTile::paintCard(QPainter &p, bool lit, const QPen &border) const
{
    const AppPalette colors = paletteOf(this);
    QColor fill = colors.card;
    if (lit)
        fill = fill.lighter(fill.lightness() > 128 ? 97 : 120);
    const QRectF card(cardRect());
    const qreal edge = border.style() == Qt::NoPen ? 0 : border.widthF() / 2;
    p.setPen(border);
    p.setBrush(fill);
    p.drawRoundedRect(card.adjusted(edge, edge, -edge, -edge), kCardRadius, kCardRadius);
    if (showsFocusRing(this))
        drawFocusRing(&p, card, kCardRadius, colors.accent);
}

void CardTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CardTile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}

QVBoxLayout *makeTilePageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QLabel *addTilePageHeader(QVBoxLayout *layout, QWidget *page, const QString &backName, const QString &titleName,
                          TitlePlacement placement)
{
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 8);
    if (placement == TitlePlacement::start)
        header->setSpacing(12);
    auto *back = new AppBackButton(page);
    back->setObjectName(backName);
    QObject::connect(back, &QAbstractButton::clicked, page, [page] {
        if (auto *nav = Navigator::of(page))
            nav->maybePop();
    });
    auto *title = new QLabel(page);
    title->setObjectName(titleName);
    header->addWidget(back);
    header->addWidget(title, 1);
    if (placement == TitlePlacement::centred) {
        // The theme's large title size, in the display face, bold.
        title->setFont(appFont(22, QFont::Bold, true));
        title->setAlignment(Qt::AlignCenter);
        auto *balance = new QWidget(page);
        balance->setFixedSize(40, 40);
        header->addWidget(balance);
    } else {
        title->setFont(appFont(AppTextStyle::titleLarge));
    }
    layout->addLayout(header);
    return title;
}

TileColumn::TileColumn(QWidget *page, const QMargins &margins, int spacing) : scroll_(new QScrollArea(page))
{
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The tiles take the focus (and the area scrolls to them); the area itself is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    body_ = new QWidget(scroll_);
    body_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(body_);
    column_->setContentsMargins(margins);
    column_->setSpacing(spacing);
}

void TileColumn::finish(QVBoxLayout *pageLayout)
{
    column_->addStretch(1);
    scroll_->setWidget(body_);
    pageLayout->addWidget(scroll_, 1);
}

} // namespace marlix
