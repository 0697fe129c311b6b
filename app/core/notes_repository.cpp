/*
 * Opens stored item blobs into note records through a shared cache, keeps live sorted note lists
 * for listeners, and writes notes back as sealed envelopes. Reads go openNoteCached, then
 * noteCache, then openNote; listings also record the result in each store entry's memo, tagged
 * with the cache generation, so an unchanged blob skips even the cache lookup. NoteListStream
 * keeps its list, serials and id map in a shared State; each store change schedules a reload that
 * patches the list from the store's change log or rebuilds it. On permanent deletion, items are
 * removed before their attachment blobs.
 */
#include "notes_repository.h"

#include "core/async_utils.h"
#include "core/conflict_copies.h"
#include "core/encryption_session.h"
#include "core/files_service.h"
#include "core/item_envelope.h"
#include "core/plaintext_wipe.h"
#include "core/session_holder.h"
#include "core/state_error.h"
#include "core/stream_support.h"

#include <QScopeGuard>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace marlix {

namespace {

// A function-local static, so it exists before setNoteReminderCanceller is first called; an empty
// function means nothing is cancelled.
NoteReminderCanceller &reminderCanceller()
{
    static NoteReminderCanceller canceller;
    return canceller;
}

void startCancellingReminder(const QString &noteId)
{
    // The cancel task is detached: trashing and deleting do not wait for it, and its outcome is
    // not seen here.
    if (auto &cancel = reminderCanceller())
        detach(cancel(noteId));
}

// What opening a blob needs, taken once per listing.
struct OpenContext {
    std::optional<SecretBytes> key;
    std::string uid;
    bool strict = false;
};

// key stays empty while the session has no data key; openNoteCached then reports a transient miss
// instead of opening.
OpenContext currentOpenContext()
{
    OpenContext context;
    auto &session = encryptionSession();
    if (session.hasDataKey())
        context.key = session.requireDataKey();
    context.uid = signedInUserId();
    context.strict = isStrictItemFormat(context.uid);
    return context;
}

// Rejects times whose microseconds would not fit: outside ±maxDateTimeMs gives none, which
// openNote turns into a format error.
std::optional<TimeUs> usFromStoredMs(std::int64_t ms)
{
    if (ms < -maxDateTimeMs || ms > maxDateTimeMs)
        return std::nullopt;
    return usFromMs(ms);
}

SharedNote openNote(const std::string &id, const std::string &blob, const OpenContext &context)
{
    auto opened = openEnvelopeNow(blob, *context.key, id, context.uid, context.strict);
    auto createdAt = usFromStoredMs(opened.createdAt);
    auto updatedAt = usFromStoredMs(opened.updatedAt);
    auto deletedAt = usFromStoredMs(opened.deletedAt);
    if (!createdAt || !updatedAt || !deletedAt)
        throw EnvelopeFormatError("item time out of range");
    std::optional<TimeUs> trashedAt;
    // A stored deletedAt of 0 means not in the trash; any other value, even a negative one, is a
    // trash time.
    if (opened.deletedAt != 0)
        trashedAt = *deletedAt;
    // The opened data map goes once its texts are in the record; the record's go with the cache.
    const auto wipeData = qScopeGuard([&opened] { wipeJsonTexts(opened.data); });
    return makeWipedSharedNote(
        noteFromJson(opened.data, *createdAt, QString::fromStdString(id), *updatedAt, trashedAt));
}

struct CachedOpen {
    SharedNote note;
    bool remembered = false; // false: a transient failure, to be tried again
};

// Returns the cached entry when the blob is the same, else opens it and caches the outcome. A note
// that fails to open with both a key and a user is cached as null, so the same failing blob is not
// opened again on every listing.
CachedOpen openNoteCached(const std::string &id, const SharedBlob &blob, const OpenContext &context)
{
    auto &cache = noteCache();
    if (const auto *hit = cache.find(id, blob))
        return {hit->note, true};
    // Without a key (or a user to bind versioned items to) the failure would only be transient:
    // it is not remembered.
    if (!context.key)
        return {};
    SharedNote note;
    try {
        note = openNote(id, *blob, context);
    } catch (...) {
        if (context.uid.empty())
            return {};
        note = nullptr;
    }
    // Successes and remembered failures alike go into the cache under this blob, replacing any
    // older entry for the id.
    cache.put(id, blob, note);
    return {std::move(note), true};
}

// A null value counts as missing; when not required that gives none, and a present non-integer
// always throws EnvelopeFormatError.
std::optional<std::int64_t> outerInteger(const Json &outer, const char *key, bool required)
{
    auto it = outer.find(key);
    if (it == outer.end() || it->is_null()) {
        if (required)
            throw EnvelopeFormatError(std::string("missing ") + key);
        return std::nullopt;
    }
    auto value = jsonInteger(*it);
    if (!value)
        throw EnvelopeFormatError(std::string("not an integer: ") + key);
    return value;
}

// saveNote and reencryptWithDeletedAt open envelopes with a non-null "v" to reach their times, and
// read the outer members otherwise.
bool hasVersion(const Json &outer)
{
    auto it = outer.find("v");
    return it != outer.end() && !it->is_null();
}

// Every failure is swallowed, so one attachment that cannot be deleted neither stops its group nor
// fails deleteNotesForever.
QCoro::Task<> deleteBlobQuietly(std::shared_ptr<AttachmentBlobDeleter> files, QString attachmentId)
{
    try {
        co_await files->deleteBlob(std::move(attachmentId));
    } catch (...) {
    }
}

} // namespace

