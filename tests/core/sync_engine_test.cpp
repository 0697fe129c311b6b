/*
 * Tests the sync engine against a local note server. It covers pushing dirty items in batches,
 * with retries and pacing after 429 replies; recording accepted items in flushed groups; pulling
 * changes page by page, with the cursor saved only once each page's items are durable; merging
 * edits; and queueing, debouncing and cancelling runs. A Device pairs an ItemStore in its own
 * folder with an engine attached to a SyncRemote, so several devices on one account act as several
 * machines. The shared RecordingSleeper records every wait and holds the debounce, so only runs a
 * test starts reach the server. A flush observer and the server's request log let tests check the
 * order of disk flushes and requests.
 */
#include "local_note_server.h"

#include "core/base64.h"
#include "core/file_io.h"
#include "core/item_envelope.h"
#include "core/item_store.h"
#include "core/json.h"
#include "core/note_api_client.h"
#include "core/session_holder.h"
#include "core/sync_engine.h"

#include "support/run_task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace marlix {
namespace {

using namespace std::chrono_literals;
using test::processEventsUntil;
using test::runTask;

// An envelope whose outer update time is `updatedAt`; the sync engine never opens it.
std::string blobAt(std::int64_t updatedAt, const std::string &tag)
{
    // Only the tag and updatedAt vary from blob to blob. Tests pick updatedAt to decide which side
    // a merge keeps, and use the tag to tell blobs apart.
    EncryptedBox box{base64Encode(QByteArray("nonce-bytes!")), base64Encode(QByteArray::fromStdString(tag)),
                     base64Encode(QByteArray("0123456789abcdef"))};
    return encodeLegacyEnvelope(1000, 0, box, updatedAt);
}

// Passes every call to the server and notes the cursor each page was asked for.
class CursorWatchingRemote final : public SyncRemote {
public:
    using SyncRemote::SyncRemote;

    // Records the cursor before deciding whether to fail. failAtCall counts from 1, so a value of
    // 3 records the third cursor and then throws.
    QCoro::Task<ChangesPage> fetchChanges(std::int64_t since) override
    {
        asked.push_back(since);
        if (failAtCall && asked.size() == *failAtCall)
            throw TransportError(QNetworkReply::RemoteHostClosedError, "dropped");
        co_return co_await SyncRemote::fetchChanges(since);
    }

    std::vector<std::int64_t> asked;
    std::optional<std::size_t> failAtCall;
};

// Each helper runs its store call to completion before returning.
struct Device {
    std::shared_ptr<ItemStore> store;
    std::shared_ptr<SyncEngine> engine;

