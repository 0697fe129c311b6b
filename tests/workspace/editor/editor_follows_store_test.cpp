// An open editor and the store under it, on two devices of one account that sync through the
// local server: the signed-in session's store (where the editor is open) and a second store.
// A clean editor shows another device's version at once, caret kept; a stale editor's save keeps
// the version underneath as a conflict copy; a note deleted elsewhere never takes unsaved text
// with it. Every case asserts every device's notes at the end.

#include "workspace/editor/checklist.h"
#include "workspace/editor/checklist_body.h"
#include "workspace/editor/directional_text_field.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/editor/note_write_queue.h"
#include "workspace/editor/rich_text_body.h"
#include "workspace/editor/rich_text_controller.h"

#include "core/conflict_copies.h"
#include "core/local_note_server.h"
#include "core/sync_engine.h"

#include "shell/app_back_button.h"
#include "shell/app_page_route.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/texts/app_language.h"
#include "shell/texts/language_notifier.h"

#include "editor_test_support.h"

#include <QCheckBox>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::runTask;

class EditorFollowsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setAppSupportFolder(std::filesystem::path(dir.path().toStdString()) / ("support" + std::to_string(++rounds)));
        setSecureStore(std::make_shared<InMemorySecureStore>());
        installItemSessionHooks();
        itemFormatState() = ItemFormatState{};
        itemFormatState().itemFormat = 2;
        noteCache().clear();
        account = server.signUp("follow" + std::to_string(rounds));
        // Syncs run when a case says so, never on the debounce.
        syncSleeper->hold(SyncEngine::debounceDelay);
        installSyncEngine(sessionHolder(), client, SyncEngineOptions{syncSleeper});
        runTask(sessionHolder().startSession(account.email, account.token, account.uid));
        runTask(encryptionSession().setDataKey(test::keyOf('f')));
        here = requireItemStore();

        other = std::make_shared<ItemStore>(std::filesystem::path(dir.path().toStdString()) / ("other" + std::to_string(rounds)));
        SyncEngine::attach(other, std::make_shared<SyncRemote>(client, server.signIn(account)), SyncEngineOptions{syncSleeper});
        installConflictCopies(*other);
        runTask(other->loadItemStore());
        otherNotes.bindStore(other);

        runTask(languageNotifier().setLanguage(AppLanguage::en));
        window = std::make_unique<QWidget>();
        applyAppTheme(window.get(), lightTheme());
        window->resize(900, 700);
        navigator = new Navigator(window.get());
        navigator->resize(window->size());
        navigator->push(new AppRoute(new QWidget));
        window->show();
    }

    void TearDown() override
    {
        delete pane;
        pane = nullptr;
        delete navigator;
        navigator = nullptr;
        window.reset();
        runTask(NoteWriteQueue::drain());
        syncSleeper->releaseAll();
        other->disposeItemStore();
        other.reset();
        here.reset();
        runTask(sessionHolder().signOutLocally());
        sessionHolder().setSyncEngineFactory(nullptr);
        encryptionSession().lockEncryptionSession();
        noteCache().clear();
        itemFormatState() = ItemFormatState{};
        setAppSupportFolder(std::nullopt);
        QCoreApplication::processEvents();
    }

    // A case of a table starts again from a fresh account and two fresh devices.
    void startOver()
    {
        TearDown();
        SetUp();
    }

    // A later moment for the next edit, so the merge's order of update times is the script's.
    void tick() { clock->us += 1'000'000; }

    QString createHere(NoteRecord draft)
    {
        tick();
        return runTask(hereNotes.createNote(std::move(draft)));
    }

    static NoteRecord textNote(const QString &title, const QString &body)
    {
        NoteRecord note;
        note.title = title;
        note.body = body;
        return note;
    }

    std::optional<NoteRecord> noteIn(const std::shared_ptr<ItemStore> &store, const QString &id)
    {
        for (auto &note : runTask(hereNotes.loadAllNotes(store)))
            if (note.id == id)
                return note;
        return std::nullopt;
    }

    void editOther(const QString &id, const std::function<void(NoteRecord &)> &change)
    {
        tick();
        auto note = noteIn(other, id);
        ASSERT_TRUE(note);
        change(*note);
        runTask(otherNotes.saveNote(*note));
    }

    void syncHere() { runTask(here->syncNow()); }
    void syncOther() { runTask(other->syncNow()); }
    // Both devices sync twice round, so everything has travelled everywhere.
    void settle()
    {
        for (int round = 0; round < 2; ++round) {
            syncHere();
            syncOther();
        }
    }

    // "title|body", with " [trash]" for a trashed note, sorted.
    std::vector<std::string> shown(const std::shared_ptr<ItemStore> &store)
    {
        std::vector<std::string> lines;
        for (const auto &note : runTask(hereNotes.loadAllNotes(store)))
            lines.push_back((note.title + u'|' + note.body).toStdString() + (note.deletedAt ? " [trash]" : ""));
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    void expectEveryDevice(std::vector<std::string> expected)
    {
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown(here), expected) << "on the device with the editor";
        EXPECT_EQ(shown(other), expected) << "on the other device";
        EXPECT_FALSE(here->hasDirtyItems());
        EXPECT_FALSE(other->hasDirtyItems());
    }

    NoteEditorServices services() const { return test::editorServices(clock, sleeper, blobs); }

    // The editor on the note: embedded as the home's pane does it, or as a page.
    NoteEditorScreen *open(const QString &id, bool embedded)
    {
        NoteEditorOptions options;
        options.note = noteIn(here, id);
        EXPECT_TRUE(options.note);
        NoteEditorScreen *screen = nullptr;
        if (embedded) {
            options.embedded = true;
            options.key = QStringLiteral("pane-") + id + QStringLiteral("-1");
            pane = new NoteEditorScreen(options, services(), window.get());
            pane->setGeometry(300, 0, 600, 700);
            pane->show();
            screen = pane;
        } else {
            screen = pushNoteEditorPage(navigator, options, services());
        }
        processEventsUntil([&] { return screen->isVisible(); });
        return screen;
    }

    // Closes the editor the way a user does (the page's back button; the pane is replaced).
    void close(NoteEditorScreen *screen)
    {
        if (screen == pane) {
            delete pane;
            pane = nullptr;
        } else {
            auto *back = screen->findChild<AppBackButton *>();
            ASSERT_NE(back, nullptr);
            QTest::mouseClick(back, Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return navigator->depth() == 1; }));
        }
        runTask(NoteWriteQueue::drain());
    }

    static void typeAtEnd(DirectionalTextField *field, const char *text)
    {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }

    // The pause after typing passes: the editor's autosave writes.
    void pause()
    {
        sleeper->advance(kAutosaveDelay);
        runTask(NoteWriteQueue::drain());
    }

    // Lets the editor look at what the last sync changed.
    static void letEditorsLook()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    test::LocalNoteServer server;
    std::shared_ptr<NoteApiClient> client = std::make_shared<NoteApiClient>(server.baseUrl());
    test::AppAnimations animations{false};
    QTemporaryDir dir;
    int rounds = 0;
    test::TestAccount account;
    std::shared_ptr<test::RecordingSleeper> syncSleeper = std::make_shared<test::RecordingSleeper>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::ManualSleeper> sleeper = std::make_shared<test::ManualSleeper>();
    std::shared_ptr<test::NoBlobs> blobs = std::make_shared<test::NoBlobs>();
    NotesRepository hereNotes{blobs, nullptr, clock};
    NotesRepository otherNotes{blobs, nullptr, clock};
    std::shared_ptr<ItemStore> here;
    std::shared_ptr<ItemStore> other;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    NoteEditorScreen *pane = nullptr;
};

