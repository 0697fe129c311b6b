/*
 * Tests ItemStore, which keeps one JSON file per item plus a "_state.json" cursor in a per-user
 * folder, using real temporary directories. Each test builds a store over the fixture's folder,
 * runs its async calls to the end with runTask, and then checks both the in-memory entries and the
 * exact bytes on disk. The process-wide flush observer lets tests see which thread flushes which
 * file, or stall the background writer through WriterGate; every test that sets it clears it again
 * before its captures die. Two tests kill a separate writer process (MARLIX_ATOMIC_WRITER)
 * mid-write to prove no torn item file is ever read.
 */
#include "core/batch_file_writes.h"
#include "core/file_io.h"
#include "core/item_ids.h"
#include "core/item_store.h"
#include "core/state_error.h"

#include "store_test_support.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace marlix {
namespace {

namespace fs = std::filesystem;
using test::pathOf;
using test::readText;
using test::runTask;
using test::writeText;

// Each test gets its own QTemporaryDir, which is deleted at teardown; folder is only a path, and
// SetUp does not create it.
class ItemStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before any body code runs on a directory that could
        // not be made.
        ASSERT_TRUE(dir.isValid());
        folder = pathOf(dir) / "uid1";
    }

    // A new FakeSyncEngine is made on every call, so engine always belongs to the last store built
    // here and its counters (scheduled, runs, cancels, stopped) count for that store alone. Stores
    // made directly with std::make_shared<ItemStore> have no sync side at all.
    std::shared_ptr<ItemStore> makeStore()
    {
        auto store = std::make_shared<ItemStore>(folder);
        engine = std::make_shared<test::FakeSyncEngine>();
        store->setSyncEngine(engine);
        return store;
    }

    // Runs the load to completion, so any load error is thrown here, into the test.
    std::shared_ptr<ItemStore> loadedStore()
    {
        auto store = makeStore();
        runTask(store->loadItemStore());
        return store;
    }

    QTemporaryDir dir;
    fs::path folder;
    std::shared_ptr<test::FakeSyncEngine> engine;
};

