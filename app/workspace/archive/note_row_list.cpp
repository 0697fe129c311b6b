#include "workspace/archive/note_row_list.h"

#include "shell/app_fonts.h"
#include "shell/app_style.h"
#include "shell/blur_overlay.h"
#include "shell/painted_rows_accessibility.h"
#include "shell/user_text.h"
#include "workspace/home/note_list_model.h"
#include "workspace/home/note_list_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <cmath>

namespace marlix {

namespace {

constexpr int kRowGap = 8; // holds the focus ring rooms below one row and above the next
constexpr int kOneLineHeight = 56;
constexpr int kTwoLineHeight = 68;
constexpr int kRowRadius = 14;
constexpr int kPadStart = 16;
constexpr int kPadEnd = 6;
constexpr int kCheckbox = 20;
constexpr int kActionSize = 40;
constexpr int kLockSize = 16;
constexpr qreal kTitleBlurSigma = 6;
constexpr int kFadeMs = 200;

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Mirrors a rectangle laid out left to right when the row reads right to left.
QRect placed(const QRect &r, const QRect &row, Qt::LayoutDirection direction)
{
    if (direction != Qt::RightToLeft)
        return r;
    return QRect(row.left() + (row.right() - r.right()), r.top(), r.width(), r.height());
}

} // namespace

// Delegate ----------------------------------------------------------------------------------------

NoteRowDelegate::NoteRowDelegate(const NoteRowLook *look, QObject *parent) : QStyledItemDelegate(parent), look_(look) {}

QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int height = look_->subtitle ? kTwoLineHeight : kOneLineHeight;
    const bool last = index.row() == index.model()->rowCount() - 1;
    const int inset = last ? option.widget->property("bottomInset").toInt() : kRowGap;
    return {option.rect.width(), height + inset};
}

QRect NoteRowDelegate::rowRect(const QRect &item, bool /*last*/) const
{
    // Room for the focus ring on every side within the row's own item, so a repaint of the item
    // draws all of it; the room above is taken from the gap below the row before.
    const int height = look_->subtitle ? kTwoLineHeight : kOneLineHeight;
    return QRect(item.left() + kFocusRingRoom, item.top() + kFocusRingRoom, item.width() - 2 * kFocusRingRoom, height);
}

QRect NoteRowDelegate::checkboxRect(const QRect &row, Qt::LayoutDirection direction) const
{
    const QRect r(row.left() + kPadStart, row.center().y() - kCheckbox / 2, kCheckbox, kCheckbox);
    return placed(r, row, direction);
}

QRect NoteRowDelegate::actionRect(const QRect &row, int action, Qt::LayoutDirection direction) const
{
    const int count = int(look_->actions.size());
    const int right = row.right() - kPadEnd;
    const int left = right - (count - action) * kActionSize + 1;
    const QRect r(left, row.center().y() - kActionSize / 2, kActionSize, kActionSize);
    return placed(r, row, direction);
}

void NoteRowDelegate::paintTitle(QPainter *p, const QRect &rect, const QString &text, const QFont &font,
                                 const QColor &colour, Qt::LayoutDirection direction, bool blurred, qreal dpr) const
{
    if (rect.width() <= 0 || text.isEmpty())
        return;
    const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
    if (!blurred) {
        p->save();
        p->setFont(font);
        p->setPen(colour);
        drawUserText(*p, QRectF(rect), Qt::AlignVCenter, elided, direction);
        p->restore();
        return;
    }
    // Blurred with room around it, so the blur fades out instead of stopping at an edge.
    const int margin = int(std::ceil(kTitleBlurSigma * 3));
    const QString key = elided + QLatin1Char('\x1f') + QString::number(rect.width()) + u'x' + QString::number(rect.height())
                        + colour.name(QColor::HexArgb) + QString::number(int(direction)) + u'@' + QString::number(dpr);
    auto it = blurCache_.find(key);
    if (it == blurCache_.end()) {
        if (blurCache_.size() > 256)
            blurCache_.clear();
        QImage image((rect.size() + QSize(2 * margin, 2 * margin)) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter ip(&image);
            ip.setFont(font);
            ip.setPen(colour);
            drawUserText(ip, QRectF(margin, margin, rect.width(), rect.height()), Qt::AlignVCenter, elided, direction);
        }
        QImage result = gaussianBlur(image, kTitleBlurSigma * dpr);
        result.setDevicePixelRatio(dpr);
        it = blurCache_.insert(key, result);
    }
    p->drawImage(QPointF(rect.left() - margin, rect.top() - margin), *it);
}

void NoteRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *model = qobject_cast<const NoteListModel *>(index.model());
    if (!model)
        return;
    const NoteRecord &note = *model->noteAt(index.row());
    const AppPalette &pal = look_->palette;
    const Qt::LayoutDirection dir = option.direction;
    const bool last = index.row() == model->rowCount() - 1;
    const QRect row = rowRect(option.rect, last);
    const bool selected = look_->selection.contains(note.id);
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius, kRowRadius);
    const QColor target = selected ? look_->selectedBackground : pal.card;
    p->fillPath(shape, background ? background(note.id, target) : target);

    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    if (focused && focusPart == 0)
        drawFocusRing(p, QRectF(row), kRowRadius, pal.accent);

    int left = row.left() + kPadStart;
    if (look_->checkboxes) {
        const QRectF box = QRectF(checkboxRect(row, dir)).adjusted(1, 1, -1, -1);
        if (selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(pal.teal);
            p->drawRoundedRect(box, 5, 5);
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.7);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.32);
            p->setPen(QPen(pal.card, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p->setBrush(Qt::NoBrush);
            p->drawPath(tick);
        } else {
            p->setPen(QPen(pal.muted, 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box, 5, 5);
        }
        left += kCheckbox + 14;
    }
    const bool showLock = look_->lockIcons && note.locked;
    const int actionsWidth = look_->checkboxes ? 0 : int(look_->actions.size()) * kActionSize;
    const int right = row.right() - kPadEnd - actionsWidth - (actionsWidth ? 4 : 10);

    const QFont titleFont = appFont(15, QFont::DemiBold);
    const QFont subtitleFont = appFont(12.5);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subtitleHeight = look_->subtitle ? QFontMetrics(subtitleFont).height() + 2 : 0;
    const int top = row.center().y() - (titleHeight + subtitleHeight) / 2;
    int titleLeft = left;
    if (showLock) {
        const QRect lockBox = placed(QRect(left, top + (titleHeight - kLockSize) / 2, kLockSize, kLockSize), row, dir);
        drawGlyph(p, Glyph::lock, lockBox, pal.muted);
        titleLeft += kLockSize + 8;
    }
    const QString title = look_->title ? look_->title(note) : note.title;
    paintTitle(p, placed(QRect(titleLeft, top, right - titleLeft, titleHeight), row, dir), title, titleFont, pal.ink, dir,
               look_->blurTitles && note.blurred, dpr);
    if (look_->subtitle) {
        const QRect subtitleBox = placed(QRect(left, top + titleHeight + 2, right - left, subtitleHeight - 2), row, dir);
        paintTitle(p, subtitleBox, look_->subtitle(note), subtitleFont, pal.muted, dir, false, dpr);
    }

    if (!look_->checkboxes) {
        for (int i = 0; i < int(look_->actions.size()); ++i) {
            const auto &action = look_->actions[std::size_t(i)];
            const QRect box = actionRect(row, i, dir);
            if (focused && focusPart == i + 1) {
                // The button is the circle inside its box, the ring round it.
                const QRectF circle = QRectF(box).adjusted(kFocusRingRoom, kFocusRingRoom, -kFocusRingRoom, -kFocusRingRoom);
                drawFocusRing(p, circle, circle.width() / 2, pal.accent);
            }
            drawGlyph(p, action.glyph, QRectF(box).adjusted(10, 10, -10, -10), action.colour, {}, dir);
        }
    }
    p->restore();
}

// View --------------------------------------------------------------------------------------------

