/*
 * Puts the trash page together: TrashController holds the watched list of trashed notes, the
 * selection with its anchor, and runs deletes and restores; TrashScreen shows that state through
 * two stacked headers and the inherited row list. Row taps, header buttons and keys call
 * controller methods, each change emits changed(), and the screen's refresh() rebuilds the
 * headers, the rows' look and the body from the controller's state. Async work keeps QPointer
 * guards and checks them after each await, since the page can close meanwhile. Keys arrive through
 * an application-wide event filter installed in the constructor and removed in the destructor.
 */
#include "workspace/archive/trash_screen.h"

#include "core/async_utils.h"
#include "core/session_holder.h"
#include "shell/app_back_button.h"
#include "shell/app_page_route.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "workspace/archive/page_header.h"
#include "workspace/home/home_widgets.h"
#include "workspace/home/note_display.h"
#include "workspace/home/note_list_model.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QWindow>

#include <map>

namespace marlix {

namespace {

bool isTrashedNote(const NoteRecord &note)
{
    // A note counts as trashed whenever it has any deletion time.
    return note.deletedAt.has_value();
}

// The newest deletion first; the id settles equal times, so the order never flickers.
int newestDeletionFirst(const NoteRecord &a, const NoteRecord &b)
{
    // A missing time reads as 0 and so sorts last. Example: deletion times 5 and 3 return -1,
    // putting the 5 first.
    const TimeUs da = a.deletedAt.value_or(0);
    const TimeUs db = b.deletedAt.value_or(0);
    if (da != db)
        return da > db ? -1 : 1;
    // Equal times order by ascending id, since compare is negative when a's id sorts first.
    return QString::compare(a.id, b.id);
}

QString trashNoteName(const NoteRecord &note)
{
    // The texts are looked up on each call, so names follow the current language.
    return noteNameForMessages(note, currentTexts().untitledNote());
}

} // namespace

// Controller --------------------------------------------------------------------------------------

TrashController::TrashController(TrashScreen *screen, ArchiveTrashServices services)
    : QObject(screen), screen_(screen), services_(withArchiveTrashDefaults(std::move(services))),
      repository_(services_.editorServices.attachmentDeleter, services_.editorServices.ids, services_.clock),
      uid_(signedInUserId())
{
}

TrashController::~TrashController()
{
    // Cancelling stops deliveries to a controller that is going away.
    if (stream_)
        stream_->cancel();
}

void TrashController::initTrashController()
{
    // A second call returns once the stream exists.
    if (stream_)
        return;
    QPointer<TrashController> self(this);
    // Not awaited: the list shows at once; what the purge removes then leaves it. A failure is
    // not reported, and those notes stay listed (with at least one day left).
    detach([](NotesRepository repository, QPointer<TrashController> controller) -> QCoro::Task<> {
        try {
            co_await repository.purgeExpiredTrash();
        } catch (...) {
        }
        // The flag and the signal are set only while the controller still exists.
        if (controller) {
            controller->purgeDone_ = true;
            emit controller->changed();
        }
    }(repository_, self));
    try {
        stream_ = repository_.watchNotes(isTrashedNote, newestDeletionFirst);
        // The listener holds a QPointer, so a delivery after the controller is destroyed is
        // dropped.
        stream_->listen([self](const SharedNoteList &notes) {
            if (self)
                self->onDelivered(notes);
        });
    } catch (const std::exception &) {
        // Signed out under us: the gate replaces every page at once.
    }
}

void TrashController::onDelivered(const SharedNoteList &notes)
{
    shown_ = notes;
    delivered_ = true;
    // Ids that left the trash (restored, purged or deleted) drop out of the selection before the
    // screen refreshes.
    pruneTrashSelection();
    emit changed();
}

void TrashController::pruneTrashSelection()
{
    selection_ = prunedSelection(selection_, shown_);
}

SharedNote TrashController::findShown(const QString &id) const
{
    for (const auto &note : shown_)
        if (note->id == id)
            return note;
    return nullptr;
}

void TrashController::onTrashRowTap(const QString &id, Qt::KeyboardModifiers modifiers)
{
    // Taps on ids not in the shown list are ignored.
    if (!findShown(id))
        return;
    // A range needs an anchor that is still shown; an anchor that left the list counts as none.
    const bool bothShown = anchor_ && findShown(*anchor_);
    switch (trashTapAction(modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier), bothShown,
                           isSelecting())) {
    case TrashTap::selectRange:
        if (auto range = trashSelectionWithRange(selection_, shown_, *anchor_, id)) {
            selection_ = std::move(*range);
            emit changed();
        }
        break;
    case TrashTap::toggle: toggleTrashSelection(id); break;
    case TrashTap::nothing: break;
    }
}

