#pragma once

// The list of the archive and trash pages: one painted row per note on a list view (never a
// widget per row), with a leading checkbox in selection mode, a title and subtitle, and small
// action buttons at the end. The keyboard reaches everything: Up and Down move between rows,
// Left and Right between a row and its buttons, Enter or Space uses what has the focus. Screen
// readers find the rows and their buttons as accessible items of their own (names from the look).

#include "core/note_cache.h"
#include "shell/app_palette.h"
#include "workspace/home/home_glyphs.h"
#include "workspace/home/note_selection.h"

#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace marlix {

class NoteListModel;

struct NoteRowAction {
    QString id;
    Glyph glyph;
    QColor colour;
    QString tooltip;
};

// What the rows show; the page fills it before each repaint.
struct NoteRowLook {
    AppPalette palette;
    std::function<QString(const NoteRecord &)> title;
    std::function<QString(const NoteRecord &)> subtitle; // none: a single line
    bool lockIcons = false;                              // a lock before a locked note's title
    bool blurTitles = false;                             // blurred notes' titles drawn blurred
    NoteIdSet selection;
    bool checkboxes = false;                             // selection mode
    std::vector<NoteRowAction> actions;                  // hidden in selection mode
    QColor selectedBackground;
    bool selectable = false;                             // rows can be toggled into a selection
};

class NoteRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    NoteRowDelegate(const NoteRowLook *look, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Geometry of a row's parts inside its item rectangle.
    QRect rowRect(const QRect &item, bool last) const;
    QRect checkboxRect(const QRect &row, Qt::LayoutDirection direction) const;
    QRect actionRect(const QRect &row, int action, Qt::LayoutDirection direction) const;

    // The background of a row, set by the view while its change fades.
    std::function<QColor(const QString &id, const QColor &target)> background;
    // The part of the current row that has the keyboard focus: 0 the row, 1.. an action.
    int focusPart = 0;

private:
    void paintTitle(QPainter *p, const QRect &rect, const QString &text, const QFont &font, const QColor &colour,
                    Qt::LayoutDirection direction, bool blurred, qreal dpr) const;

    const NoteRowLook *look_;
    mutable QHash<QString, QImage> blurCache_;
};

class NoteRowList : public QListView {
    Q_OBJECT
public:
    NoteRowList(NoteListModel *model, NoteRowLook *look, QWidget *parent = nullptr);

    NoteListModel *noteModel() const { return model_; }
    NoteRowLook *look() const { return look_; }
    // Repaints after the look changed; selection changes fade over 200 ms.
    void refreshLook();
    // Room kept below the last row (the window's bottom inset).
    void setBottomInset(int px);

    // Geometry in viewport coordinates, empty when the note is not shown; for tests.
    QRect rowRect(const QString &id) const;
    QRect actionRect(const QString &id, const QString &action) const;
    QRect checkboxRect(const QString &id) const;

signals:
    void rowTapped(const QString &id, Qt::KeyboardModifiers modifiers);
    void rowToggled(const QString &id); // long press, right click, the checkbox, Space in a trash row
    void actionTriggered(const QString &id, const QString &action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Hit {
        QString id;
        int action = -1; // -1 the row, -2 the checkbox
    };
    Hit hitAt(const QPoint &pos) const;
    QColor backgroundOf(const QString &id, const QColor &target);
    int actionCount() const;
    void setFocusPart(int part);

    NoteListModel *model_;
    NoteRowLook *look_;
    NoteRowDelegate *delegate_;
    int bottomInset_ = 0;
    QString pressedId_;
    int pressedAction_ = -1;
    bool longPressFired_ = false;
    std::uint64_t pressGeneration_ = 0;
    struct Fade {
        QColor from;
        QColor to;
        qint64 startMs;
    };
    QHash<QString, QColor> shown_;
    QHash<QString, Fade> fades_;
    QElapsedTimer clock_;
    QTimer *frameTimer_;
};

} // namespace marlix
