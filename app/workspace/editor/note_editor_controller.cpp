#include "workspace/editor/note_editor_controller.h"

#include "core/async_utils.h"
#include "core/files_service.h"
#include "core/note_json_text.h"
#include "core/session_holder.h"
#include "shell/close_flush.h"
#include "shell/texts/language_notifier.h"
#include "shell/texts/app_texts.h"
#include "workspace/editor/attachment_dialogs.h"
#include "workspace/editor/checklist.h"
#include "workspace/editor/editor_hooks.h"
#include "workspace/editor/note_write_queue.h"
#include "workspace/editor/plain_text_document.h"
#include "workspace/editor/rich_text_controller.h"
#include "workspace/editor/running_uploads.h"
#include "workspace/tags/tag_list_edits.h"

#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <tuple>

namespace marlix {

namespace {

enum class SaveOutcome { nothing, written, trashed, failed };

// The text of a note: the part a conflict is about (flags, tags and the rest are taken field by
// field). As stored in a record; or as shown (ShownContent), the way the editor's fields hold it:
// untrimmed, line breaks as the fields keep them, rows as typed.
struct NoteText {
    QString title;
    QString body;
    TextRuns runs;
    std::vector<ChecklistItem> items;
    bool checklistMode = false;
    bool operator==(const NoteText &) const = default;
};
using ShownContent = NoteText;

NoteText textOf(const NoteRecord &note)
{
    return {note.title, note.body, normalizeRuns(note.bodyRuns, note.body.size()), note.checklistItems, note.isChecklist};
}

void putText(NoteRecord &note, const NoteText &text)
{
    note.title = text.title;
    note.body = text.body;
    note.bodyRuns = text.runs;
    note.checklistItems = text.items;
    note.isChecklist = text.checklistMode;
}

// One save, fixed when saveNoteNow is called.
struct Snapshot {
    enum class Kind { nothing, trash, write } kind = Kind::nothing;
    NoteRecord values; // the 16 data-map values (id and times are set when it runs)
    ShownContent shown; // what the editor showed when it was taken
    // The stored version the editor worked from then, and the text it showed of it: a save
    // finding another version in the store merges over it instead of overwriting it.
    std::optional<NoteRecord> base;
    std::optional<NoteText> baseText;
    bool textChanged = false; // the text differs from baseText
};

// A value this editor has not changed takes the stored one; `bothChanged` is set when the two
// sides changed it differently (this side's value stays).
template<typename T>
void mergeField(T &mine, const T &base, const T &stored, bool *bothChanged = nullptr)
{
    if (mine == base) {
        mine = stored;
        return;
    }
    if (bothChanged && stored != base && stored != mine)
        *bothChanged = true;
}

auto lockOf(const NoteRecord &note)
{
    return std::tuple(note.locked, note.lockSalt, note.lockHash);
}

struct MergedSave {
    NoteRecord note;
    bool textFromStore = false; // the stored text is kept: this editor had not changed its own
    bool keepStoredAsCopy = false; // both sides changed something a user sees
};

// A save of `mine` (made from `base`, whose text the editor showed as `baseText`) over `stored`,
// a version written since by someone else. The editor's text becomes the note; when the stored
// text also changed, that version is kept as a conflict copy.
MergedSave mergeOverStored(const NoteRecord &base, const NoteText &baseText, NoteRecord mine, const NoteRecord &stored)
{
    MergedSave out;
    bool visibleBoth = false;
    mergeField(mine.editLocked, base.editLocked, stored.editLocked);
    mergeField(mine.archived, base.archived, stored.archived);
    mergeField(mine.pinned, base.pinned, stored.pinned);
    mergeField(mine.blurred, base.blurred, stored.blurred);
    mergeField(mine.location, base.location, stored.location);
    mergeField(mine.reminderAt, base.reminderAt, stored.reminderAt);
    mergeField(mine.tagIds, base.tagIds, stored.tagIds, &visibleBoth);
    mergeField(mine.attachments, base.attachments, stored.attachments, &visibleBoth);
    auto lock = lockOf(mine);
    mergeField(lock, lockOf(base), lockOf(stored), &visibleBoth);
    std::tie(mine.locked, mine.lockSalt, mine.lockHash) = lock;
    const auto storedText = textOf(stored);
    if (textOf(mine) == baseText) {
        putText(mine, storedText);
        out.textFromStore = true;
    } else if (storedText != baseText) {
        visibleBoth = true;
    }
    out.keepStoredAsCopy = visibleBoth;
    out.note = std::move(mine);
    return out;
}

NoteRecord withNormalizedRuns(NoteRecord note)
{
    note.bodyRuns = normalizeRuns(note.bodyRuns, note.body.size());
    return note;
}

std::shared_ptr<ItemStore> signedInStore()
{
    try {
        return requireItemStore();
    } catch (...) {
        return nullptr;
    }
}

// The note in one stored blob, when it opens now.
std::optional<NoteRecord> openStoredBlob(NotesRepository &reader, const QString &id, const std::string &blob)
{
    std::optional<NoteRecord> result;
    // Opening one item is synchronous; the task has ended when this returns.
    [](NotesRepository &repo, QString noteId, std::string text, std::optional<NoteRecord> &out) -> QCoro::Task<> {
        try {
            out = co_await repo.decryptNoteCached(std::move(noteId), std::move(text));
        } catch (...) {
        }
    }(reader, id, blob, result);
    return result;
}

// The stored version of the note when the store holds one that opens now.
std::optional<NoteRecord> storedNoteNow(NotesRepository &reader, const QString &id)
{
    auto store = signedInStore();
    if (!store)
        return std::nullopt;
    auto blob = store->sharedBlobOf(id.toStdString());
    if (!blob)
        return std::nullopt;
    return openStoredBlob(reader, id, *blob);
}

bool sameBlob(const SharedBlob &a, const SharedBlob &b)
{
    return a == b || (a && b && *a == *b);
}

QString currentUserId()
{
    return QString::fromStdString(signedInUserId());
}

// Every editor alive now, so a file that finishes uploading after its own editor has gone also
// reaches another editor open on the same note (whose next save would otherwise drop it).
std::vector<NoteEditorController *> &liveEditors()
{
    static std::vector<NoteEditorController *> editors;
    return editors;
}

bool hasAttachment(const std::vector<AttachmentRecord> &list, const QString &id)
{
    return std::any_of(list.begin(), list.end(), [&](const AttachmentRecord &a) { return a.id == id; });
}

} // namespace

struct NoteEditorController::State {
    std::optional<QString> noteId;
    std::optional<NoteRecord> keptNote;
    // The stored blob keptNote was read from or written as (none: not known yet).
    SharedBlob keptBlob;
    // The text the editor last showed or wrote (as stored), and how its fields showed it: while
    // the fields still show exactly keptShown, a save writes keptText (an open and close without
    // a change writes nothing). Both move with every write, so an edit brought back to an older
    // value is written too. keptText is keptNote's text unless the stored text changed while
    // the editor had unsaved text: then the next save keeps the stored version as a copy.
    std::optional<NoteText> keptText;
    std::optional<ShownContent> keptShown;
    // A write of this editor is running: store changes meanwhile are looked at once it ends.
    bool writing = false;
    // Queued writes whose text differs from the stored one: the text is not taken from the
    // store meanwhile.
    int textWritesQueued = 0;
    bool discarded = false;
    std::shared_ptr<NotesRepository> notes;
    std::shared_ptr<Clock> clock;
    QPointer<NoteEditorController> owner;
    std::shared_ptr<AttachmentBlobDeleter> blobs;
    // Blobs of attachments removed here that the stored note still refers to.
    QStringList blobsToDelete;
};

class NoteEditorController::Impl {
public:
    NoteEditorOptions options;
    NoteEditorServices services;
    std::shared_ptr<State> state = std::make_shared<State>();
    TagsRepository tagsRepository;