void TrashController::toggleTrashSelection(const QString &id)
{
    if (!findShown(id))
        return;
    // The anchor moves to every toggled note, on select and deselect alike, so the next Shift tap
    // ranges from here.
    anchor_ = id;
    if (selection_.contains(id))
        selection_.remove(id);
    else
        selection_.insert(id);
    emit changed();
}

void TrashController::toggleSelectAllInTrash()
{
    selection_ = toggledSelectAllInTrash(selection_, shown_);
    emit changed();
}

void TrashController::clearSelection()
{
    // An already empty selection emits nothing, so no refresh runs.
    if (selection_.isEmpty())
        return;
    selection_.clear();
    emit changed();
}

SharedNoteList TrashController::selectedTrashNotes() const
{
    return selectedNotes(selection_, shown_);
}

QCoro::Task<> TrashController::deleteForever(SharedNoteList notes)
{
    QPointer<TrashController> self(this);
    // With nothing to delete or no screen to ask on, no question is shown.
    if (notes.empty() || !screen_)
        co_return;
    // The repository is copied before the await, so the delete can still run if the controller is
    // destroyed while the question is open.
    NotesRepository repository = repository_;
    const AppTexts &texts = currentTexts();
    QWidget *context = screen_;
    const bool yes = co_await askYesNo(context, texts.deleteForeverQuestion(), deleteForeverMessage(texts, notes),
                                       texts.cancel(), texts.deleteForever());
    if (!yes)
        co_return;
    // The selection is cleared only after a yes; cancelling keeps it.
    if (self)
        self->clearSelection();
    NoteList records;
    records.reserve(notes.size());
    // The repository gets plain records taken out of the shared notes.
    for (const auto &note : notes)
        records.push_back(*note);
    try {
        // Runs to its end even when the page has gone meanwhile.
        co_await repository.deleteNotesForever(std::move(records));
    } catch (const std::exception &) {
        // A failure is reported only when both the controller and its screen still exist; the
        // texts are looked up again after the await.
        if (self && self->screen_)
            self->screen_->showTrashSnackbar(currentTexts().somethingUnexpected());
    }
}

QCoro::Task<> TrashController::restoreNotes(SharedNoteList notes)
{
    QPointer<TrashController> self(this);
    if (notes.empty())
        co_return;
    NotesRepository repository = repository_;
    auto reschedule = services_.rescheduleRestoredReminders;
    // Unlike deleteForever, the selection is cleared at once, before any await.
    clearSelection();
    QStringList ids;
    std::map<QString, SharedBlob> before;
    // With no store, every before and after is null, so every note counts as failed.
    const std::shared_ptr<ItemStore> store = sessionHolder().store();
    for (const auto &note : notes) {
        ids << note->id;
        before[note->id] = store ? store->sharedBlobOf(note->id.toStdString()) : nullptr;
    }
    try {
        // Errors are swallowed here; the blob comparison below decides the outcome.
        co_await repository.setNotesDeletedAt(ids, 0);
    } catch (const std::exception &) {
    }
    // A note the store did not rewrite is still in the trash: say so instead of "Restored".
    NoteList restored;
    int failed = 0;
    for (const auto &note : notes) {
        const SharedBlob after = store ? store->sharedBlobOf(note->id.toStdString()) : nullptr;
        // A note counts as restored only when the store holds a different blob than before; the
        // same blob or none means it was not rewritten.
        if (after && after != before[note->id]) {
            NoteRecord copy = *note;
            // The copies handed to the reminder rescheduling no longer carry a deletion time.
            copy.deletedAt.reset();
            restored.push_back(std::move(copy));
        } else {
            ++failed;
        }
    }
    // Reminders are rescheduled only for notes that actually changed, and the task runs detached.
    if (reschedule && !restored.empty())
        detach(reschedule(restored));
    if (!self || !self->screen_)
        co_return;
    const AppTexts &texts = currentTexts();
    // One failure shows the generic text even if others succeeded; otherwise the message counts
    // every note asked for. Example: restoring 3 with 1 failed shows the generic text.
    self->screen_->showTrashSnackbar(failed ? texts.somethingUnexpected() : restoredMessage(texts, notes));
}

// Screen ------------------------------------------------------------------------------------------

