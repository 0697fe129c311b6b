/*
 * Builds the backup and export page: a header, a hidden thin progress bar, an intro label and six
 * BackupTile cards in a TileColumn. A tile click starts one coroutine action on the
 * BackupExportController unless one is already running. The controller's stateChanged drives
 * follow(), which shows the bar, picks a known or unknown range and disables every tile while
 * busy. BackupTile paints its own card, icon and wrapped texts, and its height depends on its
 * width so the layout gives wrapped text enough room. Texts are set by retranslate(), which runs
 * at construction and again on each language change.
 */
#include "portability/backup_export_screen.h"

#include "core/async_utils.h"
#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace marlix {

namespace {
// Tile geometry in pixels: padding inside the card, the icon square, the gap between tiles, and
// the wider gap that sets the two export tiles apart.
constexpr int kTilePadding = 16;
constexpr int kIconBox = 40;
constexpr int kTileGap = 12;
constexpr int kSectionGap = 28;

// Strokes a line icon around the box's centre; save and restore keep the caller's pen and brush
// unchanged for the text painted after it.
void drawTileIcon(QPainter &p, BackupTile::Icon icon, const QRectF &box, const QColor &color)
{
    p.save();
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    switch (icon) {
    case BackupTile::Icon::backup: { // a padlock
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 2, 14, 11), 2.5, 2.5);
        QPainterPath shackle;
        shackle.moveTo(c.x() - 4.5, c.y() - 2);
        shackle.lineTo(c.x() - 4.5, c.y() - 5);
        // arcTo starts at 180 degrees and sweeps -180, tracing the upper half circle that joins
        // the shackle's two legs.
        shackle.arcTo(QRectF(c.x() - 4.5, c.y() - 9.5, 9, 9), 180, -180);
        shackle.lineTo(c.x() + 4.5, c.y() - 2);
        p.drawPath(shackle);
        break;
    }
    case BackupTile::Icon::restore: // an arrow turning back
        // drawArc takes angles in sixteenths of a degree: it starts at 90 and sweeps 270.
        p.drawArc(QRectF(c.x() - 8, c.y() - 8, 16, 16), 90 * 16, 270 * 16);
        p.drawLine(QPointF(c.x(), c.y() - 8), QPointF(c.x() - 4, c.y() - 11));
        p.drawLine(QPointF(c.x(), c.y() - 8), QPointF(c.x() - 4, c.y() - 5));
        break;
    case BackupTile::Icon::dayOne: // a book
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 9, 14, 18), 2, 2);
        p.drawLine(QPointF(c.x() - 3, c.y() - 9), QPointF(c.x() - 3, c.y() + 9));
        break;
    case BackupTile::Icon::otherApps: // an arrow into a tray
        p.drawLine(QPointF(c.x(), c.y() - 9), QPointF(c.x(), c.y() + 3));
        p.drawLine(QPointF(c.x() - 4, c.y() - 1), QPointF(c.x(), c.y() + 3));
        p.drawLine(QPointF(c.x() + 4, c.y() - 1), QPointF(c.x(), c.y() + 3));
        p.drawPolyline(QPolygonF({QPointF(c.x() - 8, c.y() + 2), QPointF(c.x() - 8, c.y() + 8),
                                  QPointF(c.x() + 8, c.y() + 8), QPointF(c.x() + 8, c.y() + 2)}));
        break;
    case BackupTile::Icon::exportMedia: // a picture
        p.drawRoundedRect(QRectF(c.x() - 9, c.y() - 7, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(c.x() - 9, c.y() + 5), QPointF(c.x() - 3, c.y() - 1),
                                  QPointF(c.x() + 2, c.y() + 4), QPointF(c.x() + 5, c.y() + 1),
                                  QPointF(c.x() + 9, c.y() + 5)}));
        p.drawEllipse(QPointF(c.x() + 4, c.y() - 3), 1.5, 1.5);
        break;
    case BackupTile::Icon::exportText: // a page of lines
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 9, 14, 18), 2, 2);
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(c.x() - 3.5, c.y() - 4 + i * 4), QPointF(c.x() + 3.5, c.y() - 4 + i * 4));
        break;
    }
    p.restore();
}
} // namespace

BackupTile::BackupTile(Icon icon, QWidget *parent) : CardTile(parent), icon_(icon)
{
}

// updateGeometry is needed because heightForWidth depends on both texts, so the layout must ask
// again after they change.
void BackupTile::setTexts(const QString &title, const QString &subtitle)
{
    setText(title);
    subtitle_ = subtitle;
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    updateGeometry();
    update();
}

