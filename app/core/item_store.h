#pragma once

// One signed-in user's encrypted items on disk: one JSON file per item plus the sync cursor.
// A blob is an opaque envelope text; nothing here looks inside it. The sync engine plugs in
// through ItemSyncEngine and works on the entries through the "sync side" below.

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace marlix {

class ItemFileWriter;
class ItemStore;

// Blob texts are shared, never changed in place: a snapshot or a cache that keeps one costs a
// pointer, and an unchanged blob is recognised by its address.
using SharedBlob = std::shared_ptr<const std::string>;

inline SharedBlob makeBlob(std::string text)
{
    return std::make_shared<const std::string>(std::move(text));
}

struct ItemEntry {
    SharedBlob blob;        // null = tombstone: deleted here, not yet on the server
    std::int64_t rev = 0;   // the server's revision as last seen; 0 = never stored there
    bool dirty = false;     // a local change the server has not accepted yet

    bool isTombstone() const { return blob == nullptr; }
};

// The compact file form {"blob":text|null,"rev":int,"dirty":bool}.
std::string itemEntryToJson(const ItemEntry &entry);
// Reads an item file's text; none when it is not such an object (wrong types included).
std::optional<ItemEntry> itemEntryFromJson(std::string_view text);

// The server side of a store, added by the sync layer. The store owns it; it must reach the
// store only through a weak or plain pointer.
class ItemSyncEngine {
public:
    virtual ~ItemSyncEngine() = default;
    // (Re)starts the debounce after a local change.
    virtual void scheduleSync() = 0;
    // Queues a run after the one in progress; completes when that run has ended.
    virtual QCoro::Task<> syncNow() = 0;
    // Cancels the debounce and every queued run, asks a running one to stop at its next wait,
    // and completes once no run is in progress. Later runs may be queued again.
    virtual QCoro::Task<> cancelRuns() = 0;
    // For good: cancels as above and never starts another run.
    virtual void stop() = 0;
    // Whether the last finished run ended with an error (its lastError is set).
    virtual bool lastRunFailed() const = 0;
};

// What a reader derived from one exact blob (the notes layer keeps the opened note here). It is
// recognised by the blob it was made from, so a changed blob makes it stale by itself.
struct BlobMemo {
    SharedBlob from;
    std::uint64_t generation = 0;
    std::shared_ptr<const void> value;
};

using ItemBlobList = std::vector<std::pair<std::string, std::string>>;
using SharedItemBlobList = std::vector<std::pair<std::string, SharedBlob>>;

// Two live versions of one item that the sync merge had to choose between: `winner` stays the
// item, `loser` would be gone. The store cannot look inside them; a resolver installed by the
// notes layer can.
struct ItemConflict {
    std::string id;
    SharedBlob winner;
    SharedBlob loser;
    bool localWins = false;
};

// What a resolver makes of a conflict: a blob that replaces the winner's (a merge of both), and
// new items that keep the loser's content (each stored only when its id is free).
struct ConflictResolution {
    std::optional<std::string> replacement;
    ItemBlobList copies;
};

using ConflictResolver = std::function<ConflictResolution(const ItemStore &store, const ItemConflict &conflict)>;

class ItemStore : public QObject, public std::enable_shared_from_this<ItemStore> {
    Q_OBJECT
public:
    explicit ItemStore(std::filesystem::path folder);
    ~ItemStore() override;

    const std::filesystem::path &folder() const { return folder_; }
    bool isLoaded() const { return loaded_; }
    bool isDisposed() const { return disposed_; }
    // The session that owns the store is over (or the store was disposed).
    bool isEnded() const { return ended_ || disposed_; }

    // Reads the folder once (creating it when missing). Item files that cannot be read are
    // skipped; a folder that cannot be created or listed fails the load, which the next
    // operation tries again.
    QCoro::Task<> loadItemStore();

    // Local changes. Each loads first, changes the entries, notifies and asks for a sync; putItem
    // and removeItems then wait for their files, which a worker writes (and flushes) in the order
    // the changes were made, so the event loop never waits for the disk. Unsafe ids are refused
    // with UnsafeIdError before anything changes; a disposed store refuses with StateError
    // "signed out". A failing file write reaches the caller after the entry has changed in memory.
    QCoro::Task<> putItem(std::string id, std::string blob);
    // An id whose expected old blob is given and differs from the stored one (none when absent)
    // is left alone. Notifies once, even when nothing was written. Ids new to the store are
    // written together with one flush; when that write fails none of them stays, in memory or
    // on disk. With NewItemsFlush::byCaller the new items' files are not flushed here: the
    // caller puts several batches and then calls flushNewItems once.
    enum class NewItemsFlush { now, byCaller };
    QCoro::Task<> putItems(ItemBlobList blobs,
                           std::optional<std::map<std::string, std::string>> expectedOld = std::nullopt,
                           NewItemsFlush flush = NewItemsFlush::now);
    // Flushes the files of the new items put with NewItemsFlush::byCaller.
    void flushNewItems() const;
    // An item the server has (rev not 0) becomes a dirty tombstone; any other is dropped.
    QCoro::Task<> removeItems(std::vector<std::string> ids);

    // Completes once every file write queued so far has ended (the end of the process waits here).
    QCoro::Task<> settleWrites();
    bool hasQueuedWrites() const;

    // Waits for the sync run in progress and the queued writes, empties the store and deletes its folder.
    QCoro::Task<> resetItemStore();
    // Stops the store for good: no more writes, no more syncs, no listeners. Blocks until the
    // queued file writes have ended.
    void disposeItemStore();
    // Marks the start of the owning session's end (a sign-out): from now on the store takes no
    // local writes and its streams deliver nothing, while reset and dispose still follow.
    void endSession() { ended_ = true; }
    // Forgets every entry's memo (what readers derived from the blobs).
    void clearMemos() const;

    // Queries; they do not load.
    std::optional<std::string> blobOf(const std::string &id) const;
    SharedBlob sharedBlobOf(const std::string &id) const;
    ItemBlobList itemBlobs() const;
    SharedItemBlobList sharedItemBlobs() const;
    std::set<std::string> liveItemIds() const;
    bool hasDirtyItems() const;
    // Calls fn(id, blob) for each live entry in order, without a copy. fn must not change the store.
    template<typename Fn>
    void forEachLiveBlob(Fn &&fn) const
    {
        for (const auto &node : entries_)
            if (node.second.blob)
                fn(node.first, node.second.blob);
    }
    // As forEachLiveBlob, with each entry's memo: fn(id, blob, memo).
    template<typename Fn>
    void forEachLiveBlobWithMemo(Fn &&fn) const
    {
        for (const auto &node : entries_)
            if (node.second.blob)
                fn(node.first, node.second.blob, node.memo);
    }
    // As forEachLiveBlobWithMemo, with each entry's serial: fn(id, blob, memo, serial).
    template<typename Fn>
    void forEachLiveEntry(Fn &&fn) const
    {
        for (const auto &node : entries_)
            if (node.second.blob)
                fn(node.first, node.second.blob, node.memo, node.serial);
    }
    // An entry's place in entry order: a new entry gets a higher one than every entry before it,
    // a replaced one keeps its own. None for an id without an entry.
    std::optional<std::uint64_t> serialOf(const std::string &id) const;

    // Every change of an entry (added, replaced, dropped) is counted. A reader that keeps what it
    // derived from the entries can catch up from the ids changed after the count it saw: in the
    // order of the changes, repeats included; none when the store no longer knows (it was loaded
    // or reset since, or too many changes happened for the ids to be kept).
    std::uint64_t changeCount() const { return changeCount_; }
    std::optional<std::vector<std::string>> changesSince(std::uint64_t count) const;
    static constexpr std::size_t keptChanges = 4096;

    // ---- sync side -------------------------------------------------------------------
    const ItemEntry *entry(const std::string &id) const;
    // Entries in insertion order.
    std::vector<std::pair<std::string, ItemEntry>> entries() const;
    // Adds (at the end) or replaces the entry of a safe id; UnsafeIdError otherwise.
    void setEntry(const std::string &id, ItemEntry entry);
    void dropEntry(const std::string &id);
    // Writes the id's file, or deletes it when the id has no entry, on this thread.
    void persistItem(const std::string &id);
    // Whoever writes an item file on this thread calls this first: the queued writes of the file
    // are dropped (older than what is written now) and one under way has ended when it returns.
    void claimItemFile(const std::string &id) const;
    // Writes the files of `ids` as their entries are now (deleting those of ids without one) on
    // the store's writer, with one flush for the group. Meant for what a crash may lose: the sync
    // engine's record that the server accepted an item (the next push finds the same bytes there).
    // A local save queued after the group is written after it, so it is never overwritten by it.
    QCoro::Task<> persistItemsInBackground(std::vector<std::string> ids);
    std::int64_t since() const { return since_; }
    // Sets the cursor and writes it to "_state.json".
    void saveSince(std::int64_t since);
    // The pages of one pull, written in turn by the store's writer. Only the writer thread reads
    // or changes it.
    struct PulledPages {
        std::exception_ptr failure; // the first page that could not be written
    };
    // Queues the files of a pulled page as their entries are now (deleting those of ids without
    // one), then its cursor: the server's copies are written side by side with one flush for the
    // page, a local change a merge kept is made durable on its own. The cursor is written once
    // all of them are, and only while no page queued before it in `pages` failed, so it never
    // passes an item that is not durable; it is made durable by the next page's flush, or by its
    // own when the page is the `last`. The future holds the failure, or null; then call
    // pulledPageSaved. A local save queued later is written after the page.
    QFuture<std::exception_ptr> queuePulledPage(const std::vector<std::string> &ids, std::int64_t since, bool last,
                                                std::shared_ptr<PulledPages> pages);
    // A page queued by queuePulledPage is written: since() is its cursor.
    void pulledPageSaved(std::int64_t since);
    std::filesystem::path itemFilePath(const std::string &id) const;
    std::filesystem::path stateFilePath() const;

    void setSyncEngine(std::shared_ptr<ItemSyncEngine> engine);
    ItemSyncEngine *syncEngine() const { return engine_.get(); }
    // No-ops without an engine or once disposed.
    void scheduleSync();
    QCoro::Task<> syncNow();
    bool lastSyncFailed() const { return engine_ && engine_->lastRunFailed(); }
    // Whether the entries are what this device knows of the account: loaded, and either pulled
    // into on an earlier run (a cursor was kept), or a sync run has ended since (whatever its
    // result), or there is no sync side. Until then an empty store may only mean "not pulled yet".
    bool isContentKnown() const { return loaded_ && (pulledBefore_ || syncRunEnded_ || !engine_); }
    // Called as each sync run ends. True when this made the content known: the listeners are
    // to be told (so they read it as that run left it), once with the run's own changes.
    bool markSyncRunEnded();

    // The server said "signed_out": calls the hook unless the store is disposed.
    void setSignedOutHook(std::function<void()> hook) { onSignedOut_ = std::move(hook); }
    void reportServerSignedOut();

    // Tells the listeners (after a sync run that changed something, for instance).
    void notifyChanged();

    // Called by the sync merge when two live versions of an item meet; none: the winner stays
    // as it is and nothing else is kept.
    void setConflictResolver(ConflictResolver resolver) { conflictResolver_ = std::move(resolver); }
    const ConflictResolver &conflictResolver() const { return conflictResolver_; }
    // Tells the listeners that `count` conflict copies were stored (a sync run or an editor).
    void reportConflictCopies(int count);

signals:
    void changed();
    void conflictCopiesKept(int count);

private:
    struct EntryNode {
        EntryNode(std::string id, ItemEntry entry) : first(std::move(id)), second(std::move(entry)) {}
        const std::string first;
        ItemEntry second;
        mutable BlobMemo memo;
        std::uint64_t serial = 0;
    };
    using EntryList = std::list<EntryNode>;

    void requireWritable() const;
    // The files of `ids` as their entries are now, queued on the writer.
    QFuture<std::exception_ptr> queueItemFiles(const std::vector<std::string> &ids, bool groupFlush);
    void setEntryUnchecked(const std::string &id, ItemEntry entry);
    void noteChange(const std::string &id);
    void forgetChanges();
    void applyLocalPut(const std::string &id, SharedBlob blob);
    void loadFolder();
    void dropTornNewFiles(const std::vector<std::filesystem::path> &torn);

    std::filesystem::path folder_;
    EntryList entries_;
    std::unordered_map<std::string_view, EntryList::iterator> index_;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t changeCount_ = 0;
    std::uint64_t journalFrom_ = 0;     // the journal holds the changes after this count
    std::vector<std::string> journal_; // ids of the changes journalFrom_ + 1 ... changeCount_
    std::int64_t since_ = 0;
    bool loaded_ = false;
    bool pulledBefore_ = false; // the cursor read at load was not 0
    bool syncRunEnded_ = false; // a sync run ended since the load
    bool disposed_ = false;
    bool ended_ = false;
    bool resetting_ = false;
    std::shared_ptr<ItemSyncEngine> engine_;
    std::unique_ptr<ItemFileWriter> writer_;
    std::function<void()> onSignedOut_;
    ConflictResolver conflictResolver_;
};

} // namespace marlix
