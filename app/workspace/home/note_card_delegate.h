#pragma once

// Paints one note card: background and border by its state, the start-edge strip, the top row
// of marks, title, attachment count, pin and tag dots, the second line and the time. Blurred
// text is painted from a blurred picture of itself, so no content is readable.

#include "shell/app_palette.h"
#include "workspace/home/note_display.h"
#include "workspace/home/note_selection.h"

#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace marlix {

class AppTexts;

// A card's colours by its state; changes between two looks are animated.
struct CardLook {
    QColor background;
    QColor border; // transparent: none

    bool operator==(const CardLook &) const = default;
};

// What every card needs to know besides its note.
struct NoteCardState {
    const AppTexts *texts = nullptr;
    AppPalette palette;
    TagsById tags;
    NoteIdSet selection;
    std::optional<QString> openId; // the note in the editor pane (wide windows only)
    TimeUs now = 0;
    // The entrance progress of a card, 0 to 1 (1: shown as is).
    std::function<qreal(const QString &id, int row)> entrance;
    // The look to paint for a card whose state asks for `target` (a running change blends).
    std::function<CardLook(const QString &id, const CardLook &target)> look;
};

inline constexpr int kCardGap = 12;
inline constexpr int kListBottomSpace = 100;
inline constexpr int kCardRadius = 16;
inline constexpr int kStripWidth = 4;
inline constexpr qreal kCardBlurSigma = 6;

class NoteCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit NoteCardDelegate(const NoteCardState *state, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The card's own rectangle inside an item's rectangle (the gap below is not the card's).
    static QRect cardRectIn(const QRect &itemRect, bool last);
    static bool hasSecondLine(const NoteRecord &note, const AppTexts &texts);

private:
    void paintCard(QPainter *painter, const QRect &card, const NoteRecord &note, bool hasFocus,
                   Qt::LayoutDirection direction, qreal dpr) const;
    void paintText(QPainter *painter, const QRect &rect, const QString &text, const QFont &font, const QColor &colour,
                   Qt::LayoutDirection direction, bool blurred, qreal dpr) const;

    const NoteCardState *state_;
    mutable QHash<QString, QImage> blurCache_;
};

} // namespace marlix