TEST_F(ItemStoreTest, LoadTakesOnlyWellFormedItemFilesAndTheCursor)
{
    writeText(folder / "good.json", R"({"blob":"b1","rev":3,"dirty":true})");
    writeText(folder / "defaults.json", R"({"blob":"b2"})");
    writeText(folder / "spaced.json", "{ \"dirty\" : false, \"rev\" : 7, \"blob\" : \"b\\u0033\" }");
    writeText(folder / "tomb.json", R"({"blob":null,"rev":5,"dirty":true})");
    writeText(folder / "pending.json.new", R"({"blob":"new","rev":0,"dirty":true})");
    writeText(folder / "_state.json", R"({"since":42})");
    writeText(folder / "notjson.json", "{\"blob\":");
    writeText(folder / "array.json", "[1,2]");
    writeText(folder / "badrev.json", R"({"blob":"x","rev":"5","dirty":false})");
    writeText(folder / "realrev.json", R"({"blob":"x","rev":1.0,"dirty":false})");
    writeText(folder / "baddirty.json", R"({"blob":"x","rev":1,"dirty":1})");
    writeText(folder / "badblob.json", R"({"blob":7,"rev":1,"dirty":false})");
    writeText(folder / "notutf8.json", "{\"blob\":\"\xff\",\"rev\":1,\"dirty\":false}");
    writeText(folder / "readme.txt", R"({"blob":"x"})");
    // A directory named "sub.json" must not be read as an item, even though its name looks like
    // one.
    writeText(folder / "sub.json" / "inner.json", R"({"blob":"x"})");
    writeText(pathOf(dir) / "outside.json", R"({"blob":"linked","rev":1,"dirty":false})");
#ifdef _WIN32
    // Making a link needs a privilege most Windows users lack; where it cannot be made, there is
    // none to refuse.
    std::error_code noLink;
    fs::create_symlink(pathOf(dir) / "outside.json", folder / "link.json", noLink);
#else
    // Off Windows the link must exist, so this overload throws if it cannot be made and the
    // refusal is always exercised.
    fs::create_symlink(pathOf(dir) / "outside.json", folder / "link.json");
#endif

    auto store = loadedStore();

    auto entries = store->entries();
    std::map<std::string, ItemEntry> byId(entries.begin(), entries.end());
    ASSERT_EQ(byId.size(), 4u) << "only the four well-formed item files";
    EXPECT_EQ(*byId.at("good").blob, "b1");
    EXPECT_EQ(byId.at("good").rev, 3);
    EXPECT_TRUE(byId.at("good").dirty);
    EXPECT_EQ(*byId.at("defaults").blob, "b2");
    EXPECT_EQ(byId.at("defaults").rev, 0);
    EXPECT_FALSE(byId.at("defaults").dirty);
    EXPECT_EQ(*byId.at("spaced").blob, "b3");
    EXPECT_EQ(byId.at("spaced").rev, 7);
    EXPECT_TRUE(byId.at("tomb").isTombstone());
    EXPECT_EQ(byId.at("tomb").rev, 5);
    // Skipped item files make the next pull start from the beginning, which repairs them.
    EXPECT_EQ(store->since(), 0);
    // Only a file cut short is a torn new item and goes, with the cursor reset
    // on disk; the others were written by someone else and are left alone.
    EXPECT_FALSE(fs::exists(folder / "notjson.json"));
    // The rewritten state file shows the reset reached the disk, so a restart does not read the
    // old cursor of 42.
    EXPECT_EQ(readText(folder / "_state.json"), R"({"since":0})");
    // These files parse as JSON but hold the wrong types, so they are skipped without being
    // deleted.
    for (const char *name : {"array.json", "badrev.json", "realrev.json", "badblob.json", "notutf8.json"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
}

// The leftover "a.json.new" with junk in it is not an item file, so it does not count as a skipped
// item and does not reset the cursor.
TEST_F(ItemStoreTest, CursorComesFromTheStateFileWhenEveryItemReads)
{
    writeText(folder / "a.json", R"({"blob":"b","rev":1,"dirty":false})");
    writeText(folder / "a.json.new", "torn");
    writeText(folder / "_state.json", R"({"since":42})");
    EXPECT_EQ(loadedStore()->since(), 42);
}

TEST_F(ItemStoreTest, UnreadableCursorCountsAsZero)
{
    // A string, a real, text that is not JSON and an array all give a cursor of 0 rather than an
    // error.
    for (const char *text : {"{\"since\":\"4\"}", "{\"since\":4.5}", "nope", "[]"}) {
        writeText(folder / "_state.json", text);
        EXPECT_EQ(loadedStore()->since(), 0) << text;
    }
    writeText(folder / "_state.json", R"({"since":null})");
    EXPECT_EQ(loadedStore()->since(), 0);
}

// Table of item texts and what itemEntryFromJson must make of them. INT64_MAX is the largest rev
// it takes; one more is refused. A leading zero, trailing non-space text and a raw tab inside a
// string are refused. Trailing whitespace and extra keys are ignored, and an empty object is a
// tombstone with rev 0 and dirty false.
TEST_F(ItemStoreTest, ItemFileReaderAgreesWithTheJsonModule)
{
    struct Case {
        const char *text;
        bool readable;
        const char *blob; // nullptr: tombstone
        std::int64_t rev;
        bool dirty;
    };
    const Case cases[] = {
        {R"({"blob":"abc","rev":12,"dirty":false})", true, "abc", 12, false},
        {R"({"blob":"abc","rev":-3,"dirty":true})", true, "abc", -3, true},
        {R"({"blob":"a\"b","rev":1,"dirty":true})", true, "a\"b", 1, true},
        {"{\"blob\":\"\xc3\xa9\",\"rev\":1,\"dirty\":true}", true, "\xc3\xa9", 1, true},
        {R"({"blob":"abc","rev":9223372036854775807,"dirty":true})", true, "abc", INT64_MAX, true},
        {R"({"blob":"abc","rev":9223372036854775808,"dirty":true})", false, nullptr, 0, false},
        {R"({"blob":"abc","rev":01,"dirty":true})", false, nullptr, 0, false},
        {R"({"blob":"abc","rev":1,"dirty":true} )", true, "abc", 1, true},
        {R"({"blob":"abc","rev":1,"dirty":true}x)", false, nullptr, 0, false},
        {"{\"blob\":\"a\tb\",\"rev\":1,\"dirty\":true}", false, nullptr, 0, false},
        {R"({"blob":"abc","rev":1,"dirty":true,"extra":[1]})", true, "abc", 1, true},
        {R"({})", true, nullptr, 0, false},
    };
    for (const auto &c : cases) {
        auto entry = itemEntryFromJson(c.text);
        // ASSERT stops on the first case whose readability is wrong; the loop skips the field
        // checks for refused texts.
        ASSERT_EQ(entry.has_value(), c.readable) << c.text;
        if (!entry)
            continue;
        if (c.blob)
            EXPECT_EQ(*entry->blob, c.blob) << c.text;
        else
            EXPECT_TRUE(entry->isTombstone()) << c.text;
        EXPECT_EQ(entry->rev, c.rev) << c.text;
        EXPECT_EQ(entry->dirty, c.dirty) << c.text;
    }
}

// "local" was never synced (rev 0), so its file goes; "synced" (rev 5) becomes a dirty tombstone
// that keeps rev 5 so the removal can still be sent. "unknown" is ignored without error, and the
// whole call gives one changed signal and one scheduled sync.
TEST_F(ItemStoreTest, RemoveDeletesUnsyncedFilesAndKeepsTombstonesOfSyncedOnes)
{
    writeText(folder / "local.json", R"({"blob":"l","rev":0,"dirty":true})");
    writeText(folder / "synced.json", R"({"blob":"s","rev":5,"dirty":false})");
    auto store = loadedStore();
    QSignalSpy changed(store.get(), &ItemStore::changed);

    runTask(store->removeItems({"local", "synced", "unknown"}));

    EXPECT_FALSE(fs::exists(folder / "local.json"));
    EXPECT_EQ(readText(folder / "synced.json"), R"({"blob":null,"rev":5,"dirty":true})");
    EXPECT_EQ(store->entry("local"), nullptr);
    EXPECT_FALSE(store->blobOf("synced"));
    // Tombstones are not live, so nothing is left in the live id set.
    EXPECT_EQ(store->liveItemIds(), std::set<std::string>{});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(engine->scheduled, 1);
}

