#include "workspace/home/home_controller.h"

#include "account/screens/account_screens.h"

#include "core/async_utils.h"
#include "core/files_service.h"
#include "core/item_envelope.h"
#include "core/session_holder.h"
#include "core/sign_out_preparation.h"
#include "core/state_error.h"
#include "shell/app_lock_status.h"
#include "shell/incoming.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "workspace/archive/archive_screen.h"
#include "workspace/archive/trash_screen.h"
#include "workspace/home/dropped_files.h"
#include "workspace/home/home_menu.h"
#include "workspace/home/home_screen.h"
#include "workspace/home/note_display.h"
#include "workspace/home/note_search.h"
#include "workspace/home/pending_note.h"
#include "workspace/home/stand_in_page.h"

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

#include <utility>

namespace marlix {

PendingNoteIdNotifier &pendingNoteId()
{
    static auto *notifier = new PendingNoteIdNotifier;
    return *notifier;
}

namespace {

// Runs `step` after the current frame, only while `guard` lives.
void afterFrame(QObject *guard, std::function<void()> step)
{
    QTimer::singleShot(0, guard, std::move(step));
}

// Runs `step` once the first paint of `widget` is over (its first frame on screen or in a grab),
// only while `widget` lives: a home built and never shown checks nothing.
void afterFirstFrame(QWidget *widget, std::function<void()> step)
{
    class FirstPaint final : public QObject {
    public:
        FirstPaint(QWidget *widget, std::function<void()> step) : QObject(widget), step_(std::move(step))
        {
            widget->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && step_) {
                watched->removeEventFilter(this);
                // After the paint, not inside it.
                QTimer::singleShot(0, parent(), std::exchange(step_, nullptr));
                deleteLater();
            }
            return false;
        }

    private:
        std::function<void()> step_;
    };
    new FirstPaint(widget, std::move(step));
}

// The home and the editors it opens share one deleter of attachment blobs.
HomeServices withAttachmentDeleter(HomeServices services)
{
    if (!services.editorServices.attachmentDeleter)
        services.editorServices.attachmentDeleter = attachmentDeleterOf(std::make_shared<FilesService>());
    return services;
}

} // namespace

HomeController::HomeController(HomeScreen *screen, HomeServices services)
    : QObject(screen), screen_(screen), services_(withAttachmentDeleter(std::move(services))),
      notes_(services_.editorServices.attachmentDeleter, services_.editorServices.ids, services_.clock),
      tags_(services_.editorServices.ids, services_.clock)
{
}

HomeController::~HomeController()
{
    disconnect(lifecycleObserver_);
    for (const auto &connection : listeners_)
        disconnect(connection);
    if (notesStream_)
        notesStream_->cancel();
    if (tagsStream_)
        tagsStream_->cancel();
}

void HomeController::start()
{
    if (started_)
        return;
    started_ = true;
    QPointer<HomeController> self(this);

    lifecycleObserver_ = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                 &HomeController::onAppLifecycleChange);
    QPointer<HomeController> checks(this);
    afterFirstFrame(screen_, [checks] {
        if (checks)
            checks->runHomeStartupChecks();
    });
    listeners_ << connect(&pendingNoteId(), &PendingNoteIdNotifier::changed, this,
                          &HomeController::onPendingNotification);
    // A reminder tapped under the app lock waits for the unlock: the lock covers this very home,
    // which opens the note once it is shown again.
    listeners_ << connect(&appLockStatus(), &AppLockStatus::changed, this, [this] {
        if (appLockStatus().isUnlocked() && pendingNoteId().value())
            detach(openNotifiedNote());
    });
    listeners_ << connect(&incomingSharedItem(), &IncomingSharedItemNotifier::changed, this,
                          &HomeController::openSharedItem);
    listeners_ << connect(&incomingFiles(), &IncomingFilesNotifier::changed, this,
                          [this] { detach(openDroppedFiles()); });
    // Both versions of a note changed on two devices were kept: one word per sync run (or save).
    if (auto store = sessionHolder().store())
        listeners_ << connect(store.get(), &ItemStore::conflictCopiesKept, this, [this](int count) {
            showSnackBar(screen_, currentTexts().conflictCopiesKept(count));
        });
    if (services_.rescheduleAccountReminders)
        detach(services_.rescheduleAccountReminders());
    afterFrame(this, [this] {
        QPointer<HomeController> guard(this);
        detach([](QPointer<HomeController> c) -> QCoro::Task<> {
            co_await c->openNotifiedNote();
            if (c)
                c->openSharedItem();
        }(guard));
    });

    try {
        notesStream_ = notes_.watchActiveNotes();
        notesStream_->listen([self](const SharedNoteList &notes) {
            if (self)
                self->onNotesDelivered(notes);
        });
    } catch (const std::exception &) {
        // Signed out under us: the gate replaces the home at once.
    }
    try {
        tagsStream_ = tags_.watchTags();
        tagsStream_->listen([self](const TagList &tags) {
            if (self)
                self->onTagsDelivered(tags);
        });
    } catch (const std::exception &) {
    }
}