    void sync() { runTask(store->syncNow()); }
    void put(const std::string &id, const std::string &blob) { runTask(store->putItem(id, blob)); }
    void remove(const std::string &id) { runTask(store->removeItems({id})); }
    const ItemEntry *entry(const std::string &id) const { return store->entry(id); }
};

// Rethrows the engine's last error and returns a copy of it if it has type Error. It returns
// nullopt if there is no error or it has another type.
template<typename Error>
std::optional<Error> lastErrorAs(const SyncEngine &engine)
{
    if (!engine.lastError())
        return std::nullopt;
    try {
        std::rethrow_exception(engine.lastError());
    } catch (const Error &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

class SyncEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Each test starts on a new account; cases that need an empty server sign up again.
        account = server.signUp("sync");
        // Debounced runs would race the runs each test starts itself.
        sleeper->hold(SyncEngine::debounceDelay);
    }

    // Held sleeps are released first so that parked runs can end. Then each store is disposed and
    // events are processed so the ended runs finish.
    void TearDown() override
    {
        sleeper->releaseAll();
        for (auto &device : devices)
            device.store->disposeItemStore();
        QCoreApplication::processEvents();
    }

    // A store opened on a folder an earlier device used reloads that device's files. Tests use
    // this to stand for a restart. Without a remote, it syncs with the account's current token.
    Device &device(const std::string &name, std::optional<std::string> token = std::nullopt,
                   std::shared_ptr<SyncRemote> remote = nullptr)
    {
        auto store = std::make_shared<ItemStore>(std::filesystem::path(folder.path().toStdString()) / name);
        if (!remote)
            remote = std::make_shared<SyncRemote>(client, token ? *token : account.token);
        auto engine = SyncEngine::attach(store, remote, SyncEngineOptions{sleeper});
        runTask(store->loadItemStore());
        devices.push_back(Device{store, engine});
        return devices.back();
    }

    // Every item the server holds, deleted ones included.
    std::map<std::string, ServerItem> serverItems()
    {
        std::map<std::string, ServerItem> items;
        std::int64_t since = 0;
        for (;;) {
            auto page = runTask(client->fetchChanges(since, account.token));
            for (auto &item : page.items)
                items[item.id] = item;
            if (!page.more)
                break;
            since = page.rev;
        }
        return items;
    }

    // Counts PUT requests to /v1/items/ plus id. Tests call it without an id to count item PUTs
    // across all items.
    std::size_t putCount(const std::string &id = {}) { return server.requests("PUT", "/v1/items/" + id).size(); }

    test::LocalNoteServer server;
    std::shared_ptr<NoteApiClient> client = std::make_shared<NoteApiClient>(server.baseUrl());
    std::shared_ptr<test::RecordingSleeper> sleeper = std::make_shared<test::RecordingSleeper>();
    QTemporaryDir folder;
    test::TestAccount account;
    std::deque<Device> devices; // references stay valid as devices are added
};

// For example, 13 items are item-100 to item-112, with update times 1000 to 1012. Three-digit
// suffixes make the ids sort in entry order for counts up to 900.
ItemBlobList manyItems(int count, const std::string &prefix = "item-")
{
    ItemBlobList items;
    for (int i = 0; i < count; ++i)
        items.emplace_back(prefix + std::to_string(100 + i), blobAt(1000 + i, prefix + std::to_string(i)));
    return items;
}

bool anyDirty(const Device &device)
{
    return device.store->hasDirtyItems();
}

TEST_F(SyncEngineTest, PushesInBatchesOfSixPacedOnlyOnceTheServerAskedToSlowDown)
{
    struct Case {
        const char *name;
        bool tooManyRequests; // the server answers 429 to the first request
        std::vector<std::chrono::milliseconds> waits;
        std::vector<std::size_t> putsAtPause; // requests made when each 400 ms pause began
    } cases[] = {
        {"a server that never refused", false, {}, {}},
        {"a 429 paces the rest of the run", true, {15000ms, 400ms, 400ms}, {7, 13}},
    };
    // Gives each case its own folder.
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        account = server.signUp("batches");
        auto &a = device("batches-" + std::to_string(round++));
        runTask(a.store->putItems(manyItems(13)));
        // The requests and sleeps caused by putItems are cleared, so only the sync's own are
        // counted.
        server.clearRequests();
        sleeper->clear();
        if (c.tooManyRequests)
            server.addFault({{"method", "PUT"}, {"path", "/v1/items/"}, {"status", 429}, {"count", 1}});
        std::vector<std::size_t> putsAtPause;
        // Records how many item PUTs had been made when each batch pause began.
        sleeper->onSleep = [&](std::chrono::milliseconds d) {
            if (d == SyncEngine::batchPause)
                putsAtPause.push_back(putCount());
        };
        a.sync();
        sleeper->onSleep = nullptr;
        EXPECT_EQ(sleeper->durationsExcept(SyncEngine::debounceDelay), c.waits);
        EXPECT_EQ(putsAtPause, c.putsAtPause);
        EXPECT_EQ(putCount(), c.tooManyRequests ? 14u : 13u);
        EXPECT_FALSE(anyDirty(a));
        EXPECT_EQ(a.engine->lastError(), nullptr);
        // Pushed in entry order, batch after batch (within a batch in any order).
        std::vector<std::string> firstPuts;
        // Keeps only the first PUT of each path, so retries do not count twice.
        for (const auto &put : server.requests("PUT", "/v1/items/"))
            if (auto path = put.at("path").get<std::string>(); std::ranges::find(firstPuts, path) == firstPuts.end())
                firstPuts.push_back(path);
        ASSERT_EQ(firstPuts.size(), 13u);
        // Every item in batch i/6 must sort before every item from the start of the next batch on.
        // For example, i = 3 is compared with j = 6 to 12. So batches go in entry order while the
        // order inside a batch is free.
        for (std::size_t i = 0; i < firstPuts.size(); ++i)
            for (std::size_t j = (i / 6 + 1) * 6; j < firstPuts.size(); ++j)
                EXPECT_LT(firstPuts[i], firstPuts[j]);
        // Recorded on disk as the server accepted them.
        auto items = serverItems();
        ASSERT_EQ(items.size(), 13u);
        // Both the store's entry and its file on disk carry the server's revision and are clean.
        for (const auto &[id, entry] : a.store->entries()) {
            EXPECT_EQ(entry.rev, items.at(id).rev) << id;
            auto onDisk = itemEntryFromJson(readFileBytes(a.store->itemFilePath(id)));
            ASSERT_TRUE(onDisk) << id;
            EXPECT_FALSE(onDisk->dirty) << id;
            EXPECT_EQ(onDisk->rev, items.at(id).rev) << id;
        }
    }
}

TEST_F(SyncEngineTest, AcceptedItemsAreRecordedInGroupsAndACrashBeforeTheirFlushCostsNothing)
{
    auto &a = device("groups");
    // 40 items pushed and recorded, so the edit and deletion below are the only dirty entries.
    runTask(a.store->putItems(manyItems(40)));
    a.sync();
    a.remove("item-100");
    a.put("item-101", blobAt(5000, "edited"));
    // What the files said before this push was recorded: a crash before the group's flush.
    std::map<std::string, std::string> before;
    for (const char *id : {"item-100", "item-101"})
        before[id] = readFileBytes(a.store->itemFilePath(id));
    // Revisions before the second push, used to show later that the edit really reached the
    // server.
    const auto revsBefore = serverItems();

    std::atomic<int> wholeFlushes = 0, fileFlushes = 0;
    // Counts flushes of the whole file system, and per-file flushes of item files only.
    setFlushObserver([&](FlushScope scope, const std::filesystem::path &path) {
        wholeFlushes += scope == FlushScope::fileSystem;
        fileFlushes += scope == FlushScope::file && path.filename().string().starts_with("item-");
    });
    a.sync();
    setFlushObserver(nullptr);
    EXPECT_FALSE(anyDirty(a));
    EXPECT_FALSE(std::filesystem::exists(a.store->itemFilePath("item-100")));
#ifdef __linux__
    // Both accepted items in one group: one flush, none per file.
    EXPECT_EQ(wholeFlushes.load(), 1);
    EXPECT_EQ(fileFlushes.load(), 0);
#endif
    const auto accepted = serverItems();

    // Putting back the files from before the push stands for a crash before the group's flush: the
    // server accepted, but the local record is lost.
    for (const auto &[id, text] : before)
        writeFileAtomically(a.store->itemFilePath(id), text);
    // A new sign-in token for the second device, which opens the same folder.
    account.token = server.signIn(account);
    auto &again = device("groups", account.token);
    // The reloaded files make item-101 dirty again, so the next run must find that the server
    // already has it.
    ASSERT_TRUE(again.entry("item-101") && again.entry("item-101")->dirty);
    again.sync();
    EXPECT_FALSE(anyDirty(again));
    EXPECT_EQ(again.engine->lastError(), nullptr);
    EXPECT_FALSE(again.entry("item-100"));
    EXPECT_EQ(again.entry("item-101")->rev, accepted.at("item-101").rev);
    EXPECT_EQ(serverItems(), accepted) << "nothing was written twice";
    EXPECT_NE(accepted.at("item-101").rev, revsBefore.at("item-101").rev);
}

