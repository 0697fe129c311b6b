#include "shell/help_screen.h"

#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace marlix {

namespace {

constexpr int kPadding = 16;
constexpr int kChevron = 20;
constexpr int kTitleBodyGap = 8;

struct HelpTopicTexts {
    QString title;
    QString body;
};

HelpTopicTexts helpTopic(const AppTexts &t, int index)
{
    switch (index) {
    case 0: return {t.helpChecklistTitle(), t.helpChecklistBody()};
    case 1: return {t.helpTemplatesTitle(), t.helpTemplatesBody()};
    case 2: return {t.helpNoteLockTitle(), t.helpNoteLockBody()};
    case 3: return {t.helpTagsTitle(), t.helpTagsBody()};
    case 4: return {t.helpQuickCaptureTitle(), t.helpQuickCaptureBody()};
    case 5: return {t.helpArchiveTitle(), t.helpArchiveBody()};
    default: return {t.helpEncryptionTitle(), t.helpEncryptionBody()};
    }
}

} // namespace

void HelpController::toggleHelpTopic(int index)
{
    if (index < 0 || index >= kHelpTopicCount)
        return;
    if (!open_.remove(index))
        open_.insert(index);
    emit changed();
}

HelpTopicTile::HelpTopicTile(QString title, QString body, bool open, QWidget *parent)
    : CardTile(parent, QSizePolicy::Fixed), open_(open), openness_(open ? 1 : 0), bodyLabel_(new QLabel(this)),
      animation_(new QVariantAnimation(this))
{
    bodyLabel_->setObjectName(QStringLiteral("helpTopicBody"));
    bodyLabel_->setWordWrap(true);
    bodyLabel_->setTextFormat(Qt::RichText);
    bodyLabel_->setFont(appFont(14));
    bodyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_->setDuration(kHelpToggleMs);
    animation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        openness_ = value.toReal();
        bodyLabel_->setVisible(openness_ > 0);
        updateGeometry();
        update();
    });
    setTexts(std::move(title), std::move(body));
}

void HelpTopicTile::setTexts(QString title, QString body)
{
    setText(title);
    body_ = std::move(body);
    setAccessibleName(title);
    refreshBody();
}

void HelpTopicTile::refreshBody()
{
    const QColor muted = paletteOf(this).muted;
    bodyLabel_->setText(QStringLiteral("<div style=\"line-height:150%; color:%1;\">%2</div>")
                            .arg(muted.name(), body_.toHtmlEscaped()));
    bodyLabel_->setVisible(openness_ > 0);
    setAccessibleDescription(open_ ? body_ : QString());
    updateGeometry();
}

void HelpTopicTile::setOpen(bool open)
{
    if (open == open_)
        return;
    open_ = open;
    setAccessibleDescription(open_ ? body_ : QString());
    // A quick second toggle turns the running animation round from where it is.
    animation_->stop();
    animation_->setStartValue(openness_);
    animation_->setEndValue(open_ ? 1.0 : 0.0);
    if (!isVisible()) {
        openness_ = open_ ? 1 : 0;
        bodyLabel_->setVisible(open_);
        updateGeometry();
        return;
    }
    animation_->start();
}

bool HelpTopicTile::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

QRect HelpTopicTile::titleRect() const
{
    const int w = cardRect().width() - 2 * kPadding - kChevron - 8;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = cardRect().left() + (rtl ? kPadding + kChevron + 8 : kPadding);
    const int h = QFontMetrics(appFont(15, QFont::Bold))
                      .boundingRect(QRect(0, 0, std::max(40, w), 10000), Qt::TextWordWrap, text()).height();
    return QRect(x, cardRect().top() + kPadding, std::max(40, w), std::max(h, kChevron));
}

QRect HelpTopicTile::chevronRect() const
{
    const QRect title = titleRect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? cardRect().left() + kPadding : cardRect().right() + 1 - kPadding - kChevron;
    return QRect(x, title.top() + (title.height() - kChevron) / 2, kChevron, kChevron);
}

