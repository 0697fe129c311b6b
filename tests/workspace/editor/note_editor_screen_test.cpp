/*
 * Tests the note editor through its widgets: the page is pushed onto a Navigator inside a shown
 * window and driven by key, mouse and context-menu events, over the same signed-in vault as the
 * controller tests. SetUp sets English and the light theme and puts one base route on the
 * navigator, so a depth of 1 means the editor page has gone. Tests then find widgets by type,
 * object name, text or accessible name and check focus, layout geometry, animation state and what
 * reaches the store after NoteWriteQueue::drain(). TearDown deletes the navigator and drains
 * writes before the vault is torn down, so writes from closing pages are finished first.
 */
#include "workspace/editor/checklist.h"
#include "workspace/editor/checklist_body.h"
#include "workspace/editor/directional_text_field.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/editor/note_write_queue.h"
#include "workspace/editor/rich_text_body.h"
#include "workspace/editor/rich_text_controller.h"
#include "workspace/editor/editor_hooks.h"
#include "workspace/editor/share_channel.h"
#include "workspace/tags/tag_dialog.h"

#include "core/tags_repository.h"

#include "engine/method_channel.h"

#include "shell/app_back_button.h"
#include "shell/app_page_route.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_language.h"
#include "shell/texts/language_notifier.h"
#include "shell/texts/app_texts.h"

#include "editor_test_support.h"
#include "support/shown_texts.h"
#include "run_notation.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::runTask;

// Types any text, one key event per character (QTest's key clicks know ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    // Each QChar is sent as a press and a release with Key_unknown and the character as the event
    // text, so letters QTest cannot name still reach the widget as typed text.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Adds a real window and navigator to the signed-in vault, so editors run as pages the way the app
// pushes them.
class NoteEditorScreenTest : public test::SignedInVault {
protected:
    void SetUp() override
    {
        SignedInVault::SetUp();
        // English is set so the tests can match texts such as "3 words", "Added on", "Bold" and
        // "Tags".
        runTask(languageNotifier().setLanguage(AppLanguage::en));
        applyAppTheme(&window, lightTheme());
        window.resize(800, 700);
        // The navigator is a child of the window sized to it. A plain base route sits under every
        // editor page, so closing one returns the depth to 1.
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        navigator->push(new AppRoute(new QWidget));
        window.show();
    }

    void TearDown() override
    {
        // The navigator goes first, so anything its pages queue as they are destroyed is drained
        // while the vault is still open.
        delete navigator;
        runTask(NoteWriteQueue::drain());
        SignedInVault::TearDown();
    }

    // Stores a plain text note and returns it as read back, with its id and stored fields.
    NoteRecord create(const QString &title, const QString &body)
    {
        NoteRecord note;
        note.title = title;
        note.body = body;
        auto id = runTask(repository.createNote(note));
        return *storedNote(id);
    }

    // Opens the editor through pushNoteEditorPage with the fixture's clock, sleeper and blob
    // deleter, so autosave runs only when the sleeper is advanced. It then waits until the page is
    // visible.
    NoteEditorScreen *openPage(std::optional<NoteRecord> note)
    {
        NoteEditorOptions options;
        options.note = std::move(note);
        NoteEditorServices services;
        services.clock = clock;
        services.sleeper = sleeper;
        services.attachmentDeleter = blobs;
        auto *screen = pushNoteEditorPage(navigator, options, services);
        processEventsUntil([&] { return screen->isVisible(); });
        return screen;
    }

    // Runs `act` once the context menu is up, then opens the field's menu at its centre.
    void withContextMenu(DirectionalTextField *field, std::function<void(QMenu *)> act)
    {
        QTimer::singleShot(0, [act] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // A failed ASSERT here only leaves this lambda, not the test.
            ASSERT_NE(menu, nullptr);
            act(menu);
            menu->close();
        });
        // The event carries both the viewport's centre and the same point in screen coordinates,
        // as a real right click would.
        const QPoint at = field->viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->viewport()->mapToGlobal(at));
        QApplication::sendEvent(field->viewport(), &event);
    }

    QWidget window;
    Navigator *navigator = nullptr;
};

