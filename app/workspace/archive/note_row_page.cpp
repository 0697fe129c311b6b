/*
 * Builds the shared frame of the note-list pages: a vertical layout holds the header row and,
 * under it, a stacked body that switches between a progress ring, the painted row list and the
 * empty message. build() creates every body widget, so it must run before showNotes(), which reads
 * them all. showNotes() picks the body's page from whether a list was delivered and whether it is
 * empty. Language, direction, palette and style changes, and each show, call the subclass's
 * refreshTexts() and then refresh(), so texts and colours are set before the rows repaint.
 */
#include "workspace/archive/note_row_page.h"

#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "workspace/home/home_widgets.h"
#include "workspace/home/note_list_model.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace marlix {

NoteRowPage::NoteRowPage(QString listName, QWidget *parent) : QWidget(parent), listName_(std::move(listName))
{
    // The rows keep room round them for the focus ring: the margins and the gap above them are
    // that much smaller, the header keeps its place by a margin of its own.
    layout_ = new QVBoxLayout(this);
    // Only the sides shrink by kFocusRingRoom; the top stays 14 and the bottom 0, and the list's
    // own bottom inset gives room under the last row.
    layout_->setContentsMargins(20 - kFocusRingRoom, 14, 20 - kFocusRingRoom, 0);
    layout_->setSpacing(12 - kFocusRingRoom);
}

QWidget *NoteRowPage::emptyMessage() const
{
    return empty_;
}

void NoteRowPage::build(QWidget *header)
{
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(kFocusRingRoom, 0, kFocusRingRoom, 0);
    headerRow->addWidget(header);
    layout_->addLayout(headerRow);
    // The progress ring is added first, so it is the body's current page until showNotes() chooses
    // another.
    body_ = new QStackedWidget(this);
    progress_ = new ProgressRing(body_);
    empty_ = new EmptyListMessage(body_);
    model_ = new NoteListModel(this);
    // The list keeps a pointer to this page's look_, which the subclasses fill before each
    // refresh.
    list_ = new NoteRowList(model_, &look_, body_);
    list_->setObjectName(listName_);
    list_->setBottomInset(16);
    body_->addWidget(progress_);
    body_->addWidget(list_);
    body_->addWidget(empty_);
    layout_->addWidget(body_, 1);
}

void NoteRowPage::showNotes(bool delivered, const SharedNoteList &notes, Glyph glyph, const QString &emptyText)
{
    if (!delivered) {
        body_->setCurrentWidget(progress_);
        return;
    }
    if (notes.empty()) {
        // Measured before the switch, so the entrance plays only when coming from the ring or the
        // list, not when an empty list is delivered again.
        const bool changedState = body_->currentWidget() != empty_;
        empty_->setMessage(glyph, emptyText);
        body_->setCurrentWidget(empty_);
        // Clearing the model keeps rows of a former list from showing if the list page comes back
        // before new notes are set.
        model_->setNotes({});
        if (changedState)
            empty_->playEntrance();
        return;
    }
    // The model gets the notes before the list is shown and repainted, so refreshLook() draws the
    // new rows with the look set by refresh().
    model_->setNotes(notes);
    body_->setCurrentWidget(list_);
    list_->refreshLook();
}

void NoteRowPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::LanguageChange:
    case QEvent::LayoutDirectionChange: // a glyph may turn with the reading direction
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        refreshTexts();
        refresh();
        break;
    default: break;
    }
}

void NoteRowPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshTexts();
    refresh();
}

void NoteRowPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), paletteOf(this).paper);
}

} // namespace marlix