QRect BackupTile::textArea(int width) const
{
    // The text column is what is left after padding on both sides, padding between icon and text,
    // and the icon: width 420 gives 420 - 48 - 40 = 332. The floor of 40 keeps very narrow tiles
    // measurable.
    const int textWidth = std::max(40, width - 3 * kTilePadding - kIconBox);
    return QRect(0, 0, textWidth, 0);
}

int BackupTile::heightForWidth(int width) const
{
    // The card sits inside the focus-ring room on every side, so that room is removed before
    // measuring and added back afterwards. The 10000 height only leaves wrapping unbounded, and
    // the 4 matches the gap used in paintEvent.
    const int textWidth = textArea(width - 2 * kFocusRingRoom).width();
    QFontMetrics titleMetrics(appFont(15, QFont::Bold));
    QFontMetrics subMetrics(appFont(12));
    const int titleHeight = titleMetrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, text()).height();
    const int subHeight = subMetrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, subtitle_).height();
    return std::max(kIconBox, titleHeight + 4 + subHeight) + 2 * kTilePadding + 2 * kFocusRingRoom;
}

QSize BackupTile::sizeHint() const
{
    return {420, heightForWidth(420)};
}

QSize BackupTile::minimumSizeHint() const
{
    return {200, heightForWidth(200)};
}

void BackupTile::paintEvent(QPaintEvent *)
{
    const AppPalette colors = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card is drawn before the opacity drops, so a disabled tile keeps a full outline and only
    // its content fades.
    paintCard(p, isLit(), QPen(colors.line, 1));
    if (!isEnabled())
        p.setOpacity(0.5);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The content in the card's terms.
    p.translate(cardRect().topLeft());
    const int w = cardRect().width();
    QRectF iconBox(rtl ? w - kTilePadding - kIconBox : kTilePadding, kTilePadding, kIconBox, kIconBox);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.accentSoft);
    p.drawRoundedRect(iconBox, 10, 10);
    drawTileIcon(p, icon_, iconBox, colors.paper);

    const int textWidth = textArea(w).width();
    // With w = 420, left to right gives textX = 2*16 + 40 = 72, and right to left gives 420 - 72 -
    // 332 = 16, which mirrors the text beside the icon.
    const int textX = rtl ? w - 2 * kTilePadding - kIconBox - textWidth : 2 * kTilePadding + kIconBox;
    // The painter mirrors AlignLeft in right-to-left layouts.
    const int align = Qt::AlignLeft | Qt::TextWordWrap;
    QFont titleFont = appFont(15, QFont::Bold);
    QFont subFont = appFont(12);
    p.setPen(colors.ink);
    p.setFont(titleFont);
    // boundingRect supplies the wrapped height, but it narrows and shifts the rect to fit the
    // text. Resetting its width and left keeps wrapping equal to heightForWidth, and the subtitle
    // goes 4 px below the title.
    QRect titleRect = QFontMetrics(titleFont).boundingRect(QRect(textX, kTilePadding, textWidth, 10000), align, text());
    titleRect.setWidth(textWidth);
    titleRect.moveLeft(textX);
    p.drawText(titleRect, align, text());
    p.setPen(colors.muted);
    p.setFont(subFont);
    p.drawText(QRect(textX, titleRect.bottom() + 4, textWidth, cardRect().height()), align, subtitle_);
}

