/*
 * Runs NotesRepository and TagsRepository against a real item store in a temporary app folder,
 * with an in-memory secure store and a FakeClock whose us field the tests move by hand. Each test
 * starts signed in with data key 'k', a cleared note cache and reset format state; TearDown signs
 * out and resets those globals again. The cases cover both item formats, unreadable or foreign
 * items, what dropping the key leaves behind, trash times and purging, batched attachment
 * deletion, stream coalescing and exact stream lists, and guarding an unreadable tag list.
 */
#include "core/app_crypto.h"
#include "core/async_utils.h"
#include "core/encryption_session.h"
#include "core/item_envelope.h"
#include "core/note_cache.h"
#include "core/notes_repository.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "core/state_error.h"
#include "core/stream_support.h"
#include "core/tags_repository.h"

#include "store_test_support.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace marlix {
namespace {

using test::FakeClock;
using test::keyOf;
using test::pathOf;
using test::processEventsUntil;
using test::runTask;

// Used both to start the session and when sealing versioned envelopes by hand.
constexpr const char *kUid = "Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7b";
// One day in microseconds, 86,400,000,000, for moving the fake clock.
constexpr std::int64_t kDayUs = 24LL * 60 * 60 * 1'000'000;


// No id is set, so createNote assigns one. The body is derived from the title so both fields can
// be checked.
NoteRecord draft(const QString &title, bool pinned = false, bool archived = false)
{
    NoteRecord note;
    note.title = title;
    note.body = title + QStringLiteral(" body");
    note.pinned = pinned;
    note.archived = archived;
    return note;
}

QStringList titlesOf(const SharedNoteList &notes)
{
    QStringList titles;
    for (const auto &note : notes)
        titles << note->title;
    return titles;
}

// finishedAtStart records how many deletions had finished as each one began, which exposes
// batching, and inFlight with maxInFlight measures concurrency. The yield lets others start before
// this one ends, and the id "fail" throws only after it counts as finished.
class RecordingDeleter final : public AttachmentBlobDeleter {
public:
    QCoro::Task<> deleteBlob(QString attachmentId) override
    {
        finishedAtStart.push_back(finished);
        ids << attachmentId;
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        co_await yieldToEventLoop();
        --inFlight;
        ++finished;
        if (attachmentId == QStringLiteral("fail"))
            throw std::runtime_error("server down");
    }

    QStringList ids;
    std::vector<int> finishedAtStart;
    int inFlight = 0;
    int maxInFlight = 0;
    int finished = 0;
};

class RepositoryTest : public ::testing::Test {
protected:
    // requireItemStore comes last because it needs the signed-in session started above, and the
    // format state and cache are reset before that.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setAppSupportFolder(pathOf(dir));
        setSecureStore(std::make_shared<InMemorySecureStore>());
        installItemSessionHooks();
        itemFormatState() = ItemFormatState{};
        noteCache().clear();
        runTask(sessionHolder().startSession("a@b.c", "tok", kUid));
        runTask(encryptionSession().setDataKey(keyOf('k')));
        store = requireItemStore();
    }

    void TearDown() override
    {
        // The store pointer is released before signing out. Format state, the cache, the reminder
        // canceller and the app folder are reset so the next test starts from scratch.
        store.reset();
        runTask(sessionHolder().signOutLocally());
        encryptionSession().lockEncryptionSession();
        noteCache().clear();
        itemFormatState() = ItemFormatState{};
        setNoteReminderCanceller(nullptr);
        setAppSupportFolder(std::nullopt);
    }

    // Reads through loadAllNotes each time, so it sees the store as it is now. An absent id fails
    // the test and returns a default record.
    NoteRecord noteById(const QString &id)
    {
        for (auto &note : runTask(notes.loadAllNotes()))
            if (note.id == id)
                return note;
        ADD_FAILURE() << "no note " << id.toStdString();
        return {};
    }

