/*
 * Drives NoteEditorController against the real store of a signed-in, unlocked vault, with no
 * widgets. Each test creates notes through the fixture's repository, opens a controller as a page
 * or as a pane (embedded), and edits its title, body or row documents directly. It then reads back
 * either the raw item-file bytes or the decoded note. Byte equality proves that no write happened
 * at all, while the decoded note checks what was written. Autosave timing is driven by hand
 * through the fixture's ManualSleeper, and NoteWriteQueue::drain() waits out queued writes,
 * including those made when a controller is destroyed.
 */
#include "workspace/editor/checklist.h"
#include "workspace/editor/note_editor_controller.h"
#include "workspace/editor/note_write_queue.h"
#include "workspace/editor/rich_text_controller.h"

#include "shell/close_flush.h"

#include "editor_test_support.h"
#include "run_notation.h"

#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>

namespace marlix {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Inserts through a cursor at the document's end, with no key events, so no widget or focus is
// needed to make an edit.
void typeAtEnd(QTextDocument *document, const QString &text)
{
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

// Empties the whole document in one removal; the controller tests use it to make a note blank.
void selectAllAndDelete(QTextDocument *document)
{
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
}

class NoteEditorControllerTest : public test::SignedInVault {
protected:
    // Uses the fixture's clock, manual sleeper and no-op blob deleter, so autosave waits end only
    // when a test calls sleeper->advance.
    NoteEditorServices services() const { return test::editorServices(clock, sleeper, blobs); }

    // A nullopt note opens a new, unsaved note. embedded = true opens the pane form and false
    // opens the page.
    std::unique_ptr<NoteEditorController> open(std::optional<NoteRecord> note, bool embedded = false)
    {
        NoteEditorOptions options;
        options.note = std::move(note);
        options.embedded = embedded;
        return std::make_unique<NoteEditorController>(options, services());
    }

    // Takes the note by value and returns a changed copy, so the caller's record is untouched.
    static NoteRecord with(NoteRecord note, bool pinned, bool blurred)
    {
        note.pinned = pinned;
        note.blurred = blurred;
        return note;
    }

    // Reads the note back after creating it, so the test holds the id and the fields the
    // repository filled in. It assumes the new note is found.
    NoteRecord create(NoteRecord draft)
    {
        auto id = runTask(repository.createNote(draft));
        return *storedNote(id);
    }

    void drain() { runTask(NoteWriteQueue::drain()); }

    static NoteRecord textNote(const QString &title, const QString &body)
    {
        NoteRecord note;
        note.title = title;
        note.body = body;
        return note;
    }
};

// Traces the 1.2 s rule: typing at 0 ms, typing again at 1000 ms and advancing to 2000 ms writes
// nothing. The second keystroke moved the deadline to 2200 ms, and only the advance to 2200 ms
// writes "body one two".
TEST_F(NoteEditorControllerTest, PaneWritesOnePointTwoSecondsAfterTheLastKeystroke)
{
    auto note = create(textNote("Title", "body"));
    const auto before = itemBytes(note.id);
    auto editor = open(note, true);

    typeAtEnd(editor->body()->document(), " one");
    sleeper->advance(1000ms);
    typeAtEnd(editor->body()->document(), " two"); // restarts the wait
    sleeper->advance(1000ms);
    drain();
    // The item file is byte for byte as it was, so not even an unchanged copy was written.
    EXPECT_EQ(itemBytes(note.id), before);

    sleeper->advance(200ms);
    drain();
    EXPECT_NE(itemBytes(note.id), before);
    EXPECT_EQ(storedNote(note.id)->body, QStringLiteral("body one two"));
}

// The page follows the same 1.2 s pause as the pane: at 1000 ms nothing is written, and at 1200 ms
// the title is.
TEST_F(NoteEditorControllerTest, PageWritesAfterAPauseToo)
{
    auto note = create(textNote("Title", "body"));
    const auto before = itemBytes(note.id);
    auto editor = open(note);
    QSignalSpy closing(editor.get(), &NoteEditorController::closeRequested);

    typeAtEnd(editor->titleDocument(), " changed");
    sleeper->advance(1000ms);
    drain();
    EXPECT_EQ(itemBytes(note.id), before);
    sleeper->advance(200ms);
    drain();
    EXPECT_EQ(storedNote(note.id)->title, QStringLiteral("Title changed"));

    // Leaving still saves at once, without waiting for the pause.
    typeAtEnd(editor->body()->document(), " more");
    // saveAndCloseEditor writes " more" at once, although no time has passed since it was typed.
    runTask(editor->saveAndCloseEditor());
    EXPECT_EQ(storedNote(note.id)->body, QStringLiteral("body more"));
    // closeRequested is waited for with events processed, since it may arrive after the save's
    // task has returned.
    EXPECT_TRUE(test::processEventsUntil([&] { return closing.count() == 1; }));
}

// Each draft holds something an editor might reshape: runs longer than the text, a padded title, a
// checklist with a body and a blank item, a text note with items, or an empty note with only a
// tag. Opening, saving and disposing, as page and as pane, must leave the item file
// byte-identical.
TEST_F(NoteEditorControllerTest, UnchangedOpenAndCloseWritesNothing)
{
    NoteRecord misfit = textNote("Runs", "0123456789");
    // "b6 i6" spans twelve characters of runs against a ten-character body.
    misfit.bodyRuns = test::runsOf("b6 i6"); // longer than the text
    NoteRecord untrimmed = textNote("  padded title ", "body");
    NoteRecord both = textNote("Both", "hidden body");
    both.isChecklist = true;
    both.checklistItems = {{"i1", "milk", false, false, std::nullopt}, {"i2", " ", false, false, std::nullopt}};
    // No title, body or items; the test expects it to stay exactly as stored and not be trashed.
    NoteRecord empty; // an import that brought only a tag
    empty.tagIds = {"t1"};
    NoteRecord textWithItems = textNote("Text", "shown");
    textWithItems.checklistItems = {{"i1", "kept", true, false, std::nullopt}};

    const std::pair<const char *, NoteRecord> cases[] = {
        {"plain", textNote("Plain", "text")},
        {"runs longer than the body", misfit},
        {"title with surrounding spaces", untrimmed},
        {"checklist with a hidden body and a blank item", both},
        {"text note with hidden items", textWithItems},
        {"empty note", empty},
    };
    for (const auto &[name, draft] : cases) {
        for (bool embedded : {false, true}) {
            // Names the case and form in any failure, since one test body runs twelve
            // combinations.
            SCOPED_TRACE(std::string(name) + (embedded ? " (pane)" : " (page)"));
            auto note = create(draft);
            const auto before = itemBytes(note.id);
            // itemBytes returns an empty array when the file cannot be opened, which would make
            // the later equality pass trivially.
            ASSERT_FALSE(before.isEmpty());
            auto editor = open(note, embedded);
            // A save with nothing changed still reports success.
            EXPECT_TRUE(runTask(editor->saveNoteNow()));
            // The drain below waits for that disposal save before the bytes are compared.
            editor.reset(); // disposal saves again
            drain();
            EXPECT_EQ(itemBytes(note.id), before);
        }
    }
}

// The note has both a body and checklist items. In checklist mode the body is not shown, yet
// editing an item must store that body unchanged beside the new item text.
TEST_F(NoteEditorControllerTest, HiddenContentSurvivesAnEditOfTheOtherMode)
{
    NoteRecord draft = textNote("Both", "hidden body");
    draft.isChecklist = true;
    draft.checklistItems = {{"i1", "milk", false, false, std::nullopt}};
    auto note = create(draft);
    auto editor = open(note);
    typeAtEnd(editor->rows().front()->text.get(), " and eggs");
    ASSERT_TRUE(runTask(editor->saveNoteNow()));
    auto stored = *storedNote(note.id);
    EXPECT_EQ(stored.body, QStringLiteral("hidden body"));
    ASSERT_EQ(stored.checklistItems.size(), 1u);
    EXPECT_EQ(stored.checklistItems[0].text, QStringLiteral("milk and eggs"));
}

// Runs covering 8 of 10 characters are shown padded with a plain run of 2 (".2"). That normalised
// form is stored once an edit, even one to the title only, causes a write; the test before it
// shows no write without an edit.
TEST_F(NoteEditorControllerTest, StoredRunsThatDoNotFitAreWrittenNormalisedOnlyAfterAnEdit)
{
    NoteRecord draft = textNote("Runs", "0123456789");
    draft.bodyRuns = test::runsOf("b4 i4"); // shorter than the text
    auto note = create(draft);
    auto editor = open(note);
    EXPECT_EQ(test::notationOf(editor->body()->runs()), "b4 i4 .2");
    typeAtEnd(editor->titleDocument(), "!");
    ASSERT_TRUE(runTask(editor->saveNoteNow()));
    EXPECT_EQ(test::notationOf(storedNote(note.id)->bodyRuns), "b4 i4 .2");
}

// Each step moves the fake clock by 60 s (60,000,000 µs). A pin alone is saved without moving
// updatedAt. A title edit sets updatedAt to the clock's time, cut to whole milliseconds by the ms
// round trip, and keeps the pin.
TEST_F(NoteEditorControllerTest, PinKeepsUpdatedAtAndAnEditMovesIt)
{
    auto note = create(textNote("Title", "body"));
    const auto created = note.updatedAt;
    auto editor = open(note);

    clock->us += 60'000'000;
    editor->togglePinFromEditor();
    ASSERT_TRUE(runTask(editor->saveNoteNow()));
    auto stored = *storedNote(note.id);
    EXPECT_TRUE(stored.pinned);
    EXPECT_EQ(stored.updatedAt, created);

    clock->us += 60'000'000;
    typeAtEnd(editor->titleDocument(), " edited");
    ASSERT_TRUE(runTask(editor->saveNoteNow()));
    stored = *storedNote(note.id);
    // Converting µs to ms and back drops any sub-millisecond part, so the stored value matches the
    // clock only to the millisecond.
    EXPECT_EQ(stored.updatedAt, usFromMs(msFromUs(clock->us)));
    EXPECT_TRUE(stored.pinned);
}

// A new note that was typed in and then emptied is never created, even after the 2 s advance past
// its autosave and a disposal save. An existing note emptied of title and body is saved as trashed
// (deletedAt set) and emits noteTrashed once.
TEST_F(NoteEditorControllerTest, EmptiedNewNoteIsNeverCreatedAndEmptiedOldOneIsTrashed)
{
    {
        auto editor = open(std::nullopt, true);
        typeAtEnd(editor->titleDocument(), "draft");
        selectAllAndDelete(editor->titleDocument());
        sleeper->advance(2s);
        EXPECT_TRUE(runTask(editor->saveNoteNow()));
        editor.reset();
        drain();
        EXPECT_TRUE(runTask(repository.loadAllNotes()).empty());
    }
    auto note = create(textNote("Title", "body"));
    auto editor = open(note);
    QSignalSpy trashed(editor.get(), &NoteEditorController::noteTrashed);
    selectAllAndDelete(editor->titleDocument());
    selectAllAndDelete(editor->body()->document());
    ASSERT_TRUE(runTask(editor->saveNoteNow()));
    EXPECT_TRUE(storedNote(note.id)->deletedAt.has_value());
    EXPECT_EQ(trashed.count(), 1);
}

// The first save is started but not awaited before more text and a second save. The store must end
// with one note holding both the title and the body, and noteIdAssigned must fire once with the id
// the controller then reports.
TEST_F(NoteEditorControllerTest, NewNoteIsCreatedOnceAndThenUpdated)
{
    auto editor = open(std::nullopt, true);
    QSignalSpy assigned(editor.get(), &NoteEditorController::noteIdAssigned);
    typeAtEnd(editor->titleDocument(), "First");
    // Two saves queued before the first has returned its id make one note, not two.
    auto first = editor->saveNoteNow();
    typeAtEnd(editor->body()->document(), "more");
    runTask(editor->saveNoteNow());
    // The earlier save is awaited after the later one, so the test does not depend on the first
    // finishing first.
    runTask(std::move(first));
    auto all = runTask(repository.loadAllNotes());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].title, QStringLiteral("First"));
    EXPECT_EQ(all[0].body, QStringLiteral("more"));
    EXPECT_EQ(assigned.count(), 1);
    EXPECT_EQ(editor->noteId(), all[0].id);
}

