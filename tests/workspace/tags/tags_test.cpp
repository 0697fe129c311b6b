/*
 * Tests the pure tag-list edits and then drives the tags page and the tag dialog through a real
 * window. Each GUI test starts from the fixture's signed-in vault, an English UI and an 800×700
 * window holding a Navigator with a blank base route. The dialog is opened from a detached
 * coroutine that writes its result into a nested optional: the outer one stays empty while the
 * dialog is open, and the inner one is empty when the dialog was cancelled. Helpers poll the event
 * loop until the overlay's panel is visible or gone, so every step waits for the UI instead of
 * sleeping.
 */
#include "workspace/tags/tag_dialog.h"
#include "workspace/tags/tag_list_edits.h"
#include "workspace/tags/tags_controller.h"
#include "workspace/tags/tags_screen.h"

#include "core/tags_repository.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_language.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include "editor_test_support.h"
#include "support/focus_ring.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::runTask;

// Builds a TagRecord from Latin-1 literals, with kNewTagColor when no colour is given.
TagRecord tag(const char *id, const char *name, std::uint32_t color = kNewTagColor)
{
    return TagRecord{QString::fromLatin1(id), QString::fromLatin1(name), color};
}

// replaceEditedTag rewrites every entry whose id matches, so both "a" entries (indices 0 and 2)
// become "Job" and keep their positions. withoutTag drops every copy of the id. An unknown id
// leaves either result equal to the input.
TEST(TagListEdits, EditReplacesInPlaceAndDeleteRemovesEveryCopyOfTheId)
{
    const TagList list{tag("a", "Work"), tag("b", "Home"), tag("a", "Work again"), tag("c", "Ideas")};
    const TagList edited = replaceEditedTag(list, tag("a", "Job", 0xff4a7fc1));
    ASSERT_EQ(edited.size(), 4u);
    EXPECT_EQ(edited[0], tag("a", "Job", 0xff4a7fc1));
    EXPECT_EQ(edited[1], tag("b", "Home"));
    EXPECT_EQ(edited[2], tag("a", "Job", 0xff4a7fc1));
    EXPECT_EQ(replaceEditedTag(list, tag("zz", "None")), list);

    EXPECT_EQ(withoutTag(list, QStringLiteral("a")), (TagList{tag("b", "Home"), tag("c", "Ideas")}));
    EXPECT_EQ(withoutTag(list, QStringLiteral("zz")), list);
}

class TagsTest : public test::SignedInVault {
protected:
    // English is set so the literal messages checked below match. The base route under the page is
    // what each pop returns to.
    void SetUp() override
    {
        SignedInVault::SetUp();
        runTask(languageNotifier().setLanguage(AppLanguage::en));
        applyAppTheme(&window, lightTheme());
        window.resize(800, 700);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        navigator->push(new AppRoute(new QWidget));
        window.show();
    }

    void TearDown() override
    {
        // The navigator is a child of window, which is a member destroyed after this body.
        // Deleting it here tears down the routes before the vault's own teardown, and Qt removes
        // it from window's children so it is not deleted twice.
        delete navigator;
        SignedInVault::TearDown();
    }

    TagList storedTags() { return runTask(tags.currentTags()); }

    // The dialog panel of the top route once it is there.
    template<typename Panel>
    Panel *topPanel()
    {
        // Polls until the top route is an OverlayRoute whose panel is a visible Panel. If the poll
        // gives up, the pointer from its last try is returned, which can be null.
        Panel *found = nullptr;
        processEventsUntil([&] {
            auto *route = qobject_cast<OverlayRoute *>(navigator->topRoute());
            found = route ? qobject_cast<Panel *>(route->panel()) : nullptr;
            return found && found->isVisible();
        });
        return found;
    }

    bool overlayGone()
    {
        // True once the top route is no longer an overlay, meaning the dialog has closed.
        return processEventsUntil([&] { return !qobject_cast<OverlayRoute *>(navigator->topRoute()); });
    }