QString HomeController::paneKey() const
{
    return QStringLiteral("pane-") + (openNote_ ? openNote_->id : QStringLiteral("null")) + QLatin1Char('-')
           + QString::number(openCounter_);
}

// Lists -------------------------------------------------------------------------------------

void HomeController::onNotesDelivered(const SharedNoteList &notes)
{
    allNotes_ = notes;
    searchNarrows_ = false;
    delivered_ = true;
    // Before a new device's first pull an empty store says nothing about the account: no count
    // yet (a "0" that turns into the real one a moment later).
    const auto store = sessionHolder().store();
    contentKnown_ = !store || store->isContentKnown();
    applyFilter();
    if (contentKnown_)
        postCounts();
    emit changed();
}

void HomeController::onTagsDelivered(const TagList &tags)
{
    const bool differs = tags != tagList_;
    tagList_ = tags;
    // A filter on a tag that is gone could not be cleared where no chip shows it.
    if (tagFilter_ && std::none_of(tagList_.begin(), tagList_.end(), [&](const TagRecord &t) { return t.id == *tagFilter_; })) {
        tagFilter_.reset();
        applyFilter();
    }
    if (differs)
        afterFrame(this, [this] { emit tagsChanged(); });
    emit changed();
}

void HomeController::applyFilter()
{
    search_ = searchNotes(allNotes_, searchText_, tagFilter_, searchNarrows_ ? &search_ : nullptr);
    searchNarrows_ = true;
    // What the list no longer shows is never acted on by Delete or the selection bar.
    selection_ = prunedSelection(selection_, search_.notes);
}

void HomeController::postCounts()
{
    const int count = int(allNotes_.size());
    std::map<QString, int> counts;
    for (const auto &note : allNotes_)
        for (const auto &id : note->tagIds)
            ++counts[id];
    if (notesCount_ != count) {
        afterFrame(this, [this, count] {
            notesCount_ = count;
            emit notesCountChanged();
        });
    }
    if (counts != tagCounts_) {
        afterFrame(this, [this, counts] {
            tagCounts_ = counts;
            emit tagCountsChanged();
        });
    }
}

SharedNote HomeController::findShown(const QString &id) const
{
    for (const auto &note : search_.notes)
        if (note->id == id)
            return note;
    return nullptr;
}

SharedNote HomeController::findAny(const QString &id) const
{
    for (const auto &note : allNotes_)
        if (note->id == id)
            return note;
    return nullptr;
}

// Filter ------------------------------------------------------------------------------------

void HomeController::onSearchChanged(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == searchText_)
        return;
    searchText_ = trimmed;
    applyFilter();
    emit changed();
    emit searchApplied();
}

void HomeController::toggleTagFilter(const QString &tagId)
{
    if (tagFilter_ == tagId)
        tagFilter_.reset();
    else
        tagFilter_ = tagId;
    applyFilter();
    emit changed();
}

void HomeController::clearTagFilter()
{
    tagFilter_.reset();
    applyFilter();
    emit changed();
}

// Opening notes -----------------------------------------------------------------------------

QCoro::Task<bool> HomeController::unlockToOpen(NoteRecord note)
{
    QPointer<HomeController> self(this);
    if (services_.unlockNoteToOpen) {
        QWidget *context = screen_;
        const bool ok = co_await services_.unlockNoteToOpen(context, std::move(note));
        co_return ok && self && self->screen_;
    }
    if (!note.locked)
        co_return true;
    // Without the note-lock dialog a locked note stays closed.
    if (screen_)
        showSnackBar(screen_, currentTexts().noteIsLocked());
    co_return false;
}

