#include "workspace/home/note_card_delegate.h"

#include "shell/app_fonts.h"
#include "shell/app_style.h"
#include "shell/blur_overlay.h"
#include "shell/texts/app_texts.h"
#include "shell/user_text.h"
#include "workspace/home/home_glyphs.h"
#include "workspace/home/note_list_model.h"
#include "workspace/home/relative_time.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace marlix {

namespace {

constexpr int kPadH = 16;
constexpr int kPadV = 14;
constexpr int kTopRow = 24;
constexpr int kSecondLine = 20;
constexpr int kTimeLine = 16;
constexpr int kLineGap = 6;
constexpr int kIcon = 16;
constexpr int kIconGap = 6;
constexpr int kDot = 9;

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QColor over(const QColor &top, const QColor &bottom)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)), 1.0f);
}

QFont titleFont()
{
    return appFont(16, QFont::ExtraBold);
}
QFont lineFont()
{
    return appFont(14);
}
QFont timeFont()
{
    return appFont(12);
}

} // namespace

NoteCardDelegate::NoteCardDelegate(const NoteCardState *state, QObject *parent)
    : QStyledItemDelegate(parent), state_(state)
{
}

bool NoteCardDelegate::hasSecondLine(const NoteRecord &note, const AppTexts &texts)
{
    if (note.locked)
        return true;
    // A checklist shows its progress, or nothing when every item is a header.
    if (note.isChecklist)
        return std::any_of(note.checklistItems.begin(), note.checklistItems.end(),
                           [](const ChecklistItem &i) { return !i.isHeader; });
    return hasPreviewText(note, texts.untitledNote());
}

QRect NoteCardDelegate::cardRectIn(const QRect &itemRect, bool last)
{
    // Room for the focus ring on every side within the card's own row, so a repaint of the row
    // draws all of it; the room above a card is taken from the gap below the one before.
    const int ring = int(AppStyle::kFocusRingInset);
    return itemRect.adjusted(ring, ring, -ring, -(kCardGap - ring + (last ? kListBottomSpace : 0)));
}

QSize NoteCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const NoteListModel *>(index.model());
    if (!model || !state_->texts)
        return {option.rect.width(), 80};
    const auto &note = *model->noteAt(index.row());
    int height = kPadV + kTopRow + kLineGap + kTimeLine + kPadV;
    if (hasSecondLine(note, *state_->texts))
        height += kLineGap + kSecondLine;
    height += kCardGap;
    if (index.row() == model->rowCount() - 1)
        height += kListBottomSpace;
    return {std::max(option.rect.width(), 200), height};
}

void NoteCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const NoteListModel *>(index.model());
    if (!model || !state_->texts)
        return;
    const auto &note = *model->noteAt(index.row());
    const bool last = index.row() == model->rowCount() - 1;
    QRect card = cardRectIn(option.rect, last);

    const qreal value = state_->entrance ? std::clamp(state_->entrance(note.id, index.row()), 0.0, 1.0) : 1.0;
    painter->save();
    if (value < 1.0) {
        painter->setOpacity(value);
        painter->translate(0, (1.0 - value) * 14.0);
    }
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    paintCard(painter, card, note, option.state.testFlag(QStyle::State_HasFocus), option.direction, dpr);
    painter->restore();
}

void NoteCardDelegate::paintText(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                                 const QColor &colour, Qt::LayoutDirection direction, bool blurred, qreal dpr) const
{
    if (rect.width() <= 0 || text.isEmpty())
        return;
    const QFontMetrics metrics(font);
    const QString elided = metrics.elidedText(text, Qt::ElideRight, rect.width());
    if (!blurred) {
        painter->save();
        painter->setFont(font);
        painter->setPen(colour);
        drawUserText(*painter, QRectF(rect), Qt::AlignVCenter, elided, direction);
        painter->restore();
        return;
    }
    // The picture is blurred with room around it, so the blur does not stop at a hard edge.
    const int margin = int(std::ceil(kCardBlurSigma * 3));
    const QString key = elided + QLatin1Char('\x1f') + QString::number(rect.width()) + QLatin1Char('x')
                        + QString::number(rect.height()) + QLatin1Char('\x1f') + colour.name(QColor::HexArgb)
                        + QString::number(int(direction)) + QLatin1Char('@') + QString::number(dpr);
    auto it = blurCache_.find(key);
    if (it == blurCache_.end()) {
        if (blurCache_.size() > 256)
            blurCache_.clear();
        const QSize size = rect.size() + QSize(2 * margin, 2 * margin);
        QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setFont(font);
            p.setPen(colour);
            drawUserText(p, QRectF(margin, margin, rect.width(), rect.height()), Qt::AlignVCenter, elided, direction);
        }
        QImage blurred = gaussianBlur(image, kCardBlurSigma * dpr);
        blurred.setDevicePixelRatio(dpr);
        it = blurCache_.insert(key, blurred);
    }
    painter->drawImage(QPointF(rect.left() - margin, rect.top() - margin), *it);
}