// A save carrying " typed" is in flight when " more" is typed and the note is deleted. After the
// autosave deadline and the pane's disposal save, the note stays trashed and holds only "body
// typed"; the later text is not written.
TEST_F(NoteEditorControllerTest, DeleteDuringAPendingAutosaveLeavesTheNoteTrashed)
{
    auto note = create(textNote("Title", "body"));
    auto editor = open(note, true);
    typeAtEnd(editor->body()->document(), " typed");
    // One save already on its way, one autosave waiting.
    auto inFlight = editor->saveNoteNow();
    typeAtEnd(editor->body()->document(), " more");
    runTask(editor->deleteNoteFromEditor());
    sleeper->advance(2s);
    runTask(std::move(inFlight));
    editor.reset(); // the pane's disposal save
    drain();
    auto stored = *storedNote(note.id);
    EXPECT_TRUE(stored.deletedAt.has_value());
    EXPECT_EQ(stored.body, QStringLiteral("body typed"));
}

// Both editors have unsaved text and no pause has passed. CloseFlushes::runAll with a 5 s limit
// writes the page's body and creates the pane's new note, giving the pane an id.
TEST_F(NoteEditorControllerTest, WindowCloseFlushesEveryOpenEditor)
{
    auto a = create(textNote("A", "a"));
    auto page = open(a);
    auto pane = open(std::nullopt, true);
    typeAtEnd(page->body()->document(), " typed in a page");
    typeAtEnd(pane->titleDocument(), "typed in the pane");

    runTask(CloseFlushes::runAll(5s));
    EXPECT_EQ(storedNote(a.id)->body, QStringLiteral("a typed in a page"));
    ASSERT_TRUE(pane->noteId());
    EXPECT_EQ(storedNote(*pane->noteId())->title, QStringLiteral("typed in the pane"));
}