QCoro::Task<> HomeController::openNote(std::optional<NoteRecord> note)
{
    QPointer<HomeController> self(this);
    if (note) {
        const bool ok = co_await unlockToOpen(*note);
        if (!ok || !self)
            co_return;
    }
    if (!self || !self->screen_)
        co_return;
    if (self->screen_->isWide()) {
        self->openNoteInPane(std::move(note));
        co_return;
    }
    // On a narrow window an editor kept in the hidden pane closes first (it saves as it goes),
    // so the page never races it over the same note.
    if (self->paneOpen_)
        self->closeEditorPane();
    NoteEditorOptions options;
    options.note = std::move(note);
    self->screen_->pushEditor(std::move(options));
}

void HomeController::openNoteInPane(std::optional<NoteRecord> note)
{
    openNote_ = std::move(note);
    paneOpen_ = true;
    ++openCounter_;
    emit paneChanged();
    emit changed();
}

void HomeController::closeEditorPane()
{
    openNote_.reset();
    paneOpen_ = false;
    emit paneChanged();
    emit changed();
}

// Selection ---------------------------------------------------------------------------------

QCoro::Task<> HomeController::onNoteCardTap(QString id, Qt::KeyboardModifiers modifiers)
{
    const auto note = findShown(id);
    if (!note)
        co_return;
    if (modifiers.testFlag(Qt::ShiftModifier) && shiftAnchor_) {
        selectNoteRange(id);
        co_return;
    }
    if (!modifiers.testFlag(Qt::ControlModifier) && selection_.isEmpty()) {
        co_await openNote(*note);
        co_return;
    }
    co_await toggleNoteSelection(id);
}

void HomeController::selectNoteRange(const QString &id)
{
    auto range = shiftAnchor_ ? selectionWithRange(selection_, search_.notes, *shiftAnchor_, id) : std::nullopt;
    if (!range) {
        detach(toggleNoteSelection(id));
        return;
    }
    selection_ = std::move(*range);
    emit changed();
}

QCoro::Task<> HomeController::toggleNoteSelection(QString id)
{
    QPointer<HomeController> self(this);
    shiftAnchor_ = id;
    if (selection_.contains(id)) {
        selection_.remove(id);
        emit changed();
        co_return;
    }
    const auto note = findShown(id);
    if (!note)
        co_return;
    const bool ok = co_await unlockToOpen(*note);
    if (!ok || !self)
        co_return;
    // The note may have left the list while its password was asked.
    if (!self->findShown(id))
        co_return;
    self->selection_.insert(id);
    emit self->changed();
}

void HomeController::toggleSelectAll()
{
    selection_ = toggledSelectAll(selection_, search_.notes);
    emit changed();
}

void HomeController::clearSelection()
{
    selection_.clear();
    emit changed();
}

bool HomeController::allSelectedArePinned() const
{
    return allSelectedPinned(selection_, allNotes_);
}

bool HomeController::allSelectedAreBlurred() const
{
    return allSelectedBlurred(selection_, allNotes_);
}