void NoteCardDelegate::paintCard(QPainter *p, const QRect &card, const NoteRecord &note, bool hasFocus,
                                 Qt::LayoutDirection direction, qreal dpr) const
{
    const AppPalette &pal = state_->palette;
    const AppTexts &texts = *state_->texts;
    const bool selected = state_->selection.contains(note.id);
    const bool open = state_->openId && *state_->openId == note.id;
    const bool highlighted = selected || open;
    const bool selecting = !state_->selection.isEmpty();
    const bool rtl = direction == Qt::RightToLeft;

    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card).adjusted(0.75, 0.75, -0.75, -0.75), kCardRadius, kCardRadius);
    CardLook look{selected ? over(withAlpha(pal.gold, 0.14), pal.card) : pal.card,
                  open ? pal.accent : selected ? pal.gold : QColor(Qt::transparent)};
    if (state_->look)
        look = state_->look(note.id, look);
    p->fillPath(shape, look.background);

    if (auto strip = noteStripColour(note, state_->tags, pal.gold)) {
        p->save();
        p->setClipPath(shape);
        const QRect stripRect = rtl ? QRect(card.right() - kStripWidth + 1, card.top(), kStripWidth, card.height())
                                    : QRect(card.left(), card.top(), kStripWidth, card.height());
        p->fillRect(stripRect, *strip);
        p->restore();
    }
    if (look.border.alpha() > 0) {
        p->setPen(QPen(look.border, 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawPath(shape);
    }
    if (hasFocus)
        drawFocusRing(p, QRectF(card), kCardRadius, pal.accent);

    // Lays boxes from the start edge (`fromStart`) or the end edge inward.
    const QRect inner = card.adjusted(kPadH, kPadV, -kPadH, -kPadV);
    int startX = rtl ? inner.right() : inner.left();
    int endX = rtl ? inner.left() : inner.right();
    auto takeStart = [&](int width, int rowTop, int rowHeight) {
        QRect r = rtl ? QRect(startX - width + 1, rowTop, width, rowHeight) : QRect(startX, rowTop, width, rowHeight);
        startX += rtl ? -(width + kIconGap) : (width + kIconGap);
        return r;
    };
    auto takeEnd = [&](int width, int rowTop, int rowHeight) {
        QRect r = rtl ? QRect(endX, rowTop, width, rowHeight) : QRect(endX - width + 1, rowTop, width, rowHeight);
        endX += rtl ? (width + kIconGap) : -(width + kIconGap);
        return r;
    };
    auto iconBox = [](const QRect &r) {
        return QRectF(r.left(), r.top() + (r.height() - kIcon) / 2.0, kIcon, kIcon);
    };

    const int top = inner.top();
    if (selecting)
        drawGlyph(p, highlighted ? Glyph::checkFilled : Glyph::circle,
                  iconBox(takeStart(kIcon + 2, top, kTopRow)).adjusted(-1, -1, 1, 1),
                  highlighted ? pal.gold : pal.muted, pal.onGold);
    if (note.isChecklist)
        drawGlyph(p, Glyph::checklist, iconBox(takeStart(kIcon, top, kTopRow)), pal.muted, pal.card);
    if (note.locked)
        drawGlyph(p, Glyph::lock, iconBox(takeStart(kIcon, top, kTopRow)), pal.muted, pal.card);
    if (note.editLocked)
        drawGlyph(p, Glyph::editLock, iconBox(takeStart(kIcon, top, kTopRow)), pal.muted, pal.card);

    // End side, from the edge inward: tag dots, pin, attachments.
    const auto dots = noteTagDots(note, state_->tags);
    for (auto it = dots.rbegin(); it != dots.rend(); ++it) {
        const QRect r = takeEnd(kDot, top, kTopRow);
        p->setPen(Qt::NoPen);
        p->setBrush(*it);
        p->drawEllipse(QRectF(r.left(), r.top() + (r.height() - kDot) / 2.0, kDot, kDot));
    }
    if (note.pinned)
        drawGlyph(p, Glyph::pin, iconBox(takeEnd(kIcon, top, kTopRow)), pal.gold, pal.card);
    if (!note.attachments.empty()) {
        const QFont countFont = timeFont();
        const QString count = QString::number(note.attachments.size());
        const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
        const QRect countRect = takeEnd(countWidth, top, kTopRow);
        paintText(p, countRect, count, countFont, pal.muted, direction, false, dpr);
        endX += rtl ? -kIconGap + 2 : kIconGap - 2;
        drawGlyph(p, Glyph::attachment, iconBox(takeEnd(kIcon, top, kTopRow)), pal.muted, pal.card);
    }

    const auto [title, preview] = displayTitleAndPreview(note, texts.untitledNote());
    const QRect titleRect = rtl ? QRect(endX + 1, top, startX - endX, kTopRow)
                                : QRect(startX, top, endX - startX + 1, kTopRow);
    // Title and preview run in their own text's direction, placed at the card's start side.
    const Qt::LayoutDirection titleDirection = textDirectionOf(title);
    paintText(p, titleRect, title, titleFont(), pal.ink, titleDirection, note.blurred, dpr);

    int y = top + kTopRow + kLineGap;
    if (hasSecondLine(note, texts)) {
        const QRect lineRect(inner.left(), y, inner.width(), kSecondLine);
        if (note.locked) {
            QFont italic = lineFont();
            italic.setItalic(true);
            paintText(p, lineRect, texts.lockedNote(), italic, pal.muted, direction, false, dpr);
        } else if (auto progress = checklistProgressText(note, texts)) {
            paintText(p, lineRect, *progress, lineFont(), pal.muted, direction, false, dpr);
        } else {
            paintText(p, lineRect, preview, lineFont(), withAlpha(pal.ink, 0.78), textDirectionOf(preview),
                      note.blurred, dpr);
        }
        y += kSecondLine + kLineGap;
    }
    paintText(p, QRect(inner.left(), y, inner.width(), kTimeLine), relativeTimeText(note.updatedAt, state_->now, texts),
              timeFont(), pal.muted, direction, false, dpr);
}

} // namespace marlix