    TagsScreen *openPage()
    {
        // Waits until the page is shown and has finished loading, so row counts and the empty text
        // are read from the stored list.
        auto *screen = pushTagsPage(navigator);
        processEventsUntil([&] { return screen->isVisible() && !screen->isLoading(); });
        return screen;
    }

    QWidget window;
    Navigator *navigator = nullptr;
    TagsRepository tags;
};

TEST_F(TagsTest, DialogSavesTheTrimmedNameWithEnterAndRefusesABlankOne)
{
    struct Case {
        const char *typed;
        bool closes;
    };
    // Names that are blank after trimming are refused. The others close the dialog with the
    // trimmed name, for example "  Work  " becomes "Work".
    const Case cases[] = {{"  Work  ", true}, {"   ", false}, {"", false}, {"Ideas", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Outer empty means the dialog is still open. Outer set with an empty inner value means it
        // was cancelled.
        std::optional<std::optional<TagRecord>> outcome;
        // The values reach the coroutine as parameters, not captures: parameters are copied into
        // the coroutine frame, while a capturing lambda temporary would be destroyed at the end of
        // this statement and leave the suspended body with dangling captures.
        detach([](QWidget *context, std::optional<std::optional<TagRecord>> *out) -> QCoro::Task<> {
            *out = co_await showTagDialog(context, currentTexts().addTag());
        }(navigator, &outcome));
        auto *panel = topPanel<TagDialogPanel>();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return panel->nameField()->hasFocus(); }));
        QTest::keyClicks(panel->nameField(), QString::fromLatin1(c.typed));
        QTest::keyClick(panel->nameField(), Qt::Key_Return);
        if (c.closes) {
            ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
            ASSERT_TRUE(outcome->has_value());
            EXPECT_EQ((*outcome)->name, QString::fromLatin1(c.typed).trimmed());
            // A new tag leaves the dialog with an empty id.
            EXPECT_EQ((*outcome)->id, QString());
            EXPECT_EQ((*outcome)->color, 0xffe05d5du); // no colour picked: the first swatch
        } else {
            QCoreApplication::processEvents();
            EXPECT_FALSE(outcome.has_value());
            // A refused name keeps its text in the field. Typing "x" after "   " gives "   x",
            // which trims to "x", the same as trimmed("   ") + 'x'.
            EXPECT_EQ(panel->errorText(), QStringLiteral("Enter a name for the tag"));
            // Still open: a name now goes through, with the Save button this time.
            QTest::keyClicks(panel->nameField(), "x");
            QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("tagDialogSave")), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
            ASSERT_TRUE(outcome->has_value());
            EXPECT_EQ((*outcome)->name, QString::fromLatin1(c.typed).trimmed() + u'x');
        }
        // Each case must see its overlay closed before the next one opens its own.
        ASSERT_TRUE(overlayGone());
    }
}

TEST_F(TagsTest, DialogPrefillsAnExistingTagAndKeepsItsIdAndAClickedColour)
{
    std::optional<std::optional<TagRecord>> outcome;
    const TagRecord existing = tag("t-1", "Home", 0xff5fa65c);
    detach([](QWidget *context, TagRecord t, std::optional<std::optional<TagRecord>> *out) -> QCoro::Task<> {
        *out = co_await showTagDialog(context, currentTexts().editTag(), t);
    }(navigator, existing, &outcome));
    auto *panel = topPanel<TagDialogPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->nameField()->text(), QStringLiteral("Home"));
    // The dialog offers eight swatches in a fixed order. The one whose colour equals the tag's
    // 0xff5fa65c (index 3) starts checked.
    ASSERT_EQ(panel->swatches().size(), 8u);
    const std::uint32_t expected[] = {0xffe05d5d, 0xffe0913f, 0xffd9c13b, 0xff5fa65c,
                                      0xff4a7fc1, 0xff8b6bc9, 0xffd97aa6, 0xff8a6b54};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(panel->swatches()[i]->color(), expected[i]);
        EXPECT_EQ(panel->swatches()[i]->isChecked(), i == 3);
    }
    // Clicking swatch 6 moves the check to it and changes chosenColor. Return then saves with the
    // original id "t-1" and the clicked colour.
    QTest::mouseClick(panel->swatches()[6], Qt::LeftButton);
    EXPECT_EQ(panel->chosenColor(), 0xffd97aa6u);
    EXPECT_TRUE(panel->swatches()[6]->isChecked());
    EXPECT_FALSE(panel->swatches()[3]->isChecked());
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(**outcome, tag("t-1", "Home", 0xffd97aa6));
}