QCoro::Task<> HomeController::showNoteContextMenu(QString id, QPoint globalPos)
{
    QPointer<HomeController> self(this);
    if (!selection_.contains(id)) {
        co_await toggleNoteSelection(id);
        if (!self || !self->screen_ || !self->selection_.contains(id))
            co_return;
    }
    const AppTexts &texts = currentTexts();
    auto *menu = new QMenu(self->screen_);
    menu->setObjectName(QStringLiteral("noteContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const QString &label, const char *value) {
        QAction *action = menu->addAction(label);
        action->setData(QString::fromLatin1(value));
    };
    add(self->allSelectedArePinned() ? texts.unpin() : texts.pinToTop(), "pin");
    add(self->allSelectedAreBlurred() ? texts.removeBlur() : texts.blurNote(), "blur");
    add(texts.archiveAction(), "archive");
    add(texts.moveToTrash(), "trash");
    menu->addSeparator();
    add(texts.selectAll(), "all");
    connect(menu, &QMenu::triggered, self, [self](QAction *action) {
        if (!self || !self->screen_)
            return;
        const QString value = action->data().toString();
        if (value == QLatin1String("pin"))
            detach(self->togglePinOfSelection());
        else if (value == QLatin1String("blur"))
            detach(self->toggleBlurOfSelection());
        else if (value == QLatin1String("archive"))
            detach(self->archiveSelectedNotes());
        else if (value == QLatin1String("trash"))
            detach(self->trashSelectedNotes());
        else if (value == QLatin1String("all"))
            self->toggleSelectAll();
    });
    menu->popup(globalPos);
}

void HomeController::reportFailure()
{
    if (screen_)
        showSnackBar(screen_, currentTexts().somethingUnexpected());
}

QCoro::Task<> HomeController::toggleFlagOfSelection(FlagChange flag)
{
    QPointer<HomeController> self(this);
    const SharedNoteList targets = selectedNotes(selection_, allNotes_);
    const bool value = flag == FlagChange::pinned ? !allSelectedArePinned() : !allSelectedAreBlurred();
    clearSelection();
    // Copies of what the loop needs: the controller may go while a write is on its way.
    NotesRepository notes = notes_;
    for (const auto &target : targets) {
        const bool current = flag == FlagChange::pinned ? target->pinned : target->blurred;
        if (current == value)
            continue;
        NoteChanges changes;
        if (flag == FlagChange::pinned)
            changes.pinned = value;
        else
            changes.blurred = value;
        try {
            // Not touched: the modification time stays, so only pinning moves a note.
            co_await notes.saveNote(copyNoteWith(*target, changes), std::nullopt, false);
        } catch (const std::exception &) {
            if (self)
                self->reportFailure();
            co_return;
        }
    }
}

QCoro::Task<> HomeController::togglePinOfSelection()
{
    return toggleFlagOfSelection(FlagChange::pinned);
}

QCoro::Task<> HomeController::toggleBlurOfSelection()
{
    return toggleFlagOfSelection(FlagChange::blurred);
}

QCoro::Task<> HomeController::archiveSelectedNotes()
{
    QPointer<HomeController> self(this);
    const SharedNoteList targets = selectedNotes(selection_, allNotes_);
    clearSelection();
    NotesRepository notes = notes_;
    std::vector<NoteRecord> archived;
    for (const auto &target : targets) {
        NoteChanges changes;
        changes.archived = true;
        try {
            co_await notes.saveNote(copyNoteWith(*target, changes));
            archived.push_back(*target);
        } catch (const std::exception &) {
            if (self)
                self->reportFailure();
            co_return;
        }
    }
    if (archived.empty() || !self || !self->screen_)
        co_return;
    // Undo puts each note back as it was before, its modification time included.
    showSnackBarWithAction(self->screen_, currentTexts().movedToArchive(),
                           SnackBarAction{currentTexts().undo(), [self, notes, archived] {
                               detach([](QPointer<HomeController> home, NotesRepository repository,
                                         std::vector<NoteRecord> originals) -> QCoro::Task<> {
                                   try {
                                       for (const auto &original : originals)
                                           co_await repository.saveNote(original, original.updatedAt, false);
                                   } catch (const std::exception &) {
                                       if (home)
                                           home->reportFailure();
                                   }
                               }(self, notes, archived));
                           }});
}

QCoro::Task<> HomeController::trashSelectedNotes()
{
    QPointer<HomeController> self(this);
    // Only shown notes can be selected (the selection follows the filter).
    const NoteIdSet pruned = prunedSelection(selection_, search_.notes);
    QStringList ids;
    std::vector<NoteRecord> trashed;
    for (const auto &note : search_.notes)
        if (pruned.contains(note->id)) {
            ids << note->id;
            trashed.push_back(*note);
        }
    if (ids.isEmpty())
        co_return;
    if (ids.size() >= 5) {
        const AppTexts &texts = currentTexts();
        const bool yes = co_await askYesNo(screen_, QString(), texts.moveNotesToTrashQuestion(ids.size()),
                                           texts.cancel(), texts.moveToTrash());
        if (!yes || !self || !self->screen_)
            co_return;
    }
    self->clearSelection();
    NotesRepository notes = self->notes_;
    try {
        co_await notes.trashNotes(ids);
    } catch (const std::exception &) {
        if (self)
            self->reportFailure();
        co_return;
    }
    if (!self || !self->screen_)
        co_return;
    // Undo brings the notes back with their reminders, which the trash had withdrawn.
    auto reschedule = self->services_.rescheduleRestoredReminders;
    showSnackBarWithAction(self->screen_, currentTexts().movedToTrash(),
                           SnackBarAction{currentTexts().undo(), [self, notes, ids, trashed, reschedule] {
                               detach([](QPointer<HomeController> home, NotesRepository repository, QStringList back,
                                         std::vector<NoteRecord> restored,
                                         decltype(reschedule) rearm) -> QCoro::Task<> {
                                   try {
                                       co_await repository.untrashNotes(back);
                                   } catch (const std::exception &) {
                                       if (home)
                                           home->reportFailure();
                                       co_return;
                                   }
                                   if (rearm)
                                       co_await rearm(std::move(restored));
                               }(self, notes, ids, trashed, reschedule));
                           }});
}

// Side pane, home menu and quick actions ---------------------------------------------------------

QCoro::Task<> HomeController::runHomeMenuAction(QString action)
{
    QPointer<HomeController> self(this);
    QPointer<HomeScreen> screen = screen_;
    if (!screen)
        co_return;
    const AppTexts &texts = currentTexts();
    // The pages opened from here share the home's clock, files and editor hooks.
    ArchiveTrashServices pages;
    pages.clock = services_.clock;
    pages.editorServices = services_.editorServices;
    pages.unlockNoteToOpen = services_.unlockNoteToOpen;
    pages.pushEditorPage = services_.pushEditorPage;
    pages.rescheduleRestoredReminders = services_.rescheduleRestoredReminders;
    auto openPage = [&](const std::function<QCoro::Task<>(QWidget *)> &hook, const QString &title) -> QCoro::Task<> {
        return hook ? hook(screen) : pushStandInPage(screen, title);
    };

    if (action == QLatin1String(homeAction::logout)) {
        co_await signOutFromHome();
    } else if (action == QLatin1String(homeAction::trash)) {
        pushTrashScreen(screen, std::move(pages));
    } else if (action == QLatin1String(homeAction::archive)) {
        pushArchiveScreen(screen, std::move(pages));
    } else if (action == QLatin1String(homeAction::settings)) {
        co_await openPage(services_.openSettings, texts.settings());
        // Settings may have changed what the checks find (a dismissed update, for one).
        if (self && self->screen_)
            self->runHomeStartupChecks();
    } else if (action == QLatin1String(homeAction::quickActions)) {
        co_await showQuickActions();
    } else if (action == QLatin1String(homeAction::tags)) {
        co_await openPage(services_.openTags, texts.tags());
    } else if (action == QLatin1String(homeAction::help)) {
        co_await openPage(services_.openHelp, texts.howToUseApp());
    } else if (action == QLatin1String(homeAction::templates)) {
        if (services_.openTemplateGallery)
            services_.openTemplateGallery(screen);
        else
            co_await pushStandInPage(screen, texts.chooseTemplate());
    }
}

QCoro::Task<> HomeController::showQuickActions()
{
    QPointer<HomeController> self(this);
    if (!screen_)
        co_return;
    const auto choice = co_await showQuickActionsSheet(screen_);
    if (!choice || !self || !self->screen_)
        co_return;
    if (*choice == QLatin1String("newNote"))
        co_await self->openNote();
    else if (*choice == QLatin1String("scrollTop"))
        self->screen_->scrollNotesToTop();
    else if (*choice == QLatin1String("scrollBottom"))
        self->screen_->scrollNotesToBottom();
    else if (*choice == QLatin1String("overview"))
        co_await self->showNoteStatistics();
}

QCoro::Task<> HomeController::showNoteStatistics()
{
    if (!screen_)
        co_return;
    // Over every active note, whatever the search and the tag filter show.
    co_await showNoteStatisticsDialog(screen_, noteStatisticsOf(allNotes_));
}

QCoro::Task<> HomeController::signOutFromHome()
{
    const std::shared_ptr<ItemStore> store = sessionHolder().store();
    if (!store)
        throw StateError(kSignedOutMessage);
    if (signingOut_ || !screen_)
        co_return;
    signingOut_ = true;
    QPointer<HomeController> self(this);
    const auto signOut = services_.signOutAccount;
    // Files still uploading land in their notes first (or go), so what follows sees them.
    co_await prepareSignOut();
    if (!self || !self->screen_) {
        if (self)
            self->signingOut_ = false;
        co_return;
    }
    // The pane's pending text is written first: the dirty check below then sees it, the sync can
    // take it along, and the editor's own save at teardown would come too late.
    const bool paneSaved = co_await self->screen_->savePaneEditor();
    if (!self || !self->screen_)
        co_return;
    bool ask = !paneSaved;
    if (store->hasDirtyItems()) {
        try {
            co_await store->syncNow();
        } catch (...) {
            // Judged by the dirty flags below, not by how the run ended.
        }
        if (!self || !self->screen_)
            co_return;
        ask = ask || store->hasDirtyItems();
    }
    if (ask) {
        const AppTexts &texts = currentTexts();
        const bool yes = co_await askYesNo(self->screen_, texts.notEverythingUploaded(), texts.unsyncedNotesWarning(),
                                           texts.cancel(), texts.signOut());
        if (!yes || !self || !self->screen_) {
            if (self)
                self->signingOut_ = false;
            co_return;
        }
    }
    markAppLocked();
    if (signOut) {
        co_await signOut();
    } else {
        AccountService service = account::makeAccountService();
        co_await service.signOutAccount();
    }
    if (self)
        self->signingOut_ = false;
}

// Listeners ---------------------------------------------------------------------------------

void HomeController::runHomeStartupChecks()
{
    if (services_.runStartupChecks) {
        detach(services_.runStartupChecks());
    } else if (const std::string uid = signedInUserId(); !uid.empty()) {
        // Best effort, in the background; a failure leaves the items as they are.
        detach(migrateItemsToVersioned(uid));
    }
}

void HomeController::onAppLifecycleChange(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive || !screen_)
        return;
    detach(screen_->savePaneEditor());
}

