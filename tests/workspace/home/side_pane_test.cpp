/*
 * Tests the home's side pane and avatar menu on the workspace fixture. The pure rules come first:
 * word counting, note statistics, the order of the menu entries and the avatar letter.
 * SidePaneTest then builds a real HomeScreen on a Navigator. Its services record each editor page
 * asked for and count the start-up checks. Each test adds its notes or tags before openHome, which
 * waits until the home's controller has delivered its first list. The test then drives the pane by
 * mouse or keyboard and polls with processEventsUntil until the expected route is on top and has
 * arrived. backToHome pops each page so the next entry starts from the home alone.
 */
#include "workspace/archive/workspace_fixture.h"

#include "core/tags_repository.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_theme.h"
#include "core/async_utils.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_texts.h"
#include "workspace/archive/archive_screen.h"
#include "workspace/archive/trash_screen.h"
#include "workspace/editor/text_runs.h"
#include "workspace/home/home_menu.h"
#include "workspace/home/home_screen.h"
#include "workspace/home/side_pane.h"
#include "workspace/home/stand_in_page.h"

#include "support/focus_ring.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QWidgetAction>

namespace marlix {
namespace {

using test::kMinuteUs;
using test::processEventsUntil;
using test::runTask;

// Wraps a note in the shared const pointer form that noteStatisticsOf takes; the note is moved in,
// not copied twice.
SharedNote shared(NoteRecord note)
{
    return std::make_shared<const NoteRecord>(std::move(note));
}

TEST(HomeMenuRules, CountWords)
{
    struct Case {
        const char *text;
        int words;
    };
    const Case cases[] = {
        {"", 0},
        {"   ", 0},
        {" \n\t ", 0},
        {"one", 1},
        {"three  words\nhere", 3},
        {"  leading and trailing  ", 3},
        {"كلمتان اثنتان", 2},
        {"no\u00a0break space", 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(countWords(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(HomeMenuRules, StatisticsCountWordsOfTextNotesOnly)
{
    NoteRecord text;
    text.body = QStringLiteral("three  words\nhere");
    NoteRecord blank;
    blank.body = QStringLiteral("     ");
    NoteRecord checklist;
    checklist.isChecklist = true;
    checklist.body = QStringLiteral("hidden body words are not counted");
    NoteRecord locked;
    locked.locked = true;
    locked.body = QStringLiteral("two words");
    // Words: the text note gives 3 and the locked note 2; the blank body gives 0, and the
    // checklist's body is skipped despite its six words, so 5 in all. Notes 4, checklists 1,
    // locked 1.
    const NoteStatistics statistics = noteStatisticsOf({shared(text), shared(blank), shared(checklist), shared(locked)});
    EXPECT_EQ(statistics, (NoteStatistics{4, 5, 1, 1}));
    // An empty list gives the default-constructed statistics, so nothing is left over from an
    // earlier call.
    EXPECT_EQ(noteStatisticsOf({}), NoteStatistics{});
}

TEST(HomeMenuRules, MenuEntriesInOrder)
{
    // English is set first so the labels built from currentTexts are English. The values compared
    // below are the same whatever the language.
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    const auto items = buildHomeMenuItems(currentTexts(), QStringLiteral("me@example.com"));
    QStringList values;
    for (const auto &item : items)
        values << (item.kind == HomeMenuItem::Kind::divider ? QStringLiteral("-") : item.value);
    EXPECT_EQ(values, (QStringList{"dismissMenu", "-", "quickActions", "templates", "tags", "archive", "trash", "settings",
                                   "help", "logout"}));
    // The first entry, "dismissMenu", carries the account's e-mail as its label.
    EXPECT_EQ(items.front().label, QStringLiteral("me@example.com"));
}

TEST(HomeMenuRules, AvatarLetter)
{
    // The first letter of the address is upper-cased ("reader" gives R, "élan" gives É). An empty
    // address falls back to the given string.
    EXPECT_EQ(avatarLetter(QStringLiteral("reader@example.com"), QStringLiteral("?")), QStringLiteral("R"));
    EXPECT_EQ(avatarLetter(QString(), QStringLiteral("?")), QStringLiteral("?"));
    EXPECT_EQ(avatarLetter(QStringLiteral("élan@example.com"), QStringLiteral("?")), QStringLiteral("É"));
}

class SidePaneTest : public test::WorkspaceFixture {
protected:
    // The window width picks the layout: the tests use 1280 for the wide home with its side pane
    // and 700 for the narrow one with the avatar menu. The height is always 780.
    void openHome(int width)
    {
        // Replaces any earlier navigator. The direction loop further down relies on this and on
        // resetting nav at the end of each pass.
        nav = std::make_unique<Navigator>();
        nav->resize(width, 780);
        HomeServices services;
        services.clock = clock;
        services.editorServices.clock = clock;
        services.editorServices.attachmentDeleter = blobs;
        // The pane's editor is a plain QTextEdit, so no real editor is built.
        services.makePaneEditor = [](NoteEditorOptions) { return new QTextEdit; };
        // Records the options of each editor page asked for and pushes an empty page, so the
        // navigator's depth still grows as with a real editor.
        services.pushEditorPage = [this](Navigator *navigator, NoteEditorOptions options) {
            pages.push_back(options);
            navigator->push(new AppPageRoute(new QWidget));
        };
        // Counts the runs of the start-up checks, so a test can see when the home runs them again.
        services.runStartupChecks = [this]() -> QCoro::Task<> {
            ++startupChecks;
            co_return;
        };
        home = new HomeScreen(std::move(services));
        nav->push(new AppRoute(home));
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        // Makes the navigator the active window so that key clicks and keyboard focus reach its
        // widgets.
        QApplication::setActiveWindow(nav.get());
        // Waits until the controller has delivered its first list, so the pane's counts and the
        // notes list are filled before any check.
        ASSERT_TRUE(processEventsUntil([&] { return home->controller()->hasDelivered(); }));
        QApplication::processEvents();
    }

    SidePane *pane() { return home->sidePaneWidget(); }

    template<typename T>
    T *topPage()
    {
        // Gives null until the top route is an AppPageRoute whose entrance has arrived, so callers
        // can poll it inside processEventsUntil.
        auto *page = qobject_cast<AppPageRoute *>(nav->topRoute());
        return page && arrived() ? qobject_cast<T *>(page->page()) : nullptr;
    }

    void backToHome()
    {
        // maybePop may pop, or it may not. The wait below holds until the home is the only route
        // and has arrived again.
        nav->maybePop();
        ASSERT_TRUE(processEventsUntil([&] { return nav->depth() == 1 && arrived(); }));
    }

    HomeScreen *home = nullptr;
    std::vector<NoteEditorOptions> pages;
    int startupChecks = 0;
};

TEST_F(SidePaneTest, ListsEveryTagWithItsCount)
{
    TagsRepository tags(nullptr, clock);
    TagList list;
    for (int i = 0; i < 12; ++i)
        list.push_back(TagRecord{QStringLiteral("t%1").arg(i), QStringLiteral("Tag %1").arg(i), 0xFF3366CCu + std::uint32_t(i)});
    runTask(tags.saveTags(list));
    NoteRecord a;
    a.title = QStringLiteral("A");
    // "gone" names no saved tag, so it must add no entry and no count.
    a.tagIds = {QStringLiteral("t0"), QStringLiteral("t1"), QStringLiteral("gone")};
    NoteRecord b;
    b.title = QStringLiteral("B");
    b.tagIds = {QStringLiteral("t0")};
    addNote(a);
    addNote(b);
    NoteRecord archived;
    archived.title = QStringLiteral("Archived");
    archived.archived = true;
    archived.tagIds = {QStringLiteral("t1")};
    addNote(archived);
    openHome(1280);
    ASSERT_TRUE(home->isWide());
    ASSERT_TRUE(pane()->isVisible());

    // Tag entries come after the first list. The notes entry counts 2 because the archived note is
    // left out.
    ASSERT_TRUE(processEventsUntil([&] { return pane()->tagEntries().size() == 12 && pane()->notesEntry()->count() == 2; }));
    std::vector<int> counts;
    for (auto *entry : pane()->tagEntries())
        counts.push_back(entry->count().value_or(-1));
    // Only active notes count; a tag without notes shows 0.
    EXPECT_EQ(counts, (std::vector<int>{2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pane()->tagEntries()[3]->label(), QStringLiteral("Tag 3"));
    EXPECT_EQ(pane()->tagEntries()[3]->dot(), QColor::fromRgba(0xFF3366CCu + 3));
    EXPECT_EQ(pane()->tagsHeading()->text(), QStringLiteral("TAGS"));
    EXPECT_EQ(pane()->emailLabel()->text(), QStringLiteral("reader@example.com"));
    EXPECT_TRUE(pane()->notesEntry()->isSelected());
    // The reader gets the label and the count together, joined by a comma.
    EXPECT_EQ(pane()->notesEntry()->accessibleName(), QStringLiteral("My Notes, 2"));

    // A tag entry filters the list; "My Notes" shows everything again.
    QTest::mouseClick(pane()->tagEntries()[1], Qt::LeftButton);
    // Tag 1 is only on A among the active notes, so the shown list drops to one.
    ASSERT_TRUE(processEventsUntil([&] { return home->controller()->shownNotes().size() == 1; }));
    EXPECT_TRUE(pane()->tagEntries()[1]->isSelected());
    EXPECT_FALSE(pane()->notesEntry()->isSelected());
    QTest::mouseClick(pane()->notesEntry(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return home->controller()->shownNotes().size() == 2; }));
    EXPECT_FALSE(pane()->tagEntries()[1]->isSelected());
    EXPECT_TRUE(pane()->notesEntry()->isSelected());
}

TEST_F(SidePaneTest, NotesEntryHasNoCountBeforeTheFirstList)
{
    // A pane without a home has an empty count, not 0, until setState gives it one. After that, 0
    // is a real count.
    SidePane standalone;
    EXPECT_FALSE(standalone.notesEntry()->count());
    SidePaneState state;
    state.notesCount = 0;
    standalone.setState(state);
    EXPECT_EQ(standalone.notesEntry()->count(), 0);
    // No e-mail: a question mark in the account circle.
    EXPECT_EQ(standalone.findChild<QLabel *>(QStringLiteral("accountAvatar"))->text(), QStringLiteral("?"));
}

TEST_F(SidePaneTest, EntriesOpenTheirPages)
{
    openHome(1280);
    // Each page must be on top and arrived before backToHome pops it, so the entries are tried one
    // at a time from the home.
    QTest::mouseClick(pane()->entryFor(QStringLiteral("archive")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return topPage<ArchiveScreen>() != nullptr; }));
    backToHome();
    QTest::mouseClick(pane()->entryFor(QStringLiteral("trash")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return topPage<TrashScreen>() != nullptr; }));
    backToHome();
    QTest::mouseClick(pane()->entryFor(QStringLiteral("help")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return topPage<StandInPage>() != nullptr; }));
    EXPECT_EQ(topPage<StandInPage>()->title(), QStringLiteral("How to use the app"));
    backToHome();
    QTest::mouseClick(pane()->tagsButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return topPage<StandInPage>() != nullptr; }));
    EXPECT_EQ(topPage<StandInPage>()->title(), QStringLiteral("Tags"));
    backToHome();

    // Closing the settings page runs the start-up checks again.
    ASSERT_TRUE(processEventsUntil([&] { return startupChecks == 1; }));
    QTest::mouseClick(pane()->entryFor(QStringLiteral("settings")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return topPage<StandInPage>() != nullptr; }));
    EXPECT_EQ(startupChecks, 1);
    QTest::mouseClick(topPage<StandInPage>()->findChild<QAbstractButton *>(QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return startupChecks == 2; }));
}

TEST_F(SidePaneTest, EntriesAreReachedByKeyboard)
{
    openHome(1280);
    // With Tab focus, Space activates the entry as a click does.
    pane()->entryFor(QStringLiteral("archive"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pane()->entryFor(QStringLiteral("archive")), Qt::Key_Space);
    EXPECT_TRUE(processEventsUntil([&] { return topPage<ArchiveScreen>() != nullptr; }));
}

// Every entry, a tag row in its scrolled column too, has the app's focus ring a gap outside its
// shape, whole on the screen, with the keyboard's focus, in both themes and both directions; a
// click rings nothing.
TEST_F(SidePaneTest, EntriesHaveTheFocusRingOutsideTheirShapes)
{
    TagsRepository tags(nullptr, clock);
    runTask(tags.saveTags({TagRecord{QStringLiteral("t-a"), QStringLiteral("Work"), 0xFF3366CCu},
                           TagRecord{QStringLiteral("t-b"), QStringLiteral("Home"), 0xFF33CC66u}}));
    // Puts left to right back when the test ends, even when an ASSERT returns early from inside
    // the loop.
    struct LeftToRightAfter {
        ~LeftToRightAfter() { QApplication::setLayoutDirection(Qt::LeftToRight); }
    } restore;
    for (auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QApplication::setLayoutDirection(direction);
        openHome(1280);
        ASSERT_TRUE(processEventsUntil([&] { return pane()->tagEntries().size() == 2u; }));
        const std::vector<SidePaneEntry *> entries{pane()->notesEntry(), pane()->entryFor(QStringLiteral("archive")),
                                                   pane()->tagEntries()[0], pane()->tagEntries()[1],
                                                   pane()->entryFor(QStringLiteral("help"))};
        // Focus given by a mouse click must show no ring, so false is passed as the expected
        // state.
        pane()->entryFor(QStringLiteral("trash"))->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(test::focusRingProblem(pane()->entryFor(QStringLiteral("trash")),
                                         pane()->entryFor(QStringLiteral("trash"))->shapeRect(),
                                         paletteOf(pane()).accent, false),
                  "");
        for (bool dark : {false, true}) {
            applyAppTheme(nav.get(), dark ? darkTheme() : lightTheme());
            const QColor accent = paletteOf(pane()).accent;
            for (auto *entry : entries) {
                const std::string where = entry->objectName().toStdString() + (dark ? " dark" : " light")
                                          + (direction == Qt::RightToLeft ? " rtl" : " ltr");
                // Keyboard focus must draw the ring around the entry's shape. Moving Tab focus to
                // trash must then remove it again.
                test::giveKeyboardFocus(entry);
                EXPECT_EQ(test::focusRingProblem(entry, entry->shapeRect(), accent, true), "") << where;
                pane()->entryFor(QStringLiteral("trash"))->setFocus(Qt::TabFocusReason);
                EXPECT_EQ(test::focusRingProblem(entry, entry->shapeRect(), accent, false), "") << where;
            }
        }
        // Drops the navigator so the next direction opens a fresh home under the new layout
        // direction.
        nav.reset();
    }
}

TEST_F(SidePaneTest, AvatarMenuOnANarrowWindow)
{
    NoteRecord checklist;
    checklist.title = QStringLiteral("List");
    checklist.isChecklist = true;
    checklist.body = QStringLiteral("not counted");
    addNote(checklist);
    NoteRecord locked;
    locked.title = QStringLiteral("Secret");
    locked.body = QStringLiteral("two words");
    locked.locked = true;
    addNote(locked);
    NoteRecord text;
    text.body = QStringLiteral("three  words\nhere");
    addNote(text);
    NoteRecord archived;
    // Archived notes stay out of every figure, as the overview's message below shows.
    archived.body = QStringLiteral("archived notes are not counted");
    archived.archived = true;
    addNote(archived);
    openHome(700);
    ASSERT_FALSE(home->isWide());
    // Clicks the avatar and polls for the popup menu. It gives null if none appears, and the
    // caller asserts on that.
    auto openMenu = [&]() -> QMenu * {
        QTest::mouseClick(home->avatarButton(), Qt::LeftButton);
        QMenu *menu = nullptr;
        processEventsUntil([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu != nullptr;
        });
        return menu;
    };

    QMenu *menu = openMenu();
    ASSERT_TRUE(menu);
    QStringList labels;
    for (auto *action : menu->actions())
        if (!action->isSeparator() && !qobject_cast<QWidgetAction *>(action))
            labels << action->text();
    const AppTexts &t = currentTexts();
    EXPECT_EQ(labels, (QStringList{t.quickActions(), t.addTemplate(), t.tags(), t.archiveTitle(), t.trash(), t.settings(),
                                   t.howToUseApp(), t.signOutMenu()}));
    // The e-mail entry only closes the menu.
    auto *email = menu->findChild<QLabel *>(QStringLiteral("homeMenuEmail"));
    ASSERT_TRUE(email);
    EXPECT_EQ(email->text(), QStringLiteral("reader@example.com"));
    // Clicking the e-mail closes the menu without pushing any route, so the home stays alone on
    // top.
    QTest::mouseClick(email, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    QApplication::processEvents();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(home->isTopRoute());

    // Quick actions, then the notes overview over the active notes.
    menu = openMenu();
    ASSERT_TRUE(menu);
    // Index 2 is quick actions, after the e-mail caption and the divider in the order
    // buildHomeMenuItems gives. The click goes to the centre of its geometry.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(2)).center());
    QPushButton *overview = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        overview = onTop<QPushButton>(QStringLiteral("quick-overview"));
        return overview && overview->isVisible() && arrived();
    }));
    QTest::mouseClick(overview, Qt::LeftButton);
    QWidget *dialog = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        dialog = onTop(QStringLiteral("notesOverviewDialog"));
        return dialog && arrived();
    }));
    // Of the four notes, the archived one is left out, so Notes is 3. Words are 3 from the text
    // note plus 2 from the locked one, and the checklist's body adds nothing, so 5.
    EXPECT_EQ(dialogMessage(), QStringLiteral("Notes: 3\nTotal words: 5\nChecklists: 1\nLocked notes: 1"));
    QTest::mouseClick(onTop<QPushButton>(QStringLiteral("notesOverviewClose")), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return nav->depth() == 1; }));
}

