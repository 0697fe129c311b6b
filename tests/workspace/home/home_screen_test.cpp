/*
 * Drives the home screen as a widget over a real notes repository in a temporary support folder.
 * It uses a fake clock, and the editor pane and pages can be replaced by a FakeEditor that records
 * its options. The real editor's autosave waits on a sleeper the test releases by hand. Before
 * each test SetUp starts a fresh English session with a data key. A test stores notes with addNote
 * before openHome builds the navigator, pushes the home and waits for the controller's first
 * delivery. Clicks and keys then go through QTest, and stored() reads the notes back.
 */
#include "core/encryption_session.h"
#include "core/item_envelope.h"
#include "core/note_cache.h"
#include "core/notes_repository.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "core/tags_repository.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_theme.h"
#include "shell/incoming.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/editor/note_write_queue.h"
#include "workspace/editor/rich_text_body.h"
#include "workspace/editor/directional_text_field.h"
#include "workspace/home/home_screen.h"
#include "workspace/home/home_widgets.h"
#include "workspace/home/side_pane.h"
#include "workspace/home/note_list_view.h"
#include "workspace/home/pending_note.h"
#include "workspace/home/side_pane.h"
#include "shell/app_lock_status.h"
#include "shell/ui_timing.h"
#include "core/async_utils.h"

#include "support/run_task.h"
#include "support/test_doubles.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::runTask;

// A fixed user id. The session in SetUp and the app lock setting in the reminder test are both
// keyed by it.
constexpr const char *kUid = "Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7b";
// One minute in TimeUs microseconds; note ages below are given as multiples of it.
constexpr TimeUs kMinuteUs = 60LL * 1'000'000;


// Records the attachment blobs the repositories would delete on the server.
class RecordingBlobDeleter final : public AttachmentBlobDeleter {
public:
    // Completes at once and only records the id, so the tests can see which blobs would have been
    // deleted.
    QCoro::Task<> deleteBlob(QString attachmentId) override
    {
        deleted << attachmentId;
        co_return;
    }
    QStringList deleted;
};

// Stands in for the editor: a text field that keeps what was typed, with the options it got.
class FakeEditor : public QTextEdit {
public:
    // The object name lets tests find it among the widgets. The options are kept so tests can read
    // the key, the note, the initial content and the close action it was given.
    explicit FakeEditor(NoteEditorOptions options) : options(std::move(options)) { setObjectName("fakeEditor"); }
    NoteEditorOptions options;
};

// Each test starts signed in with an English session, a 32-byte data key and no incoming files or
// shared item, so nothing left from another test can open an editor.
class HomeScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Everything the app writes goes under this temporary folder, because the support folder
        // is pointed at it.
        ASSERT_TRUE(dir.isValid());
        // Cards appear at once without an entrance, unless a test turns animations back on and off
        // again itself.
        setHomeAnimationsEnabled(false);
        setAppSupportFolder(std::filesystem::path(dir.path().toStdString()));
        setSecureStore(std::make_shared<InMemorySecureStore>());
        installItemSessionHooks();
        // The item format state and the note cache are process-wide, so both are reset before the
        // session starts.
        itemFormatState() = ItemFormatState{};
        noteCache().clear();
        runTask(languageNotifier().setLanguage(AppLanguage::en));
        runTask(sessionHolder().startSession("reader@example.com", "tok", kUid));
        runTask(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
        // Incoming files and the shared item are process-wide too. A leftover value would make the
        // new home open an editor as soon as it is shown.
        incomingFiles().setFiles(std::nullopt);
        incomingSharedItem().setItem(std::nullopt);
    }

    void TearDown() override
    {
        // The navigator, which holds the home, goes first. Pending events are handled before the
        // session it used is signed out and the key locked.
        nav.reset();
        QApplication::processEvents();
        runTask(sessionHolder().signOutLocally());
        encryptionSession().lockEncryptionSession();
        noteCache().clear();
        setAppSupportFolder(std::nullopt);
    }

    // Stores a note through the repository with the clock turned back by age, so that its times
    // lie age before now, then restores the clock. The body is the title followed by ' body'.
    QString addNote(const QString &title, TimeUs age, bool locked = false, bool pinned = false)
    {
        NoteRecord note;
        note.title = title;
        note.body = title + QStringLiteral(" body");
        note.locked = locked;
        note.pinned = pinned;
        const TimeUs saved = clock->us;
        // For example, with age kMinuteUs a note is stamped one minute before the clock's current
        // value, and the clock is back at its value before the next note is made.
        clock->us -= age;
        auto id = runTask(repo.createNote(note));
        clock->us = saved;
        return id;
    }

    // realPages: narrow windows push real editor pages (with realEditor).
    void openHome(int width, bool realEditor = false, bool realPages = false)
    {
        // The height is fixed, so width alone decides between wide and narrow. In the tests below
        // 1080 lays the home out wide and 1079 does not.
        nav = std::make_unique<Navigator>();
        nav->resize(width, 760);
        HomeServices services;
        services.clock = clock;
        services.editorServices.clock = clock;
        services.editorServices.sleeper = editorSleeper;
        services.editorServices.attachmentDeleter = blobs;
        // Unless the real editor is asked for, the pane gets a FakeEditor, and the test keeps a
        // QPointer to it so its deletion can be seen.
        if (!realEditor)
            services.makePaneEditor = [this](NoteEditorOptions options) {
            auto *editor = new FakeEditor(std::move(options));
            paneEditors.push_back(editor);
            return editor;
        };
        // Pages are recorded by their options and pushed as a FakeEditor route. The test can then
        // read what each page was opened with and pop it again.
        if (!realPages)
            services.pushEditorPage = [this](Navigator *navigator, NoteEditorOptions options) {
                pages.push_back(options);
                navigator->push(new AppPageRoute(new FakeEditor(std::move(options))));
            };
        // Startup checks do nothing here.
        services.runStartupChecks = []() -> QCoro::Task<> { co_return; };
        // Rescheduling reminders only records the note ids, which the undo test reads.
        services.rescheduleRestoredReminders = [this](std::vector<NoteRecord> notes) -> QCoro::Task<> {
            for (const auto &note : notes)
                rearmed << note.id;
            co_return;
        };
        home = new HomeScreen(std::move(services));
        nav->push(new AppRoute(home));
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        // No test looks at the home before it has delivered its first list. The extra
        // processEvents lets the widgets take it in.
        ASSERT_TRUE(processEventsUntil([&] { return home->controller()->hasDelivered(); }));
        QApplication::processEvents();
    }

    // Waits until the list shows exactly `count` cards.
    bool listShows(int count)
    {
        // Polls because the list is filled after the store answers. rowCount is the number of
        // cards shown.
        return processEventsUntil([&] { return home->notesList()->noteModel()->rowCount() == count; });
    }

    // The centre is in the list viewport's coordinates, which is where click sends the mouse
    // event.
    QPoint cardCenter(const QString &id) { return home->notesList()->cardRect(id).center(); }

    void click(const QString &id, Qt::KeyboardModifiers modifiers = {})
    {
        // A card that is not laid out has an empty rect, and a click at its centre would land
        // somewhere else.
        ASSERT_FALSE(home->notesList()->cardRect(id).isEmpty()) << id.toStdString();
        QTest::mouseClick(home->notesList()->viewport(), Qt::LeftButton, modifiers, cardCenter(id));
        QApplication::processEvents();
    }

    void key(int k, Qt::KeyboardModifiers modifiers = {})
    {
        // Keys go to the focused widget, or to the window when nothing has focus, as a real key
        // press would.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : nav.get();
        QTest::keyClick(target, Qt::Key(k), modifiers);
        QApplication::processEvents();
    }

    std::optional<NoteRecord> stored(const QString &id)
    {
        // Reads through the repository. Trashed and archived notes are found too, which the trash
        // tests rely on when they read deletedAt.
        for (auto &note : runTask(repo.loadAllNotes()))
            if (note.id == id)
                return note;
        return std::nullopt;
    }

    NoteIdSet selection() { return home->controller()->selection(); }

    QTemporaryDir dir;
    // A fixed start time in microseconds. Tests move it forward to show that modification times
    // are kept.
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>(1'710'000'000'000'000);
    std::shared_ptr<RecordingBlobDeleter> blobs = std::make_shared<RecordingBlobDeleter>();
    // The test's own repository shares the blob deleter and the clock with the home's services.
    NotesRepository repo{blobs, nullptr, clock};
    std::unique_ptr<Navigator> nav;
    QStringList rearmed; // the notes whose reminders were set again
    HomeScreen *home = nullptr;
    // QPointer turns null once an editor is deleted, which the pane tests wait for.
    std::vector<QPointer<FakeEditor>> paneEditors;
    std::vector<NoteEditorOptions> pages;
    // The editor's autosave waits here until released.
    struct HeldSleeper final : Sleeper {
        // Every autosave wait blocks until release is set. Tests that type into the real editor
        // set it at their end, so the waiting coroutine can finish.
        QCoro::Task<> sleep(std::chrono::milliseconds) override { co_await awaitEvent(release); }
        std::shared_ptr<AsyncEvent> release = std::make_shared<AsyncEvent>();
    };
    std::shared_ptr<HeldSleeper> editorSleeper = std::make_shared<HeldSleeper>();
};