TrashScreen::TrashScreen(ArchiveTrashServices services, QWidget *parent)
    : NoteRowPage(QStringLiteral("trashList"), parent)
{
    setObjectName(QStringLiteral("trashScreen"));
    controller_ = new TrashController(this, std::move(services));

    // Two headers share one stack of the same 56 px height; refresh() picks the selection header
    // while selecting.
    headers_ = new QStackedWidget(this);
    headers_->setFixedHeight(56);
    header_ = new PageHeader(headers_);
    selectAll_ = header_->addAction(QStringLiteral("trashSelectAll"));
    emptyTrash_ = header_->addAction(QStringLiteral("emptyTrash"));
    selectionHeader_ = new PageHeader(headers_);
    selectionHeader_->setObjectName(QStringLiteral("trashSelectionBar"));
    cancelSelection_ = selectionHeader_->addLeadingClose(QStringLiteral("cancelTrashSelection"));
    // The selection header shows no count; its title carries the selected count instead.
    selectionHeader_->setCount(QString());
    selectAllSelected_ = selectionHeader_->addAction(QStringLiteral("trashSelectAllSelected"));
    restoreSelected_ = selectionHeader_->addAction(QStringLiteral("restoreSelected"));
    deleteSelected_ = selectionHeader_->addAction(QStringLiteral("deleteSelectedForever"));
    headers_->addWidget(header_);
    headers_->addWidget(selectionHeader_);
    // The stack goes in as the page's header, so focus reaches its buttons before the list.
    build(headers_);

    // The accessible name joins the note's name, its days left and, when selected, the selected
    // text for a count of 1.
    model()->setAccessibleNameOf([this](const NoteRecord &note) {
        const AppTexts &texts = currentTexts();
        QString name = trashNoteName(note) + QStringLiteral(", ")
                       + texts.permanentlyDeletedInDays(
                           daysLeftInTrash(note.deletedAt.value_or(0), controller_->services().clock->nowUs()));
        if (controller_->selection().contains(note.id))
            name += QStringLiteral(", ") + texts.selectedCount(1);
        return name;
    });
    look().title = [](const NoteRecord &note) { return trashNoteName(note); };
    // The subtitle is the days-left text, a middle dot, then the day, month and time from
    // trashDateText().
    look().subtitle = [this](const NoteRecord &note) {
        const TimeUs deletedAt = note.deletedAt.value_or(0);
        return currentTexts().permanentlyDeletedInDays(daysLeftInTrash(deletedAt, controller_->services().clock->nowUs()))
               + QStringLiteral(" · ") + trashDateText(deletedAt);
    };
    look().selectable = true;

    connect(list(), &NoteRowList::rowTapped, controller_, &TrashController::onTrashRowTap);
    connect(list(), &NoteRowList::rowToggled, controller_, &TrashController::toggleTrashSelection);
    // The note is searched for among the shown ones; when none matches, the list stays empty and
    // both controller methods return at once.
    connect(list(), &NoteRowList::actionTriggered, controller_, [this](const QString &id, const QString &action) {
        SharedNoteList one;
        for (const auto &note : controller_->shownNotes())
            if (note->id == id)
                one.push_back(note);
        if (action == QLatin1String("restore"))
            detach(controller_->restoreNotes(one));
        else if (action == QLatin1String("deleteForever"))
            detach(controller_->deleteForever(one));
    });
    // Both select-all buttons run the same toggle, which clears the selection when all shown notes
    // are already in it.
    connect(selectAll_, &QToolButton::clicked, controller_, &TrashController::toggleSelectAllInTrash);
    connect(selectAllSelected_, &QToolButton::clicked, controller_, &TrashController::toggleSelectAllInTrash);
    // Emptying the trash asks to delete every shown note, through the same confirmation.
    connect(emptyTrash_, &QToolButton::clicked, controller_,
            [this] { detach(controller_->deleteForever(controller_->shownNotes())); });
    connect(cancelSelection_, &QToolButton::clicked, controller_, &TrashController::clearSelection);
    connect(restoreSelected_, &QToolButton::clicked, controller_,
            [this] { detach(controller_->restoreNotes(controller_->selectedTrashNotes())); });
    connect(deleteSelected_, &QToolButton::clicked, controller_,
            [this] { detach(controller_->deleteForever(controller_->selectedTrashNotes())); });
    // Every controller change rebuilds the page from its state.
    connect(controller_, &TrashController::changed, this, &TrashScreen::refresh);

    // Texts and state are applied before the stream starts, so the page opens on the progress ring
    // with its header ready.
    refreshTexts();
    refresh();
    controller_->initTrashController();
    // The filter sees every key press in the application; handleTrashKey() narrows them down.
    qApp->installEventFilter(this);
}

TrashScreen::~TrashScreen()
{
    qApp->removeEventFilter(this);
}

bool TrashScreen::isTopRoute() const
{
    // Without a navigator, being visible stands for being on top.
    auto *nav = Navigator::of(this);
    if (!nav)
        return isVisible();
    auto *top = nav->topRoute();
    return top && top->isAncestorOf(this);
}

// Back while selecting only clears the selection and keeps the page; the route's pop guard asks
// this.
bool TrashScreen::allowBack()
{
    if (!controller_->isSelecting())
        return true;
    controller_->clearSelection();
    return false;
}