TEST_F(SidePaneTest, TheMenuEmailIsReachedByKeyboardWithVisibleFocus)
{
    openHome(700);
    ASSERT_FALSE(home->isWide());
    applyAppTheme(nav.get(), themeOf(AppThemeMode::dark));
    home->avatarButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(home->avatarButton(), Qt::Key_Space);
    QMenu *menu = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu != nullptr && menu->isVisible();
    }));
    // A window of its own, in the page's theme all the same.
    const AppPalette dark = paletteOf(home);
    // The menu is a separate window, yet it must take its paper and accent colours from the home's
    // dark palette.
    EXPECT_EQ(menu->palette().color(QPalette::Window), dark.paper);
    EXPECT_EQ(menu->palette().color(QPalette::Highlight), dark.accent);
    auto *caption = qobject_cast<QWidgetAction *>(menu->actions().at(0));
    ASSERT_TRUE(caption);
    QWidget *email = caption->defaultWidget();
    // A grab before any key is pressed, to check later that the highlight appears on the e-mail
    // and then goes away.
    const QImage resting = email->grab().toImage();

    // Down from the top reaches the e-mail first; it shows that it is the current entry.
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), caption);
    EXPECT_NE(email->grab().toImage(), resting);
    // Down again leaves it for the first action, and Up comes back.
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_TRUE(menu->activeAction());
    EXPECT_EQ(menu->activeAction()->text(), currentTexts().quickActions());
    EXPECT_EQ(email->grab().toImage(), resting);
    QTest::keyClick(menu, Qt::Key_Up);
    EXPECT_EQ(menu->activeAction(), caption);

    // Enter on it only closes the menu.
    QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : menu, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    QApplication::processEvents();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(home->isTopRoute());
}