TEST_F(HomeScreenTest, ListsNotesAsPaintedCardsNewestFirst)
{
    const QString old = addNote(QStringLiteral("Old"), 60 * kMinuteUs);
    const QString fresh = addNote(QStringLiteral("Fresh"), kMinuteUs);
    const QString pinned = addNote(QStringLiteral("Pinned"), 120 * kMinuteUs, false, true);
    openHome(800);
    ASSERT_TRUE(listShows(3));
    auto *model = home->notesList()->noteModel();
    // The pinned note comes first although it is the oldest; the others follow newest first.
    EXPECT_EQ(model->noteAt(0)->id, pinned);
    EXPECT_EQ(model->noteAt(1)->id, fresh);
    EXPECT_EQ(model->noteAt(2)->id, old);
    // One list view, no widget per card.
    EXPECT_TRUE(home->notesList()->viewport()->findChildren<QWidget *>().isEmpty());
    // A card's accessible text is its title.
    EXPECT_EQ(model->index(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Fresh"));
    auto *count = home->findChild<QLabel *>(QStringLiteral("notesCount"));
    // The count label is filled after the list arrives, so it is polled.
    ASSERT_TRUE(processEventsUntil([&] { return count->text() == QStringLiteral("3 notes"); }));
}

TEST_F(HomeScreenTest, EmptyStatesTellNoNotesFromNoResults)
{
    openHome(800);
    auto *message = home->findChild<QWidget *>(QStringLiteral("emptyListMessage"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisible());
    // With no note stored, the empty-list message says there are no notes yet.
    EXPECT_EQ(message->accessibleName(), currentTexts().noNotesYet());

    addNote(QStringLiteral("Milk"), kMinuteUs);
    ASSERT_TRUE(listShows(1));
    // Typed with spaces around it; the controller keeps the trimmed text.
    QTest::keyClicks(home->searchField(), QStringLiteral("  nothing like it "));
    ASSERT_TRUE(listShows(0));
    EXPECT_EQ(home->controller()->searchText(), QStringLiteral("nothing like it"));
    // With a note stored but none matching, the same message widget says there are no search
    // results instead.
    EXPECT_EQ(message->accessibleName(), currentTexts().noSearchResults());
}

// Right after a sign-in on a new device the store is empty only because nothing was pulled yet:
// the home shows neither "0 notes" nor "No notes yet" until the first sync run has ended.
TEST_F(HomeScreenTest, BeforeTheFirstPullNeitherACountNorNoNotesYetIsShown)
{
    // Runs once with an empty store and once with a local note. Each round ends by restarting the
    // session, so the next round starts fresh.
    for (const bool withNote : {false, true}) {
        SCOPED_TRACE(withNote ? "a local note" : "empty");
        auto store = sessionHolder().store();
        ASSERT_TRUE(store);
        if (withNote)
            addNote(QStringLiteral("Local"), kMinuteUs);
        // A sync engine is set on the store before the home opens. The test expects the home to
        // wait for its first run, which happens here only at syncNow below.
        store->setSyncEngine(std::make_shared<test::FakeSyncEngine>());
        openHome(800);
        auto *count = home->findChild<QLabel *>(QStringLiteral("notesCount"));
        auto *message = home->findChild<QWidget *>(QStringLiteral("emptyListMessage"));
        ASSERT_TRUE(count && message);
        QTest::qWait(50); // the frames in which a count would arrive
        EXPECT_TRUE(count->text().isEmpty()) << count->text().toStdString();
        EXPECT_FALSE(message->isVisible());
        // The controller has no count either, not just an empty label.
        EXPECT_FALSE(home->controller()->notesCount());
        // A local note is listed even before the pull; only the count and the empty message wait
        // for it.
        EXPECT_EQ(home->notesList()->isVisible(), withNote);

        // Once the first run has ended, the count appears, and the empty message too when there is
        // no note.
        runTask(store->syncNow());
        const QString expected = currentTexts().notesCount(withNote ? 1 : 0);
        ASSERT_TRUE(processEventsUntil([&] { return count->text() == expected; })) << count->text().toStdString();
        EXPECT_EQ(message->isVisible(), !withNote);
        EXPECT_EQ(home->notesList()->isVisible(), withNote);

        // The same steps as the fixture's TearDown, then a new session for the next round.
        nav.reset();
        QApplication::processEvents();
        runTask(sessionHolder().signOutLocally());
        noteCache().clear();
        runTask(sessionHolder().startSession("reader@example.com", "tok", kUid));
    }
}

TEST_F(HomeScreenTest, CtrlNAndCtrlFWorkEverywhere)
{
    addNote(QStringLiteral("A"), kMinuteUs);
    openHome(800);
    home->notesList()->setFocus();
    // Ctrl+F from the list moves the focus to the search field.
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), home->searchField());

    QTest::keyClicks(home->searchField(), QStringLiteral("A"));
    // Ctrl+N works even while typing in the search field. At 800 wide it opens a page for a new
    // note, with no note and not embedded.
    key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FALSE(pages[0].note);
    EXPECT_FALSE(pages[0].embedded);
}

TEST_F(HomeScreenTest, F6MovesBetweenTheRegionsAndCardsDescribeThemselves)
{
    const QString plain = addNote(QStringLiteral("Groceries"), kMinuteUs, false, true);
    const QString locked = addNote(QStringLiteral("Diary"), 2 * kMinuteUs, true);
    // At 1400 wide the side pane is shown, so F6 has the side pane as a region as well.
    openHome(1400);
    ASSERT_TRUE(listShows(2));
    ASSERT_TRUE(home->sidePaneWidget()->isVisible());
    home->searchField()->setFocus();
    key(Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), home->notesList());
    key(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), home->searchField());
    key(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(home->sidePaneWidget()->isAncestorOf(QApplication::focusWidget()));
    // Shift+F6 from the side pane wraps round to the last region, which is outside the side pane.
    key(Qt::Key_F6, Qt::ShiftModifier); // from the first region round to the last one
    EXPECT_FALSE(home->sidePaneWidget()->isAncestorOf(QApplication::focusWidget()));

    // The description carries the other lines and the marks; a locked note's content never.
    auto *model = home->notesList()->noteModel();
    const QString plainText = model->index(model->rowOf(plain)).data(Qt::AccessibleDescriptionRole).toString();
    // A card's description carries its body line and the pinned mark.
    EXPECT_TRUE(plainText.contains(QStringLiteral("Groceries body"))) << plainText.toStdString();
    EXPECT_TRUE(plainText.contains(currentTexts().pinnedMark())) << plainText.toStdString();
    const QString lockedText = model->index(model->rowOf(locked)).data(Qt::AccessibleDescriptionRole).toString();
    EXPECT_FALSE(lockedText.contains(QStringLiteral("Diary"))) << lockedText.toStdString();
    // A locked note's description says it is locked and does not hold its title.
    EXPECT_TRUE(lockedText.contains(currentTexts().lockedNote())) << lockedText.toStdString();
}