// A reader hears each colour as a radio button with its state; Tab reaches only the chosen
// colour and the arrows choose another, so the eight colours are one stop.
TEST_F(TagsTest, SwatchesAreOneGroupOfRadioButtons)
{
    std::optional<std::optional<TagRecord>> outcome;
    detach([](QWidget *context, std::optional<std::optional<TagRecord>> *out) -> QCoro::Task<> {
        *out = co_await showTagDialog(context, currentTexts().editTag(), tag("t-1", "Home", 0xff5fa65c));
    }(navigator, &outcome));
    auto *panel = topPanel<TagDialogPanel>();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->swatches().size(), 8u);
    // Each colour by its name, in the order the colours are shown.
    const char *colorNames[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Pink", "Brown"};
    for (std::size_t i = 0; i < panel->swatches().size(); ++i) {
        auto *reader = QAccessible::queryAccessibleInterface(panel->swatches()[i]);
        EXPECT_EQ(reader->role(), QAccessible::RadioButton);
        EXPECT_EQ(reader->text(QAccessible::Name), QLatin1String(colorNames[i]));
        EXPECT_EQ(bool(reader->state().checked), i == 3);
    }

    ASSERT_TRUE(processEventsUntil([&] { return panel->nameField()->hasFocus(); }));
    // Tab from the name field lands on the checked swatch, index 3, not on the first one.
    QTest::keyClick(panel->nameField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), panel->swatches()[3]);
    // An arrow key moves both focus and the choice, so the Right key picks the next colour.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), panel->swatches()[4]);
    EXPECT_EQ(panel->chosenColor(), 0xff4a7fc1u);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(panel->swatches()[4])->state().checked);
    // The Up key steps back to index 3, so the Backtab below must land on index 3 again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(panel->chosenColor(), 0xff5fa65cu);
    // Out of the group with Tab, back in with Shift+Tab: on the chosen colour again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto *after = QApplication::focusWidget();
    // One Tab leaves the whole group, so focus is on no swatch.
    EXPECT_EQ(std::find(panel->swatches().begin(), panel->swatches().end(), after), panel->swatches().end());
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), panel->swatches()[3]);

    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(**outcome, tag("t-1", "Home", 0xff5fa65c));
}