TEST_F(SyncEngineTest, ALocalSaveWhileAGroupIsWrittenIsNeverOverwrittenByIt)
{
    auto &a = device("race");
    runTask(a.store->putItems(manyItems(400)));
    std::vector<std::string> ids;
    for (const auto &[id, entry] : a.store->entries()) {
        // Every entry is marked clean at rev 7, so the group's write records them that way.
        a.store->setEntry(id, ItemEntry{entry.blob, 7, false});
        ids.push_back(id);
    }
    // The group starts on its worker at once; the save lands while it writes.
    auto group = a.store->persistItemsInBackground(ids);
    const std::string last = ids.back();
    // The save to the last id lands while the group is still writing.
    a.put(last, blobAt(9000, "saved during the group"));
    runTask(std::move(group));
    auto saved = itemEntryFromJson(readFileBytes(a.store->itemFilePath(last)));
    ASSERT_TRUE(saved);
    // The dirty save survives, not the group's clean rev-7 record.
    EXPECT_TRUE(saved->dirty);
    EXPECT_EQ(*saved->blob, blobAt(9000, "saved during the group"));
    // The group still wrote the items nobody saved over.
    auto other = itemEntryFromJson(readFileBytes(a.store->itemFilePath(ids.front())));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->dirty);
    EXPECT_EQ(other->rev, 7);
}

TEST_F(SyncEngineTest, TooManyRequestsWaitAndRetryTheBatchFortyTimes)
{
    struct Case {
        int refusals;
        bool endsTheRun; // else the item goes through on the next try
    } cases[] = {{2, false}, {40, false}, {41, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusals);
        // Each case gets its own item and folder, so its faults never meet another case's.
        const std::string id = "slow-" + std::to_string(c.refusals);
        sleeper->clear();
        auto &a = device(id);
        a.put(id, blobAt(5, "slow"));
        server.addFault({{"method", "PUT"}, {"path", "/v1/items/" + id}, {"status", 429}, {"count", c.refusals}});
        a.sync();
        const std::size_t waits = c.endsTheRun ? 40 : static_cast<std::size_t>(c.refusals);
        EXPECT_EQ(sleeper->durationsExcept(SyncEngine::debounceDelay), test::repeated(15000ms, waits));
        EXPECT_EQ(putCount(id), c.endsTheRun ? 41u : static_cast<std::size_t>(c.refusals) + 1);
        EXPECT_EQ(a.entry(id)->dirty, c.endsTheRun);
        auto error = lastErrorAs<NoteApiError>(*a.engine);
        if (c.endsTheRun) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->status(), 429);
        } else {
            EXPECT_EQ(a.engine->lastError(), nullptr);
        }
    }
}

TEST_F(SyncEngineTest, ServerFailureEndsTheRunAfterItsBatch)
{
    auto &a = device("a");
    runTask(a.store->putItems(manyItems(13)));
    // The 503 hits one PUT of the first batch of six.
    server.addFault({{"method", "PUT"}, {"path", "/v1/items/"}, {"status", 503}, {"count", 1}});
    a.sync();
    // The whole first batch was in flight; nothing after it went out.
    EXPECT_EQ(putCount(), 6u);
    // A 503 causes no wait; the run simply ends.
    EXPECT_TRUE(sleeper->durationsExcept(SyncEngine::debounceDelay).empty());
    auto error = lastErrorAs<NoteApiError>(*a.engine);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 503);
    int dirty = 0;
    for (const auto &[id, entry] : a.store->entries())
        dirty += entry.dirty;
    // Of 6 PUTs, 5 were accepted, so 13 - 5 = 8 items stay dirty.
    EXPECT_EQ(dirty, 8);

    // The next run finishes the job.
    a.sync();
    EXPECT_FALSE(anyDirty(a));
    EXPECT_EQ(a.engine->lastError(), nullptr);
}

TEST_F(SyncEngineTest, RefusedItemIsRecordedWhileTheOthersGoOn)
{
    auto &a = device("a");
    // The empty blob is refused with bad_item, while the other two go through.
    runTask(a.store->putItems({{"good-1", blobAt(1, "g1")}, {"bad", ""}, {"good-2", blobAt(2, "g2")}}));
    a.sync();
    ASSERT_TRUE(a.engine->lastPushError());
    EXPECT_EQ(a.engine->lastPushError()->code(), "bad_item");
    auto error = lastErrorAs<NoteApiError>(*a.engine);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "bad_item");
    EXPECT_FALSE(a.entry("good-1")->dirty);
    EXPECT_FALSE(a.entry("good-2")->dirty);
    EXPECT_TRUE(a.entry("bad")->dirty);
    // One pass only: the refusal ends the passes after the one it happened in.
    EXPECT_EQ(putCount("bad"), 1u);
    // The refusal survives on disk as a dirty entry.
    auto onDisk = itemEntryFromJson(readFileBytes(a.store->itemFilePath("bad")));
    ASSERT_TRUE(onDisk);
    EXPECT_TRUE(onDisk->dirty);
}

// What each flush of one store folder made durable, in the order of the flushes: the cursor file
// as it stood then (for the cursor's own flush: as it was written) and the item files there.
class FolderFlushLog {
public:
    struct Flush {
        // A whole-file-system flush of this folder, or else the flush of the cursor file being
        // written.
        bool wholeFileSystem = false; // else the cursor file's own flush
        std::int64_t cursor = 0;
        std::set<std::string> items;
        std::thread::id thread;
    };

