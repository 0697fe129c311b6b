#pragma once

// The screens' one way to read and write notes. A light object: every controller makes its own.
// It works on the signed-in user's store (requireItemStore) with the open vault's data key, and
// turns the store's change notifications into streams of ready-made lists.

#include "core/clock.h"
#include "core/item_store.h"
#include "core/note_cache.h"
#include "core/note_record.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marlix {

// The reserved item that holds the tag list; note listings pass over it.
inline constexpr const char *tagsItemId = "00000000-0000-4000-8000-000000000001";

inline constexpr std::int64_t trashRetentionUs = 30LL * 24 * 60 * 60 * 1'000'000;
inline constexpr std::size_t attachmentDeletionGroup = 8;

using NoteFilter = std::function<bool(const NoteRecord &)>;
// Negative when a comes first (compareNotes has this form).
using NoteOrder = std::function<int(const NoteRecord &, const NoteRecord &)>;
using NoteList = std::vector<NoteRecord>;

bool isNotDeleted(const NoteRecord &note);
bool isActiveNote(const NoteRecord &note);

// Deletes attachment blobs on the files server; the files service provides it. Never fails.
class AttachmentBlobDeleter {
public:
    virtual ~AttachmentBlobDeleter() = default;
    virtual QCoro::Task<> deleteBlob(QString attachmentId) = 0;
};

class FilesService;
// The files service as the repositories' deleter of attachment blobs.
std::shared_ptr<AttachmentBlobDeleter> attachmentDeleterOf(std::shared_ptr<FilesService> files);

// Cancels a note's reminder; the reminders layer installs it. Started without waiting.
using NoteReminderCanceller = std::function<QCoro::Task<>(QString noteId)>;
void setNoteReminderCanceller(NoteReminderCanceller canceller);

// A stream of note lists with one listener. Destroying it (or cancel) stops it. Each store change
// starts a reload; only the newest reload emits, so a burst of changes gives the newest list once,
// never an older one after a newer one. A failing reload emits nothing and the stream stays open.
class NoteListStream {
public:
    // The records are shared and never change; a changed note arrives as a new record.
    using Listener = std::function<void(const SharedNoteList &)>;

    NoteListStream(std::shared_ptr<ItemStore> store, NoteFilter filter, NoteOrder order);
    ~NoteListStream();
    NoteListStream(const NoteListStream &) = delete;
    NoteListStream &operator=(const NoteListStream &) = delete;

    // Subscribes to the store and runs the first reload. A second listener is refused
    // (std::logic_error).
    void listen(Listener listener);
    void cancel();
    bool isOpen() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

class NotesRepository {
public:
    // The deleter is required (std::invalid_argument without one): notes deleted for good take
    // their attachment blobs off the server through it.
    explicit NotesRepository(std::shared_ptr<AttachmentBlobDeleter> files, std::shared_ptr<IdGenerator> ids = nullptr,
                             std::shared_ptr<Clock> clock = nullptr);

    // The note in the blob, or none when it does not open; see NoteCache.
    QCoro::Task<std::optional<NoteRecord>> decryptNoteCached(QString id, std::string blob);

    // Every readable note of the store (the signed-in one by default) in store order, the
    // tag-list item left out.
    QCoro::Task<NoteList> loadAllNotes(std::shared_ptr<ItemStore> store = nullptr);
    // Notes not in the trash (archived ones included), in compareNotes order.
    QCoro::Task<NoteList> listLiveNotes();

    // Streams; StateError "signed out" at once when nobody is signed in.
    std::unique_ptr<NoteListStream> watchNotes(NoteFilter filter, NoteOrder order);
    // The home list: neither archived nor trashed, pinned first, newest first.
    std::unique_ptr<NoteListStream> watchActiveNotes();

    // Stores a new note made of the draft's 16 data-map values (its id and times are not used)
    // and gives its id.
    QCoro::Task<QString> createNote(NoteRecord draft);
    // Writes the note, keeping the stored createdAt and deletedAt (saving never moves a note
    // into or out of the trash). updatedAt: the given time, else now when `touch`, else the
    // stored one.
    QCoro::Task<> saveNote(NoteRecord note, std::optional<TimeUs> updatedAt = std::nullopt, bool touch = true);

    // A save is about to replace the stored version of the note with `keeping`, made without
    // seeing that version: keeps it as a conflict copy when it looks different (see
    // conflict_copies.h). Gives whether a copy was stored.
    QCoro::Task<bool> keepStoredVersionAsCopy(QString noteId, NoteRecord keeping);

    QCoro::Task<> trashNotes(QStringList ids);
    QCoro::Task<> untrashNotes(QStringList ids);
    // Ids that cannot be rewritten are left out; the rest are written at once.
    QCoro::Task<> setNotesDeletedAt(QStringList ids, std::int64_t deletedAtMs);

    // Deletes for good the notes trashed more than 30 days ago.
    QCoro::Task<> purgeExpiredTrash();
    // Removes the notes' items, then their attachment blobs, 8 deletions at a time.
    QCoro::Task<> deleteNotesForever(NoteList notes);

    // Works on this store from now on instead of the signed-in user's (another device's store
    // in tests of the sync between devices).
    void bindStore(std::shared_ptr<ItemStore> store) { boundStore_ = std::move(store); }

private:
    std::shared_ptr<ItemStore> workingStore() const;
    QCoro::Task<std::optional<std::string>> reencryptWithDeletedAt(std::shared_ptr<ItemStore> store, QString id,
                                                                   std::int64_t deletedAtMs);

    std::shared_ptr<AttachmentBlobDeleter> files_;
    std::shared_ptr<IdGenerator> ids_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<ItemStore> boundStore_;
};

// Opens every readable note of the store through the cache, in store order (the tag-list item
// left out). Synchronous: item-sized decryption runs in place.
SharedNoteList openStoreNotes(const ItemStore &store);

// Opens one version of a note with the session's key, past the cache; null when it does not open.
// Its texts are wiped when the last holder lets it go.
SharedNote openNoteVersion(const std::string &id, std::string_view blob);

} // namespace marlix