// Reviving a tombstone keeps its rev, here 5, while a new item starts at rev 0; both are dirty.
// Each putItem gives its own signal and its own scheduled sync, so two calls give two of each.
TEST_F(ItemStoreTest, PutWritesTheFileAndRevivesATombstoneWithItsRevision)
{
    writeText(folder / "t.json", R"({"blob":null,"rev":5,"dirty":true})");
    auto store = loadedStore();
    QSignalSpy changed(store.get(), &ItemStore::changed);

    runTask(store->putItem("t", "again"));
    runTask(store->putItem("n", "fresh"));

    EXPECT_EQ(readText(folder / "t.json"), R"({"blob":"again","rev":5,"dirty":true})");
    EXPECT_EQ(readText(folder / "n.json"), R"({"blob":"fresh","rev":0,"dirty":true})");
    // The temporary ".new" file is gone once the write has finished.
    EXPECT_FALSE(fs::exists(folder / "n.json.new"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(engine->scheduled, 2);
    // The blob list keeps entry order: "t" was loaded before "n" was created.
    EXPECT_EQ((store->itemBlobs()), (ItemBlobList{{"t", "again"}, {"n", "fresh"}}));
}

// Holds the store's writer inside the write of the file named "gate.json" until released.
class WriterGate {
public:
    // Only a file-scope flush of a file whose name starts with "gate", made off the main thread,
    // is held. The first such flush signals held and then blocks until release; heldOnce lets
    // every later one pass straight through.
    WriterGate()
    {
        setFlushObserver([this](FlushScope scope, const fs::path &path) {
            if (scope != FlushScope::file || !path.filename().string().starts_with("gate") ||
                std::this_thread::get_id() == mainThread)
                return;
            if (!heldOnce.exchange(true)) {
                held.set_value();
                released.wait();
            }
        });
    }
    // Releasing before clearing the observer lets a writer still blocked in it finish, so a
    // failing test cannot leave that thread waiting for ever.
    ~WriterGate()
    {
        release();
        setFlushObserver(nullptr);
    }
    void waitUntilHeld() { held.get_future().wait(); }
    // releasedOnce makes release callable more than once, since a second set_value on the promise
    // would throw.
    void release()
    {
        if (!releasedOnce.exchange(true))
            releasing.set_value();
    }

private:
    // Captured when the gate is built, so the gate must be made on the test's own thread for
    // main-thread flushes to pass.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> heldOnce = false, releasedOnce = false;
    std::promise<void> held, releasing;
    // Members are initialised in declaration order, and releasing is declared before released, so
    // the promise exists when its future is taken here.
    std::shared_future<void> released = releasing.get_future().share();
};

// Seven changes are started before any is awaited, yet the files must end as if they ran in the
// order made: "a" put, removed and put again ends as a3, "b" as b2, and "c", put then removed, has
// no file. The observer records each flushing thread under a mutex because flushes come from
// writer threads.
TEST_F(ItemStoreTest, LocalChangesAreWrittenOffTheEventLoopInTheOrderMade)
{
    auto store = loadedStore();
    std::mutex lock;
    std::set<std::thread::id> flushingThreads;
    setFlushObserver([&](FlushScope, const fs::path &) {
        std::lock_guard guard(lock);
        flushingThreads.insert(std::this_thread::get_id());
    });
    // Started together, as an autosave and a trash from the list can be: none waits for another.
    std::vector<QCoro::Task<>> changes;
    changes.push_back(store->putItem("a", "a1"));
    changes.push_back(store->putItem("b", "b1"));
    changes.push_back(store->removeItems({"a"}));
    changes.push_back(store->putItem("b", "b2"));
    changes.push_back(store->putItem("a", "a3"));
    changes.push_back(store->putItem("c", "c1"));
    changes.push_back(store->removeItems({"c"}));
    EXPECT_EQ(store->blobOf("b"), "b2") << "the entries change at once";
    for (auto &change : changes)
        runTask(std::move(change));
    // Cleared before the lambda's captured locals go out of scope and before the set is read
    // without the lock.
    setFlushObserver(nullptr);

    EXPECT_EQ(readText(folder / "a.json"), R"({"blob":"a3","rev":0,"dirty":true})");
    EXPECT_EQ(readText(folder / "b.json"), R"({"blob":"b2","rev":0,"dirty":true})");
    EXPECT_FALSE(fs::exists(folder / "c.json"));
    EXPECT_FALSE(store->hasQueuedWrites());
    // A non-empty set proves flushes were seen at all, so the next check cannot pass with nothing
    // recorded.
    ASSERT_FALSE(flushingThreads.empty());
    EXPECT_FALSE(flushingThreads.contains(std::this_thread::get_id())) << "a local save flushed on the event loop";
}

// The gate holds the writer inside gate.json, so the save of "x" waits in the queue. Meanwhile
// persistItem writes the merged entry at once on the main thread, which the gate lets through.
// After release, the older queued save of "x" must not replace rev 4 with its own content.
TEST_F(ItemStoreTest, AFileWrittenOnTheEventLoopIsNeverOverwrittenByAnOlderQueuedSave)
{
    auto store = loadedStore();
    WriterGate gate;
    auto first = store->putItem("gate", "g");
    gate.waitUntilHeld();
    auto older = store->putItem("x", "local");
    // What a pull's merge does while the save waits its turn: the file is written here and now.
    store->setEntry("x", ItemEntry{makeBlob("merged"), 4, true});
    store->persistItem("x");
    gate.release();
    runTask(std::move(first));
    runTask(std::move(older));
    EXPECT_EQ(readText(folder / "x.json"), R"({"blob":"merged","rev":4,"dirty":true})");
    EXPECT_EQ(readText(folder / "gate.json"), R"({"blob":"g","rev":0,"dirty":true})");
}

// Runs once with dispose and once with reset. Each time the writer is held on gate.json with a
// save of "x" queued behind it, and a second thread releases the gate after 50 ms.
// disposeItemStore is not a task, so the checks straight after it show it blocked until the queue
// drained. Reset must also wait, and only then remove the folder.
TEST_F(ItemStoreTest, DisposeAndResetWaitForTheQueuedWrites)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "dispose");
        auto store = loadedStore();
        WriterGate gate;
        auto first = store->putItem("gate", "g");
        gate.waitUntilHeld();
        auto queued = store->putItem("x", "saved before the end");
        // The delay gives the main thread time to enter dispose or reset and wait before the
        // writer can go on.
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.release();
        });
        if (reset) {
            runTask(store->resetItemStore());
            // Nothing queued came back after the folder went.
            EXPECT_FALSE(fs::exists(folder));
        } else {
            store->disposeItemStore();
            EXPECT_FALSE(store->hasQueuedWrites());
            EXPECT_EQ(readText(folder / "x.json"), R"({"blob":"saved before the end","rev":0,"dirty":true})");
        }
        // Joined before the tasks are run and before the gate is destroyed at the end of the
        // iteration.
        releaser.join();
        runTask(std::move(first));
        runTask(std::move(queued));
    }
}