bool isNotDeleted(const NoteRecord &note)
{
    return !note.deletedAt.has_value();
}

bool isActiveNote(const NoteRecord &note)
{
    return !note.deletedAt.has_value() && !note.archived;
}

namespace {

class FilesServiceDeleter final : public AttachmentBlobDeleter {
public:
    explicit FilesServiceDeleter(std::shared_ptr<FilesService> files) : files_(std::move(files)) {}

    QCoro::Task<> deleteBlob(QString attachmentId) override
    {
        // The local copy lives in the coroutine frame, keeping the service alive across the await
        // even if this deleter is destroyed meanwhile.
        auto files = files_;
        co_await files->deleteBlob(std::move(attachmentId));
    }

private:
    std::shared_ptr<FilesService> files_;
};

} // namespace

std::shared_ptr<AttachmentBlobDeleter> attachmentDeleterOf(std::shared_ptr<FilesService> files)
{
    // No files service gives no deleter, which the repository constructor refuses.
    if (!files)
        return nullptr;
    return std::make_shared<FilesServiceDeleter>(std::move(files));
}

void setNoteReminderCanceller(NoteReminderCanceller canceller)
{
    reminderCanceller() = std::move(canceller);
}

SharedNote openNoteVersion(const std::string &id, std::string_view blob)
{
    auto context = currentOpenContext();
    // No key, a failed open or a time out of range all give null; unlike listings, nothing here
    // touches the cache.
    if (!context.key)
        return nullptr;
    try {
        return openNote(id, std::string(blob), context);
    } catch (...) {
        return nullptr;
    }
}

SharedNoteList openStoreNotes(const ItemStore &store)
{
    auto context = currentOpenContext();
    auto &cache = noteCache();
    auto generation = cache.generation();
    // Memos hold opened notes: the cache empties them when the key goes. A store it cannot
    // reach later gets none.
    const bool memos = cache.trackMemos(store);
    SharedNoteList notes;
    store.forEachLiveBlobWithMemo([&](const std::string &id, const SharedBlob &blob, BlobMemo &memo) {
        if (id == tagsItemId)
            return;
        // The entry remembers the note of its current blob: an unchanged item costs no lookup.
        if (memo.from == blob && memo.generation == generation) {
            if (memo.value)
                notes.push_back(std::static_pointer_cast<const NoteRecord>(memo.value));
            return;
        }
        auto opened = openNoteCached(id, blob, context);
        // Only a remembered outcome goes into the memo, so a transient miss is tried again on the
        // next listing.
        if (opened.remembered && memos)
            memo = BlobMemo{blob, generation, opened.note};
        if (opened.note)
            notes.push_back(std::move(opened.note));
    });
    return notes;
}