bool isAccent(const QImage &image, QPoint at, const QColor &accent)
{
    // A pixel counts as the accent when each channel is within 9 of it and it is nearly opaque,
    // which leaves room for antialiasing.
    const QColor c = image.pixelColor(at);
    return std::abs(c.red() - accent.red()) < 10 && std::abs(c.green() - accent.green()) < 10
           && std::abs(c.blue() - accent.blue()) < 10 && c.alpha() > 240;
}

// The keyboard's ring is the accent a gap outside the control: whole round a focused card (the
// list's edges cut the first one's before) and on the header's and side pane's tool buttons (a
// faint dotted frame, or none on the avatar, before).
TEST_F(HomeScreenTest, KeyboardFocusRingsAreWholeOnCardsAndToolButtons)
{
    const QString first = addNote(QStringLiteral("First"), kMinuteUs);
    const QString second = addNote(QStringLiteral("Second"), 2 * kMinuteUs);
    openHome(800);
    applyAppTheme(nav.get(), lightTheme());
    ASSERT_TRUE(listShows(2));
    auto *list = home->notesList();
    const QColor accent = paletteOf(list).accent;
    list->setFocus(Qt::TabFocusReason);
    // Tab is pressed once so the window records a keyboard focus change, which the rings are drawn
    // on; the focus is then put back on the list.
    key(Qt::Key_Tab); // the window's focus now follows the keyboard, as after any Tab
    ASSERT_TRUE(nav->testAttribute(Qt::WA_KeyboardFocusChange));
    list->setFocus(Qt::TabFocusReason);
    for (const QString &id : {first, second}) {
        // Making a card current is what draws its ring.
        list->setCurrentIndex(list->noteModel()->index(list->noteModel()->rowOf(id)));
        QApplication::processEvents();
        const QRect card = list->cardRect(id);
        const QImage shot = list->viewport()->grab().toImage();
        // The pixel checks below use logical coordinates, so the test requires a device pixel
        // ratio of 1.
        ASSERT_EQ(shot.devicePixelRatio(), 1.0);
        const int x = card.center().x();
        const int y = card.center().y();
        // The pixel three outside each edge must be accent, while the pixel one above the top must
        // not. The ring is whole and sits with a gap from the card.
        for (QPoint ring : {QPoint(x, card.top() - 3), QPoint(x, card.bottom() + 3), QPoint(card.left() - 3, y),
                            QPoint(card.right() + 3, y)}) {
            ASSERT_TRUE(shot.rect().contains(ring)) << id.toStdString() << " " << ring.x() << "," << ring.y();
            EXPECT_TRUE(isAccent(shot, ring, accent)) << id.toStdString() << " " << ring.x() << "," << ring.y();
        }
        EXPECT_FALSE(isAccent(shot, QPoint(x, card.top() - 1), accent)) << "no gap above " << id.toStdString();
    }

    // Focuses a button, grabs it, and checks the ring at mid height: accent at the left edge, no
    // accent two pixels further in, and accent again near the right edge.
    auto ringed = [&](QWidget *button) {
        button->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage shot = button->grab().toImage();
        const int y = shot.height() / 2;
        // The ring at the edge, then a gap before the button's own shape.
        return isAccent(shot, QPoint(1, y), accent) && !isAccent(shot, QPoint(3, y), accent)
               && isAccent(shot, QPoint(shot.width() - 2, y), accent);
    };
    EXPECT_TRUE(ringed(home->avatarButton()));
    // At 1400 wide the side pane shows, so its tags and sign-out buttons can be checked too.
    nav->resize(1400, 760);
    ASSERT_TRUE(processEventsUntil([&] { return home->sidePaneWidget()->isVisible(); }));
    EXPECT_TRUE(ringed(home->sidePaneWidget()->tagsButton()));
    EXPECT_TRUE(ringed(home->sidePaneWidget()->signOutButton()));
}

// The object names Tab visits from the focus, until it comes round again (at most `limit`).
QStringList tabWalk(bool forward, int limit = 40)
{
    QStringList names;
    QWidget *start = QApplication::focusWidget();
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
        QWidget *focus = QApplication::focusWidget();
        // Stops when the focus comes back to where it began or is lost. The start itself is never
        // listed.
        if (!focus || focus == start)
            break;
        names << focus->objectName();
    }
    return names;
}

// Tab follows the screen: the side pane from top to bottom with its tag rows as one stop (in
// place, Up and Down inside), the search field, the list, the editor pane; Shift+Tab the same
// backwards. The first Tab of a fresh home shows where the focus went.
TEST_F(HomeScreenTest, TabFollowsTheScreenWithTheTagRowsAsOneStop)
{
    // Two tags give two tag rows, which Tab must treat as a single stop.
    TagsRepository tags{nullptr, clock};
    runTask(tags.saveTags({TagRecord{QStringLiteral("t-a"), QStringLiteral("Work"), 0xFF3366CCu},
                           TagRecord{QStringLiteral("t-b"), QStringLiteral("Home"), 0xFF33CC66u}}));
    addNote(QStringLiteral("Plain"), kMinuteUs);
    openHome(1400);
    ASSERT_TRUE(listShows(1));
    ASSERT_TRUE(processEventsUntil([&] { return home->sidePaneWidget()->tagEntries().size() == 2u; }));
    // Activated so that key events and focus changes reach the window.
    QApplication::setActiveWindow(nav.get());
    // The page holds the focus as it arrives; nothing inside it does yet.
    ASSERT_FALSE(home->isAncestorOf(QApplication::focusWidget()));

    key(Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("sideNewNote"));
    EXPECT_TRUE(nav->testAttribute(Qt::WA_KeyboardFocusChange)); // the ring is drawn

    // Only the first tag row, side-tag-t-a, is in the walk; the second row is reached with the
    // arrows.
    const QStringList order{"sideMyNotes",    "side-archive", "side-trash",         "side-templates",
                            "sideTagsButton", "side-tag-t-a", "side-settings",      "side-help",
                            "sideSignOut",    "notesSearchField", "notesList",      "emptyPaneNewNote"};
    EXPECT_EQ(tabWalk(true), order);
    // From the first stop backwards: round to the last one and up the same way.
    QStringList expectedBack(order.rbegin(), order.rend());
    // The backward walk starts from the same first stop and must visit the same stops in reverse.
    EXPECT_EQ(tabWalk(false), expectedBack);

    // Every stop is on screen: nothing Tab reaches is hidden or empty.
    for (QWidget *stop : home->tabStops()) {
        // Each stop is checked for being visible and for having a visible region, so none is
        // hidden behind another widget or has no size.
        EXPECT_TRUE(stop->isVisible()) << stop->objectName().toStdString();
        EXPECT_FALSE(stop->visibleRegion().isEmpty()) << stop->objectName().toStdString();
    }

    // Inside the tag rows the arrows move; Tab leaves them and Shift+Tab comes back to the row
    // last in use.
    auto *first = home->sidePaneWidget()->tagEntries()[0];
    // Rows are taken from the side pane in its own order, so first is t-a, whose id the filter
    // below reads.
    auto *second = home->sidePaneWidget()->tagEntries()[1];
    first->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), second);
    key(Qt::Key_Down); // the end: the focus stays
    EXPECT_EQ(QApplication::focusWidget(), second);
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("side-settings"));
    // Shift+Tab comes back to the second row, the one last in use, not to the first.
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), second);
    key(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), first);
    // Enter on a row filters by its tag, as a click does.
    key(Qt::Key_Space);
    // Activating the row sets the tag filter to that row's tag id.
    EXPECT_EQ(home->controller()->tagFilter(), std::optional<QString>(QStringLiteral("t-a")));
}