    std::unique_ptr<QTextDocument> title;
    QString titleValue;
    std::unique_ptr<RichTextController> body;
    std::vector<std::unique_ptr<ChecklistRow>> rows;

    bool readOnly = false;
    bool checklistMode = false;
    bool archived = false;
    bool pinned = false;
    bool blurred = false;
    bool revealed = true;
    bool locked = false;
    std::optional<QString> lockSalt;
    std::optional<QString> lockHash;
    QStringList tagIds;
    std::optional<QString> location;
    std::vector<AttachmentRecord> attachments;
    std::optional<TimeUs> reminderAt;

    QStringList pendingUploads;
    bool editingStarted = false;
    // Set while a stored version is being shown: its edits are no typing.
    bool adopting = false;
    bool followQueued = false;

    TagList tags;
    QPointer<ItemStore> followedStore;
    QMetaObject::Connection storeChanges;
    std::unique_ptr<TagListStream> tagsStream;
    std::uint64_t autosaveGeneration = 0;
    bool disposing = false;
    CloseFlushRegistration closeFlush;

    Impl(NoteEditorOptions o, NoteEditorServices s)
        : options(std::move(o)), services(std::move(s)), tagsRepository(services.ids, services.clock)
    {
    }

    std::vector<ChecklistItem> rowItems() const
    {
        std::vector<ChecklistItem> items;
        items.reserve(rows.size());
        for (const auto &row : rows)
            items.push_back(row->toItem());
        return items;
    }

    ShownContent shownContent() const
    {
        return {titleValue, body->text(), body->runs(), rowItems(), checklistMode};
    }

    // Items as a save writes them: rows with a label or a non-blank text, trimmed.
    static std::vector<ChecklistItem> savedItems(std::vector<ChecklistItem> items)
    {
        std::vector<ChecklistItem> kept;
        for (auto &item : items) {
            if (!item.label && item.text.trimmed().isEmpty())
                continue;
            item.text = item.text.trimmed();
            kept.push_back(std::move(item));
        }
        return kept;
    }

    bool isEditorEmpty() const
    {
        if (!titleValue.trimmed().isEmpty() || !attachments.empty() || !pendingUploads.isEmpty())
            return false;
        // Content hidden by the other mode counts too: it is kept and written.
        if (!body->text().trimmed().isEmpty())
            return false;
        return std::all_of(rows.begin(), rows.end(), [](const auto &row) { return isChecklistRowEmpty(row->toItem()); });
    }

    bool textUnchanged(const ShownContent &shown) const
    {
        return state->keptText && state->keptShown && shown == *state->keptShown;
    }

    NoteRecord snapshotValues(const ShownContent &shown) const
    {
        NoteRecord values;
        if (textUnchanged(shown)) {
            // Nothing changed since the last write (or the open): its own content, as stored.
            const auto &kept = *state->keptText;
            values.title = kept.title;
            values.body = kept.body;
            values.bodyRuns = kept.runs;
            values.checklistItems = kept.items;
        } else {
            values.title = shown.title.trimmed();
            values.body = shown.body;
            values.bodyRuns = shown.runs;
            values.checklistItems = savedItems(shown.items);
        }
        values.locked = locked;
        values.lockSalt = lockSalt;
        values.lockHash = lockHash;
        values.editLocked = readOnly;
        values.isChecklist = checklistMode;
        values.archived = archived;
        values.pinned = pinned;
        values.blurred = blurred;
        values.tagIds = tagIds;
        values.location = location;
        values.attachments = attachments;
        values.reminderAt = reminderAt;
        return values;
    }