void TrashScreen::showTrashSnackbar(const QString &text)
{
    // Replaces what is showing: the newest outcome is the one that counts.
    hideCurrentSnackBar(this);
    showSnackBar(this, text);
}

void TrashScreen::refreshTexts()
{
    const AppTexts &texts = currentTexts();
    const AppPalette pal = paletteOf(this);
    // The delete-forever actions use this red for both the selection header button and the row
    // action.
    const QColor red = QColor::fromRgba(kDeleteForeverRed);
    header_->setTitle(texts.trash());
    PageHeader::setButton(selectAll_, Glyph::selectAll, pal.ink, texts.selectAll());
    PageHeader::setButton(emptyTrash_, Glyph::deleteForever, pal.ink, texts.emptyTrash());
    PageHeader::setButton(cancelSelection_, Glyph::close, pal.ink, texts.cancelSelection());
    PageHeader::setButton(selectAllSelected_, Glyph::selectAll, pal.ink, texts.selectAll());
    PageHeader::setButton(restoreSelected_, Glyph::restore, pal.teal, texts.restore());
    PageHeader::setButton(deleteSelected_, Glyph::deleteForever, red, texts.deleteForever());
    look().palette = pal;
    // Selected rows get the teal at 18% opacity.
    QColor selected = pal.teal;
    selected.setAlphaF(0.18f);
    look().selectedBackground = selected;
    // These ids must match the strings the actionTriggered handler tests.
    look().actions = {
        NoteRowAction{QStringLiteral("restore"), Glyph::restore, pal.teal, texts.restore()},
        NoteRowAction{QStringLiteral("deleteForever"), Glyph::deleteForever, red, texts.deleteForever()},
    };
    list()->setAccessibleName(texts.trash());
}

void TrashScreen::refresh()
{
    const AppTexts &texts = currentTexts();
    const bool selecting = controller_->isSelecting();
    const auto &shown = controller_->shownNotes();
    headers_->setCurrentWidget(selecting ? selectionHeader_ : header_);
    // An empty count text hides the count label.
    header_->setCount(shown.empty() ? QString() : texts.notesCount(int(shown.size())));
    selectAll_->setVisible(!shown.empty());
    emptyTrash_->setVisible(!shown.empty());
    selectionHeader_->setTitle(texts.selectedCount(int(controller_->selection().size())));
    look().selection = controller_->selection();
    look().checkboxes = selecting;
    // showNotes() comes last, after the look holds the new selection and checkboxes, since it
    // repaints the list.
    showNotes(controller_->hasDelivered(), shown, Glyph::trash, texts.trashEmpty());
}

bool TrashScreen::handleTrashKey(QKeyEvent *event, QObject *receiver)
{
    // A key event passes the application's filter once for each widget it travels through;
    // only its first receiver counts.
    QWidget *focus = QApplication::focusWidget();
    QWidget *first = focus ? focus : window();
    // The window handle also counts as a first receiver, for key events delivered to the window.
    if (receiver != first && receiver != static_cast<QObject *>(first->windowHandle()))
        return false;
    // Auto-repeat is ignored, so holding Delete does not ask again and again; keys for another
    // window or with another page on top pass through.
    if (event->isAutoRepeat() || !isVisible() || window() != first->window() || !isTopRoute())
        return false;
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    switch (trashKeyAction(event->key(), ctrl, !controller_->shownNotes().empty(), controller_->isSelecting())) {
    case TrashKey::selectAll: controller_->toggleSelectAllInTrash(); return true;
    // Delete goes through the same confirmation as the buttons.
    case TrashKey::deleteSelection: detach(controller_->deleteForever(controller_->selectedTrashNotes())); return true;
    case TrashKey::clearSelection: controller_->clearSelection(); return true;
    case TrashKey::notHandled: return false;
    }
    return false;
}

bool TrashScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the key, so the focused widget does not also get it.
    if (event->type() == QEvent::KeyPress)
        return handleTrashKey(static_cast<QKeyEvent *>(event), watched);
    return QWidget::eventFilter(watched, event);
}

void pushTrashScreen(QWidget *context, ArchiveTrashServices services)
{
    auto *nav = Navigator::of(context);
    // With no navigator nothing is created or pushed.
    if (!nav)
        return;
    auto *screen = new TrashScreen(std::move(services));
    auto *route = new AppPageRoute(screen);
    QPointer<TrashScreen> guarded(screen);
    // When the screen is already gone, the guard lets the route pop.
    route->setPopGuard([guarded]() -> QCoro::Task<bool> { co_return !guarded || guarded->allowBack(); });
    nav->push(route);
}

} // namespace marlix