    explicit FolderFlushLog(std::filesystem::path folder) : folder_(std::move(folder))
    {
        // The observer may be called on worker threads, so appends go under the lock. A
        // whole-file-system flush of this folder records the cursor file as it stands and every
        // item file in the folder. A file flush of the cursor's pending sibling records the cursor
        // being written.
        setFlushObserver([this](FlushScope scope, const std::filesystem::path &path) {
            const auto cursorFile = folder_ / "_state.json";
            Flush flush;
            if (scope == FlushScope::fileSystem && path == folder_) {
                flush.wholeFileSystem = true;
                flush.cursor = cursorIn(cursorFile);
                for (const auto &file : std::filesystem::directory_iterator(folder_)) {
                    const auto name = file.path().filename().string();
                    // Every .json name other than _state.json is an item; substr drops the five
                    // characters of ".json".
                    if (name.ends_with(".json") && name != "_state.json")
                        flush.items.insert(name.substr(0, name.size() - 5));
                }
            } else if (scope == FlushScope::file && path == pendingSiblingOf(cursorFile)) {
                flush.cursor = cursorIn(path);
            } else {
                // Flushes of other folders or files are not recorded.
                return;
            }
            // Recorded so a test can check that flushes happen off the event loop thread.
            flush.thread = std::this_thread::get_id();
            std::lock_guard guard(lock_);
            flushes_.push_back(std::move(flush));
        });
    }
    ~FolderFlushLog() { setFlushObserver(nullptr); }

    // Hands over everything recorded so far and starts an empty list.
    std::vector<Flush> take()
    {
        std::lock_guard guard(lock_);
        return std::exchange(flushes_, {});
    }

private:
    // A cursor file that does not exist yet counts as cursor 0; otherwise its "since" value is
    // read.
    static std::int64_t cursorIn(const std::filesystem::path &file)
    {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec))
            return 0;
        return parseJson(readFileBytes(file)).at("since").get<std::int64_t>();
    }

    std::filesystem::path folder_;
    std::mutex lock_;
    std::vector<Flush> flushes_;
};

// Each cursor past `durableBefore` that a flush made durable is passed only by items that an
// earlier flush of the whole file system found as the server has them up to that cursor: live
// ones there, deleted ones gone. Otherwise a crash could keep the cursor and lose an item nothing
// would fetch again.
void expectCursorNeverPassesUndurableItems(const std::vector<FolderFlushLog::Flush> &flushes,
                                           const std::map<std::string, ServerItem> &server,
                                           std::int64_t durableBefore)
{
    // A flush is covered when some earlier whole-file-system flush j < i matches the server for
    // every item at or below its cursor. For example, with cursor 4, a live item at rev 3 must be
    // among that flush's items. A deleted item at rev 3 must not be.
    for (std::size_t i = 0; i < flushes.size(); ++i) {
        const auto cursor = flushes[i].cursor;
        // Cursors already durable before the flushes under check need no cover.
        if (cursor <= durableBefore)
            continue;
        bool covered = false;
        for (std::size_t j = 0; j < i && !covered; ++j) {
            if (!flushes[j].wholeFileSystem)
                continue;
            covered = std::all_of(server.begin(), server.end(), [&](const auto &item) {
                return item.second.rev > cursor || item.second.isDeleted() != flushes[j].items.contains(item.first);
            });
        }
        EXPECT_TRUE(covered) << "cursor " << cursor << " made durable by flush " << i << " before its items";
    }
}

TEST_F(SyncEngineTest, PullsPageByPageSavingTheCursorEachTimeOffTheEventLoop)
{
    auto &a = device("a");
    runTask(a.store->putItems(manyItems(5)));
    a.sync();
    // With two items per page, five items give pages ending at revs 2, 4 and 5.
    server.setPageSize(2);

    const auto bFolder = std::filesystem::path(folder.path().toStdString()) / "b";
    auto remote = std::make_shared<CursorWatchingRemote>(client, server.signIn(account));
    auto &b = device("b", std::nullopt, remote);
    // Created after device b has loaded, so only the sync's flushes are logged.
    FolderFlushLog log(bFolder);
    b.sync();
    // Pages end at revs 2 and 4; the last page (rev 5) says no more.
    EXPECT_EQ(remote->asked, (std::vector<std::int64_t>{0, 2, 4}));
    // Each page's flush makes the cursor of the page before it durable; the last cursor is
    // flushed on its own.
    const auto flushes = log.take();
    std::vector<std::pair<bool, std::int64_t>> cursors;
    for (const auto &flush : flushes) {
        cursors.emplace_back(flush.wholeFileSystem, flush.cursor);
        // Every recorded flush, pages and cursor alike, ran on a thread other than the test's.
        EXPECT_NE(flush.thread, std::this_thread::get_id()) << "a pulled page flushed on the event loop";
    }
    // The first whole flush finds no cursor file yet, so it shows 0. The flushes that follow show
    // 2 and 4, and the cursor file's own flush writes 5.
    EXPECT_EQ(cursors, (std::vector<std::pair<bool, std::int64_t>>{{true, 0}, {true, 2}, {true, 4}, {false, 5}}));
    EXPECT_EQ(readFileBytes(bFolder / "_state.json"), "{\"since\":5}");
    EXPECT_EQ(b.store->since(), 5);
    // Same items; the order is the server's, which follows the arrival of parallel pushes.
    auto pulled = b.store->itemBlobs();
    auto pushed = a.store->itemBlobs();
    std::sort(pulled.begin(), pulled.end());
    std::sort(pushed.begin(), pushed.end());
    EXPECT_EQ(pulled, pushed);
    // Every page's items are on disk: a store opened afresh on the folder holds them.
    auto reopened = std::make_shared<ItemStore>(bFolder);
    runTask(reopened->loadItemStore());
    auto onDisk = reopened->itemBlobs();
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, pushed);
    EXPECT_EQ(reopened->since(), 5);
    EXPECT_FALSE(reopened->hasDirtyItems());
}