    Snapshot captureNoteSnapshot() const
    {
        Snapshot snapshot;
        if (state->discarded)
            return snapshot;
        snapshot.shown = shownContent();
        snapshot.values = snapshotValues(snapshot.shown);
        snapshot.base = state->keptNote;
        snapshot.baseText = state->keptText;
        snapshot.textChanged = !state->keptText || textOf(snapshot.values) != *state->keptText;
        if (isEditorEmpty()) {
            // An empty note that was opened and left as it was stays as it is.
            if (state->keptNote && NoteJsonText(snapshot.values) == NoteJsonText(withNormalizedRuns(*state->keptNote)))
                return snapshot;
            snapshot.kind = Snapshot::Kind::trash;
            return snapshot;
        }
        snapshot.kind = Snapshot::Kind::write;
        return snapshot;
    }

    void startFrom(const std::optional<NoteRecord> &note)
    {
        const auto &tpl = options.templateStart;
        QString titleText, bodyText;
        TextRuns runs;
        if (note) {
            titleText = note->title;
            bodyText = note->body;
            runs = note->bodyRuns;
            for (const auto &item : note->checklistItems)
                rows.push_back(std::make_unique<ChecklistRow>(item.id, item.text, item.checked, item.isHeader, item.label));
            checklistMode = note->isChecklist;
            readOnly = note->editLocked;
            archived = note->archived;
            pinned = note->pinned;
            blurred = note->blurred;
            locked = note->locked;
            lockSalt = note->lockSalt;
            lockHash = note->lockHash;
            tagIds = note->tagIds;
            location = note->location;
            attachments = note->attachments;
            reminderAt = note->reminderAt;
        } else {
            titleText = tpl ? tpl->title : options.initialTitle.value_or(QString());
            if (tpl && !tpl->isChecklist)
                bodyText = tpl->body;
            else if (options.initialBody)
                bodyText = *options.initialBody;
            if (tpl) {
                for (const auto &item : tpl->items)
                    rows.push_back(std::make_unique<ChecklistRow>(ids().newUuid(), item.text, false, item.isHeader, item.label));
                checklistMode = tpl->isChecklist;
            }
        }
        revealed = !blurred;
        title = makePlainTextDocument(titleText);
        titleValue = plainTextOf(*title);
        body = std::make_unique<RichTextController>(bodyText, runs);
        if (note) {
            state->keptText = textOf(*note);
            state->keptShown = shownContent();
        }
    }