bool HomeController::isCurrentRoute() const
{
    return screen_ && screen_->isTopRoute();
}

void HomeController::onPendingNotification()
{
    if (!pendingNoteId().value())
        return;
    QPointer<HomeController> self(this);
    detach([](QPointer<HomeController> c) -> QCoro::Task<> {
        const std::string uid = signedInUserId();
        bool lockEnabled = false;
        try {
            lockEnabled = !uid.empty() && co_await isAppLockEnabled(uid);
        } catch (const std::exception &) {
        }
        if (lockEnabled) {
            // The id stays pending: the home built after unlocking opens it.
            markAppLocked();
            co_return;
        }
        if (c)
            co_await c->openNotifiedNote();
    }(self));
}

QCoro::Task<> HomeController::openNotifiedNote()
{
    QPointer<HomeController> self(this);
    const auto id = pendingNoteId().value();
    if (!id)
        co_return;
    pendingNoteId().setValue(std::nullopt);
    NotesRepository notes = notes_;
    NoteList live;
    try {
        live = co_await notes.listLiveNotes();
    } catch (const std::exception &) {
        co_return;
    }
    if (!self || !self->screen_)
        co_return;
    for (const auto &note : live) {
        if (note.id == *id) {
            co_await self->openNote(note);
            co_return;
        }
    }
}