// On a narrow window the chips under the search field are one stop with Left and Right inside,
// mirrored in right-to-left; the order is header, search, chips, list, new-note button.
TEST_F(HomeScreenTest, NarrowChipsAreOneStopWithArrowsMirroredInRightToLeft)
{
    TagsRepository tags{nullptr, clock};
    runTask(tags.saveTags({TagRecord{QStringLiteral("t-a"), QStringLiteral("Work"), 0xFF3366CCu},
                           TagRecord{QStringLiteral("t-b"), QStringLiteral("Home"), 0xFF33CC66u},
                           TagRecord{QStringLiteral("t-c"), QStringLiteral("Ideas"), 0xFFCC3366u}}));
    addNote(QStringLiteral("Plain"), kMinuteUs);
    // Each direction gets a fresh home, which is torn down at the end of its round.
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(int(direction));
        openHome(700);
        nav->setLayoutDirection(direction);
        ASSERT_TRUE(listShows(1));
        QList<TagChip *> chips;
        ASSERT_TRUE(processEventsUntil([&] {
            chips = home->tagChips()->findChildren<TagChip *>(QStringLiteral("tagChip"));
            return chips.size() == 3 && chips[0]->isVisible();
        }));
        // Sorted by tag id, so chips[0] to chips[2] are t-a, t-b and t-c whatever order
        // findChildren returns them in.
        std::sort(chips.begin(), chips.end(), [](TagChip *a, TagChip *b) { return a->tag().id < b->tag().id; });
        QApplication::setActiveWindow(nav.get());
        home->avatarButton()->setFocus(Qt::TabFocusReason);
        // The walk starts at the avatar. The chips appear once, under their shared object name,
        // because they are a single stop.
        EXPECT_EQ(tabWalk(true), (QStringList{"notesSearchField", "tagChip", "notesList", "newNoteButton"}));
        home->searchField()->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), chips[0]);
        // In right-to-left the arrow towards the next chip is Left, and Right goes back.
        const int forward = direction == Qt::LeftToRight ? Qt::Key_Right : Qt::Key_Left;
        const int backward = direction == Qt::LeftToRight ? Qt::Key_Left : Qt::Key_Right;
        key(forward);
        EXPECT_EQ(QApplication::focusWidget(), chips[1]);
        key(forward);
        key(forward);
        // Two more steps from the second chip stop at the third: the arrows do not wrap.
        EXPECT_EQ(QApplication::focusWidget(), chips[2]);
        key(backward);
        EXPECT_EQ(QApplication::focusWidget(), chips[1]);
        key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), home->notesList());
        key(Qt::Key_Tab, Qt::ShiftModifier);
        // Shift+Tab from the list returns to the chip last in use, the second.
        EXPECT_EQ(QApplication::focusWidget(), chips[1]);
        nav.reset();
    }
}

TEST_F(HomeScreenTest, CtrlAInTheSearchFieldSelectsItsTextOnly)
{
    const QString a = addNote(QStringLiteral("Alpha"), kMinuteUs);
    const QString b = addNote(QStringLiteral("Beta"), 2 * kMinuteUs);
    const QString locked = addNote(QStringLiteral("Gamma"), 3 * kMinuteUs, true);
    openHome(800);
    ASSERT_TRUE(listShows(3));

    home->searchField()->setFocus();
    QTest::keyClicks(home->searchField(), QStringLiteral("a"));
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(selection().isEmpty());
    // In the search field Ctrl+A selects the field's text and no notes.
    EXPECT_EQ(home->searchField()->selectedText(), QStringLiteral("a"));

    home->searchField()->clear();
    home->notesList()->setFocus();
    key(Qt::Key_A, Qt::ControlModifier);
    // From the list Ctrl+A selects every unlocked note, which leaves out Gamma.
    EXPECT_EQ(selection(), (NoteIdSet{a, b}));
    EXPECT_TRUE(home->selectionBar()->isVisible());
    auto *count = home->findChild<QLabel *>(QStringLiteral("selectedCount"));
    EXPECT_EQ(count->text(), QStringLiteral("2 selected"));
    // Again: every unlocked note is selected, so the selection empties.
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(selection().isEmpty());
    (void)locked;
}

TEST_F(HomeScreenTest, ShiftClickSelectsARangeWithoutLockedNotes)
{
    std::vector<QString> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(addNote(QStringLiteral("Note %1").arg(i), (i + 1) * kMinuteUs, i == 2));
    openHome(800);
    ASSERT_TRUE(listShows(5));

    // Without an anchor a Shift-click is a plain click: it opens the note.
    click(ids[1], Qt::ShiftModifier);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_TRUE(pages[0].note);
    EXPECT_EQ(pages[0].note->id, ids[1]);
    // Back to the home alone before selecting.
    nav->pop();
    ASSERT_TRUE(processEventsUntil([&] { return nav->depth() == 1; }));

    click(ids[0], Qt::ControlModifier);
    EXPECT_EQ(selection(), NoteIdSet{ids[0]});
    click(ids[4], Qt::ShiftModifier);
    // Ctrl-click put the anchor at ids[0]. Shift-click on ids[4] adds the range up to it, without
    // locked ids[2].
    EXPECT_EQ(selection(), (NoteIdSet{ids[0], ids[1], ids[3], ids[4]}));
    // A plain click in selection mode toggles.
    click(ids[1]);
    EXPECT_EQ(selection(), (NoteIdSet{ids[0], ids[3], ids[4]}));
    // The selection clicks opened no new page.
    EXPECT_EQ(pages.size(), 1u);
}

TEST_F(HomeScreenTest, DeleteAndEscapeActOnlyOnASelection)
{
    const QString a = addNote(QStringLiteral("A"), kMinuteUs);
    const QString b = addNote(QStringLiteral("B"), 2 * kMinuteUs);
    addNote(QStringLiteral("C"), 3 * kMinuteUs);
    openHome(800);
    ASSERT_TRUE(listShows(3));
    home->notesList()->setFocus();

    key(Qt::Key_Delete);
    key(Qt::Key_Escape);
    EXPECT_FALSE(stored(a)->deletedAt);
    // With nothing selected, Delete trashes nothing and Escape does not pop the home.
    EXPECT_EQ(nav->depth(), 1);

    click(a, Qt::ControlModifier);
    click(b, Qt::ControlModifier);
    key(Qt::Key_Escape);
    // Escape with a selection clears it.
    EXPECT_TRUE(selection().isEmpty());

    click(a, Qt::ControlModifier);
    click(b, Qt::ControlModifier);
    // While typing in the search field Delete edits the text.
    home->searchField()->setFocus();
    key(Qt::Key_Delete);
    // The selection stays whole because Delete went to the search field.
    EXPECT_EQ(selection().size(), 2);

    home->notesList()->setFocus();
    key(Qt::Key_Delete);
    EXPECT_TRUE(selection().isEmpty());
    ASSERT_TRUE(listShows(1));
    EXPECT_TRUE(stored(a)->deletedAt);
    // From the list Delete trashes both selected notes, so only C is still listed.
    EXPECT_TRUE(stored(b)->deletedAt);
}

TEST_F(HomeScreenTest, FiveNotesAskBeforeGoingToTheTrash)
{
    std::vector<QString> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(addNote(QStringLiteral("N%1").arg(i), (i + 1) * kMinuteUs));
    openHome(800);
    ASSERT_TRUE(listShows(5));
    home->notesList()->setFocus();
    key(Qt::Key_A, Qt::ControlModifier);
    // Five notes are selected, so Delete asks before it trashes.
    key(Qt::Key_Delete);

    // On the route on top: the first question may still be on its way out with buttons of the same names.
    auto findDialogButton = [&](const char *name) {
        return nav->topRoute() ? nav->topRoute()->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    };
    ASSERT_TRUE(processEventsUntil([&] { return findDialogButton("dialogNo") != nullptr; }));
    // No keeps both the notes and the selection.
    QTest::mouseClick(findDialogButton("dialogNo"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return nav->depth() == 1; }));
    EXPECT_EQ(selection().size(), 5);
    EXPECT_FALSE(stored(ids[0])->deletedAt);

    home->notesList()->setFocus();
    // Asked again, and Yes trashes all five.
    key(Qt::Key_Delete);
    ASSERT_TRUE(processEventsUntil([&] { return findDialogButton("dialogYes") != nullptr; }));
    QTest::mouseClick(findDialogButton("dialogYes"), Qt::LeftButton);
    ASSERT_TRUE(listShows(0));
    for (const auto &id : ids)
        EXPECT_TRUE(stored(id)->deletedAt);
}