int HelpTopicTile::headerHeight() const
{
    return titleRect().height() + 2 * kPadding;
}

int HelpTopicTile::bodyHeight() const
{
    const int w = std::max(40, cardRect().width() - 2 * kPadding);
    return bodyLabel_->heightForWidth(w) + kTitleBodyGap;
}

QSize HelpTopicTile::sizeHint() const
{
    return {420, headerHeight() + int(bodyHeight() * openness_ + 0.5) + 2 * kFocusRingRoom};
}

QSize HelpTopicTile::minimumSizeHint() const
{
    return {200, sizeHint().height()};
}

void HelpTopicTile::placeBody()
{
    // Under the title, in the card.
    const int w = std::max(40, cardRect().width() - 2 * kPadding);
    bodyLabel_->setGeometry(cardRect().left() + kPadding, cardRect().top() + headerHeight() - kPadding + kTitleBodyGap, w,
                            bodyLabel_->heightForWidth(w));
}

void HelpTopicTile::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeBody();
    updateGeometry();
}

void HelpTopicTile::paintEvent(QPaintEvent *)
{
    const AppPalette colors = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintCard(p, isLit());

    p.setPen(colors.ink);
    p.setFont(appFont(15, QFont::Bold));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    p.drawText(titleRect(), (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextWordWrap,
               text());

    // Downward chevron, turning half a turn to point up while open.
    const QRectF box = chevronRect();
    p.save();
    p.translate(box.center());
    p.rotate(180.0 * openness_);
    p.setPen(QPen(colors.muted, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(-5, -2.5), QPointF(0, 2.5), QPointF(5, -2.5)}));
    p.restore();
}

void HelpTopicTile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) {
        refreshBody();
        placeBody();
    }
    CardTile::changeEvent(event);
}

HelpScreen::HelpScreen(QWidget *parent) : QWidget(parent), controller_(new HelpController(this))
{
    setObjectName(QStringLiteral("helpScreen"));
    auto *outer = makeTilePageLayout(this);
    title_ = addTilePageHeader(outer, this, QStringLiteral("helpBack"), QStringLiteral("helpTitle"), TitlePlacement::centred);
    title_->setWordWrap(true);

    // The tiles' room for their focus rings is part of the margins and gaps.
    constexpr int room = kFocusRingRoom;
    TileColumn tiles(this, QMargins(20 - room, 8 - room, 20 - room, 24 - room), 10 - 2 * room);
    QWidget *body = tiles.body();
    QVBoxLayout *column = tiles.layout();
    for (int i = 0; i < kHelpTopicCount; ++i) {
        auto *tile = new HelpTopicTile(QString(), QString(), false, body);
        tile->setObjectName(QStringLiteral("helpTopic%1").arg(i));
        connect(tile, &QAbstractButton::clicked, this, [this, i] { controller_->toggleHelpTopic(i); });
        column->addWidget(tile);
        tiles_.push_back(tile);
    }
    tiles.finish(outer);

    connect(controller_, &HelpController::changed, this, [this] {
        for (int i = 0; i < kHelpTopicCount; ++i)
            tiles_[std::size_t(i)]->setOpen(controller_->isOpen(i));
    });
    connect(&languageNotifier(), &LanguageNotifier::changed, this, [this] { retranslate(); });
    retranslate();
}

void HelpScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.howToUseApp());
    for (int i = 0; i < kHelpTopicCount; ++i) {
        const auto topic = helpTopic(texts, i);
        tiles_[std::size_t(i)]->setTexts(topic.title, topic.body);
    }
}

void HelpScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        QPalette pal = title_->palette();
        pal.setColor(QPalette::WindowText, paletteOf(this).ink);
        title_->setPalette(pal);
    }
    QWidget::changeEvent(event);
}

void pushHelpScreen(QWidget *context)
{
    if (auto *nav = Navigator::of(context))
        nav->push(new AppPageRoute(new HelpScreen));
}

} // namespace marlix