// Every language names each colour the dialog offers, and no two alike (a reader could not tell
// them apart); the dialog shows the language's names.
TEST_F(TagsTest, EveryLanguageNamesEachColourOnce)
{
    for (AppLanguage language : {AppLanguage::ar, AppLanguage::arEg, AppLanguage::en, AppLanguage::ru,
                                 AppLanguage::fr, AppLanguage::de}) {
        const QStringList names = textsOf(language).tagColorNames();
        // The count must match kTagColors, and the QSet size equals the list size only when no two
        // names repeat.
        EXPECT_EQ(names.size(), qsizetype(std::size(kTagColors))) << int(language);
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << int(language);
    }
    runTask(languageNotifier().setLanguage(AppLanguage::ar));
    std::optional<std::optional<TagRecord>> outcome;
    detach([](QWidget *context, std::optional<std::optional<TagRecord>> *out) -> QCoro::Task<> {
        *out = co_await showTagDialog(context, currentTexts().newTag());
    }(navigator, &outcome));
    auto *panel = topPanel<TagDialogPanel>();
    ASSERT_NE(panel, nullptr);
    const QStringList arabic = textsOf(AppLanguage::ar).tagColorNames();
    for (std::size_t i = 0; i < panel->swatches().size(); ++i)
        EXPECT_EQ(panel->swatches()[i]->accessibleName(), arabic.value(qsizetype(i)));
    // Escape closes the dialog so the detached coroutine finishes before the fixture tears down.
    QTest::keyClick(panel->nameField(), Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
}

TEST_F(TagsTest, CancelAndEscapeGiveNothing)
{
    // Both the Cancel button and the Escape key must set the outer optional with an empty inner
    // one, even with a name typed.
    for (bool escape : {false, true}) {
        std::optional<std::optional<TagRecord>> outcome;
        detach([](QWidget *context, std::optional<std::optional<TagRecord>> *out) -> QCoro::Task<> {
            *out = co_await showTagDialog(context, currentTexts().addTag());
        }(navigator, &outcome));
        auto *panel = topPanel<TagDialogPanel>();
        ASSERT_NE(panel, nullptr);
        QTest::keyClicks(panel->nameField(), "Typed");
        if (escape)
            QTest::keyClick(panel->nameField(), Qt::Key_Escape);
        else
            QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("tagDialogCancel")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
        EXPECT_FALSE(outcome->has_value());
    }
}

TEST_F(TagsTest, PageAddsEditsAndDeletesThroughItsDialogs)
{
    auto *screen = openPage();
    EXPECT_TRUE(screen->emptyText()->isVisible());
    EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("No tags yet — tap + to add one"));

    // Add two tags with the same name: names may repeat.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(screen->addButton(), Qt::LeftButton);
        auto *panel = topPanel<TagDialogPanel>();
        ASSERT_NE(panel, nullptr);
        // Surrounding spaces are trimmed, and a repeated name still gets a new row with a distinct
        // id. Neither add picks a colour, so both get the first swatch.
        QTest::keyClicks(panel->nameField(), " Work ");
        QTest::keyClick(panel->nameField(), Qt::Key_Return);
        ASSERT_TRUE(processEventsUntil([&] { return screen->list()->model()->rowCount() == i + 1; }));
    }
    auto stored = storedTags();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, QStringLiteral("Work"));
    EXPECT_EQ(stored[0].color, 0xffe05d5du);
    EXPECT_NE(stored[0].id, stored[1].id);
    EXPECT_TRUE(screen->list()->isVisible());

    // A tap on the first row edits it: same id, same place.
    const QRect first = screen->list()->visualRect(screen->list()->model()->index(0, 0));
    // The click lands inside the first row's rect, a quarter of its width before the centre.
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, first.center() - QPoint(first.width() / 4, 0));
    auto *edit = topPanel<TagDialogPanel>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->nameField()->text(), QStringLiteral("Work"));
    // Selecting all first makes the typed text replace "Work" rather than extend it.
    edit->nameField()->selectAll();
    QTest::keyClicks(edit->nameField(), "Job");
    QTest::keyClick(edit->nameField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return storedTags()[0].name == QStringLiteral("Job"); }));
    EXPECT_EQ(storedTags()[0].id, stored[0].id);
    // Editing row 0 must leave its id and position unchanged and leave row 1 exactly as stored.
    EXPECT_EQ(storedTags()[1], stored[1]);

    // A note carries the second tag; deleting that tag leaves the note's ids alone.
    NoteRecord note;
    note.title = QStringLiteral("Tagged");
    note.tagIds = {stored[1].id};
    const QString noteId = runTask(repository.createNote(note));

    // Cancel keeps it, Delete tag removes it.
    for (bool confirm : {false, true}) {
        // Row 1's delete button, found through deleteButtonRect, opens a confirmation. The name in
        // the message is wrapped in U+2068/U+2069 so it keeps its own direction inside the
        // sentence.
        QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, screen->deleteButtonRect(1).center());
        auto *question = topPanel<DialogPanel>();
        ASSERT_NE(question, nullptr);
        auto *message = question->findChild<QLabel *>(QStringLiteral("dialogMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), QStringLiteral("The tag \"\u2068Work\u2069\" will be removed from every note. Are you sure?"));
        QTest::mouseClick(question->findChild<QPushButton *>(confirm ? QStringLiteral("dialogYes") : QStringLiteral("dialogNo")),
                          Qt::LeftButton);
        ASSERT_TRUE(overlayGone());
        if (confirm)
            ASSERT_TRUE(processEventsUntil([&] { return screen->list()->model()->rowCount() == 1; }));
        else
            QCoreApplication::processEvents();
        EXPECT_EQ(storedTags().size(), confirm ? 1u : 2u);
    }
    // Deleting the tag leaves the note's tagIds holding the removed id.
    EXPECT_EQ(storedNote(noteId)->tagIds, QStringList{stored[1].id});
}