TEST_F(HomeScreenTest, ANoteHiddenByTheSearchIsNeverTrashed)
{
    const QString milk = addNote(QStringLiteral("milk"), kMinuteUs);
    const QString tea = addNote(QStringLiteral("tea"), 2 * kMinuteUs);
    openHome(800);
    ASSERT_TRUE(listShows(2));
    click(milk, Qt::ControlModifier);
    click(tea, Qt::ControlModifier);
    QTest::keyClicks(home->searchField(), QStringLiteral("tea"));
    ASSERT_TRUE(listShows(1));
    // The search hides milk and also drops it from the selection.
    EXPECT_EQ(selection(), NoteIdSet{tea});

    home->notesList()->setFocus();
    key(Qt::Key_Delete);
    ASSERT_TRUE(listShows(0));
    EXPECT_TRUE(stored(tea)->deletedAt);
    // Delete trashes only the note still shown; the hidden one is kept.
    EXPECT_FALSE(stored(milk)->deletedAt);
}

TEST_F(HomeScreenTest, PinningASelectionKeepsModificationTimes)
{
    const QString a = addNote(QStringLiteral("A"), kMinuteUs, false, true);
    const QString b = addNote(QStringLiteral("B"), 5 * kMinuteUs);
    openHome(800);
    ASSERT_TRUE(listShows(2));
    // b's modification time before pinning. The clock then moves ten minutes, so a changed time
    // would show.
    const TimeUs bTime = stored(b)->updatedAt;
    clock->us += 10 * kMinuteUs;
    click(a, Qt::ControlModifier);
    click(b, Qt::ControlModifier);
    auto *pin = home->findChild<QToolButton *>(QStringLiteral("pinSelection"));
    // With one pinned note and one not, the button offers pinning.
    EXPECT_EQ(pin->toolTip(), currentTexts().pinToTop());
    QTest::mouseClick(pin, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return stored(b)->pinned; }));
    EXPECT_EQ(stored(b)->updatedAt, bTime);
    // Pinning keeps b's time and ends the selection.
    EXPECT_TRUE(selection().isEmpty());

    click(a, Qt::ControlModifier);
    click(b, Qt::ControlModifier);
    // With both pinned now, the same button offers unpinning.
    EXPECT_EQ(pin->toolTip(), currentTexts().unpin());
    QTest::mouseClick(pin, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !stored(a)->pinned && !stored(b)->pinned; }));
}

TEST_F(HomeScreenTest, ArchiveAndTrashFromTheListSaySoAndUndoPutsTheNotesBack)
{
    const QString a = addNote(QStringLiteral("A"), kMinuteUs);
    const QString b = addNote(QStringLiteral("B"), 2 * kMinuteUs);
    openHome(800);
    ASSERT_TRUE(listShows(2));
    const TimeUs aTime = stored(a)->updatedAt;
    // The clock moves ten minutes, so a time rewritten by the archive or the undo would differ
    // from aTime.
    clock->us += 10 * kMinuteUs;
    auto *host = SnackBarHost::of(home);

    click(a, Qt::ControlModifier);
    QTest::mouseClick(home->findChild<QToolButton *>(QStringLiteral("archiveSelection")), Qt::LeftButton);
    // Archiving says so in the snack bar and removes the card.
    ASSERT_TRUE(processEventsUntil([&] { return host->currentText() == currentTexts().movedToArchive(); }));
    ASSERT_TRUE(listShows(1));
    EXPECT_TRUE(stored(a)->archived);
    ASSERT_TRUE(host->actionButton()->isVisible());
    EXPECT_EQ(host->actionButton()->text(), currentTexts().undo());
    // The snack bar's action is Undo, and clicking it brings the note back.
    QTest::mouseClick(host->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(listShows(2));
    EXPECT_FALSE(stored(a)->archived);
    EXPECT_EQ(stored(a)->updatedAt, aTime) << "back where it was in the list";
    // Undo also takes the message away.
    EXPECT_FALSE(host->currentText());

    // Trash, undone with Ctrl+Z from the list.
    click(b, Qt::ControlModifier);
    home->notesList()->setFocus();
    key(Qt::Key_Delete);
    ASSERT_TRUE(processEventsUntil([&] { return host->currentText() == currentTexts().movedToTrash(); }));
    ASSERT_TRUE(listShows(1));
    EXPECT_TRUE(stored(b)->deletedAt);
    home->notesList()->setFocus();
    // Ctrl+Z from the list undoes the trash.
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(listShows(2));
    EXPECT_FALSE(stored(b)->deletedAt);
    // Its reminder, withdrawn by the trash, is set again.
    ASSERT_TRUE(processEventsUntil([&] { return !rearmed.isEmpty(); }));
    EXPECT_EQ(rearmed, QStringList{b});
}

TEST_F(HomeScreenTest, AFailedWriteIsReportedNotPassedOverSilently)
{
    const QString a = addNote(QStringLiteral("A"), kMinuteUs);
    openHome(800);
    ASSERT_TRUE(listShows(1));
    click(a, Qt::ControlModifier);
    // The vault closes under the home: writes now fail.
    encryptionSession().lockEncryptionSession();
    QTest::mouseClick(home->findChild<QToolButton *>(QStringLiteral("archiveSelection")), Qt::LeftButton);
    auto *host = SnackBarHost::of(home);
    // The failure shows the general error message rather than nothing.
    ASSERT_TRUE(processEventsUntil([&] { return host->currentText().has_value(); }));
    EXPECT_EQ(*host->currentText(), currentTexts().somethingUnexpected());
}

TEST_F(HomeScreenTest, ConflictCopiesOfARunAreToldOnce)
{
    openHome(800);
    auto *host = SnackBarHost::of(home);
    // What a sync run (or an editor's save) reports once it kept copies.
    sessionHolder().store()->reportConflictCopies(1);
    ASSERT_TRUE(processEventsUntil([&] { return host->currentText().has_value(); }));
    EXPECT_EQ(*host->currentText(), QStringLiteral("A note was changed on two devices: both versions are kept"));
    host->hideCurrent();
    // A second report, shown after the first is hidden, carries its own count. Nothing is left
    // queued behind it.
    sessionHolder().store()->reportConflictCopies(3);
    ASSERT_TRUE(processEventsUntil([&] { return host->currentText().has_value(); }));
    EXPECT_EQ(*host->currentText(), QStringLiteral("3 notes were changed on two devices: both versions are kept"));
    EXPECT_EQ(host->queuedCount(), 0);
}

TEST_F(HomeScreenTest, ContextMenuSelectsTheNoteAndActs)
{
    const QString a = addNote(QStringLiteral("A"), kMinuteUs);
    openHome(800);
    ASSERT_TRUE(listShows(1));
    // A mouse context-menu event at the card's centre, with the global position mapped from the
    // viewport.
    QContextMenuEvent event(QContextMenuEvent::Mouse, cardCenter(a),
                            home->notesList()->viewport()->mapToGlobal(cardCenter(a)));
    QApplication::sendEvent(home->notesList()->viewport(), &event);
    QMenu *menu = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        menu = home->findChild<QMenu *>(QStringLiteral("noteContextMenu"));
        return menu && menu->isVisible();
    }));
    // The right-click selects the note it hit before the menu acts on it.
    EXPECT_EQ(selection(), NoteIdSet{a});
    QStringList labels;
    for (auto *action : menu->actions())
        if (!action->isSeparator())
            labels << action->text();
    const AppTexts &t = currentTexts();
    EXPECT_EQ(labels, (QStringList{t.pinToTop(), t.blurNote(), t.archiveAction(), t.moveToTrash(), t.selectAll()}));
    // The second action is blur, as the stored flag confirms.
    menu->actions().at(1)->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return stored(a)->blurred; }));
}