    QTemporaryDir dir;
    std::shared_ptr<ItemStore> store;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<RecordingDeleter> blobs = std::make_shared<RecordingDeleter>();
    // The RecordingDeleter serves as this repository's attachment deleter, and both repositories
    // read time from the same fake clock.
    NotesRepository notes{blobs, nullptr, clock};
    TagsRepository tags{nullptr, clock};
};

// Format 1 writes a plain envelope and format 2 a versioned blob. Either reads back with pin and
// tags, both times at the clock's value, and no deleted time.
TEST_F(RepositoryTest, CreatedNoteReadsBackInEitherFormat)
{
    for (int format : {1, 2}) {
        SCOPED_TRACE(format);
        itemFormatState().itemFormat = format;
        auto note = draft(QStringLiteral("f%1").arg(format), true);
        note.tagIds = {QStringLiteral("t1")};
        auto id = runTask(notes.createNote(note));
        EXPECT_EQ(isVersionedBlob(*store->blobOf(id.toStdString())), format == 2);

        auto stored = noteById(id);
        EXPECT_EQ(stored.title, note.title);
        EXPECT_EQ(stored.body, note.body);
        EXPECT_TRUE(stored.pinned);
        EXPECT_EQ(stored.tagIds, note.tagIds);
        EXPECT_EQ(stored.createdAt, clock->us);
        EXPECT_EQ(stored.updatedAt, clock->us);
        EXPECT_FALSE(stored.deletedAt);
    }
}

TEST_F(RepositoryTest, UnreadableNoteIsHiddenUntilItsBlobChanges)
{
    auto good = runTask(notes.createNote(draft(QStringLiteral("good"))));
    // Sealed under key 'x', so the session key cannot open it.
    auto otherKey = encodeVersionedEnvelopeNow(1, keyOf('x'), 0, "n-other", noteToJson(draft("x")), kUid, 1);
    itemFormatState().itemFormat = 2;
    // The last two sealNote arguments are a trash time and an update time, in milliseconds.
    auto bound = runTask(sealNote("n-bound", noteToJson(draft("bound")), 1, 0, 1));
    runTask(store->putItems({{"n-junk", "junk"}, {"n-other", otherKey}, {"n-bound", bound}, {"n-bad", "%%"}}));
    // A versioned blob opens only under the id it was sealed for.
    runTask(store->putItem("n-bound-copy", bound));

    // The junk, "%%", foreign-key and copied items are skipped without failing the load. Only the
    // readable notes are listed.
    auto listed = runTask(notes.loadAllNotes());
    QStringList ids;
    for (const auto &note : listed)
        ids << note.id;
    EXPECT_EQ(ids, (QStringList{good, QStringLiteral("n-bound")}));

    clock->us += 40 * kDayUs;
    // Forty days on, purge still leaves the unreadable item in place.
    runTask(notes.purgeExpiredTrash());
    EXPECT_TRUE(store->blobOf("n-junk")) << "an unreadable item is not purged";

    // Once its blob is replaced by a readable one the note is listed, so unreadability is not
    // remembered per id.
    runTask(store->putItem("n-junk", runTask(sealNote("n-junk", noteToJson(draft("fixed")), 1, 0, 1))));
    EXPECT_EQ(noteById(QStringLiteral("n-junk")).title, QStringLiteral("fixed"));
}

// With the key gone the load returns nothing and caches nothing. Once the key is back the note
// opens and is cached, and locking empties the cache again.
TEST_F(RepositoryTest, AMissingKeyIsNotRememberedAndDroppingTheKeyDropsThePlaintext)
{
    auto id = runTask(notes.createNote(draft(QStringLiteral("secret"))));
    noteCache().clear();
    encryptionSession().lockEncryptionSession();
    EXPECT_TRUE(runTask(notes.loadAllNotes()).empty());
    EXPECT_EQ(noteCache().size(), 0u);

    runTask(encryptionSession().setDataKey(keyOf('k')));
    EXPECT_EQ(noteById(id).title, QStringLiteral("secret"));
    EXPECT_EQ(noteCache().size(), 1u);

    encryptionSession().lockEncryptionSession();
    EXPECT_EQ(noteCache().size(), 0u);
}

