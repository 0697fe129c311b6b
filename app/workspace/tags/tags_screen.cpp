/*
 * Shows the tag list as painted cards in a list view, with a loading page, an empty page and a
 * floating add button. TagsController owns the data: its changed signal calls refresh, which picks
 * the page and copies the list into TagListModel. TagRowDelegate paints each row and supplies the
 * card and delete rectangles that the click filter and the accessibility adapter reuse, so hit
 * areas match what is drawn. Clicks, keys and accessibility presses all end in activateRow, which
 * starts an edit or a delete without waiting for it.
 */
#include "workspace/tags/tags_screen.h"

#include "workspace/tags/tags_controller.h"

#include "core/async_utils.h"
#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/painted_rows_accessibility.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "shell/user_text.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace marlix {

namespace {

constexpr int kRowHeight = 56;
constexpr int kRowGap = 8;
constexpr int kDeleteBox = 40;

void drawPlus(QPainter &p, const QRectF &box, const QColor &color)
{
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = box.center();
    // Arm length is 32% of the box: in the 20 px icon box each arm is 6.4 px, so each stroke is
    // 12.8 px long.
    const qreal r = box.width() * 0.32;
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
}

void drawTrash(QPainter &p, const QRectF &box, const QColor &color)
{
    p.save();
    p.translate(box.topLeft());
    // The icon is drawn on a 24-unit grid; for the 20 px box the rows use, each unit is 20/24 px.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(4, 7), QPointF(20, 7));
    p.drawLine(QPointF(9, 7), QPointF(10, 4));
    p.drawLine(QPointF(10, 4), QPointF(14, 4));
    p.drawLine(QPointF(14, 4), QPointF(15, 7));
    QPainterPath can;
    can.moveTo(6, 7);
    can.lineTo(7, 20);
    can.lineTo(17, 20);
    can.lineTo(18, 7);
    p.drawPath(can);
    p.drawLine(QPointF(10, 11), QPointF(10, 16));
    p.drawLine(QPointF(14, 11), QPointF(14, 16));
    p.restore();
}

QIcon plusIcon(const QColor &color)
{
    QPixmap pixmap(QSize(40, 40));
    // At ratio 2 the 40 px pixmap is 20 logical px, the size drawn into and the add button's icon
    // size.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawPlus(p, QRectF(0, 0, 20, 20), color);
    return QIcon(pixmap);
}

} // namespace

// The tags as rows of one list view.
class TagListModel : public QAbstractListModel {
public:
    // Custom roles start after Qt::UserRole; colorRole carries the ARGB value the delegate paints,
    // idRole the tag id.
    enum Role { colorRole = Qt::UserRole + 1, idRole };
    using QAbstractListModel::QAbstractListModel;

    void setTags(const TagList &tags)
    {
        // A full reset on every change; refresh calls this only when the list differs and restores
        // the current row afterwards.
        beginResetModel();
        tags_ = tags;
        endResetModel();
    }
    const TagList &tags() const { return tags_; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(tags_.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Out-of-range rows give an empty value instead of reading past tags_.
        if (!index.isValid() || index.row() >= int(tags_.size()))
            return {};
        const auto &tag = tags_[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return tag.name;
        case Qt::AccessibleDescriptionRole:
            // Every row announces the edit action as its description, since activating a row opens
            // the edit dialog.
            return currentTexts().editTag();
        case colorRole:
            return QVariant::fromValue(tag.color);
        case idRole:
            return tag.id;
        default:
            return {};
        }
    }

private:
    TagList tags_;
};

namespace {

// One tag row (buildTagRow): on the card colour, the tag's dot, its name and the delete button.
class TagRowDelegate : public QStyledItemDelegate {
public:
    explicit TagRowDelegate(QWidget *view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Each item is a 56 px card plus the 8 px gap below it: 64 px.
        return {200, kRowHeight + kRowGap};
    }

    // Room for the focus ring on every side within the row's own item; the room above is taken
    // from the gap below the row before.
    static QRect cardRect(const QRect &itemRect)
    {
        constexpr int room = kFocusRingRoom;
        // For a 64 px item the card is 64 - room - (8 - room) = 56 px tall, kRowHeight, whatever
        // the ring room is.
        return itemRect.adjusted(room, room, -room, -(kRowGap - room));
    }
    static QRect deleteRect(const QRect &itemRect, bool rtl)
    {
        const QRect card = cardRect(itemRect);
        // The 40 px delete box sits 8 px in from the card's trailing edge; the +1 is there because
        // QRect::right() is the last pixel, left + width - 1. It is centred vertically, (56 - 40)
        // / 2 = 8 px below the card's top.
        const int x = rtl ? card.left() + 8 : card.right() - 8 - kDeleteBox + 1;
        return QRect(x, card.top() + (card.height() - kDeleteBox) / 2, kDeleteBox, kDeleteBox);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto palette = paletteOf(view_);
        const bool rtl = option.direction == Qt::RightToLeft;
        const QRect card = cardRect(option.rect);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p->fillPath(path, palette.card);
        // The ring is drawn only while the list itself has focus, not merely because the item is
        // current.
        const bool focused = (option.state & QStyle::State_HasFocus) && view_->hasFocus();
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = palette.accent;
            hover.setAlphaF(0.05f);
            p->fillPath(path, hover);
        }
        p->setPen(QPen(palette.line, 1));
        p->drawPath(path);
        if (focused)
            drawFocusRing(p, QRectF(card), 14, palette.accent);

