/*
 * Tests how SessionHolder loads a saved session, starts and ends sessions, keeps the token when
 * the secure store fails, runs its periodic sync timer and syncs when the app returns to the
 * foreground. Each test points the application support folder at a temporary directory and uses an
 * in-memory secure store. A sync engine factory hands out fake engines and records, in creation
 * order, the token each one was given. Sessions begin with startSession, are read back by
 * loadSession on a fresh holder, and end with signOutLocally. TearDown destroys the holder before
 * it clears the support folder.
 */
#include "core/async_utils.h"
#include "core/item_ids.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "core/state_error.h"
#include "core/sync_engine.h"

#include "store_test_support.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace marlix {
namespace {

namespace fs = std::filesystem;
using test::pathOf;
using test::processEventsUntil;
using test::readText;
using test::runTask;
using test::writeText;

// Two different user ids, used as folder names under cloud(). Tests that need a second account use
// kOtherUid so the two sessions get separate folders.
constexpr const char *kUid = "Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7b";
constexpr const char *kOtherUid = "Zz9yX8wV7uT6sR5qP4oN3mL2kJ1i";

// A secure store whose writes wait, each until released, while `holdWrites` is set.
class SlowWriteSecureStore final : public SecureStore {
public:
    // A lookup in values that never waits; a missing key yields nullopt.
    QCoro::Task<std::optional<std::string>> read(std::string key) override
    {
        auto it = values.find(key);
        co_return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // If holdWrites is set when the call begins, each write parks on its own AsyncEvent, appended
    // to held, and stores its value only after the test calls set() on it. A write begun after
    // holdWrites is cleared stores at once. A parked write that resumes later still assigns its
    // value, whatever was stored meanwhile.
    QCoro::Task<> write(std::string key, std::string value) override
    {
        if (holdWrites) {
            auto gate = std::make_shared<AsyncEvent>();
            held.push_back(gate);
            co_await *gate;
        }
        values[key] = value;
    }
    // Erases at once and never waits, so a sign-out during a parked write clears the key before
    // that write's value lands.
    QCoro::Task<> remove(std::string key) override
    {
        values.erase(key);
        co_return;
    }

    std::map<std::string, std::string> values;
    // One gate per parked write, in the order the writes began; tests release them by index.
    std::vector<std::shared_ptr<AsyncEvent>> held;
    bool holdWrites = false;
};

class SessionHolderTest : public ::testing::Test {
protected:
    // Every path the holder computes lands inside the temporary folder. The 20 ms sync period lets
    // timer ticks be observed quickly. The factory keeps each engine and the token it was given so
    // tests can check both.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setAppSupportFolder(pathOf(dir));
        secure = std::make_shared<InMemorySecureStore>();
        holder = std::make_unique<SessionHolder>(SessionHolderOptions{secure, std::chrono::milliseconds(20)});
        holder->setSyncEngineFactory([this](const std::shared_ptr<ItemStore> &, const std::string &token) {
            auto engine = std::make_shared<test::FakeSyncEngine>();
            engines.push_back(engine);
            tokens.push_back(token);
            return engine;
        });
    }

    // The holder goes first, so its store and timer end while the support folder is still set.
    void TearDown() override
    {
        holder.reset();
        setAppSupportFolder(std::nullopt);
    }

    // The expected layout: <temp>/cloud holds session.json and one folder per user id.
    fs::path cloud() const { return pathOf(dir) / "cloud"; }
    fs::path sessionPath() const { return cloud() / "session.json"; }