void HomeController::openSharedItem()
{
    const auto item = incomingSharedItem().item();
    if (!item || !screen_)
        return;
    incomingSharedItem().setItem(std::nullopt);
    NoteEditorOptions options;
    if (!item->subject.isEmpty() && item->subject != item->text)
        options.initialTitle = item->subject;
    options.initialBody = item->text;
    screen_->pushEditor(std::move(options));
}

QCoro::Task<> HomeController::openDroppedFiles()
{
    const auto files = incomingFiles().files();
    if (!files || files->isEmpty() || !isCurrentRoute())
        co_return;
    const QStringList paths = *files;
    incomingFiles().setFiles(std::nullopt);
    const DropPlan plan = planDrop(paths);
    const AppTexts &texts = currentTexts();
    const QString problemName = QFileInfo(plan.problemPath).fileName();
    NoteEditorOptions options;
    switch (plan.kind) {
    case DropPlan::Kind::refused:
        if (!plan.problemPath.isEmpty())
            showSnackBar(screen_, texts.droppedFileCannotOpen(problemName.isEmpty() ? plan.problemPath : problemName));
        co_return;
    case DropPlan::Kind::text:
        options.initialTitle = plan.title;
        options.initialBody = plan.body;
        break;
    case DropPlan::Kind::attachments:
        options.initialFilePaths = plan.paths;
        if (plan.problem != DroppedFileProblem::none)
            showSnackBar(screen_, texts.droppedTextAttachedInstead(problemName));
        break;
    }
    screen_->pushEditor(std::move(options));
}

} // namespace marlix