// changeCount is a position in the journal, and changesSince returns every id changed after it,
// repeats included, or nothing once a load came between or more than keptChanges changes were
// made. Here the put, remove, batch put, setEntry and dropEntry give a, old, b, a, c, b.
TEST_F(ItemStoreTest, ChangesAreJournalledUntilALoadOrTooManyOfThem)
{
    writeText(folder / "old.json", R"({"blob":"o","rev":5,"dirty":false})");
    auto store = makeStore();
    const auto beforeLoad = store->changeCount();
    runTask(store->loadItemStore());
    EXPECT_FALSE(store->changesSince(beforeLoad)) << "a load is not told id by id";

    const auto loaded = store->changeCount();
    EXPECT_EQ(store->changesSince(loaded), std::vector<std::string>{});
    runTask(store->putItem("a", "1"));
    runTask(store->removeItems({"old"}));
    runTask(store->putItems({{"b", "2"}, {"a", "3"}}));
    store->setEntry("c", ItemEntry{makeBlob("4"), 1, false});
    store->dropEntry("b");
    EXPECT_EQ(store->changesSince(loaded), (std::vector<std::string>{"a", "old", "b", "a", "c", "b"}));
    const auto midway = store->changeCount();
    store->dropEntry("c");
    EXPECT_EQ(store->changesSince(midway), std::vector<std::string>{"c"});

    // Serials follow entry order; a replaced entry keeps its own, a new one comes after all.
    const auto serialOfA = store->serialOf("a");
    ASSERT_TRUE(serialOfA && store->serialOf("old"));
    EXPECT_LT(*store->serialOf("old"), *serialOfA);
    runTask(store->putItem("a", "5"));
    EXPECT_EQ(store->serialOf("a"), serialOfA);
    store->setEntry("d", ItemEntry{makeBlob("6"), 0, true});
    EXPECT_GT(*store->serialOf("d"), *serialOfA);
    EXPECT_FALSE(store->serialOf("b"));

    const auto beforeMany = store->changeCount();
    // Runs keptChanges + 1 times, one more than the journal keeps, so the earlier position can no
    // longer be answered.
    for (std::size_t i = 0; i <= ItemStore::keptChanges; ++i)
        store->setEntry("many-" + std::to_string(i), ItemEntry{makeBlob("x"), 0, true});
    EXPECT_FALSE(store->changesSince(beforeMany));
    // Only checks that an answer exists: the journal counts again from the current position.
    EXPECT_TRUE(store->changesSince(store->changeCount()));
}

