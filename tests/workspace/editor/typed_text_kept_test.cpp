// What the editor showed is what the store holds: sequences of edits typed with key events into
// the real editor (as the home's pane and as a page) against a real store, each ending with the
// editor closed and the stored note compared with the editor's last state.
#include "workspace/editor/checklist.h"
#include "workspace/editor/checklist_body.h"
#include "workspace/editor/directional_text_field.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/editor/note_write_queue.h"
#include "workspace/editor/rich_text_body.h"
#include "workspace/editor/rich_text_controller.h"

#include "shell/app_back_button.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/texts/app_language.h"
#include "shell/texts/language_notifier.h"

#include "editor_test_support.h"
#include "run_notation.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include <functional>

namespace marlix {
namespace {

using namespace std::chrono_literals;
using test::processEventsUntil;
using test::runTask;

enum class Setting { pane, page };

// What the editor showed when it closed, in the form a save writes it.
struct Shown {
    QString title;
    QString body;
    std::string runs;
    std::vector<ChecklistItem> items;
    bool isChecklist = false;
};

// The edit sequences below act on it, so its helpers are public.
class TypedTextKeptTest : public test::SignedInVault {
public:
    void SetUp() override
    {
        SignedInVault::SetUp();
        runTask(languageNotifier().setLanguage(AppLanguage::en));
        applyAppTheme(&window, lightTheme());
        window.resize(900, 700);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        navigator->push(new AppRoute(new QWidget));
        window.show();
    }

    void TearDown() override
    {
        closeEditor();
        delete navigator;
        runTask(NoteWriteQueue::drain());
        SignedInVault::TearDown();
    }

    NoteEditorServices services() const { return test::editorServices(clock, sleeper, blobs); }

    QString create(NoteRecord draft) { return runTask(repository.createNote(draft)); }

    void openEditor(std::optional<QString> id)
    {
        ASSERT_FALSE(editor);
        NoteEditorOptions options;
        if (id)
            options.note = storedNote(*id);
        if (setting == Setting::pane) {
            options.embedded = true;
            options.key = QStringLiteral("pane-%1-%2").arg(id.value_or(QStringLiteral("null"))).arg(++paneCounter);
            editor = new NoteEditorScreen(options, services(), &window);
            editor->setGeometry(0, 0, 900, 700);
            editor->show();
        } else {
            editor = pushNoteEditorPage(navigator, options, services());
        }
        ASSERT_TRUE(processEventsUntil([&] { return editor && editor->isVisible(); }));
        QObject::connect(editor, &NoteEditorScreen::noteIdAssigned, &window, [this](const QString &assigned) { noteId = assigned; });
        if (id)
            noteId = id;
        idsBefore.clear();
        for (const auto &note : runTask(repository.loadAllNotes()))
            idsBefore << note.id;
    }

    // The pane is replaced (deleted after the event, as the home does); the page's close button.
    void closeEditor()
    {
        if (!editor)
            return;
        if (setting == Setting::pane) {
            editor->hide();
            editor->deleteLater();
        } else {
            auto *close = editor->findChild<AppBackButton *>();
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(close, Qt::LeftButton);
        }
        ASSERT_TRUE(processEventsUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !editor;
        }));
        runTask(NoteWriteQueue::drain());
        // A new note first written by the pane's last save: the editor that could say so is gone.
        if (!noteId) {
            for (const auto &note : runTask(repository.loadAllNotes()))
                if (!idsBefore.contains(note.id))
                    noteId = note.id;
        }
    }

    NoteEditorController *controller() const { return editor->controller(); }

    DirectionalTextField *body() const { return editor->richTextBody()->field(); }
    DirectionalTextField *row(int index) const { return editor->checklistBody()->rowWidgets().at(index)->field(); }

    // One key event per character, into the field, at the end of its text.
    static void typeInto(DirectionalTextField *field, const QString &text)
    {
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        for (QChar c : text) {
            if (c == u'\n') {
                QTest::keyClick(field, Qt::Key_Return);
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        }
    }

    static void backspace(DirectionalTextField *field, int count)
    {
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        for (int i = 0; i < count; ++i)
            QTest::keyClick(field, Qt::Key_Backspace);
    }

    static void clearField(DirectionalTextField *field)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
    }

    void waitForAutosave()
    {
        sleeper->advance(kAutosaveDelay + 100ms);
        runTask(NoteWriteQueue::drain());
    }