TEST_F(SidePaneTest, QuickActionsScrollTheListAndStartANote)
{
    for (int i = 0; i < 40; ++i)
        addNote(QStringLiteral("Note %1").arg(i), (i + 1) * kMinuteUs);
    openHome(700);
    ASSERT_TRUE(processEventsUntil([&] { return home->notesList()->verticalScrollBar()->maximum() > 0; }));
    auto choose = [&](const char *name) {
        // Opens the quick actions without awaiting them. choose then waits until the overlay has
        // gone before the next choice.
        detach(home->controller()->showQuickActions());
        QPushButton *entry = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            entry = onTop<QPushButton>(QLatin1String(name));
            return entry && entry->isVisible() && arrived();
        }));
        QTest::mouseClick(entry, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return qobject_cast<OverlayRoute *>(nav->topRoute()) == nullptr; }));
    };
    QScrollBar *bar = home->notesList()->verticalScrollBar();
    choose("quick-scrollBottom");
    EXPECT_TRUE(processEventsUntil([&] { return bar->value() == bar->maximum(); }));
    choose("quick-scrollTop");
    EXPECT_TRUE(processEventsUntil([&] { return bar->value() == 0; }));
    choose("quick-newNote");
    ASSERT_TRUE(processEventsUntil([&] { return pages.size() == 1; }));
    // Exactly one editor page is asked for, and it carries no note, so it starts a new note.
    EXPECT_FALSE(pages[0].note);
}

} // namespace
} // namespace marlix