// The first pane's save is still queued when the second pane opens from the stale record. The
// second pane must show the queued text and, after its own title edit, store that text, not the
// old body.
TEST_F(NoteEditorControllerTest, ReopenedPaneShowsTheSaveOfThePaneBeforeIt)
{
    auto note = create(textNote("Title", "old"));
    auto first = open(note, true);
    typeAtEnd(first->body()->document(), " and new");
    first.reset(); // its save is queued, not yet written

    // The home still holds the old record; the new pane must not show or write it back.
    auto second = open(note, true);
    EXPECT_EQ(second->bodyText(), QStringLiteral("old and new"));
    drain();
    typeAtEnd(second->titleDocument(), "!");
    ASSERT_TRUE(runTask(second->saveNoteNow()));
    auto stored = *storedNote(note.id);
    EXPECT_EQ(stored.body, QStringLiteral("old and new"));
    EXPECT_EQ(stored.title, QStringLiteral("Title!"));
}

// Locking the encryption session makes the save fail: saveFailed fires once and closeRequested
// does not, so the page stays. After the key is set again, a second saveAndCloseEditor writes the
// whole unsaved change.
TEST_F(NoteEditorControllerTest, FailedSaveIsReportedAndThePageStaysOpen)
{
    auto note = create(textNote("Title", "body"));
    auto editor = open(note);
    QSignalSpy failed(editor.get(), &NoteEditorController::saveFailed);
    QSignalSpy closing(editor.get(), &NoteEditorController::closeRequested);
    typeAtEnd(editor->body()->document(), " unsaved");

    encryptionSession().lockEncryptionSession(); // sealing now fails
    runTask(editor->saveAndCloseEditor());
    // Lets queued signals arrive before the spies are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(closing.count(), 0);

    // Once it can be written, the whole change goes out.
    runTask(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
    runTask(editor->saveAndCloseEditor());
    EXPECT_EQ(storedNote(note.id)->body, QStringLiteral("body unsaved"));
}

// A pin saved elsewhere is taken up by the open editor. Once the pin is toggled here, the editor's
// own value holds against a later outside pin, while the blur from that same write is still taken
// up, and the note is not revealed.
TEST_F(NoteEditorControllerTest, OutsidePinIsAdoptedUnlessFlippedHere)
{
    auto note = create(textNote("Title", "body"));
    auto editor = open(note);
    QCoreApplication::processEvents();
    runTask(repository.saveNote(with(note, true, false), std::nullopt, false));
    EXPECT_TRUE(test::processEventsUntil([&] { return editor->pinned(); }));

    editor->togglePinFromEditor(); // unpinned here: the outside pin no longer counts
    runTask(repository.saveNote(with(note, true, true), std::nullopt, false));
    EXPECT_TRUE(test::processEventsUntil([&] { return editor->blurred(); }));
    EXPECT_FALSE(editor->pinned());
    EXPECT_FALSE(editor->revealed());
}

// Another writer of this device's store (the list's actions, a restore, a second editor open on
// the note) changes the note under an open editor: bold "body elsewhere", pinned.
TEST_F(NoteEditorControllerTest, AnotherWriterOfTheStoreOnThisDevice)
{
    // One row of this table per case. blurredAfter is both what the editor shows after the outside
    // write and what is stored after its save.
    struct Case {
        const char *name;
        std::function<void(NoteEditorController &)> here; // before the other write
        bool viaSecondEditor; // the other write comes from a second editor, else the repository
        QString shownAfter; // the body the editor shows once it has looked at the store
        QString storedBody; // after the editor's save
        bool blurredAfter;
        std::optional<QString> copyBody; // the conflict copy it leaves, if any
    } cases[] = {
        {"clean", [](NoteEditorController &) {}, false, "body elsewhere", "body elsewhere", false, std::nullopt},
        {"clean, a second editor writes", [](NoteEditorController &) {}, true, "body elsewhere", "body elsewhere",
         false, std::nullopt},
        {"unsaved text", [](NoteEditorController &e) { typeAtEnd(e.body()->document(), " here"); }, false,
         "body here", "body here", false, QString("body elsewhere")},
        {"unsaved text, a second editor writes",
         [](NoteEditorController &e) { typeAtEnd(e.body()->document(), " here"); }, true, "body here", "body here",
         false, QString("body elsewhere")},
        // A flag changed here is no reason to keep the stored text away: the text is taken, the
        // flag stays as set here, and nothing needs a copy.
        {"only blurred here", [](NoteEditorController &e) { e.toggleBlurFromEditor(); }, false, "body elsewhere",
         "body elsewhere", true, std::nullopt},
    };
    // Each case starts from a freshly created note and fresh editors.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto note = create(textNote("Title", "body"));
        auto editor = open(note);
        // Opened before anything is typed here, so it does not start from this editor's save.
        auto second = c.viaSecondEditor ? open(note) : nullptr;
        // Events queued by opening the editors run once before the case acts here.
        QCoreApplication::processEvents();
        c.here(*editor);
        // The clock moves 1 s, so the outside write carries a later time than the note's creation.
        clock->us += 1'000'000;
        // 4 bold characters plus 10 plain ones give the 14 characters of "body elsewhere" ("body"
        // and then " elsewhere").
        const TextRuns boldBody{TextRun{4, true}, TextRun{10}};
        // Both routes write the same result: the text " elsewhere" added, the first 4 characters
        // made bold, and the note pinned.
        if (second) {
            typeAtEnd(second->body()->document(), " elsewhere");
            second->body()->toggleBold(0, 4);
            second->togglePinFromEditor();
            ASSERT_TRUE(runTask(second->saveNoteNow()));
        } else {
            auto changed = note;
            changed.body = QStringLiteral("body elsewhere");
            changed.bodyRuns = boldBody;
            changed.pinned = true;
            runTask(repository.saveNote(changed));
        }
        // The pin is the sign that the editor has taken in the outside write; the body and blur
        // are checked only after it shows.
        ASSERT_TRUE(test::processEventsUntil([&] { return editor->pinned(); }));
        EXPECT_EQ(editor->bodyText(), c.shownAfter);
        EXPECT_EQ(editor->blurred(), c.blurredAfter);
        // When the stored text was taken, its runs come with it and the undo history starts empty.
        if (c.shownAfter == QStringLiteral("body elsewhere")) {
            EXPECT_EQ(editor->body()->runs(), boldBody);
            EXPECT_FALSE(editor->body()->canUndo()) << "undo never takes back a version from elsewhere";
        }
        // Bytes are taken after the outside write, so an equal read later means the editor's own
        // save wrote nothing.
        const auto before = itemBytes(note.id);
        ASSERT_TRUE(runTask(editor->saveNoteNow()));
        editor.reset();
        second.reset();
        drain();
        auto stored = *storedNote(note.id);
        EXPECT_EQ(stored.body, c.storedBody);
        EXPECT_TRUE(stored.pinned);
        EXPECT_EQ(stored.blurred, c.blurredAfter);
        // Only when no copy was made and no flag was changed here must the editor leave the file
        // untouched.
        if (!c.copyBody && !c.blurredAfter)
            EXPECT_EQ(itemBytes(note.id), before) << "an editor that changed nothing writes nothing back";
        // A conflict copy is recognised by its title, the original title with " (conflict copy)"
        // added.
        std::optional<QString> copy;
        for (const auto &other : runTask(repository.loadAllNotes()))
            if (other.title == QStringLiteral("Title (conflict copy)"))
                copy = other.body;
        EXPECT_EQ(copy, c.copyBody);
        // The next case starts from an empty store.
        runTask(repository.deleteNotesForever(runTask(repository.loadAllNotes())));
    }
}