TEST_F(SyncEngineTest, EveryPulledPageIsOnDiskBeforeTheCursorPassesIt)
{
    // Pages bring new items, then one brings deletions: either is lost to a crash unless it is
    // flushed before the cursor that says it was seen.
    auto &a = device("a");
    runTask(a.store->putItems(manyItems(6)));
    a.sync();
    server.setPageSize(2);
    const auto bFolder = std::filesystem::path(folder.path().toStdString()) / "b";
    auto &b = device("b", server.signIn(account));
    FolderFlushLog log(bFolder);

    b.sync();
    EXPECT_EQ(b.store->liveItemIds().size(), 6u);
    auto flushes = log.take();
    // Six items at two per page make three whole flushes, plus the final flush of the cursor file.
    EXPECT_EQ(flushes.size(), 4u) << "three pages of new items";
    expectCursorNeverPassesUndurableItems(flushes, serverItems(), 0);
    // The cursor already durable, so the deletion run's check starts past it.
    const auto pulledUpTo = b.store->since();

    a.remove("item-100");
    a.remove("item-101");
    a.sync();
    b.sync();
    EXPECT_EQ(b.store->liveItemIds().size(), 4u);
    flushes = log.take();
    // The two deletions fit in one page, so there is one whole flush plus the cursor's own.
    EXPECT_EQ(flushes.size(), 2u) << "one page of deletions";
    expectCursorNeverPassesUndurableItems(flushes, serverItems(), pulledUpTo);
}

TEST_F(SyncEngineTest, APageThatCannotBeWrittenKeepsTheCursorBeforeIt)
{
    auto &a = device("a");
    runTask(a.store->putItems(manyItems(6)));
    a.sync();
    server.setPageSize(2);
    const auto items = serverItems();
    // With two items per page, rev 3 is the first item of the second page, whose revs are 3 and 4.
    const auto inSecondPage = std::find_if(items.begin(), items.end(), [](const auto &item) {
        return item.second.rev == 3;
    });
    ASSERT_NE(inSecondPage, items.end());
    // A folder where the item's file should go: its write fails whatever the rights.
    const auto bFolder = std::filesystem::path(folder.path().toStdString()) / "b";
    std::filesystem::create_directories(bFolder / (inSecondPage->first + ".json"));
    auto &b = device("b", server.signIn(account));
    FolderFlushLog log(bFolder);

    b.sync();
    EXPECT_TRUE(lastErrorAs<std::filesystem::filesystem_error>(*b.engine));
    // The third page may have been fetched and written meanwhile; the cursor passes neither.
    EXPECT_EQ(readFileBytes(bFolder / "_state.json"), "{\"since\":2}");
    EXPECT_EQ(b.store->since(), 2);
    for (const auto &flush : log.take())
        EXPECT_LE(flush.cursor, 2);
}

TEST_F(SyncEngineTest, PullFailureKeepsAppliedPagesAndSkipsThePush)
{
    auto &a = device("a");
    runTask(a.store->putItems(manyItems(5)));
    a.sync();
    server.setPageSize(2);

    const auto bFolder = std::filesystem::path(folder.path().toStdString()) / "b";
    auto remote = std::make_shared<CursorWatchingRemote>(client, server.signIn(account));
    // Pages at cursors 0 and 2 arrive, and the third fetch fails, so the cursor ends at 4.
    remote->failAtCall = 3;
    auto &b = device("b", std::nullopt, remote);
    b.put("local", blobAt(9, "local"));
    int notified = 0;
    QObject::connect(b.store.get(), &ItemStore::changed, [&] { ++notified; });
    server.clearRequests();
    // Before any pull, the store does not yet know its content.
    EXPECT_FALSE(b.store->isContentKnown());
    b.sync();
    EXPECT_TRUE(lastErrorAs<TransportError>(*b.engine));
    // Even a failed run ends the wait for a first pull, with one notification for both.
    EXPECT_TRUE(b.store->isContentKnown());
    EXPECT_EQ(b.store->since(), 4);
    EXPECT_EQ(b.store->liveItemIds().size(), 5u); // four pulled plus the local one
    EXPECT_TRUE(b.entry("local")->dirty);
    // The pull failed, so the dirty local item was not pushed.
    EXPECT_EQ(putCount(), 0u);
    // What was pulled is shown even though the run failed.
    EXPECT_EQ(notified, 1);
}

TEST_F(SyncEngineTest, SessionTimerRunsSyncOnTheOpenedStore)
{
    setAppSupportFolder(std::filesystem::path(folder.path().toStdString()) / "support");
    // A 50 ms period lets the timer tick during the test.
    SessionHolder holder(SessionHolderOptions{std::make_shared<InMemorySecureStore>(), 50ms});
    installSyncEngine(holder, client, SyncEngineOptions{sleeper});
    runTask(holder.startSession(account.email, account.token, account.uid));
    ASSERT_TRUE(holder.store());
    ASSERT_TRUE(syncEngineOf(*holder.store()));
    // The start itself sends no sync request; only the timer's ticks do.
    EXPECT_TRUE(server.requests("GET", "/v1/sync").empty());
    ASSERT_TRUE(processEventsUntil([&] { return server.requests("GET", "/v1/sync").size() >= 2; }));
    runTask(holder.signOutLocally());
    setAppSupportFolder(std::nullopt);
}