// With expected blobs, "a" (expected a0, holds a1) is skipped, "b" (expected b1, holds b1) becomes
// b2, and "c" is skipped because it is absent. The second call skips its only item yet still gives
// a signal and a scheduled sync, so each counter ends at 2. The spy and the reset counter exclude
// the two earlier puts.
TEST_F(ItemStoreTest, PutItemsSkipsItemsChangedSinceTheyWereReadButStillNotifiesOnce)
{
    auto store = loadedStore();
    runTask(store->putItem("a", "a1"));
    runTask(store->putItem("b", "b1"));
    QSignalSpy changed(store.get(), &ItemStore::changed);
    engine->scheduled = 0;

    runTask(store->putItems({{"a", "a2"}, {"b", "b2"}, {"c", "c2"}},
                            std::map<std::string, std::string>{{"a", "a0"}, {"b", "b1"}, {"c", "c0"}}));
    EXPECT_EQ(store->blobOf("a"), "a1");
    EXPECT_EQ(store->blobOf("b"), "b2");
    EXPECT_FALSE(store->blobOf("c")) << "an absent item differs from any expected blob";

    runTask(store->putItems({{"a", "a3"}}, std::map<std::string, std::string>{{"a", "stale"}}));
    EXPECT_EQ(store->blobOf("a"), "a1");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(engine->scheduled, 2);
}

TEST_F(ItemStoreTest, WriteFailureReachesTheCallerAfterTheEntryChanged)
{
    auto store = loadedStore();
    // A folder where the file should go makes the final move fail, even for root.
    fs::create_directories(folder / "blocked.json" / "x");
    // A filesystem_error where the move is std::filesystem's, the system's error where it is the
    // system's own call (Windows): both are system errors.
    EXPECT_THROW(runTask(store->putItem("blocked", "b")), std::system_error);
    // Unlike a failed batch of new items, a failed single put keeps the new entry in memory.
    EXPECT_EQ(store->blobOf("blocked"), "b");
    fs::remove_all(folder / "blocked.json");
    // Once the obstacle is removed, the same store writes the file, so the failure left the store
    // working.
    runTask(store->putItem("blocked", "b2"));
    EXPECT_EQ(readText(folder / "blocked.json"), R"({"blob":"b2","rev":0,"dirty":true})");
}

// "old" already has a file and "n1" appears twice, so the last value a2 wins and only two new
// files are made.
TEST_F(ItemStoreTest, NewItemsAreWrittenTogetherAndNoneStaysWhenTheirWriteFails)
{
    auto store = loadedStore();
    runTask(store->putItem("old", "o1"));
    int fileFlushes = 0;
    int wholeFlushes = 0;
    setFlushObserver([&](FlushScope scope, const fs::path &) {
        fileFlushes += scope == FlushScope::file;
        wholeFlushes += scope == FlushScope::fileSystem;
    });
    // Existing items are flushed one by one; the new ones once, together.
    runTask(store->putItems({{"old", "o2"}, {"n1", "a"}, {"n2", "b"}, {"n1", "a2"}}));
    setFlushObserver(nullptr);
    EXPECT_EQ(readText(folder / "n1.json"), R"({"blob":"a2","rev":0,"dirty":true})");
    EXPECT_EQ(readText(folder / "n2.json"), R"({"blob":"b","rev":0,"dirty":true})");
    EXPECT_EQ(readText(folder / "old.json"), R"({"blob":"o2","rev":0,"dirty":true})");
    EXPECT_FALSE(fs::exists(folder / "n1.json.new"));
    // Where the system has no one-flush form of a batch, the two new ones are flushed each too.
    EXPECT_EQ(fileFlushes, batchFlushesEachFile() ? 3 : 1) << "only the item that replaced a file is flushed on its own";
    EXPECT_EQ(wholeFlushes, 1);

    // A folder in the way of one new file fails the batch: none of its items stays, in memory
    // or on disk, and the store goes on working.
    fs::create_directories(folder / "blocked.json" / "x");
    EXPECT_THROW(runTask(store->putItems({{"m1", "x"}, {"blocked", "y"}, {"m2", "z"}})), std::exception);
    EXPECT_FALSE(store->blobOf("m1"));
    EXPECT_FALSE(store->blobOf("m2"));
    EXPECT_FALSE(store->blobOf("blocked"));
    EXPECT_FALSE(fs::exists(folder / "m1.json"));
    EXPECT_FALSE(fs::exists(folder / "m2.json"));
    EXPECT_TRUE(fs::exists(folder / "blocked.json" / "x")) << "what was there is left alone";
    fs::remove_all(folder / "blocked.json");
    // The store still writes after the failed batch, and a fresh load confirms that m1 and the
    // earlier n2 are on disk.
    runTask(store->putItems({{"m1", "x"}}));
    auto reloaded = loadedStore();
    EXPECT_EQ(reloaded->blobOf("m1"), "x");
    EXPECT_EQ(reloaded->blobOf("n2"), "b");
}

// Each id is refused by isSafeItemId and by every write path, with UnsafeIdError. The list covers
// empty and dot names, separators, the reserved "_state", a leading or trailing dot, device names
// in any case even with an extension, 129 characters, a space, non-ASCII bytes and a colon. A
// batch with one bad id among good ones must change nothing.
TEST_F(ItemStoreTest, UnsafeIdsNeverBecomePaths)
{
    writeText(pathOf(dir) / "victim.json", "keep");
    auto store = loadedStore();
    runTask(store->putItem("a", "a1"));
    for (std::string id : std::vector<std::string>{"", "..", ".", "../victim", "a/b", "a\\b", "_state", ".hidden", "trailing.", "CON",
                           "nul.txt", "Lpt1", std::string(129, 'a'), "id with space", "caf\xc3\xa9", "a:b"}) {
        EXPECT_FALSE(isSafeItemId(id)) << id;
        EXPECT_THROW(runTask(store->putItem(id, "x")), UnsafeIdError) << id;
        EXPECT_THROW(runTask(store->putItems({{"a", "a2"}, {id, "x"}})), UnsafeIdError) << id;
        EXPECT_THROW(store->setEntry(id, ItemEntry{makeBlob("x"), 1, false}), UnsafeIdError) << id;
    }
    EXPECT_EQ(store->blobOf("a"), "a1") << "a refused batch changes nothing";
    EXPECT_EQ(readText(pathOf(dir) / "victim.json"), "keep");
    // An empty id must not have produced a file named ".json".
    EXPECT_FALSE(fs::exists(folder / ".json"));
    EXPECT_EQ(readText(folder / "a.json"), R"({"blob":"a1","rev":0,"dirty":true})");
}