// The editor knows only tag "t1" when another writer adds "t2". Creating "Ideas" from the editor
// must keep "t2" as the second tag, add "Ideas" third, and put only the new tag's id on the note.
TEST_F(NoteEditorControllerTest, NewTagKeepsTagsAddedElsewhereAndJoinsTheNote)
{
    TagsRepository tags(nullptr, clock);
    runTask(tags.saveTags({TagRecord{"t1", "Work", 0xff112233}}));
    auto note = create(textNote("Title", "body"));
    auto editor = open(note);
    // Waits until the editor has loaded the one stored tag, so the outside write below comes after
    // that load.
    ASSERT_TRUE(test::processEventsUntil([&] { return editor->tags().size() == 1; }));
    // Another screen adds a tag the editor has not heard of yet.
    runTask(tags.saveTags({TagRecord{"t1", "Work", 0xff112233}, TagRecord{"t2", "Home", 0xff445566}}));
    runTask(editor->createTagFromEditor("Ideas", 0xffe05d5d));
    auto stored = runTask(tags.currentTags());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].name, QStringLiteral("Home"));
    EXPECT_EQ(stored[2].name, QStringLiteral("Ideas"));
    EXPECT_EQ(editor->tagIds(), QStringList{stored[2].id});
    ASSERT_TRUE(runTask(editor->saveNoteNow()));
    EXPECT_EQ(storedNote(note.id)->tagIds, QStringList{stored[2].id});
}