// Typed text is not written while no pause has passed on the manual sleeper. Clicking the page's
// back button must write it and remove the page.
TEST_F(NoteEditorScreenTest, TypingInAPageIsSavedByItsCloseButton)
{
    auto note = create("Title", "Body");
    auto *screen = openPage(note);
    auto *field = screen->richTextBody()->field();
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, " typed");
    runTask(NoteWriteQueue::drain());
    EXPECT_EQ(storedNote(note.id)->body, QStringLiteral("Body")); // no pause has passed yet

    // The page's close control is its AppBackButton.
    auto *close = screen->findChild<AppBackButton *>();
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return navigator->depth() == 1; }));
    runTask(NoteWriteQueue::drain());
    EXPECT_EQ(storedNote(note.id)->body, QStringLiteral("Body typed"));
}

// Takes the texts that appear in English but not in German, checks that some are on screen, then
// switches to German. None of them may remain, and the word count and "Added on" line must be
// rebuilt in German.
TEST_F(NoteEditorScreenTest, ALanguageSwitchShowsEveryTextOfTheOpenEditorInTheNewLanguage)
{
    auto note = create("Grocery run", "milk eggs bread");
    auto *screen = openPage(note);
    const QSet<QString> english = test::textsOnlyIn(texts_gen::Lang::en, texts_gen::Lang::de);
    ASSERT_FALSE(english.isEmpty());
    auto englishShown = [&] {
        QStringList left;
        for (const QString &text : test::shownTexts(screen)) {
            if (english.contains(text))
                left.append(text);
        }
        return left;
    };
    ASSERT_FALSE(englishShown().isEmpty()); // the walk sees the editor's texts
    EXPECT_EQ(screen->richTextBody()->wordCountLabel()->text(), QStringLiteral("3 words"));

    // As the root app switches: the language is set, then every widget hears of it.
    runTask(languageNotifier().setLanguage(AppLanguage::de));
    // After the language is set, a LanguageChange event is sent to the window as the app's root
    // would do, and events are processed.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&window, &change);
    QCoreApplication::processEvents();
    EXPECT_EQ(englishShown(), QStringList());
    EXPECT_EQ(screen->richTextBody()->wordCountLabel()->text(), QStringLiteral("3 Wörter"));
    const QStringList shown = test::shownTexts(screen);
    EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [](const QString &t) { return t.startsWith(u"Hinzugefügt am "); }))
        << shown.join(u" | ").toStdString();
    // Sets English back on the language notifier after the test.
    runTask(languageNotifier().setLanguage(AppLanguage::en));
}

// For a new note, the "Added on" line and the tag and attach row exist from the start. The first
// save fills them without moving the body, which is checked by comparing its position in the
// window before and after.
TEST_F(NoteEditorScreenTest, TheFirstSaveOfANewNoteLeavesTheBodyWhereItWas)
{
    auto *screen = openPage(std::nullopt);
    QWidget *body = screen->richTextBody()->field();
    QTest::keyClicks(screen->titleField(), "Fresh");
    // The page's arrival and the editing bar's growth are over.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(500));
    const QPoint before = body->mapTo(&window, QPoint(0, 0));
    ASSERT_TRUE(runTask(screen->controller()->saveNoteNow()));
    ASSERT_TRUE(screen->controller()->keptNote().has_value());
    processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    // The "Added on" line and a row of the tag and attach buttons were there, empty, from the
    // start: filling them moves nothing.
    bool shown = false;
    for (auto *label : screen->findChildren<QLabel *>())
        shown = shown || (label->isVisible() && label->text().startsWith(QStringLiteral("Added on")));
    EXPECT_TRUE(shown);
    EXPECT_NE(screen->findChild<QPushButton *>(QStringLiteral("attachButton")), nullptr);
    EXPECT_EQ(body->mapTo(&window, QPoint(0, 0)), before);
}

// Block tops are measured in the document layout: 1.9 × 15 gives a 28.5 px step, allowed within 1
// px. A line added with Return must get the same step.
TEST_F(NoteEditorScreenTest, BodyLinesAre1Point9TimesTheFontSizeApart)
{
    auto *screen = openPage(create("Lines", "first line\nsecond line\nthird line"));
    QTextDocument *document = screen->richTextBody()->field()->document();
    auto *layout = document->documentLayout();
    const QTextBlock first = document->firstBlock();
    const qreal step = layout->blockBoundingRect(first.next()).top() - layout->blockBoundingRect(first).top();
    EXPECT_NEAR(step, 1.9 * 15, 1.0);
    // A new line typed in takes the same height.
    auto *field = screen->richTextBody()->field();
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, "fourth");
    const QTextBlock last = document->lastBlock();
    EXPECT_NEAR(layout->blockBoundingRect(last).top() - layout->blockBoundingRect(last.previous()).top(), 1.9 * 15, 1.0);
}