TEST_F(EditorFollowsStoreTest, ACleanEditorShowsAPulledVersionAndKeepsItsCaret)
{
    struct Case {
        const char *name;
        bool embedded;
        bool readOnly; // the note's edit lock is on
        bool passwordLocked;
    } cases[] = {
        {"pane", true, false, false},
        {"page", false, false, false},
        {"read-only page", false, true, false},
        {"password-locked pane", true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        ASSERT_FALSE(HasFatalFailure());
        auto draft = textNote(QStringLiteral("Plan"), QStringLiteral("milk\neggs"));
        draft.editLocked = c.readOnly;
        if (c.passwordLocked) {
            draft.locked = true;
            draft.lockSalt = QStringLiteral("salt");
            draft.lockHash = QStringLiteral("hash");
        }
        const auto id = createHere(draft);
        settle();
        auto *screen = open(id, c.embedded);
        auto *editor = screen->controller();
        auto *field = screen->richTextBody()->field();
        field->setFocus();
        // The caret between "eg" and "gs" (keys move no caret in a read-only field).
        if (c.readOnly) {
            auto cursor = field->textCursor();
            cursor.setPosition(7);
            field->setTextCursor(cursor);
        } else {
            QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(field, Qt::Key_Left);
            QTest::keyClick(field, Qt::Key_Left);
        }
        ASSERT_EQ(field->textCursor().position(), 7);

        editOther(id, [](NoteRecord &note) {
            note.title = QStringLiteral("Plan for Friday");
            note.body = QStringLiteral("bread\nmilk\neggs");
            note.bodyRuns = {TextRun{5, true}, TextRun{10}};
            note.pinned = true;
        });
        syncOther();
        syncHere();
        ASSERT_TRUE(processEventsUntil([&] { return editor->bodyText() == QStringLiteral("bread\nmilk\neggs"); }));
        EXPECT_EQ(screen->titleField()->toPlainText(), QStringLiteral("Plan for Friday"));
        EXPECT_EQ(field->toPlainText(), QStringLiteral("bread\nmilk\neggs"));
        EXPECT_EQ(editor->body()->runs(), (TextRuns{TextRun{5, true}, TextRun{10}}));
        EXPECT_TRUE(editor->pinned());
        EXPECT_EQ(editor->readOnly(), c.readOnly);
        EXPECT_EQ(editor->locked(), c.passwordLocked);
        // The text in front of it grew by "bread\n": the caret moved with its letters.
        EXPECT_EQ(field->textCursor().position(), 7 + 6);
        // Undo never takes back another device's version.
        EXPECT_FALSE(editor->body()->canUndo());
        EXPECT_FALSE(here->hasDirtyItems()) << "showing a stored version writes nothing";

        if (!c.readOnly) {
            // The next keystroke lands at the caret and is saved over the new version, no copy.
            QTest::keyClicks(field, "X");
            EXPECT_EQ(field->toPlainText(), QStringLiteral("bread\nmilk\negXgs"));
            // Its undo goes back to the version taken, and no further.
            QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(field->toPlainText(), QStringLiteral("bread\nmilk\neggs"));
            EXPECT_EQ(editor->body()->runs(), (TextRuns{TextRun{5, true}, TextRun{10}}));
            EXPECT_FALSE(editor->body()->canUndo());
            QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
            EXPECT_EQ(field->toPlainText(), QStringLiteral("bread\nmilk\negXgs"));
            pause();
        }
        close(screen);
        settle();
        expectEveryDevice({c.readOnly ? "Plan for Friday|bread\nmilk\neggs" : "Plan for Friday|bread\nmilk\negXgs"});
    }
}

TEST_F(EditorFollowsStoreTest, ChecklistRowsAreMatchedById)
{
    auto draft = textNote(QStringLiteral("Shopping"), QString());
    draft.isChecklist = true;
    draft.checklistItems = {ChecklistItem{QStringLiteral("i1"), QStringLiteral("milk"), false, false, std::nullopt},
                            ChecklistItem{QStringLiteral("i2"), QStringLiteral("eggs"), false, false, std::nullopt}};
    const auto id = createHere(draft);
    settle();
    auto *screen = open(id, false);
    auto *editor = screen->controller();
    auto *body = screen->checklistBody();
    ASSERT_EQ(body->rowWidgets().size(), 2u);
    auto *eggs = body->rowWidgets()[1];
    auto *eggsField = eggs->field();
    eggsField->setFocus();
    QTest::keyClick(eggsField, Qt::Key_End);
    ASSERT_EQ(eggsField->textCursor().position(), 4);

    // Elsewhere: milk ticked, a word in front of "eggs", a row added at the top.
    editOther(id, [](NoteRecord &note) {
        note.checklistItems[0].checked = true;
        note.checklistItems[1].text = QStringLiteral("six eggs");
        note.checklistItems.insert(note.checklistItems.begin(),
                                   ChecklistItem{QStringLiteral("i3"), QStringLiteral("bread"), false, false, std::nullopt});
    });
    syncOther();
    syncHere();
    ASSERT_TRUE(processEventsUntil([&] { return editor->rows().size() == 3u; }));
    letEditorsLook();
    const auto items = editor->rowItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, QStringLiteral("i3"));
    EXPECT_EQ(items[1].id, QStringLiteral("i1"));
    EXPECT_TRUE(items[1].checked);
    EXPECT_EQ(items[2].text, QStringLiteral("six eggs"));
    // The eggs row kept its line on screen, its focus and its caret (moved with its letters).
    ASSERT_EQ(body->rowWidgets().size(), 3u);
    EXPECT_EQ(body->rowWidgets()[2], eggs);
    EXPECT_TRUE(eggsField->hasFocus());
    EXPECT_EQ(eggsField->textCursor().position(), 8);
    EXPECT_TRUE(body->rowWidgets()[1]->checkBox()->isChecked());

    QTest::keyClicks(eggsField, " please");
    pause();
    close(screen);
    settle();
    auto stored = noteIn(other, id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->checklistItems.size(), 3u);
    EXPECT_EQ(stored->checklistItems[2].text, QStringLiteral("six eggs please"));
    EXPECT_TRUE(stored->checklistItems[1].checked);
    EXPECT_EQ(shown(other).size(), 1u) << "no conflict copy";
}