// The row is checked and the pane destroyed before any autosave. The checked state must be carried
// by the disposal save that drain waits for.
TEST_F(NoteEditorControllerTest, CheckedRowRidesOnThePanesDisposalSave)
{
    NoteRecord draft = textNote("List", QString());
    draft.isChecklist = true;
    draft.checklistItems = {{"a", "milk", false, false, std::nullopt}};
    auto note = create(draft);
    auto editor = open(note, true);
    editor->setChecklistRowChecked(editor->rows().front().get(), true);
    editor.reset(); // before its autosave came
    drain();
    EXPECT_TRUE(storedNote(note.id)->checklistItems.front().checked);
}

// Switching the text "- milk\n* [x] eggs\n\nbread" to a checklist gives three rows. The "- " and
// "* " markers go, the blank line is dropped, and "[x]" stays as text, not as a check. The body is
// emptied, and after an added "tea" row, switching back joins the four rows with newlines and
// clears them.
TEST_F(NoteEditorControllerTest, ChecklistModeRoundTrip)
{
    auto note = create(textNote("List", "- milk\n* [x] eggs\n\nbread"));
    auto editor = open(note);
    editor->toggleChecklistMode();
    ASSERT_TRUE(editor->checklistMode());
    QStringList texts;
    for (const auto &row : editor->rows())
        texts << row->textValue();
    EXPECT_EQ(texts, (QStringList{"milk", "[x] eggs", "bread"}));
    EXPECT_EQ(editor->bodyText(), QString());

    editor->addChecklistRow();
    typeAtEnd(editor->rows().back()->text.get(), "tea");
    ASSERT_TRUE(runTask(editor->saveNoteNow()));
    auto stored = *storedNote(note.id);
    EXPECT_TRUE(stored.isChecklist);
    EXPECT_EQ(stored.checklistItems.size(), 4u);
    EXPECT_EQ(stored.body, QString());

    editor->toggleChecklistMode();
    EXPECT_EQ(editor->bodyText(), QStringLiteral("milk\n[x] eggs\nbread\ntea"));
    EXPECT_TRUE(editor->rows().empty());
}

} // namespace
} // namespace marlix
