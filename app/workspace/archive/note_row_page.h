#pragma once

// The frame of a page that lists notes in painted rows (the archive, the trash): the page's header
// at the top, and under it a progress ring until the first list arrives, then the rows or, with no
// notes, the page's empty message. The pages give their header, their rows' look and their texts.

#include "workspace/archive/note_row_list.h"
#include "workspace/home/home_glyphs.h"

#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace marlix {

class EmptyListMessage;
class NoteListModel;

class NoteRowPage : public QWidget {
    Q_OBJECT
public:
    // The list is named `listName`; the page gives its header to build() before anything else.
    explicit NoteRowPage(QString listName, QWidget *parent = nullptr);

    NoteRowList *list() const { return list_; }
    QWidget *emptyMessage() const;

protected:
    // Adds `header` and under it the list, in that order (so the focus reaches the header first).
    void build(QWidget *header);
    NoteListModel *model() const { return model_; }
    NoteRowLook &look() { return look_; }

    // Shows the progress ring while nothing was `delivered`, then `notes` or, when there are
    // none, `glyph` and `emptyText` (the message plays its entrance when it comes in).
    void showNotes(bool delivered, const SharedNoteList &notes, Glyph glyph, const QString &emptyText);

    // What the page shows again when the language, the theme or the direction changes, and once
    // it is shown (the theme is known once the page sits in the navigator).
    virtual void refreshTexts() = 0;
    virtual void refresh() = 0;

    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString listName_;
    QVBoxLayout *layout_;
    QStackedWidget *body_ = nullptr;
    QWidget *progress_ = nullptr;
    EmptyListMessage *empty_ = nullptr;
    NoteListModel *model_ = nullptr;
    NoteRowLook look_;
    NoteRowList *list_ = nullptr;
};

} // namespace marlix