// A weak pointer to an opened note shows whether any holder still keeps it. Each way of dropping
// the key must release it and empty the cache, and each round first sets key 'k' again.
TEST_F(RepositoryTest, DroppingTheKeyLeavesNoOpenedNoteReachable)
{
    // The vault closes, or another vault's key replaces this one.
    struct Case {
        const char *name;
        void (*drop)();
    } cases[] = {
        {"locked", [] { encryptionSession().lockEncryptionSession(); }},
        {"another key", [] { runTask(encryptionSession().setDataKey(keyOf('o'))); }},
    };
    auto id = runTask(notes.createNote(draft(QStringLiteral("secret"))));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        runTask(encryptionSession().setDataKey(keyOf('k')));
        std::weak_ptr<const NoteRecord> opened;
        {
            auto list = openStoreNotes(*store);
            ASSERT_EQ(list.size(), 1u);
            opened = list.front();
        }
        // Held by the store's memo and the note cache while the vault is open.
        ASSERT_FALSE(opened.expired());
        c.drop();
        EXPECT_TRUE(opened.expired());
        EXPECT_EQ(noteCache().size(), 0u);
    }
    runTask(encryptionSession().setDataKey(keyOf('k')));
    EXPECT_EQ(noteById(id).title, QStringLiteral("secret")) << "opened again once the key is back";
}

TEST(NotesRepositoryDeleter, IsRequired)
{
    // Without one, deleted notes would leave their attachment blobs on the server for good.
    EXPECT_THROW(NotesRepository(nullptr), std::invalid_argument);
    EXPECT_THROW(NotesRepository(attachmentDeleterOf(nullptr)), std::invalid_argument);
}

// Runs once keeping local data and once wiping it. The change notification queues a reload, and
// signing out before the event loop runs it must keep the old list from the listener.
TEST_F(RepositoryTest, ReloadQueuedBeforeSignOutDeliversNothing)
{
    runTask(notes.createNote(draft(QStringLiteral("mine"))));
    for (bool wipeLocal : {false, true}) {
        SCOPED_TRACE(wipeLocal);
        std::vector<QStringList> emitted;
        auto stream = notes.watchActiveNotes();
        stream->listen([&](const SharedNoteList &list) { emitted.push_back(titlesOf(list)); });
        ASSERT_TRUE(processEventsUntil([&] { return !emitted.empty(); }));
        ASSERT_EQ(emitted.back(), QStringList{"mine"});
        emitted.clear();

        // A change queues a reload; the user signs out before it runs.
        store->notifyChanged();
        runTask(sessionHolder().signOutLocally(wipeLocal));
        // Gives the queued reload time to deliver if it still would.
        QTest::qWait(20);
        EXPECT_TRUE(emitted.empty());

        // Signed in again (the notes are still on disk when they were kept).
        store.reset();
        runTask(sessionHolder().startSession("a@b.c", "tok", kUid));
        store = requireItemStore();
        // A wiped store lost the note, so it is created again for the next round's first list to
        // be "mine".
        if (wipeLocal)
            runTask(notes.createNote(draft(QStringLiteral("mine"))));
    }
}