TEST_F(SyncEngineTest, ServerSignOutKeepsTheLocalItems)
{
    setAppSupportFolder(std::filesystem::path(folder.path().toStdString()) / "support");
    // A one-hour period keeps the timer out of the way, so the only run is the one started here.
    SessionHolder holder(SessionHolderOptions{std::make_shared<InMemorySecureStore>(), std::chrono::hours(1)});
    installSyncEngine(holder, client, SyncEngineOptions{sleeper});
    runTask(holder.startSession(account.email, account.token, account.uid));
    auto store = holder.store();
    ASSERT_TRUE(store);

    runTask(store->putItem("kept", blobAt(3, "kept")));
    // Logs the token out at the server, so the next request is answered with signed_out.
    server.call("POST", "/v1/logout", account.token);
    int changes = 0;
    QObject::connect(&holder, &SessionHolder::changed, [&] { ++changes; });
    runTask(store->syncNow());
    // The run's signed_out error ends the session; changed is emitted once, after the sync
    // returns.
    ASSERT_TRUE(processEventsUntil([&] { return changes == 1; }));
    EXPECT_FALSE(holder.user());
    EXPECT_FALSE(holder.store());
    EXPECT_TRUE(store->isDisposed());
    // The unpushed item stays on disk and stays dirty.
    auto onDisk = itemEntryFromJson(readFileBytes(store->itemFilePath("kept")));
    ASSERT_TRUE(onDisk);
    EXPECT_TRUE(onDisk->dirty);
    EXPECT_EQ(*onDisk->blob, blobAt(3, "kept"));
    auto error = lastErrorAs<NoteApiError>(*syncEngineOf(*store));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "signed_out");
    setAppSupportFolder(std::nullopt);
}

// ---- merges -------------------------------------------------------------------------------------

class SyncMergeTest : public SyncEngineTest {
protected:
    // Both devices hold "x" at the same revision.
    void shareItem(Device &a, Device &b, std::int64_t updatedAt = 100)
    {
        a.put("x", blobAt(updatedAt, "first"));
        a.sync();
        b.sync();
        ASSERT_TRUE(b.entry("x"));
    }
};

TEST_F(SyncMergeTest, ServerWithoutTheItem)
{
    // Tombstone of an item the server never had: the deletion is dropped.
    auto &a = device("a");
    // A dirty tombstone at rev 5 for an item the server never had.
    a.store->setEntry("ghost", ItemEntry{nullptr, 5, true});
    a.store->persistItem("ghost");
    // Live item with a revision the server does not know: made anew with base 0.
    a.store->setEntry("lost", ItemEntry{makeBlob(blobAt(7, "lost")), 9, true});
    a.store->persistItem("lost");
    a.sync();
    EXPECT_FALSE(a.entry("ghost"));
    EXPECT_FALSE(std::filesystem::exists(a.store->itemFilePath("ghost")));
    ASSERT_TRUE(a.entry("lost"));
    EXPECT_FALSE(a.entry("lost")->dirty);
    auto items = serverItems();
    ASSERT_TRUE(items.count("lost"));
    EXPECT_EQ(items.at("lost").blob, blobAt(7, "lost"));
    EXPECT_EQ(a.entry("lost")->rev, items.at("lost").rev);
    EXPECT_FALSE(items.count("ghost"));
    auto puts = server.requests("PUT", "/v1/items/lost");
    // The first PUT names the stored base 9. The second names base 0, creating the item anew.
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(parseJson(puts[0].at("body").get<std::string>()).at("base"), 9);
    EXPECT_EQ(parseJson(puts[1].at("body").get<std::string>()).at("base"), 0);
}

TEST_F(SyncMergeTest, ServerLiveItemAgainstLocalChanges)
{
    struct Case {
        const char *name;
        std::optional<std::int64_t> localUpdatedAt; // none: deleted here
        std::int64_t serverUpdatedAt;
        bool localWins;
    } cases[] = {
        {"local deletion loses", std::nullopt, 200, false},
        {"older local edit loses", 150, 200, false},
        {"newer local edit wins", 300, 200, true},
        {"tie keeps the local edit", 200, 200, true},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "x";
        // A fresh account per case, so the item starts from the same place.
        account = server.signUp("merge");
        auto &a2 = device("a" + std::to_string(round));
        auto &b2 = device("b" + std::to_string(round), server.signIn(account));
        ++round;
        shareItem(a2, b2);

        // B's edit, pushed with serverUpdatedAt, becomes the server's current version.
        b2.put(id, blobAt(c.serverUpdatedAt, "server"));
        b2.sync();
        const auto serverRev = serverItems().at(id).rev;
        if (c.localUpdatedAt)
            a2.put(id, blobAt(*c.localUpdatedAt, "local"));
        else
            a2.remove(id);
        a2.sync();

        auto items = serverItems();
        ASSERT_TRUE(a2.entry(id));
        EXPECT_FALSE(a2.entry(id)->dirty);
        EXPECT_EQ(a2.entry(id)->rev, items.at(id).rev);
        if (c.localWins) {
            EXPECT_EQ(items.at(id).blob, blobAt(*c.localUpdatedAt, "local"));
            // The winning local edit is sent as a new revision above B's.
            EXPECT_GT(items.at(id).rev, serverRev);
        } else {
            EXPECT_EQ(items.at(id).blob, blobAt(c.serverUpdatedAt, "server"));
            // The server's revision is unchanged, because nothing from A was sent.
            EXPECT_EQ(items.at(id).rev, serverRev);
            EXPECT_EQ(*a2.entry(id)->blob, blobAt(c.serverUpdatedAt, "server"));
        }
    }
}

