#pragma once

// The home screen's behaviour: the active notes and tags as the repositories stream them, the
// search and tag filter, the selection and its operations, the editor pane's state, and the
// listeners for reminders, shared text and dropped files.

#include "core/note_cache.h"
#include "core/notes_repository.h"
#include "core/tags_repository.h"
#include "workspace/editor/note_editor_controller.h"
#include "workspace/home/note_search.h"
#include "workspace/home/note_selection.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace marlix {

class HomeScreen;
class Navigator;

// What the home works with; anything left empty takes the app's own.
struct HomeServices {
    std::shared_ptr<Clock> clock;
    NoteEditorServices editorServices;
    // Builds the pane's editor; none: a NoteEditorScreen.
    std::function<QWidget *(NoteEditorOptions)> makePaneEditor;
    // Pushes an editor page; none: pushNoteEditorPage.
    std::function<void(Navigator *, NoteEditorOptions)> pushEditorPage;
    // Asks a locked note's password; none: a locked note does not open.
    std::function<QCoro::Task<bool>(QWidget *context, NoteRecord note)> unlockNoteToOpen;
    // Started without waiting when the home starts.
    std::function<QCoro::Task<>()> rescheduleAccountReminders;
    // The template gallery of the new-note button's long press and of "Add template"; none: a
    // stand-in page.
    std::function<void(QWidget *context)> openTemplateGallery;
    // Runs after the first frame and again each time the settings page closes; none: the
    // item-format migration of the signed-in user.
    std::function<QCoro::Task<>()> runStartupChecks;
    // Pages of other parts of the app, pushed over `context`; each completes when its page has
    // been closed. None: a stand-in page with the page's title.
    std::function<QCoro::Task<>(QWidget *context)> openSettings;
    std::function<QCoro::Task<>(QWidget *context)> openHelp;
    std::function<QCoro::Task<>(QWidget *context)> openTags;
    // Ends the session on the server and here; none: the account service's signOutAccount.
    std::function<QCoro::Task<>()> signOutAccount;
    // Schedules again the reminders of notes restored from the trash; none: nothing.
    std::function<QCoro::Task<>(std::vector<NoteRecord> restored)> rescheduleRestoredReminders;
};

class HomeController : public QObject {
    Q_OBJECT
public:
    HomeController(HomeScreen *screen, HomeServices services);
    ~HomeController() override;

    // The one message of a failed write started from the home.
    void reportFailure();

    // The start steps: listeners, streams, and the post-frame steps.
    void start();

    // State ---------------------------------------------------------------------------------
    bool hasDelivered() const { return delivered_; }
    // Whether the delivered notes are what the account holds as far as the device knows (see
    // ItemStore::isContentKnown); until then neither a count nor "No notes yet" is shown.
    bool isContentKnown() const { return contentKnown_; }
    const SharedNoteList &allNotes() const { return allNotes_; }
    const SharedNoteList &shownNotes() const { return search_.notes; }
    const QString &searchText() const { return searchText_; }
    const std::optional<QString> &tagFilter() const { return tagFilter_; }
    const NoteIdSet &selection() const { return selection_; }
    bool isSelecting() const { return !selection_.isEmpty(); }
    const std::optional<QString> &shiftAnchor() const { return shiftAnchor_; }
    std::optional<int> notesCount() const { return notesCount_; }
    const std::map<QString, int> &tagCounts() const { return tagCounts_; }
    const TagList &tagList() const { return tagList_; }
    QSet<QString> *seenIds() { return &seenIds_; }
    const std::optional<NoteRecord> &openNoteRecord() const { return openNote_; }
    bool isPaneOpen() const { return paneOpen_; }
    int openCounter() const { return openCounter_; }
    // "pane-" + the open note's id ("null" for a new note) + "-" + the open counter.
    QString paneKey() const;
    NotesRepository &notesRepository() { return notes_; }
    const HomeServices &services() const { return services_; }