    IdGenerator &ids() const { return tagsRepository.ids(); }
};

// ---- construction and disposal ------------------------------------------------------------

NoteEditorController::NoteEditorController(NoteEditorOptions options, NoteEditorServices services, QObject *parent)
    : QObject(parent)
{
    if (!services.clock)
        services.clock = systemClock();
    if (!services.sleeper)
        services.sleeper = timerSleeper();
    if (!services.ids)
        services.ids = std::make_shared<IdGenerator>();
    d = std::make_unique<Impl>(std::move(options), std::move(services));
    auto &st = *d->state;
    st.owner = this;
    st.clock = d->services.clock;
    if (!d->services.files)
        d->services.files = std::make_shared<FilesService>();
    if (!d->services.attachmentDeleter)
        d->services.attachmentDeleter = attachmentDeleterOf(d->services.files);
    if (!d->services.attachmentDialogs)
        d->services.attachmentDialogs = platformAttachmentDialogs();
    st.blobs = d->services.attachmentDeleter;
    liveEditors().push_back(this);
    st.notes = std::make_shared<NotesRepository>(d->services.attachmentDeleter, d->services.ids, d->services.clock);

    // Start from the newest version there is: a save still on its way beats the store, and the
    // store beats the record the caller had.
    std::optional<NoteRecord> note = d->options.note;
    if (note) {
        // Another editor still open on this note (the pane being replaced, a pane closing for a
        // page) queues what it shows first, so this one starts from it and never overwrites it.
        for (auto *other : std::vector<NoteEditorController *>(liveEditors())) {
            if (other != this && other->d->state->noteId == note->id && !other->d->state->discarded)
                detach(other->saveNoteNow());
        }
        // The stored blob now is the version it starts from, or the one a pending save
        // replaces: either way no news for this editor.
        auto store = signedInStore();
        if (store)
            st.keptBlob = store->sharedBlobOf(note->id.toStdString());
        if (auto pending = NoteWriteQueue::pendingRecord(note->id))
            note = pending;
        else if (st.keptBlob)
            if (auto stored = openStoredBlob(*st.notes, note->id, *st.keptBlob))
                note = stored;
        st.noteId = note->id;
        st.keptNote = note;
    }
    d->startFrom(note);
    d->editingStarted = note.has_value() || !d->isEditorEmpty();

    connect(d->title.get(), &QTextDocument::contentsChanged, this, [this] {
        auto now = plainTextOf(*d->title);
        if (now == d->titleValue)
            return;
        d->titleValue = now;
        onTextEdited();
    });
    connect(d->body.get(), &RichTextController::textChanged, this, [this] { onTextEdited(); });
    connect(d->body.get(), &RichTextController::runsChanged, this, [this] {
        if (d->adopting)
            return;
        d->editingStarted = true;
        scheduleAutosave();
        emit changed();
    });
    for (const auto &row : d->rows)
        listenToRow(row.get());

    // Every change of the store is looked at (a pull, another editor, the list's actions), so
    // the editor never shows a version older than the stored one without knowing it.
    if (auto store = signedInStore()) {
        d->followedStore = store.get();
        d->storeChanges = connect(store.get(), &ItemStore::changed, this, [this] { scheduleFollowStore(); });
    }
    try {
        d->tagsStream = d->tagsRepository.watchTags();
        d->tagsStream->listen([this](const TagList &tags) {
            d->tags = tags;
            emit changed();
        });
    } catch (...) {
        d->tagsStream.reset();
    }

    QPointer<NoteEditorController> self(this);
    d->closeFlush = CloseFlushRegistration([self]() -> QCoro::Task<> { return flushEditor(self); });
}

NoteEditorController::~NoteEditorController()
{
    d->disposing = true;
    std::erase(liveEditors(), this);
    disconnect(d->storeChanges);
    d->tagsStream.reset();
    d->closeFlush.reset();
    d->state->owner = nullptr;
    // Whatever is still unsaved goes out now; the write outlives the editor. A page has normally
    // saved on its way out already, and then this finds nothing to write.
    detach(saveNoteNow());
    disposeRows();
}

QCoro::Task<> NoteEditorController::flushEditor(QPointer<NoteEditorController> editor)
{
    if (editor)
        co_await editor->saveNoteNow();
}

void NoteEditorController::listenToRow(ChecklistRow *row)
{
    auto last = std::make_shared<QString>(row->textValue());
    QTextDocument *document = row->text.get();
    connect(document, &QTextDocument::contentsChanged, this, [this, document, last] {
        auto now = plainTextOf(*document);
        if (now == *last)
            return;
        *last = now;
        onTextEdited();
    });
}

void NoteEditorController::onTextEdited()
{
    if (d->adopting)
        return;
    const bool started = d->editingStarted;
    d->editingStarted = true;
    // A page saves as the pane does: a crash or a kill loses at most the last pause of typing.
    scheduleAutosave();
    // A keystroke redraws only its field; the screen rebuilds once, when editing starts.
    if (!started)
        emit changed();
    emit textEdited();
}

void NoteEditorController::scheduleAutosave()
{
    auto generation = ++d->autosaveGeneration;
    QPointer<NoteEditorController> self(this);
    [](QPointer<NoteEditorController> editor, std::shared_ptr<Sleeper> sleeper, std::uint64_t wanted) -> QCoro::Task<> {
        co_await sleeper->sleep(kAutosaveDelay);
        if (editor && editor->d->autosaveGeneration == wanted)
            co_await editor->saveNoteNow();
    }(self, d->services.sleeper, generation);
}

void NoteEditorController::scheduleFollowStore()
{
    // After the store's notification has returned; a burst of changes is looked at once.
    if (d->followQueued)
        return;
    d->followQueued = true;
    QTimer::singleShot(0, this, [this] {
        d->followQueued = false;
        followStore();
    });
}

void NoteEditorController::followStore()
{
    auto &st = *d->state;
    // A write of this editor is running: its own change is not news; it looks again when done.
    if (d->disposing || st.discarded || st.writing || !st.noteId || !st.keptNote || !d->followedStore)
        return;
    auto blob = d->followedStore->sharedBlobOf(st.noteId->toStdString());
    // Deleted for good elsewhere: the editor keeps what it shows; a save with a change in it
    // makes a new note of it.
    if (!blob)
        return;
    const bool fresh = !sameBlob(blob, st.keptBlob);
    if (fresh) {
        auto stored = openStoredBlob(*st.notes, *st.noteId, *blob);
        if (!stored)
            return;
        const NoteRecord &kept = *st.keptNote;
        // What this editor has not changed takes the stored value; what it changed stays for
        // its save.
        auto follow = [](auto &mine, const auto &base, const auto &theirs) {
            if (mine == base)
                mine = theirs;
        };
        follow(d->readOnly, kept.editLocked, stored->editLocked);
        follow(d->archived, kept.archived, stored->archived);
        follow(d->pinned, kept.pinned, stored->pinned);
        const bool wasBlurred = d->blurred;
        follow(d->blurred, kept.blurred, stored->blurred);
        if (d->blurred != wasBlurred)
            d->revealed = !d->blurred;
        follow(d->location, kept.location, stored->location);
        follow(d->reminderAt, kept.reminderAt, stored->reminderAt);
        follow(d->tagIds, kept.tagIds, stored->tagIds);
        follow(d->attachments, kept.attachments, stored->attachments);
        if (d->locked == kept.locked && d->lockSalt == kept.lockSalt && d->lockHash == kept.lockHash) {
            d->locked = stored->locked;
            d->lockSalt = stored->lockSalt;
            d->lockHash = stored->lockHash;
        }
        st.keptNote = std::move(*stored);
        st.keptBlob = std::move(blob);
    }
    // The stored text is one the editor has not shown: it takes its place while the fields show
    // the text last shown or written, unchanged. Otherwise the next save keeps it as a copy.
    bool adopted = false;
    if (st.keptText && st.textWritesQueued == 0) {
        auto storedText = textOf(*st.keptNote);
        if (storedText != *st.keptText && d->textUnchanged(d->shownContent())) {
            adoptStoredText(*st.keptNote);
            st.keptText = std::move(storedText);
            st.keptShown = d->shownContent();
            adopted = true;
        }
    }
    if (fresh || adopted)
        emit changed();
}

void NoteEditorController::adoptStoredText(const NoteRecord &stored)
{
    const auto text = textOf(stored);
    d->adopting = true;
    // Only the stretch that differs is edited, so a caret elsewhere in the field stays put; the
    // field's own undo history starts again, as the body's does.
    auto showIn = [](QTextDocument &document, const QString &stored) {
        const QString shown = plainTextOf(*makePlainTextDocument(stored));
        const QString now = plainTextOf(document);
        if (shown != now) {
            const auto stretch = changedStretch(now, shown);
            QTextCursor cursor(&document);
            cursor.beginEditBlock();
            cursor.setPosition(int(stretch.prefix));
            cursor.setPosition(int(now.size() - stretch.suffix), QTextCursor::KeepAnchor);
            cursor.insertText(shown.mid(stretch.prefix, shown.size() - stretch.prefix - stretch.suffix));
            cursor.endEditBlock();
            document.clearUndoRedoStacks();
        }
    };
    showIn(*d->title, text.title);
    d->titleValue = plainTextOf(*d->title);
    d->body->adoptStoredValue(text.body, text.runs);

    // Rows are matched by id: a row that stays keeps its field (and the caret in it).
    std::vector<std::unique_ptr<ChecklistRow>> rows;
    for (const auto &item : text.items) {
        auto same = std::find_if(d->rows.begin(), d->rows.end(), [&](const auto &row) {
            return row && row->id == item.id && row->isHeader == item.isHeader && row->label == item.label;
        });
        if (same == d->rows.end()) {
            rows.push_back(std::make_unique<ChecklistRow>(item.id, item.text, item.checked, item.isHeader, item.label));
            listenToRow(rows.back().get());
            continue;
        }
        auto row = std::move(*same);
        row->checked = item.checked;
        showIn(*row->text, item.text);
        rows.push_back(std::move(row));
    }
    for (auto &row : d->rows) {
        // A row's field may still show its document until the screen has rebuilt.
        if (row)
            row->text.release()->deleteLater();
    }
    d->rows = std::move(rows);
    d->checklistMode = text.checklistMode;
    d->adopting = false;
}

// ---- the save chain ---------------------------------------------------------------------------

namespace {

QCoro::Task<SaveOutcome> writeSnapshot(std::shared_ptr<NoteEditorController::State> state, Snapshot snapshot);

} // namespace

QCoro::Task<bool> NoteEditorController::saveNoteNow()
{
    auto outcome = co_await saveNow();
    co_return outcome != int(SaveOutcome::failed);
}

QCoro::Task<int> NoteEditorController::saveNow()
{
    ++d->autosaveGeneration; // cancels a pending autosave
    auto snapshot = d->captureNoteSnapshot();
    auto state = d->state;
    // While it waits its turn, the text is not taken from the store (the write will merge).
    const bool textWrite = snapshot.kind == Snapshot::Kind::write && snapshot.textChanged;
    if (textWrite)
        ++state->textWritesQueued;
    std::optional<std::uint64_t> ticket;
    std::optional<QString> pendingId = state->noteId;
    if (snapshot.kind == Snapshot::Kind::write && state->keptNote && pendingId) {
        NoteRecord pending = snapshot.values;
        pending.id = *pendingId;
        pending.createdAt = state->keptNote->createdAt;
        pending.updatedAt = state->keptNote->updatedAt;
        pending.deletedAt = state->keptNote->deletedAt;
        ticket = NoteWriteQueue::rememberPending(pending);
    }
    auto outcome = std::make_shared<SaveOutcome>(SaveOutcome::nothing);
    try {
        co_await NoteWriteQueue::enqueue([state, snapshot, outcome]() -> QCoro::Task<> {
            return [](std::shared_ptr<State> st, Snapshot snap, std::shared_ptr<SaveOutcome> out) -> QCoro::Task<> {
                *out = co_await writeSnapshot(std::move(st), std::move(snap));
            }(state, snapshot, outcome);
        });
    } catch (...) {
        *outcome = SaveOutcome::failed;
    }
    if (ticket && pendingId)
        NoteWriteQueue::forgetPending(*pendingId, *ticket);
    if (textWrite)
        --state->textWritesQueued;

    // The stored note no longer refers to these blobs: now they can go.
    if ((*outcome == SaveOutcome::written || *outcome == SaveOutcome::nothing) && !state->discarded && state->keptNote) {
        QStringList still;
        for (const auto &id : state->blobsToDelete) {
            if (hasAttachment(state->keptNote->attachments, id))
                still << id;
            else
                detach(state->blobs->deleteBlob(id));
        }
        state->blobsToDelete = still;
    }

    auto owner = state->owner;
    if (owner) {
        // What changed in the store while the write ran is looked at now.
        owner->scheduleFollowStore();
        switch (*outcome) {
        case SaveOutcome::written:
            emit owner->noteSaved(*state->noteId);
            break;
        case SaveOutcome::trashed:
            emit owner->noteTrashed(*state->noteId);
            break;
        case SaveOutcome::failed: {
            auto text = currentTexts().noteSaveFailed();
            emit owner->message(text);
            emit owner->saveFailed(text);
            break;
        }
        case SaveOutcome::nothing:
            break;
        }
    }
    co_return int(*outcome);
}

namespace {

QCoro::Task<SaveOutcome> writeSnapshot(std::shared_ptr<NoteEditorController::State> state, Snapshot snapshot)
{
    // A delete that was asked for after this snapshot ran first.
    if (state->discarded || snapshot.kind == Snapshot::Kind::nothing)
        co_return SaveOutcome::nothing;
    auto &notes = *state->notes;
    try {
        if (snapshot.kind == Snapshot::Kind::trash) {
            if (!state->noteId)
                co_return SaveOutcome::nothing; // a new note is never written empty
            co_await notes.trashNotes({*state->noteId});
            state->discarded = true;
            co_return SaveOutcome::trashed;
        }
        const auto started = state->clock->nowUs();
        NoteRecord values = std::move(snapshot.values);
        auto store = signedInStore();
        if (!store)
            co_return SaveOutcome::failed;
        // Changes of the store while this write runs are its own; the editor looks after it.
        struct Writing {
            NoteEditorController::State &st;
            explicit Writing(NoteEditorController::State &s) : st(s) { st.writing = true; }
            ~Writing() { st.writing = false; }
        } writing(*state);
        // Stores the editor's content as a new note (its first save, or a note deleted for good
        // elsewhere while it still had unsaved text in it).
        auto createFrom = [](std::shared_ptr<NoteEditorController::State> st, std::shared_ptr<ItemStore> in,
                             NoteRecord draft, ShownContent shown, TimeUs at) -> QCoro::Task<> {
            auto id = co_await st->notes->createNote(draft);
            draft.id = id;
            draft.createdAt = draft.updatedAt = at;
            draft.deletedAt.reset();
            st->noteId = id;
            st->keptText = textOf(draft);
            st->keptNote = std::move(draft);
            st->keptShown = std::move(shown);
            st->keptBlob = in->sharedBlobOf(id.toStdString());
            if (auto owner = st->owner)
                emit owner->noteIdAssigned(id);
        };
        if (!state->noteId) {
            co_await createFrom(state, store, std::move(values), std::move(snapshot.shown), started);
        } else {
            // The version this save was made from: a later write of this editor (a new note's
            // second save) starts from the first one.
            // When an earlier save of this editor made its text a note of its own meanwhile (its
            // note was deleted for good elsewhere), this one goes to that note, not to a new one.
            const bool baseStands = snapshot.base && snapshot.base->id == *state->noteId;
            const NoteRecord base = withNormalizedRuns(baseStands ? *snapshot.base : *state->keptNote);
            const NoteText baseText = baseStands && snapshot.baseText ? *snapshot.baseText : *state->keptText;
            values.id = base.id;
            values.createdAt = base.createdAt;
            values.deletedAt = base.deletedAt;
            values.updatedAt = started;
            const std::string id = base.id.toStdString();
            auto storedBlob = store->sharedBlobOf(id);
            if (!storedBlob) {
                // Deleted for good elsewhere. Unchanged here: nothing to keep. Changed: the text
                // is not dropped, and it would not bring the deleted note back either; it
                // becomes a note of its own.
                if (NoteJsonText(values) == NoteJsonText(base))
                    co_return SaveOutcome::nothing;
                co_await createFrom(state, store, std::move(values), std::move(snapshot.shown), started);
            } else {
                // What the store holds now; another version than the one this save started from
                // was written meanwhile by someone else (a pull, another editor, a restore).
                std::optional<NoteRecord> stored;
                if (sameBlob(storedBlob, state->keptBlob) && state->keptNote)
                    stored = withNormalizedRuns(*state->keptNote);
                else if (auto opened = openStoredBlob(notes, base.id, *storedBlob))
                    stored = withNormalizedRuns(*opened);
                // A version that does not open cannot be compared: the save goes over it, as before.
                const NoteRecord under = stored ? *stored : base;
                auto merged = mergeOverStored(base, baseText, std::move(values), under);
                NoteRecord &note = merged.note;
                note.createdAt = under.createdAt;
                note.deletedAt = under.deletedAt;
                const NoteJsonText candidate(note);
                if (candidate == NoteJsonText(under)) {
                    // Nothing to write: the store holds it already.
                    state->keptNote = under;
                    state->keptBlob = storedBlob;
                    if (!merged.textFromStore || (state->keptText == baseText && textOf(under) == baseText)) {
                        state->keptText = textOf(under);
                        state->keptShown = std::move(snapshot.shown);
                    }
                    co_return SaveOutcome::nothing;
                }
                NoteRecord flagsOnly = under;
                flagsOnly.pinned = note.pinned;
                flagsOnly.blurred = note.blurred;
                const bool touched = candidate != NoteJsonText(flagsOnly);
                if (!touched)
                    note.updatedAt = under.updatedAt;
                // The version underneath is kept before the editor's text takes its place.
                if (merged.keepStoredAsCopy)
                    co_await notes.keepStoredVersionAsCopy(base.id, note);
                co_await notes.saveNote(note, std::nullopt, touched);
                const bool ownText = !merged.textFromStore;
                const bool sameText = textOf(note) == baseText && state->keptText == baseText;
                state->keptNote = note;
                state->keptBlob = store->sharedBlobOf(id);
                // The text written is this editor's: it is what the fields showed. A stored text
                // that this editor has not shown yet stays news for it (followStore shows it, or
                // the next save keeps it as a copy).
                if (ownText || sameText) {
                    state->keptText = textOf(note);
                    state->keptShown = std::move(snapshot.shown);
                }
            }
        }
        if (const auto &schedule = noteReminderScheduler()) {
            try {
                co_await schedule(currentUserId(), *state->noteId, state->keptNote->reminderAt);
            } catch (...) {
            }
        }
        co_return SaveOutcome::written;
    } catch (...) {
        co_return SaveOutcome::failed;
    }
}

} // namespace

// ---- reading the working copy ----------------------------------------------------------------

const NoteEditorOptions &NoteEditorController::options() const { return d->options; }
bool NoteEditorController::isEmbedded() const { return d->options.embedded; }
std::optional<QString> NoteEditorController::noteId() const { return d->state->noteId; }
std::optional<NoteRecord> NoteEditorController::keptNote() const { return d->state->keptNote; }
QTextDocument *NoteEditorController::titleDocument() const { return d->title.get(); }
RichTextController *NoteEditorController::body() const { return d->body.get(); }
const std::vector<std::unique_ptr<ChecklistRow>> &NoteEditorController::rows() const { return d->rows; }
QString NoteEditorController::titleText() const { return d->titleValue; }
QString NoteEditorController::bodyText() const { return d->body->text(); }
bool NoteEditorController::readOnly() const { return d->readOnly; }
bool NoteEditorController::checklistMode() const { return d->checklistMode; }
bool NoteEditorController::archived() const { return d->archived; }
bool NoteEditorController::pinned() const { return d->pinned; }
bool NoteEditorController::blurred() const { return d->blurred; }
bool NoteEditorController::revealed() const { return d->revealed; }
bool NoteEditorController::locked() const { return d->locked; }
const std::optional<QString> &NoteEditorController::lockSalt() const { return d->lockSalt; }
const std::optional<QString> &NoteEditorController::lockHash() const { return d->lockHash; }
const QStringList &NoteEditorController::tagIds() const { return d->tagIds; }
const std::optional<QString> &NoteEditorController::location() const { return d->location; }
const std::vector<AttachmentRecord> &NoteEditorController::attachments() const { return d->attachments; }
const std::optional<TimeUs> &NoteEditorController::reminderAt() const { return d->reminderAt; }
bool NoteEditorController::editingStarted() const { return d->editingStarted; }
bool NoteEditorController::isEditorEmpty() const { return d->isEditorEmpty(); }
bool NoteEditorController::discarded() const { return d->state->discarded; }
const TagList &NoteEditorController::tags() const { return d->tags; }
const QStringList &NoteEditorController::pendingUploads() const { return d->pendingUploads; }

std::vector<ChecklistItem> NoteEditorController::rowItems() const
{
    return d->rowItems();
}

// ---- actions ---------------------------------------------------------------------------------

void NoteEditorController::toggleChecklistMode()
{
    if (d->readOnly)
        return;
    if (d->checklistMode) {
        auto change = checklistToText(d->rowItems(), d->body->text());
        if (change.body)
            d->body->setRichTextValue(*change.body);
        if (change.rowTexts)
            disposeRows();
        d->checklistMode = false;
    } else {
        auto change = textToChecklist(d->body->text(), d->rowItems());
        if (change.rowTexts) {
            disposeRows();
            for (const auto &text : *change.rowTexts) {
                d->rows.push_back(std::make_unique<ChecklistRow>(d->ids().newUuid(), text));
                listenToRow(d->rows.back().get());
            }
        }
        if (change.body)
            d->body->setRichTextValue(*change.body);
        d->checklistMode = true;
    }
    scheduleAutosave();
    emit changed();
}

void NoteEditorController::toggleReadOnly()
{
    d->readOnly = !d->readOnly;
    emit message(d->readOnly ? currentTexts().noteNowReadOnly() : currentTexts().unlockedForEditing());
    emit changed();
}

void NoteEditorController::togglePinFromEditor()
{
    d->pinned = !d->pinned;
    emit message(d->pinned ? currentTexts().pinnedToTop() : currentTexts().unpinned());
    emit changed();
}

void NoteEditorController::toggleBlurFromEditor()
{
    d->blurred = !d->blurred;
    d->revealed = !d->blurred;
    emit message(d->blurred ? currentTexts().noteNowBlurred() : currentTexts().blurRemoved());
    emit changed();
}

void NoteEditorController::toggleRevealFromEditor()
{
    d->revealed = !d->revealed;
    emit changed();
}

void NoteEditorController::revealNoteBody()
{
    d->revealed = true;
    emit changed();
}

void NoteEditorController::closeNoteEditor()
{
    // After the event that asked for it has returned: the pane may delete this editor.
    QPointer<NoteEditorController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        emit self->closeRequested();
        if (self && self->d->options.embedded && self->d->options.onClose)
            self->d->options.onClose();
    });
}