    QTemporaryDir dir;
    std::shared_ptr<InMemorySecureStore> secure;
    std::unique_ptr<SessionHolder> holder;
    std::vector<std::shared_ptr<test::FakeSyncEngine>> engines;
    std::vector<std::string> tokens;
};

TEST_F(SessionHolderTest, ComingBackToTheForegroundSyncsTheSignedInStore)
{
    // A periodic sync far away, so every run counted here is one the resume started.
    SessionHolder slow(SessionHolderOptions{secure, std::chrono::hours(1)});
    auto engine = std::make_shared<test::FakeSyncEngine>();
    slow.setSyncEngineFactory([engine](const std::shared_ptr<ItemStore> &, const std::string &) { return engine; });
    syncOnResume(Qt::ApplicationActive, slow); // nobody signed in: nothing to run
    runTask(slow.startSession("a@b.c", "tok", kUid));
    QCoreApplication::processEvents();
    // Counted after the start and its event processing, so any run the start itself caused is
    // already included.
    const int before = engine->runs;
    // Hidden, Inactive and Suspended each reach syncOnResume without starting a run.
    for (auto state : {Qt::ApplicationHidden, Qt::ApplicationInactive, Qt::ApplicationSuspended})
        syncOnResume(state, slow);
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->runs, before) << "leaving the foreground starts no run";
    syncOnResume(Qt::ApplicationActive, slow);
    // Exactly one more run: the return to Active starts one and only one.
    EXPECT_TRUE(processEventsUntil([&] { return engine->runs == before + 1; }));
    // Ends the local holder's session so its store and timer stop before the test returns.
    runTask(slow.signOutLocally());
}

TEST_F(SessionHolderTest, PathsLiveUnderTheApplicationSupportFolder)
{
    EXPECT_EQ(holder->cloudFolder(), cloud());
    EXPECT_EQ(holder->sessionFile(), sessionPath());
}