// maybePop on a page with unsaved title text saves before the page leaves; the stored title then
// reads "New Title".
TEST_F(NoteEditorScreenTest, BackRequestSavesBeforeThePageGoes)
{
    auto note = create("Title", "Body");
    auto *screen = openPage(note);
    QTest::keyClicks(screen->titleField(), "New ");
    navigator->maybePop();
    ASSERT_TRUE(processEventsUntil([&] { return navigator->depth() == 1; }));
    runTask(NoteWriteQueue::drain());
    EXPECT_EQ(storedNote(note.id)->title, QStringLiteral("New Title"));
}

// A method channel on the same messenger and channel name stands in for the platform plug-in. It
// records each call and answers true, so the test sees exactly what sharing sends.
TEST_F(NoteEditorScreenTest, ShareHandsTheNoteToTheShareChannelAsTextWithItsTitle)
{
    engine::BinaryMessenger messenger;
    engine::MethodChannel plugin(&messenger, kShareChannel);
    std::vector<std::pair<std::string, engine::EncodableValue>> calls;
    plugin.setMethodCallHandler([&](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
        calls.emplace_back(call.method, call.arguments);
        result->success(engine::EncodableValue(true));
    });
    installNoteShareChannel(&messenger);

    // The padded title checks that the subject is sent trimmed, as "Trip".
    auto note = create("  Trip  ", "Pack the tent");
    auto *screen = openPage(note);
    QToolButton *share = nullptr;
    // The share button is found by its accessible name in the current language, not by position.
    for (auto *button : screen->findChildren<QToolButton *>()) {
        if (button->accessibleName() == currentTexts().share())
            share = button;
    }
    ASSERT_NE(share, nullptr);
    QTest::mouseClick(share, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !calls.empty(); }));

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "shareText");
    const auto *subject = calls[0].second.find("subject");
    const auto *textValue = calls[0].second.find("text");
    ASSERT_TRUE(subject && subject->is<std::string>() && textValue && textValue->is<std::string>());
    EXPECT_EQ(*subject->getIf<std::string>(), "Trip");
    const auto text = QString::fromStdString(*textValue->getIf<std::string>());
    EXPECT_TRUE(text.contains("Pack the tent")) << text.toStdString();

    // The text sharer is cleared, since it was set up around this test's messenger, which ends
    // with the test.
    setNoteTextSharer({});
}