// saveNote takes an optional time and a touch flag, and the stored createdAt and trash state win
// over the record's. With touch false the stored updatedAt stays; by default it takes the clock,
// and a given time is used as is.
TEST_F(RepositoryTest, SaveKeepsTheStoredTimesAndTrashState)
{
    for (int format : {1, 2}) {
        SCOPED_TRACE(format);
        itemFormatState().itemFormat = format;
        auto created = clock->us;
        auto id = runTask(notes.createNote(draft(QStringLiteral("a"))));
        auto note = noteById(id);
        clock->us += 1000 * 1000;

        note.title = QStringLiteral("edited");
        note.createdAt = 5;
        note.deletedAt = clock->us; // the record's own trash state is never saved
        runTask(notes.saveNote(note, std::nullopt, false));
        auto saved = noteById(id);
        EXPECT_EQ(saved.title, QStringLiteral("edited"));
        EXPECT_EQ(saved.createdAt, created);
        EXPECT_EQ(saved.updatedAt, created) << "touch false keeps the stored time";
        EXPECT_FALSE(saved.deletedAt);

        runTask(notes.saveNote(saved));
        EXPECT_EQ(noteById(id).updatedAt, clock->us);
        runTask(notes.saveNote(saved, TimeUs(77'000)));
        EXPECT_EQ(noteById(id).updatedAt, 77'000);

        runTask(notes.trashNotes({id}));
        auto trashed = noteById(id);
        trashed.deletedAt.reset();
        runTask(notes.saveNote(trashed, std::nullopt, false));
        EXPECT_EQ(noteById(id).deletedAt, clock->us) << "saving keeps a note in the trash";
    }
}

// An id the store does not hold yet keeps the record's own created and updated times instead of
// the clock's.
TEST_F(RepositoryTest, SaveOfANewIdUsesTheRecordsOwnTimes)
{
    auto note = draft(QStringLiteral("imported"));
    note.id = QStringLiteral("import-keep-0123456789abcdef0123456789abcdef");
    note.createdAt = 3'000;
    note.updatedAt = 4'000;
    runTask(notes.saveNote(note, std::nullopt, false));
    auto stored = noteById(note.id);
    EXPECT_EQ(stored.createdAt, 3'000);
    EXPECT_EQ(stored.updatedAt, 4'000);
}

// The canceller records each id, and trashing cancels reminders for every id passed, including one
// with no item.
TEST_F(RepositoryTest, TrashAndRestoreKeepUpdatedAt)
{
    QStringList cancelled;
    setNoteReminderCanceller([&cancelled](QString id) -> QCoro::Task<> {
        cancelled << id;
        co_return;
    });
    auto id = runTask(notes.createNote(draft(QStringLiteral("a"))));
    auto updated = noteById(id).updatedAt;
    auto oldPayload = decodeEnvelope(*store->blobOf(id.toStdString()))["payload"];
    clock->us += 5 * kDayUs;

    runTask(notes.trashNotes({id, QStringLiteral("missing")}));
    EXPECT_EQ(cancelled, (QStringList{id, QStringLiteral("missing")}));
    auto trashed = noteById(id);
    // deletedAt is the clock floored to whole milliseconds, while updatedAt is left alone.
    EXPECT_EQ(trashed.deletedAt, msFromUs(clock->us) * 1000);
    EXPECT_EQ(trashed.updatedAt, updated);
    EXPECT_EQ(decodeEnvelope(*store->blobOf(id.toStdString()))["payload"], oldPayload)
        << "format 1 rewrites only the outer time";

    runTask(notes.untrashNotes({id}));
    EXPECT_FALSE(noteById(id).deletedAt);
    EXPECT_EQ(noteById(id).updatedAt, updated);

    // Under format 2, trashing rewrites the item as a versioned blob and still keeps updatedAt.
    itemFormatState().itemFormat = 2;
    runTask(notes.trashNotes({id}));
    EXPECT_TRUE(isVersionedBlob(*store->blobOf(id.toStdString()))) << "format 2 converts the item";
    EXPECT_EQ(noteById(id).updatedAt, updated);
    EXPECT_TRUE(noteById(id).deletedAt);
}

// The time is given in milliseconds, so 1234 becomes 1,234,000 µs. An item that cannot be opened
// stays byte for byte and does not stop the readable one.
TEST_F(RepositoryTest, SetDeletedAtLeavesOutItemsThatCannotBeRewritten)
{
    auto id = runTask(notes.createNote(draft(QStringLiteral("a"))));
    runTask(store->putItem("n-junk", "junk"));
    runTask(notes.setNotesDeletedAt({QStringLiteral("n-junk"), id}, 1234));
    EXPECT_EQ(store->blobOf("n-junk"), "junk");
    EXPECT_EQ(noteById(id).deletedAt, 1'234'000);
}

// At exactly 30 days after a trash time with a millisecond part, all three notes remain. One
// microsecond later the two trashed notes are gone from the store as well.
TEST_F(RepositoryTest, PurgeDeletesOnlyNotesTrashedMoreThanThirtyDaysAgo)
{
    auto a = runTask(notes.createNote(draft(QStringLiteral("a"))));
    auto b = runTask(notes.createNote(draft(QStringLiteral("b"))));
    auto live = runTask(notes.createNote(draft(QStringLiteral("live"))));
    const std::int64_t trashedMs = 1'700'000'000'123;
    runTask(notes.setNotesDeletedAt({a, b}, trashedMs));

    clock->us = trashedMs * 1000 + 30 * kDayUs;
    runTask(notes.purgeExpiredTrash());
    EXPECT_EQ(runTask(notes.loadAllNotes()).size(), 3u) << "exactly 30 days is kept";

    clock->us += 1;
    runTask(notes.purgeExpiredTrash());
    auto left = runTask(notes.loadAllNotes());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, live);
    EXPECT_EQ(store->liveItemIds(), std::set<std::string>{live.toStdString()});
}


// Three notes carry 9, 6 and 5 attachments, 20 in all, and the second note's first one fails. All
// 20 are still asked for in order, and each note's item is removed with its reminder cancelled.
// Each group of up to 8 starts only after the group before has finished, so the finished counts at
// the starts are 0, 8 and 16.
TEST_F(RepositoryTest, DeleteForeverRemovesItemsThenBlobsEightAtATime)
{
    auto deleter = std::make_shared<RecordingDeleter>();
    NotesRepository repository(deleter, nullptr, clock);
    QStringList cancelled;
    setNoteReminderCanceller([&cancelled](QString id) -> QCoro::Task<> {
        cancelled << id;
        co_return;
    });
    NoteList doomed;
    QStringList expectedIds;
    for (int n = 0; n < 3; ++n) {
        auto note = draft(QStringLiteral("n%1").arg(n));
        for (int i = 0; i < (n == 0 ? 9 : n == 1 ? 6 : 5); ++i) {
            AttachmentRecord attachment;
            attachment.id = (n == 1 && i == 0) ? QStringLiteral("fail") : QStringLiteral("a%1-%2").arg(n).arg(i);
            attachment.key = QStringLiteral("k");
            note.attachments.push_back(attachment);
            expectedIds << attachment.id;
        }
        note.id = runTask(repository.createNote(note));
        doomed.push_back(note);
    }

    runTask(repository.deleteNotesForever(doomed));

    EXPECT_TRUE(store->liveItemIds().empty());
    EXPECT_EQ(cancelled.size(), 3);
    EXPECT_EQ(deleter->ids, expectedIds);
    EXPECT_EQ(deleter->maxInFlight, 8);
    std::vector<int> expectedFinished;
    for (int i = 0; i < 20; ++i)
        expectedFinished.push_back(i < 8 ? 0 : i < 16 ? 8 : 16);
    EXPECT_EQ(deleter->finishedAtStart, expectedFinished) << "groups of 8, 8 and 4";
}

// The clock puts newer 1000 µs after older and pinned 4000 µs before older, yet pinned leads. The
// archived and trashed notes are left out.
TEST_F(RepositoryTest, ActiveNotesStreamShowsOnlyTheNewestListOfABurst)
{
    auto older = runTask(notes.createNote(draft(QStringLiteral("older"))));
    clock->us += 1000;
    runTask(notes.createNote(draft(QStringLiteral("newer"))));
    runTask(notes.createNote(draft(QStringLiteral("archived"), false, true)));
    auto trashed = runTask(notes.createNote(draft(QStringLiteral("trashed"))));
    runTask(notes.trashNotes({trashed}));
    clock->us -= 5000;
    runTask(notes.createNote(draft(QStringLiteral("pinned"), true)));

    std::vector<QStringList> emitted;
    auto stream = notes.watchActiveNotes();
    stream->listen([&](const SharedNoteList &list) { emitted.push_back(titlesOf(list)); });
    ASSERT_TRUE(processEventsUntil([&] { return !emitted.empty(); }));
    EXPECT_EQ(emitted.back(), (QStringList{"pinned", "newer", "older"}));

    auto first = runTask(sealNote("burst-1", noteToJson(draft("burst one")), 1, 0, msFromUs(clock->us) + 10));
    auto second = runTask(sealNote("burst-2", noteToJson(draft("burst two")), 1, 0, msFromUs(clock->us) + 20));
    emitted.clear();
    // Both writes start in the same event-loop turn, and the wait after the first emission checks
    // that no second list follows.
    detach(store->putItem("burst-1", first));
    detach(store->putItem("burst-2", second));
    ASSERT_TRUE(processEventsUntil([&] { return !emitted.empty(); }));
    QTest::qWait(50);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0], (QStringList{"pinned", "burst two", "burst one", "newer", "older"}));

    // Once the stream is destroyed, a store change reaches no listener.
    stream.reset();
    runTask(store->removeItems({older.toStdString()}));
    QTest::qWait(20);
    EXPECT_EQ(emitted.size(), 1u) << "a destroyed stream emits nothing";
}

// The list as a stream has always made it: every readable note of the store in entry order, the
// filter applied, then sorted by the order (equal notes keep entry order).
std::vector<QString> listByTheRule(const ItemStore &store, const NoteFilter &filter, const NoteOrder &order)
{
    // Each note carries its entry position, used only to break ties so equal notes keep entry
    // order.
    std::vector<std::pair<SharedNote, std::size_t>> list;
    for (const auto &note : openStoreNotes(store))
        if (filter(*note))
            list.emplace_back(note, list.size());
    std::sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
        const int c = order(*a.first, *b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    std::vector<QString> ids;
    for (const auto &[note, place] : list)
        ids.push_back(note->id);
    return ids;
}

// Random batches of changes must leave each watched stream holding exactly the list listByTheRule
// builds from scratch. The batches include removals, unreadable entries, dropped entries and a
// cleared cache, and the fixed seeds make runs repeatable.
TEST_F(RepositoryTest, StreamsKeepTheirListUpToDateAsTheRuleWouldRebuildIt)
{
    struct Watched {
        const char *name;
        NoteFilter filter;
        NoteOrder order;
    };
    const Watched watched[] = {
        {"home", isActiveNote, compareNotes},
        {"trash", [](const NoteRecord &n) { return n.deletedAt.has_value(); },
         [](const NoteRecord &a, const NoteRecord &b) {
             // Later trash time first; the filter ensures both notes have one.
             return a.deletedAt == b.deletedAt ? 0 : *a.deletedAt > *b.deletedAt ? -1 : 1;
         }},
    };
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        struct Open {
            std::unique_ptr<NoteListStream> stream;
            std::shared_ptr<std::vector<QString>> last = std::make_shared<std::vector<QString>>();
            std::shared_ptr<int> emissions = std::make_shared<int>(0);
        };
        std::vector<Open> streams;
        for (const auto &w : watched) {
            Open open;
            open.stream = notes.watchNotes(w.filter, w.order);
            open.stream->listen([last = open.last, emissions = open.emissions](const SharedNoteList &list) {
                last->clear();
                for (const auto &note : list)
                    last->push_back(note->id);
                ++*emissions;
            });
            streams.push_back(std::move(open));
        }
        std::vector<std::string> ids;
        for (int step = 0; step < 60; ++step) {
            // A few changes in one turn of the event loop: one reload sees them all. The sealed
            // texts are made first (that may wait); the changes then start together, and their
            // file writes finish while the loop runs.
            const int changes = 1 + int(random() % 4);
            std::vector<std::function<QCoro::Task<>()>> apply;
            for (int c = 0; c < changes; ++c) {
                // Kinds 0-2, or an empty id list, make a new id. Kind 8 removes, kind 9 changes
                // the entry directly, and the rest write a readable note.
                const auto kind = random() % 10;
                const std::string id = (kind < 3 || ids.empty())
                    ? "n-" + std::to_string(seed) + "-" + std::to_string(step) + "-" + std::to_string(c)
                    : ids[random() % ids.size()];
                if (std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(id);
                if (kind == 8) {
                    apply.push_back([this, id] { return store->removeItems({id}); });
                } else if (kind == 9) {
                    // What a pull does: the entry changes, one notification for the page.
                    const bool replace = random() % 2;
                    apply.push_back([this, id, replace]() -> QCoro::Task<> {
                        if (replace)
                            store->setEntry(id, ItemEntry{makeBlob("not an envelope"), 1, false});
                        else
                            store->dropEntry(id);
                        store->notifyChanged();
                        co_return;
                    });
                } else {
                    // Few distinct times, so equal places are common.
                    const std::int64_t updated = 1000 + std::int64_t(random() % 6);
                    // About one note in four gets one of three trash times, so ties in the trash
                    // order are common too.
                    const std::int64_t deleted = random() % 4 == 0 ? 500 + std::int64_t(random() % 3) : 0;
                    auto note = draft(QString::fromStdString(id), random() % 5 == 0, random() % 6 == 0);
                    auto sealed = runTask(sealNote(id, noteToJson(note), 1, deleted, updated));
                    apply.push_back([this, id, sealed] { return store->putItem(id, sealed); });
                }
            }
            // The changes start only after all sealing is done, so they run together.
            std::vector<QCoro::Task<>> running;
            for (auto &change : apply)
                running.push_back(change());
            if (step == 30)
                noteCache().clear(); // the cache forgets: the next reload builds its list anew
            // Emission counts from before the changes, so the wait can tell when every stream has
            // emitted again.
            std::vector<int> seen;
            for (const auto &open : streams)
                seen.push_back(*open.emissions);
            // The wait ends only when every change has finished and each stream has emitted at
            // least once since.
            ASSERT_TRUE(processEventsUntil([&] {
                for (const auto &task : running)
                    if (!task.isReady())
                        return false;
                for (std::size_t i = 0; i < streams.size(); ++i)
                    if (*streams[i].emissions == seen[i])
                        return false;
                return true;
            }));
            for (auto &task : running)
                runTask(std::move(task));
            for (std::size_t i = 0; i < streams.size(); ++i)
                ASSERT_EQ(*streams[i].last, listByTheRule(*store, watched[i].filter, watched[i].order))
                    << watched[i].name << " after step " << step;
        }
    }
}

// Without a signed-in session, watching, creating and saving throw StateError.
TEST_F(RepositoryTest, StreamsNeedASignedInStore)
{
    runTask(sessionHolder().signOutLocally());
    store.reset();
    EXPECT_THROW(notes.watchActiveNotes(), StateError);
    EXPECT_THROW(tags.watchTags(), StateError);
    EXPECT_THROW(runTask(notes.createNote(draft("x"))), StateError);
    EXPECT_THROW(runTask(tags.saveTags({})), StateError);
}

// The first emission is the empty list before any tag item exists, and a tag save emits again. A
// note write to the same store does not emit.
TEST_F(RepositoryTest, TagStreamEmitsOnTagChangesOnly)
{
    std::vector<std::vector<QString>> emitted;
    auto stream = tags.watchTags();
    stream->listen([&](const TagList &list) {
        std::vector<QString> names;
        for (const auto &tag : list)
            names.push_back(tag.name);
        emitted.push_back(names);
    });
    ASSERT_TRUE(processEventsUntil([&] { return emitted.size() == 1; }));
    EXPECT_TRUE(emitted[0].empty()) << "no tag item yet";

    runTask(tags.saveTags({TagRecord{QStringLiteral("t1"), QStringLiteral("work"), 0xFF112233}}));
    ASSERT_TRUE(processEventsUntil([&] { return emitted.size() == 2; }));
    EXPECT_EQ(emitted[1], std::vector<QString>{QStringLiteral("work")});

    runTask(notes.createNote(draft(QStringLiteral("unrelated"))));
    QTest::qWait(20);
    EXPECT_EQ(emitted.size(), 2u) << "a note change is not a tag change";
    EXPECT_TRUE(runTask(notes.loadAllNotes()).size() == 1) << "note listings skip the tag item";
}

// The second tag has an empty name and a colour of 7. Both loadTags and currentTags return the
// saved list, and the tag item never appears as a note.
TEST_F(RepositoryTest, TagListRoundTripsInEitherFormat)
{
    for (int format : {1, 2}) {
        itemFormatState().itemFormat = format;
        TagList list{{QStringLiteral("t1"), QStringLiteral("a"), 0xFF000001}, {QStringLiteral("t2"), {}, 7}};
        runTask(tags.saveTags(list));
        EXPECT_EQ(isVersionedBlob(*store->blobOf(tagsItemId)), format == 2);
        EXPECT_EQ(runTask(tags.loadTags(store)), list);
        EXPECT_EQ(runTask(tags.currentTags()), list);
    }
    EXPECT_TRUE(runTask(notes.loadAllNotes()).empty());
}

// Three kinds of unreadable tag item are tried: junk, an envelope under another key, and a
// readable envelope whose tags are not a list. Display reads give an empty list, but currentTags
// and an ordinary save throw, and the blob stays untouched.
TEST_F(RepositoryTest, UnreadableTagListIsNeverReplacedByAnEmptyOne)
{
    for (const std::string &blob :
         {std::string("junk"),
          encodeVersionedEnvelopeNow(1, keyOf('x'), 0, tagsItemId, Json::parse(R"({"tags":[]})"), kUid, 1),
          runTask(sealNote(tagsItemId, Json::parse(R"({"tags":"not a list"})"), 1, 0, 1))}) {
        runTask(store->putItem(tagsItemId, blob));

        EXPECT_TRUE(runTask(tags.loadTags(store)).empty()) << "shown as no tags";
        EXPECT_THROW(runTask(tags.currentTags()), TagListUnreadableError);
        EXPECT_THROW(runTask(tags.saveTags({TagRecord{QStringLiteral("n"), QStringLiteral("new")}})),
                     TagListUnreadableError);
        EXPECT_EQ(store->blobOf(tagsItemId), blob);
    }

    // Only the explicit replaceUnreadable overwrite writes over it.
    runTask(tags.saveTags({TagRecord{QStringLiteral("n"), QStringLiteral("new")}},
                          TagsRepository::Overwrite::replaceUnreadable));
    ASSERT_EQ(runTask(tags.currentTags()).size(), 1u);
}

// A locked session makes tag reads and saves throw StateError rather than report no tags, and the
// tags return once the key is back.
TEST_F(RepositoryTest, TagReadsWithoutAKeyAreLockedNotEmpty)
{
    runTask(tags.saveTags({TagRecord{QStringLiteral("t1"), QStringLiteral("work")}}));
    encryptionSession().lockEncryptionSession();
    EXPECT_THROW(runTask(tags.currentTags()), StateError);
    EXPECT_THROW(runTask(tags.saveTags({})), StateError);
    runTask(encryptionSession().setDataKey(keyOf('k')));
    EXPECT_EQ(runTask(tags.currentTags()).size(), 1u);
}

} // namespace
} // namespace marlix