NoteRowList::NoteRowList(NoteListModel *model, NoteRowLook *look, QWidget *parent)
    : QListView(parent), model_(model), look_(look), frameTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("noteRows"));
    setModel(model_);
    delegate_ = new NoteRowDelegate(look_, this);
    delegate_->background = [this](const QString &id, const QColor &target) { return backgroundOf(id, target); };
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setProperty("bottomInset", kRowGap);
    clock_.start();
    frameTimer_->setInterval(16);
    connect(frameTimer_, &QTimer::timeout, this, [this] {
        viewport()->update();
        if (fades_.isEmpty())
            frameTimer_->stop();
    });

    auto idAt = [this](int row) { return model_->noteAt(row)->id; };
    PaintedRows rows;
    rows.buttonCount = [this](int) { return actionCount(); };
    rows.buttonName = [this](int, int button) { return look_->actions[std::size_t(button)].tooltip; };
    rows.buttonRect = [this, idAt](int row, int button) {
        return actionRect(idAt(row), look_->actions[std::size_t(button)].id);
    };
    rows.pressButton = [this, idAt](int row, int button) {
        emit actionTriggered(idAt(row), look_->actions[std::size_t(button)].id);
    };
    rows.pressRow = [this, idAt](int row) { emit rowTapped(idAt(row), {}); };
    rows.rowChecked = [this, idAt](int row) -> std::optional<bool> {
        if (!look_->selectable)
            return std::nullopt;
        return look_->checkboxes && look_->selection.contains(idAt(row));
    };
    rows.toggleRow = [this, idAt](int row) { emit rowToggled(idAt(row)); };
    rows.focusedButton = [this] { return delegate_->focusPart - 1; };
    PaintedRowsAccessibility::attach(this, std::move(rows));
}

void NoteRowList::setFocusPart(int part)
{
    delegate_->focusPart = part;
    viewport()->update();
    if (auto *access = PaintedRowsAccessibility::of(this); access && currentIndex().isValid())
        access->notifyFocus(currentIndex().row(), part - 1);
}

void NoteRowList::setBottomInset(int px)
{
    bottomInset_ = px;
    setProperty("bottomInset", kRowGap + px);
    scheduleDelayedItemsLayout();
}

int NoteRowList::actionCount() const
{
    return look_->checkboxes ? 0 : int(look_->actions.size());
}

void NoteRowList::refreshLook()
{
    if (delegate_->focusPart > actionCount())
        delegate_->focusPart = 0;
    model_->refreshAll();
    viewport()->update();
}

QColor NoteRowList::backgroundOf(const QString &id, const QColor &target)
{
    const qint64 now = clock_.elapsed();
    auto fade = fades_.find(id);
    if (fade != fades_.end() && fade->to != target) {
        // Turned around half-way: start from where it is now.
        const qreal t = std::clamp((now - fade->startMs) / qreal(kFadeMs), 0.0, 1.0);
        const QColor current = mix(fade->from, fade->to, t);
        *fade = Fade{current, target, now};
    } else if (fade == fades_.end()) {
        const auto shown = shown_.constFind(id);
        if (shown != shown_.constEnd() && *shown != target && homeAnimationsEnabled())
            fade = fades_.insert(id, Fade{*shown, target, now});
    }
    QColor result = target;
    if (fade != fades_.end()) {
        const qreal t = std::clamp((now - fade->startMs) / qreal(kFadeMs), 0.0, 1.0);
        result = mix(fade->from, fade->to, QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t));
        if (t >= 1.0)
            fades_.erase(fade);
        else if (!frameTimer_->isActive())
            frameTimer_->start();
    }
    shown_.insert(id, target);
    return result;
}

QRect NoteRowList::rowRect(const QString &id) const
{
    const int row = model_->rowOf(id);
    if (row < 0)
        return {};
    const QRect item = visualRect(model_->index(row));
    return delegate_->rowRect(item, row == model_->rowCount() - 1);
}

QRect NoteRowList::actionRect(const QString &id, const QString &action) const
{
    const QRect row = rowRect(id);
    if (row.isEmpty() || look_->checkboxes)
        return {};
    for (int i = 0; i < int(look_->actions.size()); ++i)
        if (look_->actions[std::size_t(i)].id == action)
            return delegate_->actionRect(row, i, layoutDirection());
    return {};
}

QRect NoteRowList::checkboxRect(const QString &id) const
{
    const QRect row = rowRect(id);
    if (row.isEmpty() || !look_->checkboxes)
        return {};
    return delegate_->checkboxRect(row, layoutDirection());
}