TEST_F(SyncMergeTest, ServerDeletedItemAgainstLocalChanges)
{
    // Deleted on both sides: nothing is left and no deletion is sent.
    {
        auto &a = device("a");
        auto &b = device("b", server.signIn(account));
        shareItem(a, b);
        b.remove("x");
        b.sync();
        server.clearRequests();
        a.remove("x");
        a.sync();
        EXPECT_FALSE(a.entry("x"));
        // A's deletion is not sent, since the server already has the item deleted.
        EXPECT_TRUE(server.requests("DELETE", "/v1/items/").empty());
        // The server keeps the tombstone.
        EXPECT_TRUE(serverItems().at("x").isDeleted());
    }
    // Edited here, deleted there: the edit brings the item back.
    {
        account = server.signUp("revive");
        auto &a = device("c");
        auto &b = device("d", server.signIn(account));
        shareItem(a, b);
        b.remove("x");
        b.sync();
        a.put("x", blobAt(500, "revived"));
        a.sync();
        auto items = serverItems();
        EXPECT_EQ(items.at("x").blob, blobAt(500, "revived"));
        ASSERT_TRUE(a.entry("x"));
        EXPECT_FALSE(a.entry("x")->dirty);
        EXPECT_EQ(a.entry("x")->rev, items.at("x").rev);
        b.sync();
        ASSERT_TRUE(b.entry("x"));
        EXPECT_EQ(*b.entry("x")->blob, blobAt(500, "revived"));
    }
}

TEST_F(SyncMergeTest, ConflictDuringPushIsMergedWithTheServersCurrentItem)
{
    auto &a = device("a");
    auto &b = device("b", server.signIn(account));
    shareItem(a, b);
    // A's edit is the newer one, at 300 against B's 200.
    a.put("x", blobAt(300, "newer"));
    b.put("x", blobAt(200, "older"));
    // A's upload waits at the server until B's has gone through.
    server.addFault({{"method", "PUT"}, {"path", "/v1/items/x"}, {"hold", true}, {"count", 1}});
    auto running = a.store->syncNow();
    // Waits until A's PUT is parked at the server.
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    // B's older edit is accepted first and becomes the server's revision.
    b.sync();
    server.releaseHeld();
    runTask(std::move(running));

    auto items = serverItems();
    EXPECT_EQ(items.at("x").blob, blobAt(300, "newer"));
    EXPECT_FALSE(a.entry("x")->dirty);
    EXPECT_EQ(a.entry("x")->rev, items.at("x").rev);
    // Sent again in the next pass on the server's revision.
    auto puts = server.requests("PUT", "/v1/items/x");
    ASSERT_EQ(puts.size(), 4u); // A's first, A's delayed, B's, A's second pass
    EXPECT_EQ(puts[1].at("status"), 409);
    EXPECT_EQ(puts[2].at("status"), 200);
    EXPECT_EQ(puts[3].at("status"), 200);
    const auto bRev = b.entry("x")->rev;
    // A's second pass names B's revision as its base. A's edit stays because 300 is later than
    // 200.
    EXPECT_EQ(parseJson(puts[3].at("body").get<std::string>()).at("base"), bRev);
    EXPECT_EQ(a.engine->lastError(), nullptr);
}

// ---- changes while a push is under way ------------------------------------------------------------

TEST_F(SyncEngineTest, LocalChangesDuringAnUploadAreNotLost)
{
    struct Case {
        const char *name;
        bool storedBefore; // the server has the item already
        bool deleteIt;     // else: edit it
    } cases[] = {
        {"edit during an update", true, false},
        {"delete during an update", true, true},
        {"delete during the first upload", false, true},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        account = server.signUp("inflight");
        auto &a = device("inflight-" + std::to_string(round++));
        if (c.storedBefore) {
            a.put("x", blobAt(1, "v1"));
            a.sync();
        }
        a.put("x", blobAt(2, "v2"));
        server.clearRequests();
        // A's PUT of x is parked, so the edit or deletion below lands while the upload is in
        // flight.
        server.addFault({{"method", "PUT"}, {"path", "/v1/items/x"}, {"hold", true}, {"count", 1}});
        auto running = a.store->syncNow();
        ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
        if (c.deleteIt)
            a.remove("x");
        else
            a.put("x", blobAt(3, "v3"));
        server.releaseHeld();
        runTask(std::move(running));
        // Nothing stays dirty: the change made during the upload was handled before the run ended.
        EXPECT_FALSE(anyDirty(a));

        auto items = serverItems();
        if (c.deleteIt) {
            EXPECT_FALSE(a.entry("x"));
            ASSERT_TRUE(items.count("x"));
            EXPECT_TRUE(items.at("x").isDeleted());
            // A new device never sees the note again.
            auto &fresh = device("fresh-" + std::to_string(round), server.signIn(account));
            fresh.sync();
            EXPECT_FALSE(fresh.entry("x"));
        } else {
            EXPECT_EQ(items.at("x").blob, blobAt(3, "v3"));
            EXPECT_EQ(a.entry("x")->rev, items.at("x").rev);
        }
    }
}

TEST_F(SyncEngineTest, APushAppliedWhoseReplyIsLostIsNeitherLostNorWrittenTwice)
{
    auto &a = device("lost-reply");
    a.put("x", blobAt(1, "v1"));
    a.sync();
    a.put("x", blobAt(2, "v2"));
    // The server applies the PUT and then drops the reply.
    server.addFault({{"method", "PUT"}, {"path", "/v1/items/x"}, {"drop", true}, {"afterHandling", true}});
    a.sync();
    const ServerItem applied = serverItems().at("x");
    ASSERT_EQ(applied.blob, blobAt(2, "v2")) << "the server took the edit";
    if (a.entry("x")->dirty)
        a.sync(); // the run that lost the reply may have ended there

    auto items = serverItems();
    EXPECT_EQ(items.at("x").blob, blobAt(2, "v2"));
    // The retry must recognise that the server already holds the edit, so no new revision is
    // written.
    EXPECT_EQ(items.at("x").rev, applied.rev) << "the same bytes are not written again";
    EXPECT_FALSE(a.entry("x")->dirty);
    EXPECT_EQ(a.entry("x")->rev, applied.rev);
    EXPECT_EQ(*a.entry("x")->blob, blobAt(2, "v2"));
    auto &b = device("lost-reply-other", server.signIn(account));
    b.sync();
    ASSERT_TRUE(b.entry("x"));
    EXPECT_EQ(*b.entry("x")->blob, blobAt(2, "v2"));
}