TEST_F(HomeScreenTest, WidePaneOpensAFreshEditorEachTime)
{
    const QString a = addNote(QStringLiteral("A"), kMinuteUs);
    openHome(1080);
    ASSERT_TRUE(home->isWide());
    ASSERT_TRUE(listShows(1));
    EXPECT_TRUE(home->sidePane()->isVisible());
    EXPECT_TRUE(home->emptyEditorPane()->isVisible());
    // Wide, the side pane and the empty editor pane are shown, and the floating new-note button is
    // not.
    EXPECT_FALSE(home->newNoteButton()->isVisible());

    key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(paneEditors.size(), 1u);
    // Keys name the note, or null for a new one, plus a count that grows with each opening:
    // pane-null-1, then pane-<id>-2 and pane-<id>-3.
    EXPECT_EQ(paneEditors[0]->options.key, QStringLiteral("pane-null-1"));
    EXPECT_TRUE(paneEditors[0]->options.embedded);

    click(a);
    // Clicking the same note twice still makes a new editor each time.
    click(a);
    ASSERT_EQ(paneEditors.size(), 3u);
    EXPECT_EQ(paneEditors[1]->options.key, QStringLiteral("pane-") + a + QStringLiteral("-2"));
    EXPECT_EQ(paneEditors[2]->options.key, QStringLiteral("pane-") + a + QStringLiteral("-3"));
    ASSERT_TRUE(processEventsUntil([&] {
        // Replaced editors are deleted later, so posted deletions are run by hand until both
        // pointers clear.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !paneEditors[0] && !paneEditors[1];
    }));
    // The pane was used throughout, so no page was pushed.
    EXPECT_TRUE(pages.empty());

    // The pane's close action brings the empty pane back.
    paneEditors[2]->options.onClose();
    ASSERT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !paneEditors[2];
    }));
    EXPECT_TRUE(home->emptyEditorPane()->isVisible());
}

TEST_F(HomeScreenTest, CrossingTheThresholdKeepsTheListAndThePaneText)
{
    // Forty notes, enough for the list to scroll to 300.
    for (int i = 0; i < 40; ++i)
        addNote(QStringLiteral("Note %1").arg(i), (i + 1) * kMinuteUs);
    openHome(1080);
    ASSERT_TRUE(listShows(40));
    QWidget *column = home->listColumn();
    key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(paneEditors.size(), 1u);
    QPointer<FakeEditor> editor = paneEditors[0];
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("half a thought"));
    home->notesList()->verticalScrollBar()->setValue(300);

    // One pixel below the threshold.
    nav->resize(1079, 760);
    ASSERT_TRUE(processEventsUntil([&] { return !home->isWide(); }));
    EXPECT_FALSE(home->editorPane()->isVisible());
    EXPECT_TRUE(home->newNoteButton()->isVisible());
    // The same list column widget survives the switch, and so does its scroll position.
    EXPECT_EQ(home->listColumn(), column);
    EXPECT_EQ(home->notesList()->verticalScrollBar()->value(), 300);
    // The hidden pane's editor is kept alive with its typed text.
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("half a thought"));

    nav->resize(1080, 760);
    ASSERT_TRUE(processEventsUntil([&] { return home->isWide(); }));
    ASSERT_TRUE(editor);
    EXPECT_EQ(home->paneEditor(), editor.data());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("half a thought"));
    // Back at wide width the same editor is shown again, and no second one was made.
    EXPECT_EQ(paneEditors.size(), 1u);
}

TEST_F(HomeScreenTest, TheRealPaneEditorKeepsItsTextAcrossTheThresholdAndSavesIt)
{
    // The real editor this time, so the pane holds a NoteEditorScreen.
    openHome(1080, true);
    key(Qt::Key_N, Qt::ControlModifier);
    QPointer<NoteEditorScreen> editor;
    ASSERT_TRUE(processEventsUntil([&] {
        editor = qobject_cast<NoteEditorScreen *>(home->paneEditor());
        return editor != nullptr;
    }));
    EXPECT_EQ(editor->controller()->options().key, QStringLiteral("pane-null-1"));
    // The first QTextEdit found is taken as the title field; the assertion below shows that typing
    // there sets the controller's title.
    QTextEdit *title = editor->findChild<QTextEdit *>();
    ASSERT_TRUE(title);
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral("Plan"));
    ASSERT_EQ(editor->controller()->titleText(), QStringLiteral("Plan"));

    nav->resize(1079, 760);
    ASSERT_TRUE(processEventsUntil([&] { return !home->isWide(); }));
    nav->resize(1080, 760);
    ASSERT_TRUE(processEventsUntil([&] { return home->isWide(); }));
    ASSERT_TRUE(editor);
    EXPECT_EQ(home->paneEditor(), editor.data());
    EXPECT_EQ(editor->controller()->titleText(), QStringLiteral("Plan"));

    // Saving now writes the new note, which the list then shows with its title.
    EXPECT_TRUE(runTask(editor->saveNoteNow()));
    ASSERT_TRUE(listShows(1));
    EXPECT_EQ(home->notesList()->noteModel()->noteAt(0)->title, QStringLiteral("Plan"));
    // Releases the held autosave so its coroutine can end before teardown.
    editorSleeper->release->set();
}

// Typed into a body field with key events, at the end of its text.
void typeAtEndOfBody(NoteEditorScreen *editor, const QString &text)
{
    auto *field = editor->richTextBody()->field();
    field->setFocus();
    // The cursor moves to the end first, so the typed text is appended to the stored body.
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, text);
}

// The pane's editor is replaced while the old one still lives (it goes after the event); what
// the old one showed must be what the new one starts from, and what the new one writes.
TEST_F(HomeScreenTest, ReopeningThePanesNoteShowsWhatWasJustTypedAndKeepsIt)
{
    const QString a = addNote(QStringLiteral("A"), kMinuteUs);
    openHome(1200, true);
    ASSERT_TRUE(listShows(1));
    click(a);
    QPointer<NoteEditorScreen> first = qobject_cast<NoteEditorScreen *>(home->paneEditor());
    ASSERT_TRUE(first);
    typeAtEndOfBody(first, QStringLiteral(" typed"));

    // Reopening the same note makes a second editor while the first still exists.
    click(a);
    QPointer<NoteEditorScreen> second = qobject_cast<NoteEditorScreen *>(home->paneEditor());
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    // 'A body typed' is the stored body plus what was typed in the first editor, before any save.
    EXPECT_EQ(second->controller()->bodyText(), QStringLiteral("A body typed"));
    typeAtEndOfBody(second, QStringLiteral("!"));
    // The first editor is gone before the save, so only the second one writes.
    ASSERT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !first;
    }));
    ASSERT_TRUE(runTask(second->saveNoteNow()));
    // Waits for the queued writes, so that the stored note can be read afterwards.
    runTask(NoteWriteQueue::drain());
    EXPECT_EQ(stored(a)->body, QStringLiteral("A body typed!"));
    editorSleeper->release->set();
}

// Narrow: the pane (kept while hidden) closes and a page opens on the same note.
TEST_F(HomeScreenTest, APageOpenedAfterThePaneStartsFromThePanesText)
{
    const QString a = addNote(QStringLiteral("A"), kMinuteUs);
    // Both the editor pane and the pages are real here.
    openHome(1200, true, true);
    ASSERT_TRUE(listShows(1));
    click(a);
    QPointer<NoteEditorScreen> pane = qobject_cast<NoteEditorScreen *>(home->paneEditor());
    ASSERT_TRUE(pane);
    typeAtEndOfBody(pane, QStringLiteral(" typed"));
    // Narrow now: the pane is hidden but kept alive.
    nav->resize(900, 760);
    ASSERT_TRUE(processEventsUntil([&] { return !home->isWide(); }));

    click(a);
    NoteEditorScreen *page = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        // The page is the editor screen that is neither the old pane nor embedded.
        for (auto *editor : nav->findChildren<NoteEditorScreen *>())
            if (editor != pane && !editor->isEmbedded())
                page = editor;
        return page != nullptr;
    }));
    // The page starts from what was typed in the pane, not from the stored body.
    EXPECT_EQ(page->controller()->bodyText(), QStringLiteral("A body typed"));
    typeAtEndOfBody(page, QStringLiteral("!"));
    ASSERT_TRUE(runTask(page->saveNoteNow()));
    ASSERT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !pane;
    }));
    runTask(NoteWriteQueue::drain());
    // The stored body ends with the page's addition on top of the pane's text.
    EXPECT_EQ(stored(a)->body, QStringLiteral("A body typed!"));
    editorSleeper->release->set();
}