TEST_F(EditorFollowsStoreTest, AStaleEditorsNextKeystrokeKeepsTheVersionUnderneath)
{
    for (bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "pane" : "page");
        startOver();
        ASSERT_FALSE(HasFatalFailure());
        const auto id = createHere(textNote(QStringLiteral("Plan"), QStringLiteral("text")));
        settle();
        auto *screen = open(id, embedded);
        auto *field = screen->richTextBody()->field();
        typeAtEnd(field, " mine");

        editOther(id, [](NoteRecord &note) { note.body += QStringLiteral(" theirs"); });
        syncOther();
        syncHere();
        letEditorsLook();
        // Its own unsaved text stays on screen.
        EXPECT_EQ(field->toPlainText(), QStringLiteral("text mine"));

        QTest::keyClicks(field, "!");
        pause();
        EXPECT_EQ(noteIn(here, id)->body, QStringLiteral("text mine!"));
        settle();
        expectEveryDevice({"Plan|text mine!", "Plan (conflict copy)|text theirs"});
        // Once the copy is there, later saves are ordinary ones.
        QTest::keyClicks(field, "?");
        close(screen);
        settle();
        expectEveryDevice({"Plan|text mine!?", "Plan (conflict copy)|text theirs"});
    }
}

// The conflict scenarios of two devices, with the editor open on one of them in each state it
// can be in when the other device's edit arrives; the editor is closed at the end.
TEST_F(EditorFollowsStoreTest, TwoDevicesWithAnOpenEditor)
{
    enum class Editor { clean, unsaved, saved, savedThenTyping };
    enum class Elsewhere { edit, deleteForGood, trash };
    struct Case {
        const char *name;
        Editor editor;
        Elsewhere elsewhere;
        bool otherEditsLast; // the other device's change is newer than the editor's save
        const char *editorShows; // once the pull is in
        std::vector<std::string> expected;
    } cases[] = {
        {"clean editor", Editor::clean, Elsewhere::edit, true, "text theirs", {"Plan|text theirs"}},
        {"unsaved text", Editor::unsaved, Elsewhere::edit, true, "text mine",
         {"Plan|text mine", "Plan (conflict copy)|text theirs"}},
        // Saved but not pushed: the sync merge keeps both; a clean editor then shows the winner.
        {"saved, the other edit newer", Editor::saved, Elsewhere::edit, true, "text theirs",
         {"Plan|text theirs", "Plan (conflict copy)|text mine"}},
        {"saved, the other edit older", Editor::saved, Elsewhere::edit, false, "text mine",
         {"Plan|text mine", "Plan (conflict copy)|text theirs"}},
        // The merge keeps the saved text as a copy; the editor's later text goes over the other
        // device's, which its save keeps as a copy too.
        {"saved then typing, the other edit newer", Editor::savedThenTyping, Elsewhere::edit, true,
         "text mine more", {"Plan|text mine more", "Plan (conflict copy)|text mine", "Plan (conflict copy)|text theirs"}},
        {"saved then typing, the other edit older", Editor::savedThenTyping, Elsewhere::edit, false,
         "text mine more", {"Plan|text mine more", "Plan (conflict copy)|text theirs"}},
        {"clean editor, deleted for good elsewhere", Editor::clean, Elsewhere::deleteForGood, true, "text", {}},
        {"unsaved text, deleted for good elsewhere", Editor::unsaved, Elsewhere::deleteForGood, true, "text mine",
         {"Plan|text mine"}},
        {"unsaved text, trashed elsewhere", Editor::unsaved, Elsewhere::trash, true, "text mine",
         {"Plan|text mine [trash]"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        ASSERT_FALSE(HasFatalFailure());
        const auto id = createHere(textNote(QStringLiteral("Plan"), QStringLiteral("text")));
        settle();
        auto *screen = open(id, false);
        auto *field = screen->richTextBody()->field();

        auto elsewhere = [&] {
            switch (c.elsewhere) {
            case Elsewhere::edit:
                editOther(id, [](NoteRecord &note) { note.body += QStringLiteral(" theirs"); });
                break;
            case Elsewhere::deleteForGood:
                tick();
                runTask(otherNotes.deleteNotesForever({*noteIn(other, id)}));
                break;
            case Elsewhere::trash:
                tick();
                runTask(otherNotes.trashNotes({id}));
                break;
            }
        };
        if (!c.otherEditsLast)
            elsewhere();
        if (c.editor != Editor::clean) {
            tick();
            typeAtEnd(field, " mine");
        }
        if (c.editor == Editor::saved || c.editor == Editor::savedThenTyping)
            pause();
        if (c.editor == Editor::savedThenTyping)
            QTest::keyClicks(field, " more");
        if (c.otherEditsLast)
            elsewhere();
        syncOther();
        syncHere();
        letEditorsLook();
        EXPECT_EQ(field->toPlainText(), QString::fromUtf8(c.editorShows));
        close(screen);
        settle();
        expectEveryDevice(c.expected);
    }
}

} // namespace
} // namespace marlix