BackupExportScreen::BackupExportScreen(BackupExportOptions options, QWidget *parent)
    : QWidget(parent), controller_(new BackupExportController(this, std::move(options)))
{
    setObjectName(QStringLiteral("backupExportScreen"));
    auto *outer = makeTilePageLayout(this);
    title_ = addTilePageHeader(outer, this, QStringLiteral("backupExportBack"), QStringLiteral("backupExportTitle"),
                               TitlePlacement::start);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("backupExportProgress"));
    progress_->setFixedHeight(3);
    progress_->setTextVisible(false);
    // The progress fraction is shown in thousandths; follow() sets this range again after an
    // unknown-length phase.
    progress_->setRange(0, 1000);
    progress_->setVisible(false);
    outer->addWidget(progress_);

    // The tiles' room for their focus rings is part of the margins and gaps; the text keeps its place.
    constexpr int room = kFocusRingRoom;
    TileColumn tiles(this, QMargins(20 - room, 12, 20 - room, 24 - room), 0);
    QWidget *body = tiles.body();
    QVBoxLayout *column = tiles.layout();
    intro_ = new QLabel(body);
    intro_->setContentsMargins(room, 0, room, 0);
    intro_->setObjectName(QStringLiteral("backupExportIntro"));
    intro_->setWordWrap(true);
    intro_->setFont(appFont(13));
    column->addWidget(intro_);
    // The first tile carries ring room above its card, so the visible gap is 16.
    column->addSpacing(16 - room);

    using Icon = BackupTile::Icon;
    // tile() uses each enum value as an index into tiles_, and the click connections use fixed
    // indexes, so this order must follow the Icon enum.
    const Icon order[] = {Icon::backup, Icon::restore, Icon::dayOne, Icon::otherApps, Icon::exportMedia, Icon::exportText};
    for (int i = 0; i < 6; ++i) {
        auto *tile = new BackupTile(order[i], body);
        if (i > 0)
            column->addSpacing((i == 4 ? kSectionGap : kTileGap) - 2 * room);
        column->addWidget(tile);
        tiles_.push_back(tile);
    }
    tiles.finish(outer);

    // Builds a slot for one controller coroutine. Clicks while busy are dropped, and the task is
    // detached rather than awaited, so the slot returns at once.
    auto start = [this](QCoro::Task<> (BackupExportController::*action)()) {
        return [this, action] {
            if (!controller_->busy())
                detach((controller_->*action)());
        };
    };
    connect(tiles_[0], &QAbstractButton::clicked, this, start(&BackupExportController::createEncryptedBackup));
    connect(tiles_[1], &QAbstractButton::clicked, this, start(&BackupExportController::restoreBackup));
    connect(tiles_[2], &QAbstractButton::clicked, this, start(&BackupExportController::importFromDayOne));
    connect(tiles_[3], &QAbstractButton::clicked, this, start(&BackupExportController::importFromOtherApps));
    connect(tiles_[4], &QAbstractButton::clicked, this, start(&BackupExportController::exportWithMedia));
    connect(tiles_[5], &QAbstractButton::clicked, this, start(&BackupExportController::exportTextOnly));

    connect(controller_, &BackupExportController::stateChanged, this, [this] { follow(); });
    languageConnection_ = connect(&languageNotifier(), &LanguageNotifier::changed, this, [this] { retranslate(); });
    // Sets texts and progress state before the screen is first shown; later updates come only
    // through the two connections above.
    retranslate();
    follow();
}

BackupTile *BackupExportScreen::tile(BackupTile::Icon icon) const
{
    // The enum value is the index into tiles_, which holds the tiles in Icon order.
    return tiles_[std::size_t(icon)];
}

void BackupExportScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.backupAndExport());
    intro_->setText(texts.backupIntro());
    // The intro's muted colour is set through its palette rather than a style, so changeEvent has
    // to set it again when the palette or layout direction changes.
    QPalette introPalette = intro_->palette();
    introPalette.setColor(QPalette::WindowText, paletteOf(this).muted);
    intro_->setPalette(introPalette);
    tiles_[0]->setTexts(texts.createEncryptedBackup(), texts.createEncryptedBackupSubtitle());
    tiles_[1]->setTexts(texts.restoreFromBackup(), texts.restoreFromBackupSubtitle());
    tiles_[2]->setTexts(texts.importFromDayOne(), texts.importFromDayOneSubtitle());
    tiles_[3]->setTexts(texts.importFromOtherApps(), texts.importFromOtherAppsSubtitle());
    tiles_[4]->setTexts(texts.exportEverything(), texts.exportEverythingSubtitle());
    tiles_[5]->setTexts(texts.exportTextOnly(), texts.exportTextOnlySubtitle());
}

void BackupExportScreen::follow()
{
    const bool busy = controller_->busy();
    progress_->setVisible(busy);
    // With a known fraction, for example 0.4567, the value becomes int(456.7 + 0.5) = 457. The
    // range is set again first because an unknown phase may have left it at 0..0.
    if (auto value = controller_->progress()) {
        progress_->setRange(0, 1000);
        progress_->setValue(int(*value * 1000 + 0.5));
    } else {
        // A QProgressBar with range 0..0 shows a busy indicator instead of a value.
        progress_->setRange(0, 0); // running without a known end
    }
    for (auto *tile : tiles_)
        tile->setEnabled(!busy);
}

void BackupExportScreen::changeEvent(QEvent *event)
{
    // paletteOf(this) may give a different muted colour after these changes, so the intro's text
    // colour is taken from it again before the base class handles the event.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) {
        QPalette pal = intro_->palette();
        pal.setColor(QPalette::WindowText, paletteOf(this).muted);
        intro_->setPalette(pal);
    }
    QWidget::changeEvent(event);
}

} // namespace marlix