        const int dot = 14;
        // A 14 px dot 18 px from the leading edge; the right-to-left case mirrors it with the same
        // +1 for QRect::right().
        const int dotX = rtl ? card.right() - 18 - dot + 1 : card.left() + 18;
        p->setPen(Qt::NoPen);
        p->setBrush(QColor::fromRgba(index.data(TagListModel::colorRole).value<std::uint32_t>()));
        p->drawEllipse(QRectF(dotX, card.center().y() - dot / 2.0 + 0.5, dot, dot));

        const QRect del = deleteRect(option.rect, rtl);
        // The name gets the space between dot and delete box: 18 + 14 + 14 = 46 px on the leading
        // side and 8 + 40 + 8 = 56 px on the trailing side, swapped for right-to-left.
        QRect text = card.adjusted(18 + dot + 14, 0, -(8 + kDeleteBox + 8), 0);
        if (rtl)
            text = card.adjusted(8 + kDeleteBox + 8, 0, -(18 + dot + 14), 0);
        p->setPen(palette.ink);
        p->setFont(appFont(15, QFont::DemiBold));
        // Too-long names are cut with an ellipsis to that width before drawing.
        const QString name = p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width());
        drawUserText(*p, text, Qt::AlignVCenter, name, rtl ? Qt::RightToLeft : Qt::LeftToRight);

        // The trash is drawn in the delete box inset 10 px, a 20 px square.
        drawTrash(*p, QRectF(del).adjusted(10, 10, -10, -10), palette.muted);
        p->restore();
    }

private:
    QWidget *view_;
};

} // namespace

TagsScreen::TagsScreen(std::shared_ptr<IdGenerator> ids, QWidget *parent)
    : QWidget(parent), controller_(new TagsController(this, std::move(ids))), model_(new TagListModel(this))
{
    setObjectName(QStringLiteral("tagsScreen"));
    const auto &texts = currentTexts();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 8);
    header->setSpacing(12);
    auto *back = new AppBackButton(this);
    back->setObjectName(QStringLiteral("tagsBack"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->maybePop();
    });
    title_ = new QLabel(texts.tags(), this);
    title_->setObjectName(QStringLiteral("tagsTitle"));
    title_->setFont(appFont(AppTextStyle::titleLarge));
    header->addWidget(back);
    header->addWidget(title_, 1);
    outer->addLayout(header);

    body_ = new QStackedWidget(this);
    loading_ = new QWidget(body_);
    auto *loadingColumn = new QVBoxLayout(loading_);
    auto *spinner = new QProgressBar(loading_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 4);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    body_->addWidget(loading_);

    empty_ = new QLabel(texts.noTagsYet(), body_);
    empty_->setObjectName(QStringLiteral("tagsEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setFont(appFont(14));
    body_->addWidget(empty_);

    list_ = new QListView(body_);
    list_->setObjectName(QStringLiteral("tagsList"));
    list_->setModel(model_);
    list_->setItemDelegate(new TagRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(true);
    list_->setAccessibleName(texts.tags());
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    // Mouse releases arrive on the viewport and key presses on the list itself, so the filter is
    // installed on both.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    // The painted delete buttons are items of their own for screen readers.
    PaintedRows rows;
    // One painted button per row, the delete box, its rectangle taken from the same deleteRect the
    // delegate paints with.
    rows.buttonCount = [](int) { return 1; };
    rows.buttonName = [this](int row, int) {
        return currentTexts().deleteTagNamed(model_->index(row, 0).data(Qt::DisplayRole).toString());
    };
    rows.buttonRect = [this](int row, int) { return deleteButtonRect(row); };
    rows.pressButton = [this](int row, int) { activateRow(row, true); };
    rows.pressRow = [this](int row) { activateRow(row, false); };
    PaintedRowsAccessibility::attach(list_, std::move(rows));
    body_->addWidget(list_);
    auto *bodyBox = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(bodyBox);
    // Cards are inset by kFocusRingRoom inside their items, so this margin is reduced by the same
    // amount to line the cards up 20 px from the sides and 4 px under the header.
    bodyColumn->setContentsMargins(20 - kFocusRingRoom, 4 - kFocusRingRoom, 20 - kFocusRingRoom, 0);
    bodyColumn->addWidget(body_);
    outer->addWidget(bodyBox, 1);

    // Not added to any layout: placeAddButton positions it over the body by hand.
    add_ = new QPushButton(texts.addTag(), this);
    add_->setObjectName(QStringLiteral("addTagButton"));
    add_->setFont(appFont(15, QFont::Bold));
    add_->setCursor(Qt::PointingHandCursor);
    add_->setFocusPolicy(Qt::StrongFocus);
    connect(add_, &QPushButton::clicked, this, [this] { detach(controller_->addTag()); });

    connect(controller_, &TagsController::changed, this, [this] { refresh(); });
    connect(controller_, &TagsController::failed, this, [this](const QString &text) { showSnackBar(this, text); });
    // refresh runs once right after start, so the page shows loading unless the stream has already
    // delivered.
    controller_->start();
    refresh();
}

TagsScreen::~TagsScreen() = default;

bool TagsScreen::isLoading() const
{
    // True until the first delivery; if start could not open the stream it stays true.
    return body_->currentWidget() == loading_;
}

QRect TagsScreen::deleteButtonRect(int row) const
{
    const QRect item = list_->visualRect(model_->index(row));
    return TagRowDelegate::deleteRect(item, list_->layoutDirection() == Qt::RightToLeft);
}

QRect TagsScreen::rowRect(int row) const
{
    return TagRowDelegate::cardRect(list_->visualRect(model_->index(row)));
}

void TagsScreen::refresh()
{
    const auto palette = paletteOf(this);
    if (!controller_->hasDelivered())
        body_->setCurrentWidget(loading_);
    else if (controller_->tags().empty())
        body_->setCurrentWidget(empty_);
    else
        body_->setCurrentWidget(list_);
    // Resetting only on a real difference leaves the view alone when the same list comes again;
    // otherwise the current row is put back, clamped: with row 4 current and three tags left, row
    // 2 becomes current.
    if (model_->tags() != controller_->tags()) {
        const int row = list_->currentIndex().row();
        model_->setTags(controller_->tags());
        if (row >= 0 && model_->rowCount() > 0)
            list_->setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1)));
    }
    // Colours are reapplied on every refresh so a palette change, which also calls refresh,
    // restyles the title, empty text and add button.
    title_->setStyleSheet(QStringLiteral("color:%1").arg(palette.ink.name()));
    empty_->setStyleSheet(QStringLiteral("color:%1").arg(palette.muted.name()));
    add_->setIcon(plusIcon(palette.onGold));
    add_->setIconSize({20, 20});
    add_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;padding:14px 20px 14px 16px;}"
                                       "QPushButton:focus{border:2px solid %3;}")
                            .arg(palette.gold.name(), palette.onGold.name(), palette.ink.name()));
    add_->adjustSize();
    placeAddButton();
}