QCoro::Task<> NoteEditorController::toggleArchiveFromEditor()
{
    const bool wasArchived = d->archived;
    d->archived = !wasArchived;
    QPointer<NoteEditorController> self(this);
    auto outcome = SaveOutcome(co_await saveNow());
    if (!self)
        co_return;
    if (outcome == SaveOutcome::failed) {
        self->d->archived = wasArchived;
        emit self->changed();
        co_return;
    }
    // An emptied note went to the trash instead of the archive: no archive message for it.
    if (outcome != SaveOutcome::trashed)
        emit self->message(wasArchived ? currentTexts().restoredFromArchive() : currentTexts().movedToArchive());
    self->closeNoteEditor();
}

QCoro::Task<> NoteEditorController::deleteNoteFromEditor()
{
    // Before anything waits: an autosave or a later save must not write the note back.
    ++d->autosaveGeneration;
    auto state = d->state;
    state->discarded = true;
    QPointer<NoteEditorController> self(this);
    bool trashed = false;
    bool failed = false;
    try {
        co_await NoteWriteQueue::enqueue([state, &trashed]() -> QCoro::Task<> {
            return [](std::shared_ptr<State> st, bool *done) -> QCoro::Task<> {
                // Runs after any write already queued, so a new note's id is known by now.
                if (!st->noteId)
                    co_return;
                co_await st->notes->trashNotes({*st->noteId});
                *done = true;
            }(state, &trashed);
        });
    } catch (...) {
        failed = true;
    }
    if (failed) {
        state->discarded = false;
        if (self) {
            emit self->message(currentTexts().noteSaveFailed());
            emit self->saveFailed(currentTexts().noteSaveFailed());
        }
        co_return;
    }
    if (!self)
        co_return;
    if (trashed)
        emit self->noteTrashed(*state->noteId);
    self->closeNoteEditor();
}