// Each case sets up a session file and a secure-store token, then checks what loadSession restores
// and how it rewrites the file.
TEST_F(SessionHolderTest, LoadOutcomes)
{
    struct Case {
        const char *name;
        std::optional<std::string> file;        // none: no session file
        std::optional<std::string> storedToken; // in the secure store
        bool failingStore;
        bool signedIn;
        const char *expectedToken;
        std::optional<std::string> fileAfter;   // none: unchanged
    };
    // plain has no token field. withToken carries one, as a start writes it when the secure store
    // fails.
    const std::string plain = std::string(R"({"uid":")") + kUid + R"(","email":"a@b.c"})";
    const std::string withToken = std::string(R"({"uid":")") + kUid + R"(","email":"a@b.c","token":"file-tok"})";
    // For example, "store token wins": the file holds file-tok and the store holds tok. The load
    // keeps tok and rewrites the file to plain. In "failing store falls back to the file", reads
    // and writes both fail, so the file's token is used and the file stays as it was.
    const Case cases[] = {
        {"no file", std::nullopt, "tok", false, false, nullptr, std::nullopt},
        {"token in store", plain, "tok", false, true, "tok", std::nullopt},
        {"token moves out of the file", withToken, std::nullopt, false, true, "file-tok", plain},
        {"store token wins", withToken, "tok", false, true, "tok", plain},
        {"no token anywhere", plain, std::nullopt, false, false, nullptr, std::nullopt},
        {"failing store falls back to the file", withToken, "tok", true, true, "file-tok", std::nullopt},
        {"failing store and no file token", plain, "tok", true, false, nullptr, std::nullopt},
        {"uid missing", R"({"email":"a@b.c","token":"t"})", std::nullopt, false, false, nullptr, std::nullopt},
        {"uid not text", R"({"uid":5,"email":"a@b.c","token":"t"})", std::nullopt, false, false, nullptr,
         std::nullopt},
        {"email missing", std::string(R"({"uid":")") + kUid + R"(","token":"t"})", std::nullopt, false, false,
         nullptr, std::nullopt},
        {"token not text", std::string(R"({"uid":")") + kUid + R"(","email":"e","token":1})", "tok", false,
         false, nullptr, std::nullopt},
        {"uid leaves the folder", R"({"uid":"..","email":"a@b.c","token":"t"})", std::nullopt, false, false,
         nullptr, std::nullopt},
        {"uid empty", R"({"uid":"","email":"a@b.c","token":"t"})", std::nullopt, false, false, nullptr,
         std::nullopt},
        {"not an object", "[1]", "tok", false, false, nullptr, std::nullopt},
        {"not JSON", "{uid", "tok", false, false, nullptr, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty cloud folder and an empty store. One flag makes both
        // reads and writes fail.
        fs::remove_all(cloud());
        secure->values().clear();
        secure->setFailReads(c.failingStore);
        secure->setFailWrites(c.failingStore);
        if (c.file)
            writeText(sessionPath(), *c.file);
        if (c.storedToken)
            secure->values()[kSessionTokenKey] = *c.storedToken;
        // A fresh holder per case, so no earlier load carries over. The 60 s period keeps the
        // timer from firing during the checks.
        SessionHolder fresh(SessionHolderOptions{secure, std::chrono::seconds(60)});
        QSignalSpy changed(&fresh, &SessionHolder::changed);

        runTask(fresh.loadSession());

        EXPECT_EQ(fresh.user().has_value(), c.signedIn);
        EXPECT_EQ(fresh.store() != nullptr, c.signedIn);
        EXPECT_EQ(fresh.isSyncTimerActive(), c.signedIn);
        // Restoring a session never emits changed, whether or not it signs in.
        EXPECT_EQ(changed.count(), 0);
        if (c.signedIn) {
            EXPECT_EQ(fresh.user()->uid, kUid);
            EXPECT_EQ(fresh.user()->email, "a@b.c");
            EXPECT_EQ(fresh.requireToken(), c.expectedToken);
            // A restored session opens, and so creates, the user's store folder.
            EXPECT_TRUE(fs::is_directory(cloud() / kUid));
        } else {
            EXPECT_THROW(fresh.requireToken(), StateError);
            EXPECT_THROW(requireSessionItemStore(fresh), StateError);
            // The ".." id must not lead to a file named after it in the cloud folder.
            EXPECT_FALSE(fs::exists(pathOf(dir) / "cloud" / "..json"));
        }
        // If fileAfter is unset, the file must read back exactly as it was written.
        if (c.file)
            EXPECT_EQ(readText(sessionPath()), c.fileAfter.value_or(*c.file));
        // Whenever the token was taken out of the file, it must now be in the secure store.
        if (c.fileAfter)
            EXPECT_EQ(secure->values().at(kSessionTokenKey), c.expectedToken);
    }
    // secure is shared with the fixture's holder, which is destroyed in TearDown, so the failure
    // flags are cleared here.
    secure->setFailReads(false);
    secure->setFailWrites(false);
}

TEST_F(SessionHolderTest, StartSessionSavesAndNotifies)
{
    QSignalSpy changed(holder.get(), &SessionHolder::changed);
    runTask(holder->startSession("a@b.c", "tok", kUid));

    EXPECT_EQ(changed.count(), 1);
    // One start does four things: it emits changed once, stores the token securely, writes a
    // token-free file, and opens the store in cloud/uid.
    EXPECT_EQ(holder->user(), (SignedInUser{kUid, "a@b.c"}));
    EXPECT_EQ(secure->values().at(kSessionTokenKey), "tok");
    EXPECT_EQ(readText(sessionPath()), std::string(R"({"uid":")") + kUid + R"(","email":"a@b.c"})");
    EXPECT_EQ(requireSessionItemStore(*holder)->folder(), cloud() / kUid);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0], "tok");
}

TEST_F(SessionHolderTest, TokenGoesIntoTheFileWhenTheSecureStoreFailsAndMovesBackLater)
{
    // With secure writes failing, the start keeps the token in session.json.
    secure->setFailWrites(true);
    runTask(holder->startSession("a@b.c", "tok", kUid));
    EXPECT_EQ(readText(sessionPath()), std::string(R"({"uid":")") + kUid + R"(","email":"a@b.c","token":"tok"})");

    secure->setFailWrites(false);
    // A later load with a working store moves the token into the store and rewrites the file
    // without it.
    SessionHolder next(SessionHolderOptions{secure, std::chrono::seconds(60)});
    runTask(next.loadSession());
    EXPECT_EQ(next.requireToken(), "tok");
    EXPECT_EQ(secure->values().at(kSessionTokenKey), "tok");
    EXPECT_EQ(readText(sessionPath()), std::string(R"({"uid":")") + kUid + R"(","email":"a@b.c"})");
}

TEST_F(SessionHolderTest, SessionEndedDuringTheTokenWriteIsNotBroughtBack)
{
    // The token write of a start is still under way when the user signs out, and in the second
    // case signs in to another account whose save finishes first.
    struct Case {
        const char *name;
        bool nextSession;
    } cases[] = {{"signed out", false}, {"another session since", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto slow = std::make_shared<SlowWriteSecureStore>();
        SessionHolder holding(SessionHolderOptions{slow, std::chrono::seconds(60)});
        // Set before the start, so the token write parked is the start's own.
        slow->holdWrites = true;
        auto starting = holding.startSession("old@b.c", "old-token", kUid);
        // Waits until the start's token write is parked.
        ASSERT_TRUE(test::processEventsUntil([&] { return slow->held.size() == 1; }));
        runTask(holding.signOutLocally());
        // Cleared so the second session's write goes straight through.
        slow->holdWrites = false;
        if (c.nextSession)
            runTask(holding.startSession("new@b.c", "new-token", kOtherUid));
        // Releases the old session's parked write. The checks below require that it brings back
        // neither the old token nor the old user.
        slow->held.front()->set();
        runTask(std::move(starting));

        // A new holder loads whatever was left behind, which shows what a restart would see.
        SessionHolder next(SessionHolderOptions{slow, std::chrono::seconds(60)});
        runTask(next.loadSession());
        if (c.nextSession) {
            EXPECT_EQ(next.user(), (SignedInUser{kOtherUid, "new@b.c"}));
            EXPECT_EQ(next.token(), "new-token");
            EXPECT_EQ(slow->values.at(kSessionTokenKey), "new-token");
            runTask(next.signOutLocally());
        } else {
            EXPECT_FALSE(next.user());
            EXPECT_FALSE(fs::exists(sessionPath()));
            EXPECT_FALSE(slow->values.contains(kSessionTokenKey)) << "no token outlives the sign-out";
        }
    }
}

TEST_F(SessionHolderTest, UnsafeUserIdFailsStartAndLeavesNothingBehind)
{
    // A file beside the cloud folder that an escaping id could reach; it must be untouched after
    // every attempt.
    writeText(pathOf(dir) / "precious.json", "keep");
    // Parent, empty, escaping and nested ids all throw UnsafeIdError.
    for (const char *uid : {"..", "", "../x", "a/b"}) {
        EXPECT_THROW(runTask(holder->startSession("a@b.c", "tok", uid)), UnsafeIdError) << uid;
        EXPECT_FALSE(holder->user());
        EXPECT_FALSE(fs::exists(sessionPath()));
    }
    EXPECT_EQ(readText(pathOf(dir) / "precious.json"), "keep");
}

TEST_F(SessionHolderTest, StoreThatCannotOpenLeavesTheHolderSignedOut)
{
    // A plain file where the user's store folder must go, so opening the store fails with
    // filesystem_error.
    writeText(cloud() / kUid, "a file where the folder should be");
    QSignalSpy changed(holder.get(), &SessionHolder::changed);
    EXPECT_THROW(runTask(holder->startSession("a@b.c", "tok", kUid)), fs::filesystem_error);
    EXPECT_FALSE(holder->user());
    EXPECT_FALSE(holder->token());
    EXPECT_FALSE(holder->store());
    EXPECT_FALSE(holder->isSyncTimerActive());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(fs::exists(sessionPath()));
    // The engine was already made when the store failed to open, and the rollback stopped it.
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_TRUE(engines[0]->stopped);
}

TEST_F(SessionHolderTest, SignOutWipesOrKeepsTheItemFiles)
{
    // Keep runs first. The wipe pass then starts a new session on the same user id and puts note-1
    // again before wiping.
    for (bool wipe : {false, true}) {
        SCOPED_TRACE(wipe ? "wipe" : "keep");
        runTask(holder->startSession("a@b.c", "tok", kUid));
        // Kept so the store can be inspected after the holder lets go of it.
        auto store = holder->store();
        runTask(store->putItem("note-1", "blob"));
        QSignalSpy changed(holder.get(), &SessionHolder::changed);

        runTask(holder->signOutLocally(wipe));

        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(holder->user());
        EXPECT_FALSE(holder->store());
        EXPECT_FALSE(holder->isSyncTimerActive());
        EXPECT_TRUE(store->isDisposed());
        EXPECT_FALSE(fs::exists(sessionPath()));
        EXPECT_FALSE(secure->values().contains(kSessionTokenKey));
        EXPECT_EQ(fs::exists(cloud() / kUid / "note-1.json"), !wipe);

        // The kept files let a new session on the same id reopen the earlier item.
        if (!wipe) {
            runTask(holder->startSession("a@b.c", "tok2", kUid));
            EXPECT_EQ(holder->store()->blobOf("note-1"), "blob");
            runTask(holder->signOutLocally(false));
        }
    }
}

TEST_F(SessionHolderTest, SignOutWhenSignedOutIsHarmlessAndStillNotifies)
{
    // Even a file that is not a valid session, and a stale token, are removed by a sign-out with
    // nobody signed in.
    writeText(sessionPath(), "{}");
    secure->values()[kSessionTokenKey] = "old";
    QSignalSpy changed(holder.get(), &SessionHolder::changed);
    runTask(holder->signOutLocally());
    runTask(holder->signOutLocally());
    // Each of the two sign-outs emits changed, even though nobody was signed in.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(fs::exists(sessionPath()));
    EXPECT_FALSE(secure->values().contains(kSessionTokenKey));
}

TEST_F(SessionHolderTest, SignOutStillDropsTokenAndItemsWhenTheSessionFileCannotBeDeleted)
{
    runTask(holder->startSession("a@b.c", "tok", kUid));
    runTask(holder->store()->putItem("note-1", "blob"));
    // The session file is replaced by a folder, so deleting the session file fails.
    fs::remove(sessionPath());
    writeText(sessionPath() / "blocker", "x"); // a non-empty folder cannot be removed as a file

    runTask(holder->signOutLocally());

    EXPECT_FALSE(secure->values().contains(kSessionTokenKey));
    // The token and the user's item folder are still removed, despite that failure.
    EXPECT_FALSE(fs::exists(cloud() / kUid));
    EXPECT_FALSE(holder->user());
}

TEST_F(SessionHolderTest, SyncTimerTicksOnTheCurrentStoreOnly)
{
    runTask(holder->startSession("a@b.c", "tok", kUid));
    ASSERT_TRUE(holder->isSyncTimerActive());
    ASSERT_EQ(engines.size(), 1u);
    auto first = engines[0];
    // With the 20 ms period, two runs show that the timer is ticking.
    ASSERT_TRUE(test::processEventsUntil([&] { return first->runs >= 2; }));

    runTask(holder->signOutLocally(false));
    int runsAtSignOut = first->runs;
    EXPECT_TRUE(first->stopped);
    // Waits five periods; a stopped engine gets no more runs.
    QTest::qWait(100);
    EXPECT_EQ(first->runs, runsAtSignOut);
}

TEST_F(SessionHolderTest, LateSignedOutFromAnOldStoreDoesNotEndANewerSession)
{
    runTask(holder->startSession("a@b.c", "tok", kUid));
    auto old = holder->store();
    runTask(holder->signOutLocally(false));
    runTask(holder->startSession("b@b.c", "tok2", "OtherUser000000000000000000x"));
    auto current = holder->store();

    // The old store reports a server sign-out, and the holder is also told directly about that old
    // store. Neither ends the newer session, because it does not belong to the current store.
    old->reportServerSignedOut();
    holder->onServerSignedOut(old);
    QCoreApplication::processEvents();
    EXPECT_EQ(holder->user()->email, "b@b.c");

    // The current store's report ends the session without a direct call, once events are
    // processed.
    current->reportServerSignedOut();
    ASSERT_TRUE(test::processEventsUntil([&] { return !holder->user(); }));
    EXPECT_TRUE(fs::exists(cloud() / "OtherUser000000000000000000x")) << "the server's sign-out keeps the items";
}

TEST_F(SessionHolderTest, ANewSessionDisposesThePreviousStore)
{
    runTask(holder->startSession("a@b.c", "tok", kUid));
    auto old = holder->store();
    runTask(holder->startSession("b@b.c", "tok2", "OtherUser000000000000000000x"));
    EXPECT_TRUE(old->isDisposed());
    EXPECT_FALSE(holder->store()->isDisposed());
}

} // namespace
} // namespace marlix