    void undo() { QTest::keyClick(body(), Qt::Key_Z, Qt::ControlModifier); }
    void redo() { QTest::keyClick(body(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    void bold(int start, int end) { controller()->body()->toggleBold(start, end); }

    void tick(int index)
    {
        QTest::mouseClick(editor->checklistBody()->rowWidgets().at(index)->checkBox(), Qt::LeftButton);
    }

    void reopen()
    {
        closeEditor();
        openEditor(noteId);
    }

    Shown shown() const
    {
        Shown result;
        result.title = controller()->titleText().trimmed();
        result.body = controller()->bodyText();
        result.runs = test::notationOf(controller()->body()->runs());
        for (auto item : controller()->rowItems()) {
            if (!item.label && item.text.trimmed().isEmpty())
                continue;
            item.text = item.text.trimmed();
            result.items.push_back(item);
        }
        result.isChecklist = controller()->checklistMode();
        return result;
    }

    Setting setting = Setting::pane;
    QWidget window;
    Navigator *navigator = nullptr;
    QPointer<NoteEditorScreen> editor;
    std::optional<QString> noteId;
    QStringList idsBefore;
    int paneCounter = 0;
};

NoteRecord textNote(const QString &title, const QString &body, const QString &runs = {})
{
    NoteRecord note;
    note.title = title;
    note.body = body;
    note.bodyRuns = test::runsOf(runs);
    return note;
}

NoteRecord checklistNote(std::vector<QString> texts)
{
    NoteRecord note;
    note.title = QStringLiteral("List");
    note.isChecklist = true;
    int i = 0;
    for (const auto &text : texts)
        note.checklistItems.push_back({QStringLiteral("item-%1").arg(++i), text, false, false, std::nullopt});
    return note;
}

struct EditSequence {
    const char *name;
    // The note the editor opens; none for a new note.
    std::optional<NoteRecord> note;
    std::function<void(TypedTextKeptTest &)> edits;
    // The note ends in the trash (it was emptied).
    bool trashed = false;
};

class EditSequences : public TypedTextKeptTest {
public:
    void run(const EditSequence &sequence)
    {
        std::optional<QString> id;
        if (sequence.note)
            id = create(*sequence.note);
        openEditor(id);
        sequence.edits(*this);
        const Shown last = shown();
        closeEditor();
        ASSERT_TRUE(noteId.has_value()) << "nothing was ever written";
        auto stored = storedNote(*noteId);
        ASSERT_TRUE(stored.has_value());
        if (sequence.trashed) {
            EXPECT_TRUE(stored->deletedAt.has_value());
            return;
        }
        EXPECT_FALSE(stored->deletedAt.has_value());
        EXPECT_EQ(stored->title, last.title);
        EXPECT_EQ(stored->body, last.body);
        EXPECT_EQ(test::notationOf(normalizeRuns(stored->bodyRuns, stored->body.size())), last.runs);
        EXPECT_EQ(stored->checklistItems, last.items);
        EXPECT_EQ(stored->isChecklist, last.isChecklist);
    }
};

TEST_F(EditSequences, TheStoreHoldsWhatTheEditorShowedLast)
{
    using T = TypedTextKeptTest;
    const EditSequence sequences[] = {
        {"typed, autosaved, then deleted again", textNote("Title", "body"),
         [](T &t) {
             t.typeInto(t.body(), " foo");
             t.waitForAutosave();
             t.backspace(t.body(), 4);
         }},
        {"title cleared after an autosave", textNote("Title", "body"),
         [](T &t) {
             t.typeInto(t.editor->titleField(), " more");
             t.waitForAutosave();
             t.clearField(t.editor->titleField());
         }},
        {"a new note emptied after its first autosave", std::nullopt,
         [](T &t) {
             t.typeInto(t.body(), "draft");
             t.waitForAutosave();
             t.backspace(t.body(), 5);
         },
         true},
        {"an item ticked, saved, then unticked", checklistNote({"milk", "eggs"}),
         [](T &t) {
             t.tick(0);
             t.typeInto(t.row(1), " and tea");
             t.waitForAutosave();
             t.tick(0);
             t.backspace(t.row(1), 8);
         }},
        {"bold set, saved, then removed", textNote("Title", "hello world"),
         [](T &t) {
             t.bold(0, 5);
             t.typeInto(t.body(), "!");
             t.waitForAutosave();
             t.bold(0, 5);
         }},
        {"an edit undone back to the opening text", textNote("Title", "body"),
         [](T &t) {
             t.typeInto(t.body(), "!");
             t.waitForAutosave();
             t.undo();
         }},
        {"undone and redone keeps text and runs", textNote("Title", "one two three", "b3 .10"),
         [](T &t) {
             t.waitForAutosave();
             t.typeInto(t.body(), " four");
             t.undo();
             t.redo();
         }},
        {"reopened in between", textNote("Title", "body"),
         [](T &t) {
             t.typeInto(t.body(), " one");
             t.reopen();
             t.typeInto(t.body(), " two");
         }},
        {"switched to another note and back", textNote("Title", "body"),
         [](T &t) {
             t.typeInto(t.body(), " one");
             const auto here = t.noteId;
             t.closeEditor();
             NoteRecord other = textNote("Other", "other");
             t.openEditor(t.create(other));
             t.typeInto(t.body(), " changed");
             t.closeEditor();
             t.noteId = here;
             t.openEditor(here);
             t.typeInto(t.body(), " two");
         }},
        {"text to a checklist and back", textNote("Title", "- milk\n- eggs"),
         [](T &t) {
             t.controller()->toggleChecklistMode();
             t.typeInto(t.row(1), " and tea");
             t.waitForAutosave();
             t.controller()->toggleChecklistMode();
             t.typeInto(t.body(), "\nbread");
         }},
        {"a new note through a checklist with empty rows", std::nullopt,
         [](T &t) {
             t.typeInto(t.editor->titleField(), "Shopping");
             t.controller()->toggleChecklistMode();
             t.controller()->toggleChecklistMode();
             t.typeInto(t.body(), "milk\neggs");
             t.controller()->toggleChecklistMode();
             t.typeInto(t.row(0), "!");
         }},
        {"a stored body with CRLF breaks keeps its runs", textNote("Title", "one\r\ntwo\r\nthree", "b5 .3 i7"),
         [](T &t) {
             EXPECT_EQ(t.controller()->bodyText(), QStringLiteral("one\ntwo\nthree"));
             EXPECT_EQ(test::notationOf(t.controller()->body()->runs()), "b4 .3 i6");
             t.typeInto(t.editor->titleField(), "!");
         }},
    };
    for (Setting where : {Setting::pane, Setting::page}) {
        for (const auto &sequence : sequences) {
            SCOPED_TRACE(std::string(sequence.name) + (where == Setting::pane ? " (pane)" : " (page)"));
            setting = where;
            noteId.reset();
            run(sequence);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(TypedTextKeptTest, AnOpenAndCloseWithoutAChangeWritesNothingEvenForCrlfBodies)
{
    for (Setting where : {Setting::pane, Setting::page}) {
        SCOPED_TRACE(where == Setting::pane ? "pane" : "page");
        setting = where;
        const auto id = create(textNote("  padded ", "one\r\ntwo", "b5 .3"));
        const auto before = itemBytes(id);
        openEditor(id);
        closeEditor();
        EXPECT_EQ(itemBytes(id), before);
    }
}

TEST_F(TypedTextKeptTest, TheFirstSaveWritesTheTrimmedFormWhenAnythingChanged)
{
    NoteRecord draft = checklistNote({" milk ", "  "});
    draft.title = QStringLiteral("  padded ");
    const auto id = create(draft);
    openEditor(id);
    typeInto(row(0), "s");
    closeEditor();
    auto stored = *storedNote(id);
    EXPECT_EQ(stored.title, QStringLiteral("padded"));
    ASSERT_EQ(stored.checklistItems.size(), 1u);
    EXPECT_EQ(stored.checklistItems[0].text, QStringLiteral("milk s"));
}

// The rows are freed and made anew by each conversion. Matching their widgets by address let a
// new row keep the widget of a freed one (same address), showing a document about to be freed.
TEST_F(TypedTextKeptTest, EveryRowWidgetShowsItsOwnRowAfterConversionsWithEmptyRows)
{
    setting = Setting::page;
    openEditor(std::nullopt);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        clearField(body());
        controller()->toggleChecklistMode(); // one empty row
        controller()->toggleChecklistMode(); // back to text; the row stays hidden
        typeInto(body(), QStringLiteral("first %1\nsecond").arg(round));
        controller()->toggleChecklistMode(); // the empty row goes, two new rows come
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto &widgets = editor->checklistBody()->rowWidgets();
        const auto &rows = controller()->rows();
        ASSERT_EQ(widgets.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(widgets[i]->field()->document(), rows[i]->text.get());
            EXPECT_EQ(widgets[i]->rowSerial(), rows[i]->serial);
        }
        editor->grab(); // paints every row
        controller()->toggleChecklistMode();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace marlix
