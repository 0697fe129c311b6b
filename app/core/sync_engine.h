#pragma once

// Keeps the signed-in user's item store and the note API server in step. A run pulls the
// server's changes since the cursor (saving the cursor after every page), then pushes dirty
// items in parallel batches of six, merging conflicts by the envelopes' outer update times.
// Runs never overlap: each is chained after the one before, and a run that is queued but not yet
// started takes in every later request (it reads the store when it starts). Nothing is decrypted.
//
// Every wait goes through the injectable sleeper. Once the store is reset or disposed, a run ends
// at its next wait and queued runs never start.

#include "core/clock.h"
#include "core/item_envelope.h"
#include "core/item_store.h"
#include "core/note_api_client.h"
#include "core/state_error.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marlix {

class AsyncEvent;
class SessionHolder;

// The store's link to the server: the note API client and the token the store was opened with.
class SyncRemote {
public:
    SyncRemote(std::shared_ptr<NoteApiClient> client, std::string token);
    virtual ~SyncRemote();

    virtual QCoro::Task<ChangesPage> fetchChanges(std::int64_t since);
    virtual QCoro::Task<std::int64_t> remotePutItem(std::string id, std::string blob, std::int64_t base);
    virtual QCoro::Task<std::int64_t> remoteDeleteItem(std::string id, std::int64_t base);

    const std::shared_ptr<NoteApiClient> &client() const { return client_; }

    // Aborts every request in flight (their calls fail with RequestCancelled); later requests go
    // out as usual.
    void abortRequests();

protected:
    const std::shared_ptr<RequestCanceller> &canceller() const { return canceller_; }

private:
    std::shared_ptr<NoteApiClient> client_;
    std::string token_;
    std::shared_ptr<RequestCanceller> canceller_ = std::make_shared<RequestCanceller>();
};

// A run that stopped because its store was reset or disposed.
class SyncCancelled : public StateError {
public:
    SyncCancelled() : StateError(kSignedOutMessage) {}
};

// The server keeps announcing more pages without moving its cursor forward.
class SyncCursorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SyncEngineOptions {
    std::shared_ptr<Sleeper> sleeper; // none: the process-wide timer sleeper
};

class SyncEngine final : public ItemSyncEngine, public std::enable_shared_from_this<SyncEngine> {
public:
    static constexpr std::chrono::milliseconds debounceDelay{2000};
    static constexpr std::size_t batchSize = 6;
    static constexpr std::chrono::milliseconds batchPause{400};
    static constexpr std::chrono::milliseconds tooManyRequestsWait{15000};
    static constexpr int maxTooManyRequestsWaits = 40;
    static constexpr int maxPushPasses = 3;

    SyncEngine(std::weak_ptr<ItemStore> store, std::shared_ptr<SyncRemote> remote, SyncEngineOptions options = {});
    ~SyncEngine() override;

    // Links a new engine to the store and returns it.
    static std::shared_ptr<SyncEngine> attach(const std::shared_ptr<ItemStore> &store,
                                              std::shared_ptr<SyncRemote> remote, SyncEngineOptions options = {});

    void scheduleSync() override;
    QCoro::Task<> syncNow() override;
    QCoro::Task<> cancelRuns() override;
    void stop() override;
    bool lastRunFailed() const override { return lastError_ != nullptr; }

    bool isStopped() const { return stopped_; }
    bool isRunning() const { return running_; }

    // How the last finished run ended: none, the recorded push error, or the error that ended it.
    std::exception_ptr lastError() const { return lastError_; }
    // The last item refusal of the current (or last) run.
    const std::optional<NoteApiError> &lastPushError() const { return lastPushError_; }

    const std::shared_ptr<SyncRemote> &remote() const { return remote_; }

private:
    struct RunState {
        bool changed = false;
        int copies = 0;         // conflict copies the merges kept
        bool throttled = false; // the server answered 429 in this run: batches are paced
        // Accepted items whose files still say dirty, and the group of them being written.
        std::vector<std::string> accepted;
        std::shared_ptr<AsyncEvent> recording;
        std::exception_ptr recordingFailure;
    };

    QCoro::Task<> runSync(std::shared_ptr<ItemStore> store, std::uint64_t epoch);
    QCoro::Task<> pullChanges(std::shared_ptr<ItemStore> store, std::uint64_t epoch, std::shared_ptr<RunState> state);
    QCoro::Task<> pushDirtyItems(std::shared_ptr<ItemStore> store, std::uint64_t epoch,
                                 std::shared_ptr<RunState> state);
    QCoro::Task<> pushBatches(std::shared_ptr<ItemStore> store, std::uint64_t epoch, std::shared_ptr<RunState> state);
    // Writes the accepted items' files as a group on a worker, unless a group is being written.
    static void startRecording(const std::shared_ptr<ItemStore> &store, const std::shared_ptr<RunState> &state);
    // Waits until every accepted item's file is written; the first failure of a group is rethrown.
    static QCoro::Task<> finishRecording(std::shared_ptr<ItemStore> store, std::shared_ptr<RunState> state);
    QCoro::Task<bool> pushItem(std::shared_ptr<ItemStore> store, std::string id, std::uint64_t epoch,
                               std::shared_ptr<RunState> state);
    QCoro::Task<> pause(std::chrono::milliseconds duration, std::uint64_t epoch);
    // Applies one pulled item to the entries; true when its file has to be written or deleted.
    // Conflict copies a merge kept are added to `copies`.
    static bool applyPulledItem(ItemStore &store, const ServerItem &item, std::vector<std::string> &copies);
    void checkActive(std::uint64_t epoch) const;
    void cancelDebounce() { ++debounceGeneration_; }
    void cancelQueued();

    static QCoro::Task<> debounceThenSync(std::weak_ptr<SyncEngine> engine, std::shared_ptr<Sleeper> sleeper,
                                          std::uint64_t generation);

    std::weak_ptr<ItemStore> store_;
    std::shared_ptr<SyncRemote> remote_;
    std::shared_ptr<Sleeper> sleeper_;

    std::shared_ptr<AsyncEvent> tail_;   // completes when the last queued run has ended
    std::shared_ptr<AsyncEvent> queued_; // the queued run that has not started yet
    std::weak_ptr<AsyncEvent> currentWake_;
    std::uint64_t epoch_ = 0;
    std::uint64_t debounceGeneration_ = 0;
    bool running_ = false;
    bool stopped_ = false;

    std::exception_ptr lastError_;
    std::optional<NoteApiError> lastPushError_;
};

// The merge of a local entry with the server's current item (none: the server has no such
// item), by the envelopes' outer update times; a tie keeps the local item. Changes or drops the
// store's entry; does not write its file. When two live versions differ, the store's conflict
// resolver may keep the losing one as a copy: gives the ids of the copies added (dirty, files
// not written).
std::vector<std::string> mergeServerItem(ItemStore &store, const std::string &id,
                                         const std::optional<ServerItem> &server);

// The engine of a store, when it has one of ours.
SyncEngine *syncEngineOf(const ItemStore &store);

// Links every store the holder opens to the server through `client`.
void installSyncEngine(SessionHolder &holder, std::shared_ptr<NoteApiClient> client, SyncEngineOptions options = {});

// The app returned to the foreground: a run on the signed-in user's store.
void syncOnResume(Qt::ApplicationState state, SessionHolder &holder);
void syncOnResume(Qt::ApplicationState state);

} // namespace marlix
