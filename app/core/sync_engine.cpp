#include "sync_engine.h"

#include "core/async_utils.h"
#include "core/item_ids.h"
#include "core/secret_bytes.h"
#include "core/session_holder.h"
#include "core/when_all.h"

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace marlix {

namespace {

bool isPassedOn(const NoteApiError &error)
{
    return error.code() == "signed_out" || error.status() == 429 || error.status() >= 500;
}

bool sameBlob(const SharedBlob &a, const SharedBlob &b)
{
    if (a == b)
        return true;
    return a && b && *a == *b;
}

QCoro::Task<> sleepThenSet(std::shared_ptr<Sleeper> sleeper, std::chrono::milliseconds duration,
                           std::shared_ptr<AsyncEvent> wake)
{
    try {
        co_await sleeper->sleep(duration);
    } catch (...) {
    }
    wake->set();
}

} // namespace

// ---- SyncRemote ------------------------------------------------------------------------------

SyncRemote::SyncRemote(std::shared_ptr<NoteApiClient> client, std::string token)
    : client_(std::move(client)), token_(std::move(token))
{
}

SyncRemote::~SyncRemote()
{
    wipeText(token_);
}

QCoro::Task<ChangesPage> SyncRemote::fetchChanges(std::int64_t since)
{
    auto client = client_;
    co_return co_await client->fetchChanges(since, token_, canceller_);
}

QCoro::Task<std::int64_t> SyncRemote::remotePutItem(std::string id, std::string blob, std::int64_t base)
{
    auto client = client_;
    co_return co_await client->putItemRequest(std::move(id), std::move(blob), base, token_, canceller_);
}

QCoro::Task<std::int64_t> SyncRemote::remoteDeleteItem(std::string id, std::int64_t base)
{
    auto client = client_;
    co_return co_await client->deleteItemRequest(std::move(id), base, token_, canceller_);
}

void SyncRemote::abortRequests()
{
    auto ending = std::exchange(canceller_, std::make_shared<RequestCanceller>());
    ending->cancel();
}

// ---- merge -------------------------------------------------------------------------------------

namespace {

// Hands two live versions to the store's resolver and applies what it gives: a replacement of
// the winner goes out with the next push; copies take ids that are free (a copy made before, by
// this device or another, is never made again). Gives the ids of the copies added.
std::vector<std::string> resolveConflict(ItemStore &store, const std::string &id, ItemEntry &entry,
                                         SharedBlob loser, bool localWins)
{
    std::vector<std::string> added;
    const auto &resolver = store.conflictResolver();
    if (!resolver)
        return added;
    ConflictResolution resolution;
    try {
        resolution = resolver(store, ItemConflict{id, entry.blob, std::move(loser), localWins});
    } catch (...) {
        // A resolver that fails keeps the merge as the table has it.
        return added;
    }
    if (resolution.replacement) {
        entry.blob = makeBlob(std::move(*resolution.replacement));
        entry.dirty = true;
    }
    for (auto &[copyId, blob] : resolution.copies) {
        if (copyId == id || !isSafeItemId(copyId) || store.entry(copyId))
            continue;
        store.setEntry(copyId, ItemEntry{makeBlob(std::move(blob)), 0, true});
        added.push_back(copyId);
    }
    return added;
}

} // namespace

std::vector<std::string> mergeServerItem(ItemStore &store, const std::string &id,
                                         const std::optional<ServerItem> &server)
{
    const ItemEntry *local = store.entry(id);
    if (!local)
        return {};
    ItemEntry entry = *local;
    std::vector<std::string> added;
    if (!server) {
        if (entry.isTombstone()) {
            store.dropEntry(id);
            return {};
        }
        // The server lost or never had it: created anew by the next push.
        entry.rev = 0;
        entry.dirty = true;
    } else if (!server->isDeleted()) {
        if (!entry.isTombstone() && *entry.blob == *server->blob) {
            // The server holds these very bytes already (a push whose reply was lost): nothing
            // is left to send.
            entry.rev = server->rev;
            entry.dirty = false;
        } else if (entry.isTombstone()) {
            entry = ItemEntry{makeBlob(*server->blob), server->rev, false};
        } else if (blobUpdatedAt(*entry.blob) < blobUpdatedAt(*server->blob)) {
            auto loser = entry.blob;
            entry = ItemEntry{makeBlob(*server->blob), server->rev, false};
            added = resolveConflict(store, id, entry, std::move(loser), false);
        } else {
            entry.rev = server->rev;
            entry.dirty = true;
            added = resolveConflict(store, id, entry, makeBlob(*server->blob), true);
        }
    } else {
        if (entry.isTombstone()) {
            store.dropEntry(id);
            return {};
        }
        entry.rev = server->rev;
        entry.dirty = true;
    }
    store.setEntry(id, std::move(entry));
    return added;
}

// ---- engine ------------------------------------------------------------------------------------

SyncEngine::SyncEngine(std::weak_ptr<ItemStore> store, std::shared_ptr<SyncRemote> remote, SyncEngineOptions options)
    : store_(std::move(store)),
      remote_(std::move(remote)),
      sleeper_(options.sleeper ? std::move(options.sleeper) : timerSleeper())
{
}

SyncEngine::~SyncEngine() = default;

std::shared_ptr<SyncEngine> SyncEngine::attach(const std::shared_ptr<ItemStore> &store,
                                               std::shared_ptr<SyncRemote> remote, SyncEngineOptions options)
{
    auto engine = std::make_shared<SyncEngine>(store, std::move(remote), std::move(options));
    store->setSyncEngine(engine);
    return engine;
}

void SyncEngine::scheduleSync()
{
    if (stopped_)
        return;
    const auto generation = ++debounceGeneration_;
    detach(debounceThenSync(weak_from_this(), sleeper_, generation));
}

QCoro::Task<> SyncEngine::debounceThenSync(std::weak_ptr<SyncEngine> engine, std::shared_ptr<Sleeper> sleeper,
                                           std::uint64_t generation)
{
    co_await sleeper->sleep(debounceDelay);
    auto self = engine.lock();
    if (!self || self->stopped_ || self->debounceGeneration_ != generation)
        co_return;
    detach(self->syncNow());
}

QCoro::Task<> SyncEngine::syncNow()
{
    auto self = shared_from_this();
    cancelDebounce();
    if (stopped_)
        co_return;
    if (auto pending = queued_) {
        // Not started yet: it will see everything that is in the store now.
        co_await *pending;
        co_return;
    }
    auto done = std::make_shared<AsyncEvent>();
    auto previous = std::exchange(tail_, done);
    queued_ = done;
    const auto epoch = epoch_;
    if (previous)
        co_await *previous;
    if (queued_ == done)
        queued_.reset();
    if (!stopped_ && epoch == epoch_) {
        if (auto store = store_.lock(); store && !store->isDisposed()) {
            running_ = true;
            try {
                co_await runSync(store, epoch);
            } catch (...) {
            }
            running_ = false;
        }
    }
    done->set();
}

void SyncEngine::cancelQueued()
{
    cancelDebounce();
    ++epoch_;
    queued_.reset();
    if (auto wake = currentWake_.lock())
        wake->set();
    // A request already sent would hold the run (and a sign-out behind it) until it answers.
    if (running_ && remote_)
        remote_->abortRequests();
}

QCoro::Task<> SyncEngine::cancelRuns()
{
    auto self = shared_from_this();
    cancelQueued();
    if (auto tail = tail_)
        co_await *tail;
}

void SyncEngine::stop()
{
    stopped_ = true;
    cancelQueued();
}

void SyncEngine::checkActive(std::uint64_t epoch) const
{
    if (stopped_ || epoch != epoch_)
        throw SyncCancelled();
}

QCoro::Task<> SyncEngine::pause(std::chrono::milliseconds duration, std::uint64_t epoch)
{
    checkActive(epoch);
    auto wake = std::make_shared<AsyncEvent>();
    currentWake_ = wake;
    detach(sleepThenSet(sleeper_, duration, wake));
    co_await *wake;
    checkActive(epoch);
}

QCoro::Task<> SyncEngine::runSync(std::shared_ptr<ItemStore> store, std::uint64_t epoch)
{
    auto self = shared_from_this();
    auto state = std::make_shared<RunState>();
    try {
        co_await store->loadItemStore();
        checkActive(epoch);
        co_await pullChanges(store, epoch, state);
        lastPushError_.reset();
        for (int pass = 0; pass < maxPushPasses; ++pass) {
            if (!store->hasDirtyItems())
                break;
            co_await pushDirtyItems(store, epoch, state);
            if (lastPushError_)
                break;
        }
        lastError_ = lastPushError_ ? std::make_exception_ptr(*lastPushError_) : nullptr;
    } catch (const NoteApiError &error) {
        lastError_ = std::current_exception();
        if (error.code() == "signed_out")
            store->reportServerSignedOut();
    } catch (...) {
        // A cancelled run ends as cancelled, whatever its aborted request reported.
        const bool cancelled = stopped_ || epoch != epoch_;
        lastError_ = cancelled ? std::make_exception_ptr(SyncCancelled()) : std::current_exception();
    }
    // A cancelled run tells nothing of the account's notes.
    const bool firstEnd = !stopped_ && epoch == epoch_ && store->markSyncRunEnded();
    // Also after a failed run: pages and merges already applied are on disk and must be shown.
    if (state->changed || firstEnd)
        store->notifyChanged();
    store->reportConflictCopies(state->copies);
}

bool SyncEngine::applyPulledItem(ItemStore &store, const ServerItem &item, std::vector<std::string> &copies)
{
    // An id that cannot be a file name of ours is not stored here.
    if (!isSafeItemId(item.id))
        return false;
    const ItemEntry *local = store.entry(item.id);
    if (!local) {
        if (item.isDeleted())
            return false;
        store.setEntry(item.id, ItemEntry{makeBlob(*item.blob), item.rev, false});
    } else if (!local->dirty) {
        if (item.isDeleted()) {
            store.dropEntry(item.id);
        } else if (local->rev == item.rev && local->blob && *local->blob == *item.blob) {
            return false;
        } else {
            store.setEntry(item.id, ItemEntry{makeBlob(*item.blob), item.rev, false});
        }
    } else {
        // The local change already builds on that revision.
        if (local->rev == item.rev)
            return false;
        auto added = mergeServerItem(store, item.id, item);
        copies.insert(copies.end(), added.begin(), added.end());
    }
    return true;
}

QCoro::Task<> SyncEngine::pullChanges(std::shared_ptr<ItemStore> store, std::uint64_t epoch,
                                      std::shared_ptr<RunState> state)
{
    auto self = shared_from_this();
    // Each page's files and cursor are written by the store's writer while the next page is
    // fetched; a page waits for the one before it, so at most two are queued.
    auto pages = std::make_shared<ItemStore::PulledPages>();
    std::deque<std::pair<QFuture<std::exception_ptr>, std::int64_t>> queued;
    std::exception_ptr failure;
    try {
        auto since = store->since();
        for (;;) {
            auto page = co_await remote_->fetchChanges(since);
            checkActive(epoch);
            std::vector<std::string> changed;
            std::vector<std::string> copies;
            for (const auto &item : page.items)
                if (applyPulledItem(*store, item, copies))
                    changed.push_back(item.id);
            state->copies += static_cast<int>(copies.size());
            changed.insert(changed.end(), copies.begin(), copies.end());
            if (!changed.empty())
                state->changed = true;
            // The cursor is written only after the page's items are durable.
            queued.emplace_back(store->queuePulledPage(changed, page.rev, !page.more, pages), page.rev);
            while (queued.size() > 1) {
                auto [written, rev] = std::move(queued.front());
                queued.pop_front();
                if (auto pageFailure = co_await written)
                    std::rethrow_exception(pageFailure);
                store->pulledPageSaved(rev);
            }
            if (!page.more)
                break;
            // A cursor that stands still would ask for the same page for ever.
            if (page.rev <= since)
                throw SyncCursorError("the server's cursor did not advance");
            since = page.rev;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // However the pull ended, the pages it applied are written before the run goes on.
    while (!queued.empty()) {
        auto [written, rev] = std::move(queued.front());
        queued.pop_front();
        if (auto pageFailure = co_await written) {
            if (!failure)
                failure = pageFailure;
        } else {
            store->pulledPageSaved(rev);
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SyncEngine::pushDirtyItems(std::shared_ptr<ItemStore> store, std::uint64_t epoch,
                                         std::shared_ptr<RunState> state)
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        co_await pushBatches(store, epoch, state);
    } catch (...) {
        failure = std::current_exception();
    }
    // However the pass ended, what the server accepted is recorded before the run goes on.
    try {
        co_await finishRecording(store, state);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SyncEngine::pushBatches(std::shared_ptr<ItemStore> store, std::uint64_t epoch,
                                      std::shared_ptr<RunState> state)
{
    auto self = shared_from_this();
    std::vector<std::string> ids;
    for (const auto &[id, entry] : store->entries())
        if (entry.dirty)
            ids.push_back(id);

    int tooManyRequestsWaits = 0;
    for (std::size_t start = 0; start < ids.size(); start += batchSize) {
        const auto end = std::min(ids.size(), start + batchSize);
        for (;;) {
            std::vector<QCoro::Task<bool>> pushes;
            pushes.reserve(end - start);
            for (auto i = start; i < end; ++i)
                pushes.push_back(pushItem(store, ids[i], epoch, state));
            bool retry = false;
            try {
                co_await whenAll(std::move(pushes));
            } catch (const NoteApiError &error) {
                if (error.status() != 429 || tooManyRequestsWaits >= maxTooManyRequestsWaits)
                    throw;
                retry = true;
            }
            // The files of accepted items are written while the next batches go out.
            startRecording(store, state);
            if (!retry)
                break;
            // Items that went through are clean now and are passed over next time.
            state->throttled = true;
            ++tooManyRequestsWaits;
            co_await pause(tooManyRequestsWait, epoch);
        }
        // A server that has not asked this run to slow down gets the batches back to back.
        if (end < ids.size() && state->throttled)
            co_await pause(batchPause, epoch);
    }
}

void SyncEngine::startRecording(const std::shared_ptr<ItemStore> &store, const std::shared_ptr<RunState> &state)
{
    if (state->accepted.empty() || (state->recording && !state->recording->isSet()) || state->recordingFailure)
        return;
    auto done = std::make_shared<AsyncEvent>();
    state->recording = done;
    detach([](std::shared_ptr<ItemStore> store, std::shared_ptr<RunState> state, std::vector<std::string> ids,
              std::shared_ptr<AsyncEvent> done) -> QCoro::Task<> {
        try {
            co_await store->persistItemsInBackground(std::move(ids));
        } catch (...) {
            state->recordingFailure = std::current_exception();
        }
        done->set();
    }(store, state, std::exchange(state->accepted, {}), done));
}

QCoro::Task<> SyncEngine::finishRecording(std::shared_ptr<ItemStore> store, std::shared_ptr<RunState> state)
{
    for (;;) {
        if (auto recording = state->recording; recording && !recording->isSet())
            co_await *recording;
        if (state->recordingFailure)
            std::rethrow_exception(state->recordingFailure);
        if (state->accepted.empty() || store->isDisposed())
            co_return;
        startRecording(store, state);
    }
}

QCoro::Task<bool> SyncEngine::pushItem(std::shared_ptr<ItemStore> store, std::string id, std::uint64_t epoch,
                                       std::shared_ptr<RunState> state)
{
    auto self = shared_from_this();
    checkActive(epoch);
    const ItemEntry *local = store->entry(id);
    if (!local || !local->dirty)
        co_return false;

    bool resolved = false;
    try {
        if (local->blob) {
            const SharedBlob sent = local->blob;
            const auto rev = co_await remote_->remotePutItem(id, *sent, local->rev);
            checkActive(epoch);
            if (const ItemEntry *now = store->entry(id)) {
                ItemEntry entry = *now;
                entry.rev = rev;
                if (sameBlob(entry.blob, sent))
                    entry.dirty = false;
                store->setEntry(id, std::move(entry));
            } else {
                // Deleted here while its first upload was under way: the server has it now, so
                // keep a tombstone that deletes it there too.
                store->setEntry(id, ItemEntry{nullptr, rev, true});
            }
        } else {
            if (local->rev > 0) {
                co_await remote_->remoteDeleteItem(id, local->rev);
                checkActive(epoch);
            }
            const ItemEntry *now = store->entry(id);
            if (!now || !now->blob)
                store->dropEntry(id);
        }
        // Written with its group: until then the file still says dirty, and a push after a crash
        // finds the same bytes on the server (a conflict that merges as accepted).
        state->accepted.push_back(id);
        co_return false;
    } catch (const NoteApiError &error) {
        checkActive(epoch);
        if (error.code() == "conflict") {
            std::optional<ServerItem> current;
            if (auto it = error.body().find("current"); it != error.body().end() && !it->is_null())
                current = serverItemFromJson(*it);
            if (current && current->id != id)
                throw ReplyTypeError("conflict reply names another item");
            const auto copies = mergeServerItem(*store, id, current);
            for (const auto &copy : copies)
                store->persistItem(copy);
            state->copies += static_cast<int>(copies.size());
            state->changed = true;
            resolved = true;
        } else if (isPassedOn(error)) {
            throw;
        } else {
            lastPushError_ = error;
        }
    }
    store->persistItem(id);
    co_return resolved;
}

// ---- wiring ------------------------------------------------------------------------------------

SyncEngine *syncEngineOf(const ItemStore &store)
{
    return dynamic_cast<SyncEngine *>(store.syncEngine());
}

void installSyncEngine(SessionHolder &holder, std::shared_ptr<NoteApiClient> client, SyncEngineOptions options)
{
    holder.setSyncEngineFactory(
        [client = std::move(client), options = std::move(options)](const std::shared_ptr<ItemStore> &store,
                                                                    const std::string &token) {
            return std::static_pointer_cast<ItemSyncEngine>(
                std::make_shared<SyncEngine>(store, std::make_shared<SyncRemote>(client, token), options));
        });
}

void syncOnResume(Qt::ApplicationState state, SessionHolder &holder)
{
    if (state != Qt::ApplicationActive || !holder.user())
        return;
    if (auto store = holder.store())
        detach(store->syncNow());
}

void syncOnResume(Qt::ApplicationState state)
{
    syncOnResume(state, initSessionHolder());
}

} // namespace marlix