void TagsScreen::placeAddButton()
{
    add_->adjustSize();
    const int margin = 20;
    const QSize size = add_->sizeHint();
    // The button keeps 20 px from the bottom and from the trailing side: the right for
    // left-to-right, the left for right-to-left.
    const int x = layoutDirection() == Qt::RightToLeft ? margin : width() - margin - size.width();
    add_->setGeometry(x, height() - margin - size.height(), size.width(), size.height());
    // Raised so it stays above the body widgets it overlaps.
    add_->raise();
}

void TagsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void TagsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours and the button's side depend on these, so either change repeats refresh.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange)
        refresh();
}

void TagsScreen::activateRow(int row, bool deleting)
{
    // Rows come from clicks, keys and accessibility requests; an index outside the current list is
    // ignored.
    if (row < 0 || row >= int(model_->tags().size()))
        return;
    // A copy, so the action keeps its tag even if the model is reset while the dialog is open.
    const TagRecord tag = model_->tags()[std::size_t(row)];
    if (deleting)
        detach(controller_->deleteTag(tag));
    else
        detach(controller_->editTag(tag));
}

bool TagsScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QModelIndex index = list_->indexAt(mouse->position().toPoint());
            // A left release on a row is consumed: inside the delete box it deletes, elsewhere it
            // edits. Releases on empty space or with other buttons go on to the view.
            if (index.isValid()) {
                const bool onDelete = deleteButtonRect(index.row()).contains(mouse->position().toPoint());
                activateRow(index.row(), onDelete);
                return true;
            }
        }
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int row = list_->currentIndex().row();
        // Return, Enter and Space edit the current row and Delete deletes it; with no current row
        // the keys go on to the view.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) && row >= 0) {
            activateRow(row, false);
            return true;
        }
        if (key->key() == Qt::Key_Delete && row >= 0) {
            activateRow(row, true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

AppPageRoute *makeTagsRoute(std::shared_ptr<IdGenerator> ids)
{
    return new AppPageRoute(new TagsScreen(std::move(ids)));
}

TagsScreen *pushTagsPage(Navigator *navigator, std::shared_ptr<IdGenerator> ids)
{
    auto *route = makeTagsRoute(std::move(ids));
    navigator->push(route);
    // The cast rests on route->page() returning the TagsScreen that makeTagsRoute gave to
    // AppPageRoute.
    return static_cast<TagsScreen *>(route->page());
}

} // namespace marlix