    // Filter ----------------------------------------------------------------------------------
    void onSearchChanged(const QString &text);
    void toggleTagFilter(const QString &tagId);
    void clearTagFilter();

    // Opening notes ---------------------------------------------------------------------------
    QCoro::Task<> openNote(std::optional<NoteRecord> note = std::nullopt);
    void openNoteInPane(std::optional<NoteRecord> note);
    void closeEditorPane();

    // Selection -------------------------------------------------------------------------------
    QCoro::Task<> onNoteCardTap(QString id, Qt::KeyboardModifiers modifiers);
    void selectNoteRange(const QString &id);
    QCoro::Task<> toggleNoteSelection(QString id);
    void toggleSelectAll();
    void clearSelection();
    QCoro::Task<> showNoteContextMenu(QString id, QPoint globalPos);
    bool allSelectedArePinned() const;
    bool allSelectedAreBlurred() const;

    QCoro::Task<> togglePinOfSelection();
    QCoro::Task<> toggleBlurOfSelection();
    QCoro::Task<> archiveSelectedNotes();
    QCoro::Task<> trashSelectedNotes();

    // Side pane, home menu and quick actions ------------------------------------------------
    QCoro::Task<> runHomeMenuAction(QString action);
    QCoro::Task<> showQuickActions();
    QCoro::Task<> showNoteStatistics();
    // Writes the pane's pending text, syncs when something is not uploaded and asks before
    // anything would be lost, then signs out. StateError "signed out" without a store.
    QCoro::Task<> signOutFromHome();
    bool isSigningOut() const { return signingOut_; }

    // Listeners and post-frame steps -----------------------------------------------------------
    void runHomeStartupChecks();
    // The app left the foreground (inactive, hidden or suspended): the pane's pending text is
    // written at once, so a re-lock or the end of the process in the background loses nothing.
    void onAppLifecycleChange(Qt::ApplicationState state);
    void onPendingNotification();
    QCoro::Task<> openNotifiedNote();
    void openSharedItem();
    QCoro::Task<> openDroppedFiles();

signals:
    // Anything the screen shows changed.
    void changed();
    // Posted after the frame in which they changed.
    void notesCountChanged();
    void tagCountsChanged();
    void tagsChanged();
    // The pane opened a note, a new note, or closed.
    void paneChanged();
    // The list shows the results of a new search text (after changed()).
    void searchApplied();

private:
    enum class FlagChange { pinned, blurred };
    QCoro::Task<> toggleFlagOfSelection(FlagChange flag);
    void onNotesDelivered(const SharedNoteList &notes);
    void onTagsDelivered(const TagList &tags);
    void applyFilter();
    void postCounts();
    SharedNote findShown(const QString &id) const;
    SharedNote findAny(const QString &id) const;
    QCoro::Task<bool> unlockToOpen(NoteRecord note);
    bool isCurrentRoute() const;

    QPointer<HomeScreen> screen_;
    HomeServices services_;
    NotesRepository notes_;
    TagsRepository tags_;

    QString searchText_;
    std::optional<QString> tagFilter_;
    NoteIdSet selection_;
    std::optional<QString> shiftAnchor_;
    SharedNoteList allNotes_;
    // The shown list is the last search over allNotes_; the next one may narrow it while
    // allNotes_ stays the same list.
    SearchResult search_;
    bool searchNarrows_ = false;
    bool delivered_ = false;
    bool contentKnown_ = false;
    std::optional<int> notesCount_;
    std::map<QString, int> tagCounts_;
    std::optional<NoteRecord> openNote_;
    bool paneOpen_ = false;
    int openCounter_ = 0;
    TagList tagList_;
    QSet<QString> seenIds_;
    std::unique_ptr<NoteListStream> notesStream_;
    std::unique_ptr<TagListStream> tagsStream_;
    QList<QMetaObject::Connection> listeners_;
    QMetaObject::Connection lifecycleObserver_;
    bool started_ = false;
    bool signingOut_ = false;
};

} // namespace marlix