// ---- stream -------------------------------------------------------------------------------------

struct NoteListStream::State {
    std::shared_ptr<ItemStore> store;
    NoteFilter filter;
    NoteOrder order;
    Listener listener;
    QMetaObject::Connection connection;
    // Incremented by every reload; a reload that finds a newer value after its yield gives way to
    // the newer one.
    std::uint64_t generation = 0;
    bool open = true;

    // The list as last emitted, kept sorted, with each note's entry serial (the tie-break: equal
    // notes keep entry order) and the listed notes by id, so one changed entry costs a search
    // and one insertion instead of a new list.
    SharedNoteList list;
    std::vector<std::uint64_t> serials;
    std::unordered_map<std::string, std::pair<SharedNote, std::uint64_t>> listed;
    bool built = false;
    // The store's change count read at the last successful reload, from which changesSince gives
    // the ids to patch.
    std::uint64_t seenChanges = 0;
    // The cache generation the list was built under; after a cache clear the listed notes are
    // stale and the list is rebuilt.
    std::uint64_t cacheGeneration = 0;
};

namespace {

using StreamState = NoteListStream::State;

// Strictly before: by the stream's order, then by entry serial.
bool placedBefore(const StreamState &state, const NoteRecord &a, std::uint64_t serialA, const NoteRecord &b,
                  std::uint64_t serialB)
{
    // Without an order, or when the order ties, the entry serial decides.
    if (state.order) {
        const int c = state.order(a, b);
        if (c != 0)
            return c < 0;
    }
    return serialA < serialB;
}

// The first place whose note is not before (note, serial).
std::size_t placeOf(const StreamState &state, const NoteRecord &note, std::uint64_t serial)
{
    // A lower-bound binary search: with the list [A, B, D] and a new C ranked between B and D, it
    // returns 2.
    std::size_t low = 0, high = state.list.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (placedBefore(state, *state.list[middle], state.serials[middle], note, serial))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Builds the whole list again. False when a note could not be opened for now (no key yet): the
// next reload builds it again too.
bool rebuildNoteList(StreamState &state)
{
    auto context = currentOpenContext();
    auto &cache = noteCache();
    const auto generation = cache.generation();
    const bool memos = cache.trackMemos(*state.store);
    struct Placed {
        SharedNote note;
        std::uint64_t serial;
        const std::string *id;
    };
    std::vector<Placed> placed;
    bool complete = true;
    // Memo hits skip the cache; other entries are opened and, when remembered, memoised. A
    // transient miss leaves the note out and marks the build incomplete.
    state.store->forEachLiveEntry([&](const std::string &id, const SharedBlob &blob, BlobMemo &memo,
                                      std::uint64_t serial) {
        if (id == tagsItemId)
            return;
        SharedNote note;
        if (memo.from == blob && memo.generation == generation) {
            note = std::static_pointer_cast<const NoteRecord>(memo.value);
        } else {
            auto opened = openNoteCached(id, blob, context);
            if (opened.remembered && memos)
                memo = BlobMemo{blob, generation, opened.note};
            complete &= opened.remembered;
            note = std::move(opened.note);
        }
        if (note && (!state.filter || state.filter(*note)))
            placed.push_back(Placed{std::move(note), serial, &id});
    });
    // Sorting by order then serial gives the same positions that placeOf later searches when
    // patching.
    std::sort(placed.begin(), placed.end(), [&state](const Placed &a, const Placed &b) {
        return placedBefore(state, *a.note, a.serial, *b.note, b.serial);
    });
    SharedNoteList list;
    std::vector<std::uint64_t> serials;
    std::unordered_map<std::string, std::pair<SharedNote, std::uint64_t>> listed;
    list.reserve(placed.size());
    serials.reserve(placed.size());
    listed.reserve(placed.size());
    for (auto &p : placed) {
        // The map copies the id here from the key given to the callback.
        listed.emplace(*p.id, std::pair(p.note, p.serial));
        serials.push_back(p.serial);
        list.push_back(std::move(p.note));
    }
    state.list = std::move(list);
    state.serials = std::move(serials);
    state.listed = std::move(listed);
    state.cacheGeneration = generation;
    return complete;
}

// Brings the list up to date with the entries changed since it was made. False when it cannot
// (the changes are no longer known, or a note could not be opened for now).
bool updateNoteList(StreamState &state, const std::vector<std::string> &changed)
{
    auto context = currentOpenContext();
    std::unordered_set<std::string_view> done;
    for (const auto &id : changed) {
        // An id listed twice in changed is handled once; the tags item is never a note.
        if (!done.insert(id).second || id == tagsItemId)
            continue;
        if (auto it = state.listed.find(id); it != state.listed.end()) {
            const auto &[note, serial] = it->second;
            // The old note and serial locate its slot by binary search; if that slot holds a
            // different note the list is out of step and the caller rebuilds.
            auto at = placeOf(state, *note, serial);
            if (at >= state.list.size() || state.list[at] != note)
                return false;
            state.list.erase(state.list.begin() + static_cast<std::ptrdiff_t>(at));
            state.serials.erase(state.serials.begin() + static_cast<std::ptrdiff_t>(at));
            state.listed.erase(it);
        }
        const SharedBlob blob = state.store->sharedBlobOf(id);
        // No blob means the item is gone: its old place was removed above and nothing is inserted.
        if (!blob)
            continue;
        auto opened = openNoteCached(id, blob, context);
        // A transient miss cannot be patched in; returning false makes the caller rebuild the
        // whole list.
        if (!opened.remembered)
            return false;
        if (!opened.note || (state.filter && !state.filter(*opened.note)))
            continue;
        const auto serial = *state.store->serialOf(id);
        const auto at = placeOf(state, *opened.note, serial);
        state.list.insert(state.list.begin() + static_cast<std::ptrdiff_t>(at), opened.note);
        state.serials.insert(state.serials.begin() + static_cast<std::ptrdiff_t>(at), serial);
        state.listed.emplace(id, std::pair(std::move(opened.note), serial));
    }
    return true;
}

QCoro::Task<> reloadNoteList(std::shared_ptr<StreamState> state)
{
    // Several changes in one event-loop turn each start a reload; after the yield only the latest
    // still matches the generation and does the work.
    auto mine = ++state->generation;
    co_await yieldToEventLoop();
    // A store whose session ended (a sign-out under way) shows nothing more.
    if (!state->open || mine != state->generation || state->store->isEnded())
        co_return;
    try {
        // The change count is read before patching, so seenChanges marks the point this reload
        // accounted for.
        const auto seen = state->store->changeCount();
        std::optional<std::vector<std::string>> changed;
        // Patching needs a completed earlier build under the current cache generation;
        // changesSince may still give none when those changes are no longer known.
        if (state->built && state->cacheGeneration == noteCache().generation())
            changed = state->store->changesSince(state->seenChanges);
        bool current = changed && updateNoteList(*state, *changed);
        if (!current)
            current = rebuildNoteList(*state);
        // An incomplete build is still emitted but marked unbuilt, so the next reload starts from
        // scratch.
        state->built = current;
        state->seenChanges = seen;
    } catch (...) {
        // Any failure leaves the list unemitted and forces a full rebuild next time.
        state->built = false;
        co_return;
    }
    if (!state->open || mine != state->generation || !state->listener || state->store->isEnded())
        co_return;
    // The listener may cancel the stream while it runs; it gets its own copy of the handle.
    auto listener = state->listener;
    listener(state->list);
}

} // namespace

NoteListStream::NoteListStream(std::shared_ptr<ItemStore> store, NoteFilter filter, NoteOrder order)
    : state_(std::make_shared<State>())
{
    // A stream needs a store; having none is reported as being signed out.
    if (!store)
        throw StateError(kSignedOutMessage);
    state_->store = std::move(store);
    state_->filter = std::move(filter);
    state_->order = std::move(order);
}

NoteListStream::~NoteListStream()
{
    cancel();
}

void NoteListStream::listen(Listener listener)
{
    // A second listener, or listening after cancel, is refused.
    if (state_->listener || !state_->open)
        throw std::logic_error("a note stream takes one listener");
    state_->listener = std::move(listener);
    std::weak_ptr<State> weak = state_;
    // The lambda holds only a weak pointer, so the connection does not keep the state alive; with
    // the store as context the connection ends with the store.
    state_->connection = QObject::connect(state_->store.get(), &ItemStore::changed, state_->store.get(), [weak] {
        if (auto state = weak.lock())
            detach(reloadNoteList(state));
    });
    // The first list is delivered through the same reload path, after a yield, not inside listen.
    detach(reloadNoteList(state_));
}

void NoteListStream::cancel()
{
    // A second cancel returns at once; reloads already in flight hold the State, see open false
    // and stop.
    if (!state_->open)
        return;
    state_->open = false;
    QObject::disconnect(state_->connection);
    state_->listener = nullptr;
}

bool NoteListStream::isOpen() const
{
    return state_->open;
}

// ---- repository ---------------------------------------------------------------------------------

NotesRepository::NotesRepository(std::shared_ptr<AttachmentBlobDeleter> files, std::shared_ptr<IdGenerator> ids,
                                 std::shared_ptr<Clock> clock)
    : files_(std::move(files)),
      ids_(ids ? std::move(ids) : std::make_shared<IdGenerator>()),
      clock_(clock ? std::move(clock) : systemClock())
{
    // Permanent deletion needs somewhere to send attachment deletions, so a null deleter is
    // refused at construction.
    if (!files_)
        throw std::invalid_argument("a notes repository needs an attachment deleter");
}

QCoro::Task<std::optional<NoteRecord>> NotesRepository::decryptNoteCached(QString id, std::string blob)
{
    // Goes through the shared cache with a new blob buffer; a blob whose text matches the cached
    // one reuses its note.
    auto opened = openNoteCached(id.toStdString(), makeBlob(std::move(blob)), currentOpenContext());
    if (!opened.note)
        co_return std::nullopt;
    co_return *opened.note;
}

QCoro::Task<NoteList> NotesRepository::loadAllNotes(std::shared_ptr<ItemStore> store)
{
    if (!store)
        store = workingStore();
    NoteList list;
    // The shared notes are copied into plain records, so callers may change them without touching
    // the cache.
    for (const auto &note : openStoreNotes(*store))
        list.push_back(*note);
    co_return list;
}

QCoro::Task<NoteList> NotesRepository::listLiveNotes()
{
    // Archived notes stay in; only trashed ones are dropped before sorting pinned first, then
    // newest.
    auto all = co_await loadAllNotes();
    NoteList live;
    for (auto &note : all)
        if (isNotDeleted(note))
            live.push_back(std::move(note));
    std::sort(live.begin(), live.end(), noteSortsBefore);
    co_return live;
}

std::unique_ptr<NoteListStream> NotesRepository::watchNotes(NoteFilter filter, NoteOrder order)
{
    return std::make_unique<NoteListStream>(workingStore(), std::move(filter), std::move(order));
}

std::unique_ptr<NoteListStream> NotesRepository::watchActiveNotes()
{
    return watchNotes(isActiveNote, compareNotes);
}

QCoro::Task<QString> NotesRepository::createNote(NoteRecord draft)
{
    auto id = ids_->newUuid();
    auto now = clock_->nowMs();
    auto data = noteToJson(draft);
    auto store = workingStore();
    // A new note gets createdAt and updatedAt of now and deletedAt 0; the draft's own id and times
    // are not used.
    auto blob = co_await sealNote(id.toStdString(), std::move(data), now, 0, now);
    co_await store->putItem(id.toStdString(), std::move(blob));
    co_return id;
}

QCoro::Task<> NotesRepository::saveNote(NoteRecord note, std::optional<TimeUs> updatedAt, bool touch)
{
    auto store = workingStore();
    auto id = note.id.toStdString();
    auto old = store->sharedBlobOf(id);

    std::optional<std::int64_t> storedCreated, storedUpdated, storedDeleted;
    // Stored times win over the record's: a versioned envelope is opened for them, and anything
    // else, or one that fails to open, falls back to the outer members.
    if (old) {
        Json outer = decodeEnvelope(*old);
        SharedNote stored;
        if (hasVersion(outer))
            stored = openNoteCached(id, old, currentOpenContext()).note;
        if (stored) {
            storedCreated = msFromUs(stored->createdAt);
            storedUpdated = msFromUs(stored->updatedAt);
            storedDeleted = stored->deletedAt ? msFromUs(*stored->deletedAt) : 0;
        } else {
            storedCreated = outerInteger(outer, "createdAt", false);
            storedUpdated = outerInteger(outer, "updatedAt", false);
            storedDeleted = outerInteger(outer, "deletedAt", false);
        }
    }

    auto createdAt = storedCreated.value_or(msFromUs(note.createdAt));
    // updatedAt takes, in order, the explicit time, now when touch is set, the stored time, and
    // last the record's own.
    std::int64_t updated = 0;
    if (updatedAt)
        updated = msFromUs(*updatedAt);
    else if (touch)
        updated = clock_->nowMs();
    else
        updated = storedUpdated.value_or(msFromUs(note.updatedAt));
    // Saving never moves a note into or out of the trash.
    auto deletedAt = storedDeleted.value_or(0);

    auto blob = co_await sealNote(id, noteToJson(note), createdAt, deletedAt, updated);
    co_await store->putItem(id, std::move(blob));
}

QCoro::Task<bool> NotesRepository::keepStoredVersionAsCopy(QString noteId, NoteRecord keeping)
{
    auto store = workingStore();
    const auto id = noteId.toStdString();
    auto blob = store->sharedBlobOf(id);
    if (!blob)
        co_return false;
    // makeConflictCopy gives the copy's id and blob, or none when no copy is made.
    auto copy = makeConflictCopy(id, *blob, &keeping);
    // The same version kept before (here or on another device) is not kept twice.
    if (!copy || store->entry(copy->id))
        co_return false;
    co_await store->putItem(copy->id, std::move(copy->blob));
    store->reportConflictCopies(1);
    co_return true;
}

QCoro::Task<> NotesRepository::trashNotes(QStringList ids)
{
    // Reminders are told to cancel before the trash time is written, without waiting for it.
    for (const auto &id : ids)
        startCancellingReminder(id);
    co_await setNotesDeletedAt(ids, clock_->nowMs());
}

QCoro::Task<> NotesRepository::untrashNotes(QStringList ids)
{
    co_await setNotesDeletedAt(std::move(ids), 0);
}

QCoro::Task<std::optional<std::string>> NotesRepository::reencryptWithDeletedAt(std::shared_ptr<ItemStore> store,
                                                                                 QString qid, std::int64_t deletedAtMs)
{
    auto id = qid.toStdString();
    auto old = store->blobOf(id);
    if (!old)
        co_return std::nullopt;
    Json outer = decodeEnvelope(*old);
    // Unversioned envelopes are rewritten in place only while the current item format is below 2;
    // otherwise, like versioned ones, they are opened and sealed again, which needs the data key.
    if (!hasVersion(outer) && currentItemFormat() < 2) {
        // Only the unauthenticated outer time changes; the cipher text stays as it is.
        auto createdAt = *outerInteger(outer, "createdAt", true);
        // Both times are required here, so a legacy envelope missing one throws and
        // setNotesDeletedAt leaves that id out.
        auto updatedAt = *outerInteger(outer, "updatedAt", true);
        auto payload = outer.find("payload");
        if (payload == outer.end() || !payload->is_object())
            throw EnvelopeFormatError("payload is not an object");
        co_return encodeLegacyEnvelope(createdAt, deletedAtMs, boxFromJson(*payload), updatedAt);
    }
    auto key = encryptionSession().requireDataKey();
    auto uid = signedInUserId();
    auto opened = openEnvelopeNow(*old, key, id, uid, isStrictItemFormat(uid));
    // Resealing keeps the opened data and both original times; only deletedAt is replaced.
    co_return co_await sealNote(id, std::move(opened.data), opened.createdAt, deletedAtMs, opened.updatedAt);
}

QCoro::Task<> NotesRepository::setNotesDeletedAt(QStringList ids, std::int64_t deletedAtMs)
{
    auto store = workingStore();
    ItemBlobList blobs;
    for (const auto &id : ids) {
        try {
            auto blob = co_await reencryptWithDeletedAt(store, id, deletedAtMs);
            if (blob)
                blobs.emplace_back(id.toStdString(), std::move(*blob));
        } catch (...) {
            // This id is left out; the others are still written.
        }
    }
    // All rewritten blobs go to the store in one putItems call; an id with no stored blob is
    // skipped.
    co_await store->putItems(std::move(blobs));
}

QCoro::Task<> NotesRepository::purgeExpiredTrash()
{
    // Notes trashed strictly before now minus trashRetentionUs expire; one trashed exactly at the
    // cutoff stays.
    auto cutoff = clock_->nowUs() - trashRetentionUs;
    auto notes = co_await loadAllNotes();
    NoteList expired;
    for (auto &note : notes)
        if (note.deletedAt && *note.deletedAt < cutoff)
            expired.push_back(std::move(note));
    if (expired.empty())
        co_return;
    co_await deleteNotesForever(std::move(expired));
}

QCoro::Task<> NotesRepository::deleteNotesForever(NoteList notes)
{
    for (const auto &note : notes)
        startCancellingReminder(note.id);
    auto store = workingStore();
    std::vector<std::string> ids;
    ids.reserve(notes.size());
    for (const auto &note : notes)
        ids.push_back(note.id.toStdString());
    // Items go first; attachment blobs are deleted only once the notes are removed from the store.
    co_await store->removeItems(std::move(ids));

    std::vector<QString> attachmentIds;
    for (const auto &note : notes)
        for (const auto &attachment : note.attachments)
            attachmentIds.push_back(attachment.id);
    auto files = files_;
    // Deletions run group by group: with a group size of 8 and 20 attachments, the groups are 0–7,
    // 8–15 and 16–19.
    for (std::size_t start = 0; start < attachmentIds.size(); start += attachmentDeletionGroup) {
        auto end = std::min(attachmentIds.size(), start + attachmentDeletionGroup);
        std::vector<QCoro::Task<>> group;
        group.reserve(end - start);
        // Each task starts when it is made, so a group's deletions proceed together and are all
        // awaited before the next group begins.
        for (auto i = start; i < end; ++i)
            group.push_back(deleteBlobQuietly(files, attachmentIds[i]));
        for (auto &task : group)
            co_await std::move(task);
    }
}

std::shared_ptr<ItemStore> NotesRepository::workingStore() const
{
    // A bound store is used when set; otherwise requireItemStore supplies one.
    return boundStore_ ? boundStore_ : requireItemStore();
}

} // namespace marlix