TEST_F(HomeScreenTest, DroppedFilesOpenOneEditorOrAClearMessage)
{
    openHome(800);
    QTemporaryDir files;
    // Writes a file in a separate temporary folder and returns its name.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString md = write(QStringLiteral("notes.md"), "# Plan");
    const QString png = write(QStringLiteral("photo.png"), "png");

    // A single .md drop opens a page with the file's name as title and its text as body, and the
    // incoming value is taken.
    incomingFiles().setFiles(QStringList{md});
    ASSERT_TRUE(processEventsUntil([&] { return pages.size() == 1; }));
    EXPECT_EQ(pages[0].initialTitle, QStringLiteral("notes"));
    EXPECT_EQ(pages[0].initialBody, QStringLiteral("# Plan"));
    EXPECT_FALSE(incomingFiles().files());

    // An editor page is on top now: the drop is left for it.
    incomingFiles().setFiles(QStringList{png});
    QApplication::processEvents();
    EXPECT_EQ(pages.size(), 1u);
    // Still set: the drop is left waiting for the page on top.
    EXPECT_TRUE(incomingFiles().files());
    nav->pop();
    ASSERT_TRUE(processEventsUntil([&] { return nav->depth() == 1; }));

    // Text plus an image: the page gets both paths as attachments and no body.
    incomingFiles().setFiles(QStringList{md, png});
    ASSERT_TRUE(processEventsUntil([&] { return pages.size() == 2; }));
    EXPECT_EQ(pages[1].initialFilePaths, (QStringList{md, png}));
    EXPECT_FALSE(pages[1].initialBody);
    nav->pop();
    ASSERT_TRUE(processEventsUntil([&] { return nav->depth() == 1; }));

    // A missing file refuses the whole drop. The message names the file and no page opens.
    incomingFiles().setFiles(QStringList{md, files.filePath(QStringLiteral("gone.txt"))});
    auto *host = SnackBarHost::of(home);
    ASSERT_TRUE(processEventsUntil([&] { return host->currentText().has_value(); }));
    EXPECT_TRUE(host->currentText()->contains(QStringLiteral("gone.txt")));
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(HomeScreenTest, TagChipsFilterAndAFilterOnADeletedTagGoesAway)
{
    TagsRepository tags{nullptr, clock};
    runTask(tags.saveTags({TagRecord{QStringLiteral("t-work"), QStringLiteral("Work"), 0xFF3366CCu}}));
    NoteRecord tagged;
    tagged.title = QStringLiteral("Tagged");
    tagged.tagIds = {QStringLiteral("t-work")};
    // The tagged note is created with no age, so it is the newer of the two.
    runTask(repo.createNote(tagged));
    addNote(QStringLiteral("Plain"), kMinuteUs);
    openHome(800);
    ASSERT_TRUE(listShows(2));
    QWidget *chip = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        chip = home->tagChips()->findChild<QWidget *>(QStringLiteral("tagChip"));
        return chip && chip->isVisible();
    }));
    // Clicking the chip filters the list to the one tagged note.
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(listShows(1));
    EXPECT_EQ(home->controller()->tagFilter(), QStringLiteral("t-work"));

    // Deleting every tag drops the filter on the gone tag and hides the chips row.
    runTask(tags.saveTags({}));
    ASSERT_TRUE(listShows(2));
    EXPECT_FALSE(home->controller()->tagFilter());
    EXPECT_FALSE(home->tagChips()->isVisible());
}

TEST_F(HomeScreenTest, NarrowWindowsOpenPagesAndLockedNotesStayClosedWithoutTheirDialog)
{
    const QString a = addNote(QStringLiteral("A"), kMinuteUs);
    const QString locked = addNote(QStringLiteral("L"), 2 * kMinuteUs, true);
    openHome(800);
    ASSERT_TRUE(listShows(2));
    click(locked);
    // A locked note opens no page; the message says it is locked.
    EXPECT_TRUE(pages.empty());
    auto *host = SnackBarHost::of(home);
    ASSERT_TRUE(processEventsUntil([&] { return host->currentText().has_value(); }));
    EXPECT_EQ(*host->currentText(), currentTexts().noteIsLocked());

    // Keyboard only: the current card opens with Enter.
    home->notesList()->setFocus();
    // Row 0 is A, the newer note, so Enter opens it.
    home->notesList()->setCurrentIndex(home->notesList()->noteModel()->index(0));
    key(Qt::Key_Return);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].note->id, a);
    // Narrow: a page opens and no pane editor is made.
    EXPECT_TRUE(paneEditors.empty());
}

TEST_F(HomeScreenTest, LongPressTogglesTheSelection)
{
    // Long presses wait on this sleeper; it is released by hand.
    struct HeldSleeper final : Sleeper {
        QCoro::Task<> sleep(std::chrono::milliseconds duration) override
        {
            // Each wait's length is recorded before it blocks.
            durations.push_back(duration);
            co_await awaitEvent(release);
        }
        std::shared_ptr<AsyncEvent> release = std::make_shared<AsyncEvent>();
        std::vector<std::chrono::milliseconds> durations;
    };
    auto sleeper = std::make_shared<HeldSleeper>();
    // The long-press wait goes through this sleeper, so the press lasts as long as the test wants.
    setUiSleeper(sleeper);
    const QString a = addNote(QStringLiteral("A"), kMinuteUs);
    openHome(800);
    ASSERT_TRUE(listShows(1));
    QTest::mousePress(home->notesList()->viewport(), Qt::LeftButton, {}, cardCenter(a));
    // The press asked for exactly one wait, of kLongPressDelay.
    ASSERT_EQ(sleeper->durations, std::vector<std::chrono::milliseconds>{kLongPressDelay});
    sleeper->release->set();
    ASSERT_TRUE(processEventsUntil([&] { return selection().contains(a); }));
    QTest::mouseRelease(home->notesList()->viewport(), Qt::LeftButton, {}, cardCenter(a));
    QApplication::processEvents();
    // The release after a long press is not a tap as well.
    EXPECT_EQ(selection(), NoteIdSet{a});
    EXPECT_TRUE(pages.empty());
    // Puts the UI sleeper back so later tests do not block on this one.
    setUiSleeper(nullptr);
}

TEST_F(HomeScreenTest, ACardEntersOnlyTheFirstTimeItsIdIsShown)
{
    const QString milk = addNote(QStringLiteral("milk"), kMinuteUs);
    // Entrances are on for this test and turned off again at its end.
    setHomeAnimationsEnabled(true);
    openHome(800);
    ASSERT_TRUE(listShows(1));
    home->notesList()->viewport()->repaint();
    // The repaint marks the id as seen and starts its entrance.
    EXPECT_TRUE(home->controller()->seenIds()->contains(milk));
    EXPECT_TRUE(home->notesList()->isEntering(milk));
    ASSERT_TRUE(processEventsUntil([&] { return !home->notesList()->isEntering(milk); }));

    QTest::keyClicks(home->searchField(), QStringLiteral("zz"));
    ASSERT_TRUE(listShows(0));
    home->searchField()->clear();
    ASSERT_TRUE(listShows(1));
    home->notesList()->viewport()->repaint();
    // Hidden by a search and shown again, the card does not enter a second time, because its id is
    // already seen.
    EXPECT_FALSE(home->notesList()->isEntering(milk));
    setHomeAnimationsEnabled(false);
}