TEST_F(TagsTest, KeyboardOpensTheRowsActions)
{
    runTask(tags.saveTags({tag("k-1", "One"), tag("k-2", "Two")}));
    auto *screen = openPage();
    ASSERT_TRUE(processEventsUntil([&] { return screen->list()->model()->rowCount() == 2; }));
    screen->list()->setFocus();
    // Return and Delete act on the current row, here row 1, "Two", not on the first one.
    screen->list()->setCurrentIndex(screen->list()->model()->index(1, 0));
    QTest::keyClick(screen->list(), Qt::Key_Return);
    auto *edit = topPanel<TagDialogPanel>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->nameField()->text(), QStringLiteral("Two"));
    QTest::keyClick(edit->nameField(), Qt::Key_Escape);
    ASSERT_TRUE(overlayGone());
    screen->list()->setFocus();
    QTest::keyClick(screen->list(), Qt::Key_Delete);
    auto *question = topPanel<DialogPanel>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
              QStringLiteral("The tag \"\u2068Two\u2069\" will be removed from every note. Are you sure?"));
}

// The current row of the focused list has the app's focus ring a gap outside its card, whole in
// the list (the first row's top and every row's sides were cut before), in both directions.
TEST_F(TagsTest, TheFocusedRowHasTheFocusRingOutsideItsCard)
{
    runTask(tags.saveTags({tag("k-1", "One"), tag("k-2", "Two")}));
    for (auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        window.setLayoutDirection(direction);
        auto *screen = openPage();
        ASSERT_TRUE(processEventsUntil([&] { return screen->list()->model()->rowCount() == 2; }));
        // The top route has no graphics effect once the page has arrived, so the pixels checked
        // are final.
        ASSERT_TRUE(processEventsUntil([&] { return !navigator->topRoute()->graphicsEffect(); })); // arrived
        QApplication::setActiveWindow(&window);
        auto *list = screen->list();
        const QColor accent = paletteOf(list).accent;
        test::giveKeyboardFocus(list);
        for (int row : {0, 1}) {
            list->setCurrentIndex(list->model()->index(row, 0));
            // focusRingProblem returns an empty string when the ring is as expected: true demands
            // it around the current row, false demands none. 1 - row names the other of the two
            // rows.
            EXPECT_EQ(test::focusRingProblem(list->viewport(), screen->rowRect(row), accent, true), "") << row;
            EXPECT_EQ(test::focusRingProblem(list->viewport(), screen->rowRect(1 - row), accent, false), "") << row;
        }
        navigator->pop();
        // Back to the base route alone, so the next direction opens a fresh page.
        ASSERT_TRUE(processEventsUntil([&] { return navigator->depth() == 1; }));
    }
}