NoteRowList::Hit NoteRowList::hitAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {};
    const QString id = model_->noteAt(index.row())->id;
    const QRect row = delegate_->rowRect(visualRect(index), index.row() == model_->rowCount() - 1);
    if (!row.contains(pos))
        return {};
    if (look_->checkboxes) {
        if (delegate_->checkboxRect(row, layoutDirection()).adjusted(-8, -8, 8, 8).contains(pos))
            return {id, -2};
        return {id, -1};
    }
    for (int i = 0; i < int(look_->actions.size()); ++i)
        if (delegate_->actionRect(row, i, layoutDirection()).contains(pos))
            return {id, i};
    return {id, -1};
}

void NoteRowList::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const Hit hit = hitAt(event->position().toPoint());
    pressedId_ = hit.id;
    pressedAction_ = hit.action;
    longPressFired_ = false;
    const std::uint64_t generation = ++pressGeneration_;
    if (!hit.id.isEmpty()) {
        const int row = model_->rowOf(hit.id);
        if (row >= 0)
            setCurrentIndex(model_->index(row));
        delegate_->focusPart = hit.action >= 0 ? hit.action + 1 : 0;
        if (hit.action == -1) {
            QPointer<NoteRowList> self(this);
            QTimer::singleShot(kLongPressDelay, this, [self, generation] {
                if (!self || self->pressGeneration_ != generation || self->pressedId_.isEmpty())
                    return;
                self->longPressFired_ = true;
                emit self->rowToggled(self->pressedId_);
            });
        }
    }
    event->accept();
}

void NoteRowList::mouseReleaseEvent(QMouseEvent *event)
{
    ++pressGeneration_;
    if (event->button() != Qt::LeftButton || pressedId_.isEmpty() || longPressFired_) {
        pressedId_.clear();
        event->accept();
        return;
    }
    const Hit hit = hitAt(event->position().toPoint());
    const QString id = pressedId_;
    const int action = pressedAction_;
    pressedId_.clear();
    event->accept();
    if (hit.id != id || hit.action != action)
        return;
    if (action >= 0)
        emit actionTriggered(id, look_->actions[std::size_t(action)].id);
    else if (action == -2)
        emit rowToggled(id);
    else
        emit rowTapped(id, event->modifiers());
}

void NoteRowList::mouseMoveEvent(QMouseEvent *event)
{
    // A press that wanders off its row is no longer a tap or a long press.
    if (!pressedId_.isEmpty() && hitAt(event->position().toPoint()).id != pressedId_) {
        pressedId_.clear();
        ++pressGeneration_;
    }
    QListView::mouseMoveEvent(event);
}

void NoteRowList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is a second tap.
    mousePressEvent(event);
}

void NoteRowList::contextMenuEvent(QContextMenuEvent *event)
{
    const Hit hit = hitAt(event->pos());
    event->accept();
    if (!hit.id.isEmpty())
        emit rowToggled(hit.id);
}

void NoteRowList::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (!current.isValid())
            break;
        const bool forward = (event->key() == Qt::Key_Right) != rtl;
        const int parts = actionCount() + 1;
        setFocusPart((delegate_->focusPart + (forward ? 1 : parts - 1)) % parts);
        event->accept();
        return;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: delegate_->focusPart = 0; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        if (!current.isValid() || event->isAutoRepeat()) {
            event->accept();
            return;
        }
        const QString id = model_->noteAt(current.row())->id;
        event->accept();
        if (delegate_->focusPart > 0 && delegate_->focusPart <= actionCount())
            emit actionTriggered(id, look_->actions[std::size_t(delegate_->focusPart - 1)].id);
        else if (event->key() == Qt::Key_Space)
            emit rowToggled(id);
        else
            emit rowTapped(id, event->modifiers());
        return;
    }
    default: break;
    }
    QListView::keyPressEvent(event);
    if (!currentIndex().isValid() && model_->rowCount() > 0)
        setCurrentIndex(model_->index(0));
}

bool NoteRowList::viewportEvent(QEvent *event)
{
    // The painted buttons name themselves on hover, as real tool buttons would.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Hit hit = hitAt(help->pos());
        if (hit.action >= 0)
            QToolTip::showText(help->globalPos(), look_->actions[std::size_t(hit.action)].tooltip, viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

void NoteRowList::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

} // namespace marlix