TEST_F(HomeScreenTest, ScrolledInCardsNeverWaitForAnEntranceAndANewSearchStartsAtTheTop)
{
    std::vector<QString> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back(addNote(QStringLiteral("note %1").arg(i), (i + 1) * kMinuteUs));
    setHomeAnimationsEnabled(true);
    openHome(800);
    ASSERT_TRUE(listShows(40));
    home->notesList()->viewport()->repaint();
    // The oldest note sits at the end, below the first screen; the newest is at the top.
    const QString last = ids.back();
    const QString first = ids.front();
    // The top card is entering, while the bottom one, not yet painted, is not.
    EXPECT_TRUE(home->notesList()->isEntering(first));
    EXPECT_FALSE(home->notesList()->isEntering(last));
    QScrollBar *bar = home->notesList()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Scrolling to the end paints the last card.
    bar->setValue(bar->maximum());
    home->notesList()->viewport()->repaint();
    // Brought in by the scroll: shown at once, as is every card that was still entering.
    EXPECT_FALSE(home->notesList()->isEntering(last));
    EXPECT_FALSE(home->notesList()->isEntering(first));

    // A new query starts at its first result.
    QTest::keyClicks(home->searchField(), QStringLiteral("note"));
    ASSERT_TRUE(listShows(40));
    // The list is back at the top for the new query.
    EXPECT_EQ(bar->value(), 0);
    setHomeAnimationsEnabled(false);
}

TEST_F(HomeScreenTest, NarrowTagChipsKeepTheirWholeHeightAboveTheirScrollBar)
{
    TagsRepository tags{nullptr, clock};
    TagList records;
    // Twelve long tag names at a width of 420 overflow the row, so the horizontal scroll bar
    // appears.
    for (int i = 0; i < 12; ++i)
        records.push_back(TagRecord{QStringLiteral("t-%1").arg(i), QStringLiteral("Tag number %1").arg(i), 0xFF3366CCu});
    runTask(tags.saveTags(records));
    addNote(QStringLiteral("Plain"), kMinuteUs);
    openHome(420);
    ASSERT_TRUE(listShows(1));
    auto *area = qobject_cast<QScrollArea *>(home->tagChips());
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return area->isVisible() && area->horizontalScrollBar()->isVisible(); }));
    const auto chips = area->findChildren<QWidget *>(QStringLiteral("tagChip"));
    ASSERT_FALSE(chips.isEmpty());
    for (QWidget *chip : chips)
        EXPECT_LE(chip->geometry().bottom(), area->viewport()->height() - 1);
}

TEST_F(HomeScreenTest, AHomeShownAtAWideSizeIsLaidOutForItBeforeItsFirstFrame)
{
    addNote(QStringLiteral("A"), kMinuteUs);
    // As the root gate does: made at the default size, then placed and shown in a wide window.
    QWidget host;
    // The host is shown at a wide size before the home exists.
    host.resize(1300, 760);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    HomeServices services;
    services.clock = clock;
    services.editorServices.clock = clock;
    services.editorServices.attachmentDeleter = blobs;
    services.makePaneEditor = [this](NoteEditorOptions options) {
        auto *editor = new FakeEditor(std::move(options));
        paneEditors.push_back(editor);
        return editor;
    };
    services.runStartupChecks = []() -> QCoro::Task<> { co_return; };
    // Made without a parent, at its default size, then placed in the host.
    auto *shown = new HomeScreen(std::move(services));
    shown->setParent(&host);
    shown->setGeometry(host.rect());
    shown->show();
    // No event handled since: what the first frame paints.
    EXPECT_TRUE(shown->sidePaneWidget()->isVisible());
    EXPECT_GT(shown->sidePaneWidget()->width(), 0);
    // The list column is 400 wide and starts after the side pane.
    EXPECT_EQ(shown->listColumn()->width(), 400);
    EXPECT_GE(shown->listColumn()->mapTo(shown, QPoint(0, 0)).x(), shown->sidePaneWidget()->width());
    // Deleted here, before the fixture's TearDown runs.
    delete shown;
}

TEST_F(HomeScreenTest, TheStripSitsAtTheStartEdgeInEitherDirection)
{
    const QString pinned = addNote(QStringLiteral("Pinned"), kMinuteUs, false, true);
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(int(direction));
        openHome(800);
        nav->setLayoutDirection(direction);
        ASSERT_TRUE(listShows(1));
        QApplication::processEvents();
        const QRect card = home->notesList()->cardRect(pinned);
        const QImage image = home->notesList()->viewport()->grab().toImage();
        // Pixels are read at the grab's device pixel ratio, so this check works at any scale.
        const qreal dpr = image.devicePixelRatio();
        auto colourAt = [&](int x) { return image.pixelColor(QPoint(int(x * dpr), int(card.center().y() * dpr))); };
        const QColor gold = paletteOf(home).gold;
        // One pixel in from the start edge: left in left-to-right, right in right-to-left. The
        // other edge must not be gold.
        const int startX = direction == Qt::LeftToRight ? card.left() + 1 : card.right() - 1;
        const int endX = direction == Qt::LeftToRight ? card.right() - 1 : card.left() + 1;
        EXPECT_EQ(colourAt(startX).name(), gold.name());
        EXPECT_NE(colourAt(endX).name(), gold.name());
        nav.reset();
    }
}

TEST_F(HomeScreenTest, TappedReminderOpensItsNoteUnlessTheAppLockComesFirst)
{
    const QString a = addNote(QStringLiteral("A"), kMinuteUs);
    openHome(800);
    ASSERT_TRUE(listShows(1));
    // Setting the pending note opens a page for it and clears the value.
    pendingNoteId().setValue(a);
    ASSERT_TRUE(processEventsUntil([&] { return pages.size() == 1; }));
    EXPECT_EQ(pages[0].note->id, a);
    EXPECT_FALSE(pendingNoteId().value());
    nav->pop();
    ASSERT_TRUE(processEventsUntil([&] { return nav->depth() == 1; }));

    runTask(saveAppLockEnabled(kUid, true));
    // The app lock is enabled and the app marked unlocked before the next reminder.
    markAppUnlocked();
    pendingNoteId().setValue(a);
    // With the lock on, the pending note makes the app lock first. The id stays pending and no
    // page opens.
    ASSERT_TRUE(processEventsUntil([&] { return !appLockStatus().isUnlocked(); }));
    EXPECT_EQ(pendingNoteId().value(), a);
    EXPECT_EQ(pages.size(), 1u);
    // Unlocked again, the same home opens the note it kept for later.
    markAppUnlocked();
    // Unlocking is enough for the same home to open the kept note and clear the value.
    ASSERT_TRUE(processEventsUntil([&] { return pages.size() == 2; }));
    EXPECT_EQ(pages[1].note->id, a);
    EXPECT_FALSE(pendingNoteId().value());
}

TEST_F(HomeScreenTest, SharedTextOpensAnEditorPage)
{
    openHome(1200);
    // A shared item with a subject and a text opens a page with them as title and body, and the
    // shared item is taken.
    incomingSharedItem().setItem(SharedItem{QStringLiteral("Link"), QStringLiteral("Look at this")});
    ASSERT_TRUE(processEventsUntil([&] { return pages.size() == 1; }));
    EXPECT_EQ(pages[0].initialTitle, QStringLiteral("Link"));
    EXPECT_EQ(pages[0].initialBody, QStringLiteral("Look at this"));
    EXPECT_FALSE(incomingSharedItem().item());
    nav->pop();
    ASSERT_TRUE(processEventsUntil([&] { return nav->depth() == 1; }));

    // A subject that only repeats the text gives no title.
    incomingSharedItem().setItem(SharedItem{QStringLiteral("same"), QStringLiteral("same")});
    ASSERT_TRUE(processEventsUntil([&] { return pages.size() == 2; }));
    // The subject only repeats the text, so the page gets no title.
    EXPECT_FALSE(pages[1].initialTitle);
}

} // namespace
} // namespace marlix