TEST_F(TagsTest, ScreenReadersFindEachTagAndItsDeleteButton)
{
    runTask(tags.saveTags({tag("r-1", "One"), tag("r-2", "Two")}));
    auto *screen = openPage();
    ASSERT_TRUE(processEventsUntil([&] { return screen->list()->model()->rowCount() == 2; }));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(screen->list());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Tags"));
    ASSERT_EQ(list->childCount(), 2);
    // Row 1 is exposed as the second child of the list, with the tag name as its Name, "Edit tag"
    // as its Description and the delete button as its only child.
    QAccessibleInterface *row = list->child(1);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Two"));
    EXPECT_EQ(row->text(QAccessible::Description), QStringLiteral("Edit tag"));
    ASSERT_EQ(row->childCount(), 1);
    QAccessibleInterface *remove = row->child(0);
    EXPECT_EQ(remove->role(), QAccessible::PushButton);
    // Each delete button names its tag: eleven "Delete tag" buttons tell a reader nothing.
    EXPECT_EQ(remove->text(QAccessible::Name), currentTexts().deleteTagNamed(QStringLiteral("Two")));
    // The button's reported rect is centred where the painted button sits on screen, so a reader's
    // pointer hits it.
    EXPECT_EQ(remove->rect().center(), screen->list()->viewport()->mapToGlobal(screen->deleteButtonRect(1).center()));

    // Pressing it asks, as a click on the painted button does.
    remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    auto *question = topPanel<DialogPanel>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
              QStringLiteral("The tag \"\u2068Two\u2069\" will be removed from every note. Are you sure?"));
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("dialogNo")), Qt::LeftButton);
    ASSERT_TRUE(overlayGone());
    // Pressing the row edits the tag.
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    auto *edit = topPanel<TagDialogPanel>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->nameField()->text(), QStringLiteral("Two"));
}

TEST_F(TagsTest, AnEditMadeElsewhereWhileTheDialogIsOpenIsKept)
{
    runTask(tags.saveTags({tag("e-1", "First")}));
    auto *screen = openPage();
    QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    auto *panel = topPanel<TagDialogPanel>();
    ASSERT_NE(panel, nullptr);
    // Meanwhile another screen renames the first tag and adds one.
    runTask(tags.saveTags({tag("e-1", "Renamed"), tag("e-2", "Other")}));
    QTest::keyClicks(panel->nameField(), "Mine");
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return storedTags().size() == 3; }));
    const auto stored = storedTags();
    EXPECT_EQ(stored[0], tag("e-1", "Renamed"));
    EXPECT_EQ(stored[1], tag("e-2", "Other"));
    EXPECT_EQ(stored[2].name, QStringLiteral("Mine"));
}

TEST_F(TagsTest, ChangesStartedTogetherAllLand)
{
    runTask(tags.saveTags({tag("c-1", "One")}));
    std::vector<QCoro::Task<>> running;
    // All six updates are made before any is awaited. The result must contain each of the five
    // additions, in start order, and lack c-1, so no update overwrote another's result.
    for (int i = 0; i < 5; ++i)
        running.push_back(updateTagList(tags, [i](TagList list) {
            list.push_back(TagRecord{QStringLiteral("n-%1").arg(i), QStringLiteral("N%1").arg(i), kNewTagColor});
            return list;
        }));
    running.push_back(updateTagList(tags, [](TagList list) { return withoutTag(list, QStringLiteral("c-1")); }));
    for (auto &task : running)
        runTask(std::move(task));
    const auto stored = storedTags();
    ASSERT_EQ(stored.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stored[std::size_t(i)].id, QStringLiteral("n-%1").arg(i));
}

TEST_F(TagsTest, AFailedSaveIsShownAndTheListStays)
{
    runTask(tags.saveTags({tag("f-1", "Kept")}));
    auto *screen = openPage();
    ASSERT_TRUE(processEventsUntil([&] { return screen->list()->model()->rowCount() == 1; }));
    // The stored list stops opening: a write would replace tags nobody can see.
    runTask(store->putItem(tagsItemId, std::string("not an envelope")));
    QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    auto *panel = topPanel<TagDialogPanel>();
    ASSERT_NE(panel, nullptr);
    QTest::keyClicks(panel->nameField(), "New");
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    // The failure shows the generic message in the page's snack bar instead of saving.
    ASSERT_TRUE(processEventsUntil([&] {
        auto text = SnackBarHost::of(screen)->currentText();
        return text && *text == currentTexts().somethingUnexpected();
    }));
    // Nothing was written over the list that does not open.
    EXPECT_EQ(store->blobOf(tagsItemId), std::optional<std::string>("not an envelope"));
}

} // namespace
} // namespace marlix