// What the plug-in saved for "Open or share" are decrypted copies: they go when the vault locks
// and when the session ends.
TEST_F(NoteEditorScreenTest, SharedCopiesAreClearedWhenTheVaultLocksAndWhenTheSessionEnds)
{
    engine::BinaryMessenger messenger;
    engine::MethodChannel plugin(&messenger, kShareChannel);
    std::vector<std::string> calls;
    plugin.setMethodCallHandler([&](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
        calls.push_back(call.method);
        result->success(engine::EncodableValue(true));
    });
    installNoteShareChannel(&messenger);

    runTask(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.empty()) << "an open vault keeps them";
    encryptionSession().lockEncryptionSession();
    ASSERT_TRUE(processEventsUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls[0], "clearSharedFiles");

    runTask(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
    runTask(sessionHolder().signOutLocally(false));
    ASSERT_TRUE(processEventsUntil([&] { return calls.size() >= 2; }));
    EXPECT_EQ(calls[1], "clearSharedFiles");
    // Both sharers are cleared, since they were set up around this test's messenger.
    setNoteTextSharer({});
    setNoteFileSharer({});
}

// Ctrl+Right stops after "one " and three Shift+Right select "two". Bold from the menu then gives
// runs ".4 b3 .6": 4 plain, 3 bold and 6 plain, the 13 characters of "one two three".
TEST_F(NoteEditorScreenTest, SelectionMenuMakesTheSelectionBold)
{
    auto *screen = openPage(create("Title", "one two three"));
    auto *field = screen->richTextBody()->field();
    field->setFocus();
    field->moveCursor(QTextCursor::Start);
    QTest::keyClick(field, Qt::Key_Right, Qt::ControlModifier); // after "one "
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(field, Qt::Key_Right, Qt::ShiftModifier); // "two"
    QStringList entries;
    withContextMenu(field, [&](QMenu *menu) {
        for (auto *action : menu->actions())
            if (!action->isSeparator())
                entries << action->text();
        for (auto *action : menu->actions())
            if (action->text() == QStringLiteral("Bold"))
                action->trigger();
    });
    ASSERT_GE(entries.size(), 3);
    // Bold, Italic and Text size must be the menu's last three entries, after the field's standard
    // ones.
    EXPECT_EQ(entries.mid(entries.size() - 3), (QStringList{"Bold", "Italic", "Text size"}));
    EXPECT_EQ(test::notationOf(screen->controller()->body()->runs()), ".4 b3 .6");

    // Typing right after the bold word is plain.
    field->moveCursor(QTextCursor::Start);
    // Seven steps right put the cursor just after "two". The "s" typed there joins the plain run,
    // which grows from .6 to .7, and the bold run stays 3.
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClicks(field, "s");
    EXPECT_EQ(test::notationOf(screen->controller()->body()->runs()), ".4 b3 .7");

    // With nothing selected the menu has no formatting entries.
    QStringList plain;
    // After typing, nothing is selected, so this menu must lack the formatting entries.
    withContextMenu(field, [&](QMenu *menu) {
        for (auto *action : menu->actions())
            plain << action->text();
    });
    EXPECT_FALSE(plain.contains(QStringLiteral("Bold")));
}

// A new, empty note shows no editing bar until text is typed. "one  two three" counts as 3 words
// despite the double space. Undo then changes the text, and redo becomes available.
TEST_F(NoteEditorScreenTest, WordCountAndUndoFollowTheBody)
{
    auto *screen = openPage(std::nullopt);
    auto *body = screen->richTextBody();
    EXPECT_FALSE(body->bar()->isVisible()); // a new empty note: no bar until editing starts
    QTest::keyClicks(body->field(), "one  two three");
    EXPECT_TRUE(body->bar()->isVisible());
    EXPECT_EQ(body->wordCountLabel()->text(), QStringLiteral("3 words"));
    ASSERT_TRUE(body->undoButton()->isEnabled());
    QTest::mouseClick(body->undoButton(), Qt::LeftButton);
    EXPECT_NE(screen->controller()->bodyText(), QStringLiteral("one  two three"));
    EXPECT_TRUE(body->redoButton()->isEnabled());
}

// Shift+Tab from the body used to land on the undo button, where a space meant for the title
// pressed it and wiped what was typed.
TEST_F(NoteEditorScreenTest, ShiftTabFromTheBodyReachesTheTitleAndTheHistoryButtonsTakeNoFocus)
{
    auto note = create("Title", "Body");
    auto *screen = openPage(note);
    // The window must be active for focus changes and Tab keys to behave as they do for a user.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *body = screen->richTextBody();
    body->field()->setFocus();
    body->field()->moveCursor(QTextCursor::End);
    QTest::keyClicks(body->field(), " typed");
    ASSERT_TRUE(processEventsUntil([&] { return body->bar()->isVisible(); }));
    // Neither history button takes focus, so Shift+Tab cannot land on them.
    EXPECT_EQ(body->undoButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(body->redoButton()->focusPolicy(), Qt::NoFocus);

    // Shift+Tab goes from the body to the title, and a Space typed there goes into the title, not
    // to a button: the body keeps " typed", and the title grows by one space to 6 characters.
    QTest::keyClick(body->field(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), screen->titleField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(screen->controller()->bodyText(), QStringLiteral("Body typed"));
    EXPECT_EQ(screen->controller()->titleText().remove(u' '), QStringLiteral("Title"));
    EXPECT_EQ(screen->controller()->titleText().size(), 6);
    QTest::keyClick(screen->titleField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), body->field());

    // The buttons still work by click, and the field's keys go through the same history.
    QTest::mouseClick(body->undoButton(), Qt::LeftButton);
    EXPECT_EQ(screen->controller()->bodyText(), QStringLiteral("Body"));
    QTest::keyClick(body->field(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(screen->controller()->bodyText(), QStringLiteral("Body typed"));
    QTest::keyClick(body->field(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(screen->controller()->bodyText(), QStringLiteral("Body"));
    EXPECT_FALSE(body->undoButton()->isEnabled());
    EXPECT_TRUE(body->redoButton()->isEnabled());
}

// An empty title starts right to left. "12 " holds no strong letter, so the direction stays.
// "Note" turns it left to right. Replacing it with Arabic, typed through typeText, turns both the
// text and the layout direction back.
TEST_F(NoteEditorScreenTest, FieldsTurnRightToLeftWithTheFirstStrongLetter)
{
    auto *screen = openPage(std::nullopt);
    auto *title = screen->titleField();
    EXPECT_EQ(title->textDirection(), Qt::RightToLeft); // no strong letter yet
    QTest::keyClicks(title, "12 ");
    EXPECT_EQ(title->textDirection(), Qt::RightToLeft);
    QTest::keyClicks(title, "Note");
    EXPECT_EQ(title->textDirection(), Qt::LeftToRight);
    title->selectAll();
    typeText(title, QString::fromUtf16(u"ملاحظة"));
    EXPECT_EQ(title->textDirection(), Qt::RightToLeft);
    EXPECT_EQ(title->layoutDirection(), Qt::RightToLeft);
}

// A list with a header between "milk" and "tea". Return in the first row adds an empty row at the
// end with the focus in it and puts no line break in "milk". Tab then runs from that row to its
// remove button and then to the add button.
TEST_F(NoteEditorScreenTest, EnterInAChecklistRowAddsARowAtTheEndAndTheFocusGoesToIt)
{
    NoteRecord draft;
    draft.title = "List";
    draft.isChecklist = true;
    draft.checklistItems = {{"a", "milk", false, false, std::nullopt}, {"h", "Later", false, true, std::nullopt},
                            {"b", "tea", false, false, std::nullopt}};
    auto id = runTask(repository.createNote(draft));
    auto *screen = openPage(*storedNote(id));
    auto *list = screen->checklistBody();
    ASSERT_EQ(list->rowWidgets().size(), 3u);

    auto *first = list->rowWidgets().front()->field();
    // The window is made active so setFocus takes effect and the focus check can pass.
    QApplication::setActiveWindow(&window);
    first->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Return);
    ASSERT_EQ(list->rowWidgets().size(), 4u);
    EXPECT_EQ(list->rowWidgets().back()->row()->textValue(), QString());
    EXPECT_EQ(first->document()->toPlainText(), QStringLiteral("milk")); // no line break typed
    // The focus went to the new row: what is typed next lands there.
    ASSERT_EQ(QApplication::focusWidget(), list->rowWidgets().back()->field());
    QTest::keyClicks(QApplication::focusWidget(), "bread");
    // Tab goes on from the new row to its remove button and then to the add button, not back up.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list->rowWidgets().back()->removeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list->addButton());

    // Numbering restarts after the header: milk 1, tea 1, bread 2.
    auto numberOf = [&](int index) { return list->rowWidgets()[index]->findChild<QLabel *>()->text(); };
    EXPECT_EQ(numberOf(0), QStringLiteral("1."));
    EXPECT_EQ(numberOf(2), QStringLiteral("1."));
    EXPECT_EQ(numberOf(3), QStringLiteral("2."));

    // Clicking the first row's check box checks the controller's row and strikes through its
    // field.
    QTest::mouseClick(list->rowWidgets()[0]->checkBox(), Qt::LeftButton);
    EXPECT_TRUE(screen->controller()->rows()[0]->checked);
    EXPECT_TRUE(list->rowWidgets()[0]->field()->isStruck());

    // The add button (Space on it here) also puts the focus in the row it adds.
    QTest::keyClick(list->addButton(), Qt::Key_Space);
    ASSERT_EQ(list->rowWidgets().size(), 5u);
    EXPECT_EQ(QApplication::focusWidget(), list->rowWidgets().back()->field());
    QTest::mouseClick(list->rowWidgets().back()->removeButton(), Qt::LeftButton);
    // Removal is waited for with events processed, since the row widget does not go at once.
    ASSERT_TRUE(processEventsUntil([&] { return list->rowWidgets().size() == 4u; }));

    // Removing "milk" leaves the header, "tea" and "bread". Closing the page must then store those
    // three items, with "bread" last.
    QTest::mouseClick(list->rowWidgets()[0]->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return list->rowWidgets().size() == 3u; }));
    navigator->maybePop();
    ASSERT_TRUE(processEventsUntil([&] { return navigator->depth() == 1; }));
    runTask(NoteWriteQueue::drain());
    auto stored = *storedNote(id);
    ASSERT_EQ(stored.checklistItems.size(), 3u);
    EXPECT_EQ(stored.checklistItems[2].text, QStringLiteral("bread"));
}

// A 360 px window makes both checked items wrap. Each item must get one strike line per visual
// line, no longer than the viewport, anchored at the right edge for the Arabic text and at the
// left edge for the English one, with lines going downward.
TEST_F(NoteEditorScreenTest, StrikeThroughCoversEachVisualLineFromTheStartSide)
{
    NoteRecord draft;
    draft.isChecklist = true;
    draft.checklistItems = {
        {"a", QString::fromUtf16(u"خبز طازج من المخبز القريب من البيت صباح الجمعة قبل الصلاة وبعدها"), true, false, std::nullopt},
        {"b", "Fresh bread from the bakery around the corner before it closes at noon", true, false, std::nullopt}};
    auto id = runTask(repository.createNote(draft));
    window.resize(360, 700);
    navigator->resize(window.size());
    auto *screen = openPage(*storedNote(id));
    // A fixed 50 ms wait for the narrowed layout to be drawn.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        auto *field = screen->checklistBody()->rowWidgets()[index]->field();
        const auto lines = field->strikeLines();
        const int visualLines = field->document()->begin().layout()->lineCount();
        ASSERT_GE(visualLines, 2); // the text wraps
        ASSERT_EQ(int(lines.size()), visualLines);
        const qreal width = field->viewport()->width();
        for (const auto &line : lines) {
            if (index == 0)
                EXPECT_NEAR(line.x2(), width, 0.5); // right to left: anchored at the right edge
            else
                EXPECT_NEAR(line.x1(), 0, 0.5);
            EXPECT_LE(line.length(), width + 0.5);
        }
        EXPECT_LT(lines.front().y1(), lines.back().y1());
    }
}

// The first keystroke in a new note starts the bar's 200 ms animation. While it runs, the slot is
// shorter than the bar but the undo button already has its full height; when it stops, the slot
// matches the bar. Read-only mode hides the bar.
TEST_F(NoteEditorScreenTest, TheEditingBarGrowsAndFadesInOver200Ms)
{
    auto *screen = openPage(std::nullopt);
    auto *body = screen->richTextBody();
    auto *slot = body->bar()->parentWidget();
    QTest::keyClicks(body->field(), "a");
    ASSERT_TRUE(body->bar()->isVisible());
    EXPECT_EQ(body->barAnimation()->duration(), 200);
    EXPECT_EQ(body->barAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_LT(slot->height(), body->bar()->sizeHint().height());
    // The buttons keep their size while the slot grows, so they answer at once.
    EXPECT_EQ(body->undoButton()->height(), body->undoButton()->sizeHint().height());
    ASSERT_TRUE(processEventsUntil([&] { return body->barAnimation()->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(slot->height(), body->bar()->sizeHint().height());
    // Read-only hides it; editing again shows it.
    screen->controller()->toggleReadOnly();
    EXPECT_FALSE(body->bar()->isVisible());
    screen->controller()->toggleReadOnly();
    EXPECT_TRUE(body->bar()->isVisible());

    // With the app's animations off it is there at once.
    test::AppAnimations off(false);
    screen->controller()->toggleReadOnly();
    // With animations off, leaving read-only shows the bar at full height with no animation
    // running.
    screen->controller()->toggleReadOnly();
    EXPECT_TRUE(body->bar()->isVisible());
    EXPECT_NE(body->barAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(slot->height(), body->bar()->sizeHint().height());
}

// 200 lines make the body long enough to scroll. The field's own scroll bar is off and a separate
// bar stands 18 px away on the end side. QRect::right() is left + width − 1, so right() + 1 is the
// first pixel past a widget, and the gap is measured from there. It is mirrored for right-to-left.
TEST_F(NoteEditorScreenTest, TheBodyScrollsByItsOwnBar18PxFromTheText)
{
    for (bool arabic : {false, true}) {
        SCOPED_TRACE(arabic);
        window.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        auto *screen = openPage(create(QStringLiteral("Long"), text));
        auto *body = screen->richTextBody();
        auto *field = body->field();
        auto *bar = body->scrollBar();
        ASSERT_TRUE(processEventsUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));
        EXPECT_EQ(field->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        const QRect f = field->geometry();
        const QRect b = bar->geometry();
        if (arabic)
            EXPECT_EQ(b.right() + 1 + 18, f.left());
        else
            EXPECT_EQ(f.right() + 1 + 18, b.left());
        // Moving the separate bar to its maximum scrolls the field's hidden bar to the same value.
        bar->setValue(bar->maximum());
        EXPECT_EQ(field->verticalScrollBar()->value(), bar->maximum());
        // Each direction's page is popped before the next one is opened.
        navigator->pop();
        processEventsUntil([&] { return navigator->depth() == 1; });
    }
}

// The picker is opened from the "Tags" button and found as the panel of the top overlay route,
// named "tagPicker". Renaming a tag and adding another elsewhere must update its check boxes while
// it stays open.
TEST_F(NoteEditorScreenTest, TheTagPickerFollowsTagsChangedWhileItIsOpen)
{
    TagsRepository tags;
    runTask(tags.saveTags({TagRecord{QStringLiteral("p-1"), QStringLiteral("Work"), 0xffe05d5d}}));
    auto *screen = openPage(create(QStringLiteral("Tagged"), QStringLiteral("Body")));
    QPushButton *open = nullptr;
    for (auto *button : screen->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Tags") && button->isVisible())
            open = button;
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    QWidget *picker = nullptr;
    // Collects the accessible names of the picker's check boxes that are not hidden and whose
    // parent is visible, which are the rows a user can see.
    auto checks = [&] {
        QStringList names;
        if (picker)
            for (auto *check : picker->findChildren<QCheckBox *>())
                if (!check->isHidden() && check->parentWidget() && check->parentWidget()->isVisible())
                    names << check->accessibleName();
        return names;
    };
    ASSERT_TRUE(processEventsUntil([&] {
        auto *route = qobject_cast<OverlayRoute *>(navigator->topRoute());
        picker = route ? route->panel() : nullptr;
        return picker && picker->objectName() == QStringLiteral("tagPicker") && picker->isVisible();
    }));
    ASSERT_TRUE(processEventsUntil([&] { return checks() == QStringList{QStringLiteral("Work")}; }));

    // Elsewhere: one renamed, one added.
    runTask(tags.saveTags({TagRecord{QStringLiteral("p-1"), QStringLiteral("Job"), 0xffe05d5d},
                           TagRecord{QStringLiteral("p-2"), QStringLiteral("Home"), 0xff4a7fc1}}));
    ASSERT_TRUE(processEventsUntil([&] { return checks() == (QStringList{QStringLiteral("Job"), QStringLiteral("Home")}); }));

    // Ticking one keeps the sheet open and adds the tag to the note.
    for (auto *check : picker->findChildren<QCheckBox *>())
        if (check->accessibleName() == QStringLiteral("Home") && !check->isHidden())
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    // Ticking "Home" adds "p-2" to the note, and the picker stays as the top route with both rows.
    ASSERT_TRUE(processEventsUntil([&] { return screen->controller()->tagIds() == QStringList{QStringLiteral("p-2")}; }));
    EXPECT_EQ(checks(), (QStringList{QStringLiteral("Job"), QStringLiteral("Home")}));
    EXPECT_TRUE(qobject_cast<OverlayRoute *>(navigator->topRoute()));

    // "New tag" opens the tag dialog; its tag joins the list and the note.
    QPushButton *newTag = picker->findChild<QPushButton *>(QStringLiteral("tagPickerNewTag"));
    ASSERT_NE(newTag, nullptr);
    QTest::mouseClick(newTag, Qt::LeftButton);
    TagDialogPanel *dialog = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        auto *route = qobject_cast<OverlayRoute *>(navigator->topRoute());
        dialog = route ? qobject_cast<TagDialogPanel *>(route->panel()) : nullptr;
        return dialog && dialog->isVisible();
    }));
    QTest::mouseClick(dialog->swatches()[4], Qt::LeftButton);
    QTest::keyClicks(dialog->nameField(), "Trip");
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return screen->controller()->tagIds().size() == 2; }));
    const auto stored = runTask(tags.currentTags());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2].name, QStringLiteral("Trip"));
    EXPECT_EQ(stored[2].color, 0xff4a7fc1u);
    EXPECT_EQ(screen->controller()->tagIds()[1], stored[2].id);
}

} // namespace
} // namespace marlix