TEST_F(ItemStoreTest, IdsThatDifferOnlyInLetterCaseNeverShareAFile)
{
    // On Windows "Note-A.json" and "note-a.json" are one file; every id the app makes is lower
    // case, so an id with a capital letter is refused wherever it would become a file name.
    auto store = loadedStore();
    runTask(store->putItem("note-a", "lower"));
    for (std::string id : {"Note-A", "NOTE-A", "3F2B8C1E-4D5A-4B6C-9D7E-0123456789AB", "import-Keep-00"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(isSafeItemId(id));
        EXPECT_THROW(runTask(store->putItem(id, "upper")), UnsafeIdError);
        EXPECT_THROW(store->setEntry(id, ItemEntry{makeBlob("upper"), 1, false}), UnsafeIdError);
    }
    EXPECT_EQ(store->liveItemIds(), (std::set<std::string>{"note-a"}));
    EXPECT_EQ(readText(folder / "note-a.json"), R"({"blob":"lower","rev":0,"dirty":true})");

    // A file of such an id left by an older version is not read as an item either.
    writeText(folder / "Other-Id.json", R"({"blob":"x","rev":3,"dirty":false})");
    // A store without a sync side is enough here, since only the load is checked.
    auto reloaded = std::make_shared<ItemStore>(folder);
    runTask(reloaded->loadItemStore());
    EXPECT_EQ(reloaded->liveItemIds(), (std::set<std::string>{"note-a"}));
}

// Ids in the forms the app makes all pass, and 128 characters is still accepted. User ids differ
// from item ids: capitals, underscores and hyphens are allowed, while a dot anywhere, a separator,
// a device name or 129 characters are refused.
TEST_F(ItemStoreTest, EveryIdFormOfTheAppIsSafe)
{
    for (std::string id : std::vector<std::string>{"3f2b8c1e-4d5a-4b6c-9d7e-0123456789ab", "00000000-0000-4000-8000-000000000001",
                           "import-standardnotes-0123456789abcdef0123456789abcdef",
                           "import-keep-ffffffffffffffffffffffffffffffff", "dayone-5a1b2c3d4e5f60718293a4b5c6d7e8f9",
                           "import-tag-1734336000123456-0", "dayone-tag-1734336000123456-12",
                           std::string(128, 'z')})
        EXPECT_TRUE(isSafeItemId(id)) << id;
    for (std::string uid : {"Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7b", "user_1-x"})
        EXPECT_TRUE(isSafeUserId(uid)) << uid;
    for (std::string uid : std::vector<std::string>{"", ".", "..", "a/b", "a.b", "COM1", std::string(129, 'u')})
        EXPECT_FALSE(isSafeUserId(uid)) << uid;
}

// Reset removes the folder and the cursor, unloads the store, signals once and cancels the sync
// engine once. A later load creates the folder again, empty.
TEST_F(ItemStoreTest, ResetDeletesTheFolderAndALaterLoadStartsEmpty)
{
    auto store = loadedStore();
    runTask(store->putItem("a", "a1"));
    store->saveSince(9);
    QSignalSpy changed(store.get(), &ItemStore::changed);

    runTask(store->resetItemStore());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(store->isLoaded());
    EXPECT_EQ(store->since(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(engine->cancels, 1);

    runTask(store->loadItemStore());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(store->entries().empty());
}

// An empty store of a device that never pulled says nothing about the account until a sync run
// has ended; a cursor kept from an earlier run, or no sync side at all, makes it known at load.
TEST_F(ItemStoreTest, ContentIsKnownOnceLoadedAfterAPullOrWithoutASyncSide)
{
    {
        // A fresh empty folder with a sync side is not known until a run ends. The fake engine's
        // syncNow ends a run, so it becomes known with one signal. markSyncRunEnded returns false
        // when the content was already known, which is why the second syncNow adds no signal.
        auto store = loadedStore();
        EXPECT_FALSE(store->isContentKnown());
        QSignalSpy changed(store.get(), &ItemStore::changed);
        runTask(store->syncNow());
        EXPECT_TRUE(store->isContentKnown());
        EXPECT_EQ(changed.count(), 1); // listeners read it again
        EXPECT_FALSE(store->markSyncRunEnded());
        runTask(store->syncNow());
        EXPECT_EQ(changed.count(), 1);

        // A reset store starts over: an empty folder again until its first run.
        runTask(store->resetItemStore());
        runTask(store->loadItemStore());
        EXPECT_FALSE(store->isContentKnown());
        // The first end of a run after the reset is reported as a change, returning true.
        EXPECT_TRUE(store->markSyncRunEnded());
        EXPECT_TRUE(store->isContentKnown());
    }
    fs::create_directories(folder);
    writeText(folder / "_state.json", R"({"since":42})");
    {
        // The spy is attached before load and stays at zero, so neither a load that finds a cursor
        // nor a later syncNow emits changed.
        auto store = makeStore();
        EXPECT_FALSE(store->isContentKnown()); // not loaded
        QSignalSpy changed(store.get(), &ItemStore::changed);
        runTask(store->loadItemStore());
        EXPECT_TRUE(store->isContentKnown());
        EXPECT_FALSE(store->markSyncRunEnded());
        runTask(store->syncNow());
        EXPECT_EQ(changed.count(), 0);
    }
    // With no cursor and no engine set, the content is known at load.
    fs::remove(folder / "_state.json");
    auto alone = std::make_shared<ItemStore>(folder);
    runTask(alone->loadItemStore());
    EXPECT_TRUE(alone->isContentKnown());
}

// After dispose the engine is stopped, every write path throws StateError "signed out"
// (persistItem at once, the others through their tasks), syncNow does nothing, and a server
// sign-out report no longer calls the hook. The file written before dispose stays as it was.
TEST_F(ItemStoreTest, DisposedStoreWritesNothingAndSyncsNothing)
{
    auto store = loadedStore();
    runTask(store->putItem("a", "a1"));
    int hookCalls = 0;
    store->setSignedOutHook([&] { ++hookCalls; });
    QSignalSpy changed(store.get(), &ItemStore::changed);
    engine->scheduled = 0;

    store->disposeItemStore();
    EXPECT_TRUE(engine->stopped);

    // Fails the test if the call returns; any other exception type escapes the lambda and fails
    // the test as well.
    auto expectSignedOut = [](auto &&call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const StateError &e) {
            EXPECT_STREQ(e.what(), "signed out");
        }
    };
    expectSignedOut([&] { runTask(store->putItem("a", "a2")); });
    expectSignedOut([&] { runTask(store->putItems({{"b", "b"}})); });
    expectSignedOut([&] { runTask(store->removeItems({"a"})); });
    expectSignedOut([&] { runTask(store->resetItemStore()); });
    expectSignedOut([&] { store->persistItem("a"); });
    runTask(store->syncNow());
    store->reportServerSignedOut();

    EXPECT_EQ(engine->scheduled, 0);
    EXPECT_EQ(engine->runs, 0);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(fs::exists(folder / "a.json"));
    EXPECT_EQ(readText(folder / "a.json"), R"({"blob":"a1","rev":0,"dirty":true})");
}

TEST_F(ItemStoreTest, LoadFailureLeavesTheStoreUnloaded)
{
    // A plain file at the folder's path makes the directory unusable, so the load throws.
    writeText(folder, "a file where the folder should be");
    auto store = makeStore();
    EXPECT_THROW(runTask(store->loadItemStore()), fs::filesystem_error);
    EXPECT_FALSE(store->isLoaded());
    // A put on an unloaded store loads first, and so throws the same error while the file is in
    // the way.
    EXPECT_THROW(runTask(store->putItem("a", "b")), fs::filesystem_error);
    fs::remove(folder);
    // With the path clear, the same store loads during the put and works from then on.
    runTask(store->putItem("a", "b"));
    EXPECT_TRUE(store->isLoaded());
}

// The writer child rewrites one item file in a loop. It is killed either the moment its write
// becomes visible in the folder (a ".new" file, or the target changing size) or at a random
// moment; either way a whole file must be left behind.
TEST_F(ItemStoreTest, KilledWriterNeverLeavesATornItemFile)
{
    // Two whole versions of one 4 MiB item differ in blob, rev and dirty; after each kill the file
    // must equal one of them byte for byte.
    const std::size_t size = 4 * 1024 * 1024;
    fs::create_directories(folder);
    auto target = folder / "item.json";
    auto pending = folder / "item.json.new";
    const std::string first = itemEntryToJson(ItemEntry{makeBlob(std::string(size, 'A')), 1, false});
    const std::string second = itemEntryToJson(ItemEntry{makeBlob(std::string(size, 'B')), 2, true});
    writeText(target, first);

    // A fixed seed makes the random kill delays repeat from run to run.
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        // Even rounds kill on the first sign of a write and odd rounds after a random delay, so
        // both kinds of kill are tried ten times each.
        bool atFirstSight = round % 2 == 0;
        QProcess writer;
        writer.start(QStringLiteral(MARLIX_ATOMIC_WRITER), {QString::fromStdString(target.string()),
                                                            QString::number(size)});
        ASSERT_TRUE(writer.waitForStarted());
        if (atFirstSight) {
            QElapsedTimer waited;
            waited.start();
            for (;;) {
                std::error_code ec;
                auto current = fs::file_size(target, ec);
                // Stops once a ".new" file exists or the target's size matches neither whole
                // version.
                if (fs::exists(pending, ec) || (!ec && current != first.size() && current != second.size()))
                    break;
                // A writer that never shows a write within 10 seconds fails the round instead of
                // hanging the test.
                ASSERT_LT(waited.elapsed(), 10000) << "the writer never wrote";
                // Yield the core: on a loaded machine a spinning parent starves the child
                // it is waiting for.
                QThread::usleep(200);
            }
        } else {
            // Waits 20 to 99 ms before the kill.
            QThread::msleep(20 + random() % 80);
        }
        writer.kill(); // SIGKILL, or TerminateProcess: no chance to finish the write
        ASSERT_TRUE(writer.waitForFinished());

        auto text = readText(target);
        ASSERT_TRUE(text == first || text == second) << "round " << round << ": " << text.size() << " bytes";
        auto store = std::make_shared<ItemStore>(folder);
        runTask(store->loadItemStore());
        auto entry = store->entry("item");
        ASSERT_NE(entry, nullptr) << "round " << round;
        EXPECT_EQ(entry->blob->size(), size);
        // One entry only: a ".new" file left by the kill must not be loaded as a second item.
        EXPECT_EQ(store->entries().size(), 1u) << "a leftover .new file is no item";
    }
}

// A restore or a first pull killed between a new item file's creation and its write leaves the
// file empty or cut short. The load that finds it removes it and starts the next pull over once;
// the load after that keeps the cursor the pull saved instead of going back to 0 at every start.
TEST_F(ItemStoreTest, KilledNewItemWriteResetsTheCursorOnlyOnce)
{
    // An 8 MiB blob makes each new file's write long enough for a kill to land inside it; whole is
    // the exact size of a finished file.
    const std::size_t size = 8 * 1024 * 1024;
    const auto whole = itemEntryToJson(ItemEntry{makeBlob(std::string(size, 'N')), 0, true}).size();
    // Where a batch flushes each file on its own, a new file is written beside its name and moved
    // there whole, so no kill can leave it cut: then every round must find only whole files.
    const bool tornPossible = !batchFlushesEachFile();
    bool sawTorn = false;
    // Up to 40 rounds where a torn file can occur, stopping at the first one caught; otherwise 6
    // rounds that must only ever find whole files.
    for (int round = 0; round < (tornPossible ? 40 : 6) && !sawTorn; ++round) {
        std::error_code ignored;
        // Each round starts from an item "old" and a cursor of 42, so the load's effect on both
        // can be seen.
        fs::remove_all(folder, ignored);
        writeText(folder / "old.json", R"({"blob":"o","rev":3,"dirty":false})");
        writeText(folder / "_state.json", R"({"since":42})");
        QProcess writer;
        writer.start(QStringLiteral(MARLIX_ATOMIC_WRITER),
                     {QStringLiteral("--new"), QString::fromStdString(folder.string()), QString::number(size)});
        ASSERT_TRUE(writer.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!fs::exists(folder / "new0.json")) {
            ASSERT_LT(waited.elapsed(), 20000) << "the writer never wrote";
            QThread::usleep(100);
        }
        writer.kill(); // SIGKILL, or TerminateProcess: no chance to finish the write
        ASSERT_TRUE(writer.waitForFinished());

        std::set<std::string> tornIds, wholeIds{"old"};
        for (const auto &file : fs::directory_iterator(folder)) {
            auto name = file.path().filename().string();
            if (!name.starts_with("new") || !name.ends_with(".json"))
                continue;
            // Drops the five-character ".json" suffix, so "new0.json" gives the id "new0".
            auto id = name.substr(0, name.size() - 5);
            (fs::file_size(file.path()) == whole ? wholeIds : tornIds).insert(id);
        }
        if (!tornPossible) {
            EXPECT_TRUE(tornIds.empty()) << "a new file cut short under its own name";
            auto store = std::make_shared<ItemStore>(folder);
            runTask(store->loadItemStore());
            EXPECT_EQ(store->since(), 42) << "nothing cut, nothing to pull again";
            EXPECT_EQ(store->liveItemIds(), wholeIds);
            continue;
        }
        // The kill came after the write finished, so this round shows nothing.
        if (tornIds.empty())
            continue; // the kill came after the write: try again
        sawTorn = true;

        auto first = std::make_shared<ItemStore>(folder);
        runTask(first->loadItemStore());
        EXPECT_EQ(first->since(), 0) << "the server may hold the cut item: pull from the start";
        auto ids = first->liveItemIds();
        EXPECT_EQ(ids, wholeIds);
        for (const auto &id : tornIds)
            EXPECT_FALSE(fs::exists(folder / (id + ".json"))) << id;
        // Stands for the pull that follows: it saves a cursor of 57, which the next load must
        // keep.
        first->saveSince(57); // as the pull that follows ends

        auto second = std::make_shared<ItemStore>(folder);
        runTask(second->loadItemStore());
        EXPECT_EQ(second->since(), 57) << "no second reset";
        EXPECT_EQ(second->liveItemIds(), wholeIds);
    }
    // Where a torn file is possible, 40 rounds without one fail the test rather than pass without
    // checking the reset.
    EXPECT_TRUE(sawTorn || !tornPossible) << "no kill fell between a file's creation and its write";
}

} // namespace
} // namespace marlix