// ---- queue, debounce, cancellation --------------------------------------------------------------

TEST_F(SyncEngineTest, BurstOfChangesGivesOneDebouncedRun)
{
    auto &a = device("a");
    a.put("one", blobAt(1, "1"));
    a.put("two", blobAt(2, "2"));
    a.put("three", blobAt(3, "3"));
    // Each put starts a debounce wait, and all three are held, so nothing has reached the server
    // yet.
    EXPECT_EQ(sleeper->durations(), test::repeated(SyncEngine::debounceDelay, 3));
    EXPECT_TRUE(server.requests("GET", "/v1/sync").empty());
    EXPECT_FALSE(a.store->isContentKnown());
    sleeper->releaseAll();
    ASSERT_TRUE(processEventsUntil([&] { return !anyDirty(a); }));
    // The three changes lead to one pull and three PUTs.
    EXPECT_EQ(server.requests("GET", "/v1/sync").size(), 1u);
    EXPECT_EQ(putCount(), 3u);
    // A run of its own, not asked for through the store (it ends once its records are written).
    EXPECT_TRUE(processEventsUntil([&] { return a.store->isContentKnown(); }));
}

TEST_F(SyncEngineTest, RequestsWhileARunWaitsShareOneQueuedRun)
{
    auto &a = device("a");
    a.put("slow", blobAt(5, "slow"));
    // The 429 back-off is held as well, so the first run stays parked.
    sleeper->hold(SyncEngine::tooManyRequestsWait);
    server.addFault({{"method", "PUT"}, {"path", "/v1/items/slow"}, {"status", 429}, {"count", 1}});
    auto first = a.store->syncNow();
    ASSERT_TRUE(processEventsUntil([&] { return sleeper->heldCount() == 2; })); // the debounce and the back-off
    // Three requests made while the first run waits share one queued run, so the server sees two
    // pulls in all.
    auto second = a.store->syncNow();
    auto third = a.store->syncNow();
    auto fourth = a.store->syncNow();
    sleeper->releaseAll();
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    runTask(std::move(fourth));
    EXPECT_EQ(server.requests("GET", "/v1/sync").size(), 2u);
    EXPECT_FALSE(anyDirty(a));
}

TEST_F(SyncEngineTest, ResetDoesNotWaitBehindBackOff)
{
    auto &a = device("a");
    a.put("slow", blobAt(5, "slow"));
    // The back-off would last forever: only cancelling ends it.
    sleeper->hold(SyncEngine::tooManyRequestsWait);
    // With 41 refusals the retries never succeed, so the run could end only after 40 held waits.
    server.addFault({{"method", "PUT"}, {"path", "/v1/items/slow"}, {"status", 429}, {"count", 41}});
    auto running = a.store->syncNow();
    ASSERT_TRUE(processEventsUntil([&] { return putCount("slow") == 1; }));
    ASSERT_TRUE(processEventsUntil([&] { return a.engine->isRunning() && sleeper->heldCount() == 2; }));
    // Queued behind the parked run.
    auto queued = a.store->syncNow();

    // The reset cancels the back-off and removes the store folder.
    runTask(a.store->resetItemStore());
    EXPECT_FALSE(a.engine->isRunning());
    EXPECT_FALSE(std::filesystem::exists(a.store->folder()));
    runTask(std::move(running));
    runTask(std::move(queued));
    // The queued run never reached the server.
    EXPECT_EQ(server.requests("GET", "/v1/sync").size(), 1u);
    EXPECT_EQ(putCount("slow"), 1u);
    EXPECT_TRUE(lastErrorAs<SyncCancelled>(*a.engine));

    // A disposed store sends nothing more.
    a.store->disposeItemStore();
    runTask(a.store->syncNow());
    a.engine->scheduleSync();
    EXPECT_EQ(server.requests("GET", "/v1/sync").size(), 1u);
}

TEST_F(SyncEngineTest, EndingTheStoreAbortsTheRequestInFlight)
{
    // The server sits on the request far longer than the test waits; the header limit is longer
    // still, so only an abort ends the run in time.
    client = std::make_shared<NoteApiClient>(server.baseUrl(), NoteApiClientOptions{std::chrono::minutes(10)});
    struct Case {
        const char *name;
        const char *method;
        const char *path;
        bool reset; // else disposed, as a sign-out that keeps the files does
    } cases[] = {
        {"pull, reset", "GET", "/v1/sync", true},
        {"push, reset", "PUT", "/v1/items/", true},
        {"pull, disposed", "GET", "/v1/sync", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        // The server delays the chosen request by 120 s, far beyond the 15 s the test waits.
        server.addFault({{"method", c.method}, {"path", c.path}, {"delayMs", 120000}});
        auto &a = device("abort-" + std::to_string(n++));
        runTask(a.store->putItem("waiting", blobAt(5, "waiting")));
        auto running = a.store->syncNow();
        ASSERT_TRUE(processEventsUntil([&] { return !server.requests(c.method, c.path).empty(); }));

        bool ended = false;
        // Sets ended once the reset or the disposal returns. The engine must stop running by then
        // or soon after.
        auto ending = [](std::shared_ptr<ItemStore> store, bool reset, bool &done) -> QCoro::Task<> {
            if (reset)
                co_await store->resetItemStore();
            else
                store->disposeItemStore();
            done = true;
        }(a.store, c.reset, ended);
        EXPECT_TRUE(processEventsUntil([&] { return ended && !a.engine->isRunning(); }, std::chrono::seconds(15)));
        runTask(std::move(ending));
        runTask(std::move(running));
        EXPECT_TRUE(lastErrorAs<SyncCancelled>(*a.engine));
    }
}

} // namespace
} // namespace marlix