QCoro::Task<> NoteEditorController::saveAndCloseEditor()
{
    if (blockWhileUploading())
        co_return;
    QPointer<NoteEditorController> self(this);
    const bool saved = co_await saveNoteNow();
    // A failed save keeps the editor open with the text in it; the user has been told.
    if (self && saved)
        self->closeNoteEditor();
}

std::optional<QString> NoteEditorController::shareText() const
{
    auto text = notePlainText(d->body->text(), d->rowItems(), d->checklistMode, d->titleValue);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void NoteEditorController::shareNoteAsText()
{
    auto text = shareText();
    if (!text)
        return;
    if (const auto &share = noteTextSharer())
        share(d->titleValue.trimmed(), *text);
}

void NoteEditorController::addTagToNote(const QString &tagId)
{
    if (d->tagIds.contains(tagId))
        return;
    d->tagIds.append(tagId);
    emit changed();
}

void NoteEditorController::removeTagFromNote(const QString &tagId)
{
    if (d->tagIds.removeAll(tagId) > 0)
        emit changed();
}

void NoteEditorController::toggleTagInPicker(const QString &tagId)
{
    if (d->tagIds.contains(tagId))
        removeTagFromNote(tagId);
    else
        addTagToNote(tagId);
}

QCoro::Task<> NoteEditorController::createTagFromEditor(QString name, std::uint32_t color)
{
    QPointer<NoteEditorController> self(this);
    TagsRepository tags(d->services.ids, d->services.clock);
    auto id = d->ids().newUuid();
    try {
        // Applied to the list as stored when it is written, so no other tag edit is lost.
        co_await updateTagList(tags, [tag = TagRecord{id, name, color}](TagList list) {
            list.push_back(tag);
            return list;
        });
    } catch (...) {
        if (self)
            emit self->message(currentTexts().somethingUnexpected());
        co_return;
    }
    if (self)
        self->addTagToNote(id);
}

ChecklistRow *NoteEditorController::addChecklistRow()
{
    d->rows.push_back(std::make_unique<ChecklistRow>(d->ids().newUuid(), QString()));
    auto *row = d->rows.back().get();
    listenToRow(row);
    d->editingStarted = true;
    emit changed();
    return row;
}

void NoteEditorController::removeChecklistRow(ChecklistRow *row)
{
    auto found = std::find_if(d->rows.begin(), d->rows.end(), [row](const auto &r) { return r.get() == row; });
    if (found == d->rows.end() || (*found)->label)
        return;
    // The row's field may still be showing its document; it goes once the event has returned.
    auto owned = std::move(*found);
    d->rows.erase(found);
    owned->text.release()->deleteLater();
    scheduleAutosave();
    emit changed();
}

void NoteEditorController::disposeRows()
{
    // A row's field may still show its document until the screen has rebuilt.
    for (auto &row : d->rows)
        row->text.release()->deleteLater();
    d->rows.clear();
}

void NoteEditorController::setChecklistRowChecked(ChecklistRow *row, bool checked)
{
    if (d->readOnly || !row)
        return;
    row->checked = checked;
    scheduleAutosave();
    emit changed();
}

void NoteEditorController::onChecklistRowSubmitted()
{
    if (!d->readOnly)
        addChecklistRow();
}

void NoteEditorController::setLock(bool locked, std::optional<QString> lockSalt, std::optional<QString> lockHash)
{
    d->locked = locked;
    d->lockSalt = std::move(lockSalt);
    d->lockHash = std::move(lockHash);
    emit changed();
}

void NoteEditorController::setReminderAt(std::optional<TimeUs> reminderAt)
{
    d->reminderAt = reminderAt;
    emit changed();
}

void NoteEditorController::setLocation(std::optional<QString> location)
{
    d->location = std::move(location);
    emit changed();
}

void NoteEditorController::setAttachments(std::vector<AttachmentRecord> attachments)
{
    d->attachments = std::move(attachments);
    emit changed();
}

void NoteEditorController::setPendingUploads(QStringList names)
{
    if (!names.isEmpty())
        d->editingStarted = true;
    d->pendingUploads = std::move(names);
    emit changed();
}

void NoteEditorController::addAttachment(AttachmentRecord attachment)
{
    if (hasAttachment(d->attachments, attachment.id))
        return;
    d->attachments.push_back(std::move(attachment));
    d->editingStarted = true;
    emit changed();
}

void NoteEditorController::removeAttachmentFromNote(const QString &attachmentId)
{
    auto found = std::find_if(d->attachments.begin(), d->attachments.end(),
                              [&](const AttachmentRecord &a) { return a.id == attachmentId; });
    if (found == d->attachments.end())
        return;
    d->attachments.erase(found);
    auto &st = *d->state;
    if (st.keptNote && hasAttachment(st.keptNote->attachments, attachmentId)) {
        if (!st.blobsToDelete.contains(attachmentId))
            st.blobsToDelete << attachmentId;
    } else {
        detach(st.blobs->deleteBlob(attachmentId));
    }
    emit changed();
}

void NoteEditorController::adoptLandedAttachment(const QString &noteId, const AttachmentRecord &attachment)
{
    auto &st = *d->state;
    if (st.discarded || !st.noteId || *st.noteId != noteId)
        return;
    // The store has it already: the kept copy gets it too, so it is not written a second time.
    if (st.keptNote && !hasAttachment(st.keptNote->attachments, attachment.id))
        st.keptNote->attachments.push_back(attachment);
    addAttachment(attachment);
}

namespace {

QCoro::Task<bool> landAttachment(std::shared_ptr<NoteEditorController::State> state, AttachmentRecord attachment)
{
    bool landed = false;
    try {
        // After the editor's own saves (its last one runs as it closes), so the note exists.
        co_await NoteWriteQueue::enqueue([state, attachment, &landed]() -> QCoro::Task<> {
            return [](std::shared_ptr<NoteEditorController::State> st, AttachmentRecord record,
                      bool *done) -> QCoro::Task<> {
                if (st->discarded)
                    co_return;
                if (auto owner = st->owner) {
                    owner->addAttachment(record);
                    *done = true;
                    // The window is closing or the user signing out: the next save may never
                    // come, so this one is queued now, right behind this step.
                    if (RunningUploads::isSettling())
                        detach(owner->saveNoteNow());
                    co_return;
                }
                if (!st->noteId)
                    co_return;
                auto note = storedNoteNow(*st->notes, *st->noteId);
                if (!note)
                    co_return;
                if (!hasAttachment(note->attachments, record.id))
                    note->attachments.push_back(record);
                co_await st->notes->saveNote(*note);
                st->keptNote = note;
                *done = true;
                for (auto *editor : liveEditors())
                    editor->adoptLandedAttachment(*st->noteId, record);
            }(state, attachment, &landed);
        });
    } catch (...) {
        landed = false;
    }
    co_return landed;
}

} // namespace

NoteEditorController::AttachmentLanding NoteEditorController::attachmentLanding() const
{
    auto state = d->state;
    return [state](AttachmentRecord attachment) -> QCoro::Task<bool> { return landAttachment(state, std::move(attachment)); };
}

const std::shared_ptr<FilesService> &NoteEditorController::filesService() const
{
    return d->services.files;
}

const std::shared_ptr<AttachmentFileDialogs> &NoteEditorController::attachmentDialogs() const
{
    return d->services.attachmentDialogs;
}

const std::shared_ptr<Sleeper> &NoteEditorController::sleeper() const
{
    return d->services.sleeper;
}

bool NoteEditorController::blockWhileUploading()
{
    if (d->pendingUploads.isEmpty())
        return false;
    emit message(currentTexts().waitForAttachmentUpload());
    return true;
}

} // namespace marlix
