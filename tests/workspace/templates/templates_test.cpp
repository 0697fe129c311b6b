/*
 * Checks the built-in note templates and the screens that show them. The first group calls plain
 * functions with a fixed date provider: the count and order of the templates with their icons,
 * colours and kinds; the date-stamped bodies; the item numbering; the texts in each language; the
 * editor start state; the gallery column count; and the dark-mode icon colour. The
 * TemplateScreensTest fixture then puts a Navigator over a blank base route in a signed-in vault.
 * It drives the gallery by keyboard and mouse, checks the focus ring and the Tab order, and
 * follows the gallery, preview and editor flow, where "Use now" replaces the preview rather than
 * pushing onto it.
 */
#include "workspace/templates/note_templates.h"
#include "workspace/templates/template_gallery_screen.h"
#include "workspace/templates/template_icons.h"

#include "workspace/editor/checklist.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/editor/note_write_queue.h"

#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/texts/app_language.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include "workspace/editor/editor_test_support.h"
#include "support/focus_ring.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::runTask;

// Builds a date provider that always returns the same day, so template bodies and year labels do
// not depend on when the test runs.
std::function<QDate()> on(int y, int m, int d)
{
    return [=] { return QDate(y, m, d); };
}

const AppTexts &en()
{
    return textsOf(AppLanguage::en);
}

TEST(NoteTemplates, ThirteenInOrderWithTheirColoursAndKinds)
{
    // Each expected tuple below holds the English title, the icon code point, the ARGB colour and
    // whether the template opens as a checklist.
    const auto all = builtInTemplates(on(2024, 3, 7));
    ASSERT_EQ(all.size(), 13u);
    const std::vector<std::tuple<QString, char32_t, quint32, bool>> expected = {
        {"Daily journal", 0xEEAF, 0xFFD9A44A, false},      {"Meeting notes", 0xF0DB, 0xFF232C55, false},
        {"Brainstorm", 0xF2D2, 0xFF7B5EA7, false},         {"Shopping list", 0xF37F, 0xFF5B8C74, true},
        {"To-do list", 0xEF4A, 0xFF3E7C74, true},          {"Daily goals", 0xF07B, 0xFFC4693F, true},
        {"Weekly planner", 0xF49D, 0xFF4A78A0, true},      {"Yearly planner", 0xF051F, 0xFF5B4B8A, true},
        {"5-year plan", 0xF444, 0xFF4F5D75, true},         {"Daily meal plan", 0xF316, 0xFFC77A2E, true},
        {"Weekly meal plan", 0xF2E9, 0xFF9C8438, true},    {"Health tracker", 0xE25C, 0xFFB5677D, true},
        {"Prayer & fasting tracker", 0xF0636, 0xFF2E6B5E, true},
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto &[title, icon, colour, checklist] = expected[i];
        EXPECT_EQ(all[i].title(en()), title) << i;
        EXPECT_EQ(all[i].icon, icon) << i;
        EXPECT_EQ(all[i].colour, colour) << i;
        EXPECT_EQ(all[i].checklist, checklist) << i;
    }
}

TEST(NoteTemplates, TextBodiesAndTheDateOfTheDayTheyAreBuilt)
{
    QDate day(2024, 3, 7);
    // The provider captures day by reference. The assignment further down therefore changes what
    // the already-built templates report, which shows that the date is read on each body call.
    const auto all = builtInTemplates([&] { return day; });
    EXPECT_EQ(all[0].body(en()), QStringLiteral("Date: 2024/03/07\n\nHighlight of today:\n\nSomething I'm grateful for:\n\nPlan for tomorrow:"));
    EXPECT_EQ(all[1].body(en()), QStringLiteral("Attendees:\n\nAgenda:\n\nDecisions:\n\nNext steps:"));
    EXPECT_EQ(all[2].body(en()), QStringLiteral("Goal of this idea:\n\nInitial ideas:\n\nPros and cons:\n\nNext step:"));
    // Built again on a later day, the same template list gives the new date.
    day = QDate(2025, 12, 31);
    EXPECT_TRUE(all[0].body(en()).startsWith(QStringLiteral("Date: 2025/12/31\n")));
    // Month and day are padded to two digits but the year is not, so year 987 stays as three
    // digits.
    EXPECT_EQ(todayDateText(QDate(987, 1, 2)), QStringLiteral("987/01/02"));
}

// Keeps only the number half of each (item, number) pair, so a whole numbering can be compared in
// one expectation.
std::vector<std::optional<int>> numbers(const std::vector<TemplateItem> &items)
{
    std::vector<std::optional<int>> out;
    for (const auto &[item, number] : numberTemplateItems(items))
        out.push_back(number);
    return out;
}

TEST(NoteTemplates, ItemsAndTheirNumbers)
{
    const auto all = builtInTemplates(on(2025, 6, 1));
    // 5-year plan from the current year.
    QStringList years;
    for (const auto &item : all[8].items(en())) {
        EXPECT_TRUE(item.text.isEmpty());
        years << item.label.value_or(QString());
    }
    // The five labels run from the provider's year, 2025, through 2029, and every item text is
    // empty.
    EXPECT_EQ(years, (QStringList{"2025", "2026", "2027", "2028", "2029"}));
    // Weekly planner: Saturday to Friday.
    QStringList days;
    for (const auto &item : all[6].items(en()))
        days << *item.label;
    EXPECT_EQ(days, (QStringList{"Saturday", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday"}));
    EXPECT_EQ(all[7].items(en()).size(), 12u);
    EXPECT_EQ(*all[7].items(en()).back().label, QStringLiteral("December"));

    // Health tracker: 1 to 5; shopping list: four headers, no numbers; weekly meal plan: seven
    // headers each with three labelled lines, no numbers.
    using N = std::vector<std::optional<int>>;
    EXPECT_EQ(numbers(all[11].items(en())), (N{1, 2, 3, 4, 5}));
    const auto shopping = all[3].items(en());
    EXPECT_EQ(numbers(shopping), (N(4, std::nullopt)));
    EXPECT_TRUE(std::all_of(shopping.begin(), shopping.end(), [](const TemplateItem &i) { return i.isHeader; }));
    const auto meals = all[10].items(en());
    // 28 is seven days times four rows each: one header and three labelled meal lines. Headers sit
    // at 0, 4, …, 24. Row 4 is the second day's header, and row 7 is that day's third meal.
    ASSERT_EQ(meals.size(), 28u);
    EXPECT_EQ(numbers(meals), (N(28, std::nullopt)));
    for (std::size_t i = 0; i < meals.size(); ++i)
        EXPECT_EQ(meals[i].isHeader, i % 4 == 0) << i;
    EXPECT_EQ(meals[4].text, QStringLiteral("Sunday"));
    EXPECT_EQ(*meals[7].label, QStringLiteral("Dinner"));

    // Numbering restarts after a header and skips labelled lines.
    const std::vector<TemplateItem> mixed = {{"a", false, {}}, {"b", false, {}}, {"H", true, {}}, {"", false, "L"},
                                             {"c", false, {}}, {"d", false, {}}};
    // Worked trace: a→1 and b→2. The header H and the labelled line L get no number. Counting
    // restarts after the header, so c→1 and d→2.
    EXPECT_EQ(numbers(mixed), (N{1, 2, std::nullopt, std::nullopt, 1, 2}));
}

TEST(NoteTemplates, TextsFollowTheLanguage)
{
    const auto all = builtInTemplates(on(2024, 3, 7));
    const AppTexts &ar = textsOf(AppLanguage::ar);
    const AppTexts &de = textsOf(AppLanguage::de);
    EXPECT_NE(all[6].title(ar), all[6].title(en()));
    // The weekly planner starts from the first entry of the language's weekday list, so the Arabic
    // first label must differ from the English word.
    EXPECT_EQ(*all[6].items(ar).front().label, ar.weekdayNames().front());
    EXPECT_NE(*all[6].items(ar).front().label, QStringLiteral("Saturday"));
    EXPECT_EQ(*all[7].items(de).front().label, de.monthNames().front());
    EXPECT_TRUE(all[0].body(de).startsWith(de.datePrefix() + QStringLiteral("2024/03/07")));
}

TEST(NoteTemplates, TheEditorStartOfEachKind)
{
    const auto all = builtInTemplates(on(2024, 3, 7));
    const auto journal = editorStartOf(all[0], en());
    EXPECT_FALSE(journal.isChecklist);
    EXPECT_EQ(journal.title, QStringLiteral("Daily journal"));
    EXPECT_TRUE(journal.body.startsWith(QStringLiteral("Date: 2024/03/07")));
    // Indices 4 and 5 are the To-do list and Daily goals. They are checklists with no items, so
    // the editor opens an empty checklist.
    for (int i : {4, 5}) {
        const auto empty = editorStartOf(all[std::size_t(i)], en());
        EXPECT_TRUE(empty.isChecklist);
        EXPECT_TRUE(empty.items.empty());
    }
    const auto meals = editorStartOf(all[10], en());
    ASSERT_EQ(meals.items.size(), 28u);
    EXPECT_TRUE(meals.items[0].isHeader);
    EXPECT_EQ(meals.items[1].label, QStringLiteral("Breakfast"));
    // Rows built from a template carry the header flag and the label across, and every row starts
    // unchecked.
    EXPECT_FALSE(meals.items[1].checked);
}

TEST(NoteTemplates, GalleryColumnsAndDarkIcons)
{
    // Worked boundaries: widths up to 300 give one column, 301 to 612 give two, and 613 starts
    // three.
    EXPECT_EQ(templateGalleryColumns(300), 1);
    EXPECT_EQ(templateGalleryColumns(301), 2);
    EXPECT_EQ(templateGalleryColumns(612), 2);
    EXPECT_EQ(templateGalleryColumns(613), 3);
    const QColor navy = QColor::fromRgba(0xFF232C55);
    const QColor lighter = lightenedForDark(navy);
    // Lightening for dark mode raises HSL lightness by about 0.18 and keeps the hue. A colour that
    // is already near white is clamped to full lightness.
    EXPECT_NEAR(lighter.toHsl().lightnessF(), navy.toHsl().lightnessF() + 0.18, 0.01);
    EXPECT_NEAR(lighter.toHsl().hslHueF(), navy.toHsl().hslHueF(), 0.01);
    EXPECT_EQ(lightenedForDark(QColor(250, 250, 250)).toHsl().lightnessF(), 1.0f);
    // Every template has a drawing of its own (not the fallback).
    const QImage fallback = templateIcon(0x1, Qt::black, 24).toImage();
    for (const auto &note : builtInTemplates())
        EXPECT_NE(templateIcon(note.icon, Qt::black, 24).toImage(), fallback) << int(note.icon);
}

class TemplateScreensTest : public test::SignedInVault {
protected:
    // Every test starts in English with the light theme in a 1000×760 window. The navigator holds
    // one blank route, so a depth of 1 means everything the test pushed has been popped.
    void SetUp() override
    {
        SignedInVault::SetUp();
        runTask(languageNotifier().setLanguage(AppLanguage::en));
        applyAppTheme(&window, lightTheme());
        window.resize(1000, 760);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        navigator->push(new AppRoute(new QWidget));
        window.show();
    }
    void TearDown() override
    {
        // The navigator is deleted before the write queue is drained and the vault is torn down,
        // so no editor is left holding the session.
        delete navigator;
        runTask(NoteWriteQueue::drain());
        SignedInVault::TearDown();
    }
    template<typename Page>
    Page *top()
    {
        // Returns null when the top route is not a page route or its page is of another type,
        // which lets processEventsUntil poll until the wanted screen appears.
        auto *route = qobject_cast<AppPageRoute *>(navigator->topRoute());
        return route ? qobject_cast<Page *>(route->page()) : nullptr;
    }

    QWidget window;
    Navigator *navigator = nullptr;
};

// A card of the grid, at its first column or its last and in either direction, has the app's
// focus ring a gap outside it while the keyboard's focus is on it; the card it left has none.
TEST_F(TemplateScreensTest, AFocusedCardHasTheFocusRingOutsideIt)
{
    for (auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        window.setLayoutDirection(direction);
        openTemplateGallery(navigator);
        TemplateGalleryScreen *gallery = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (gallery = top<TemplateGalleryScreen>()) && gallery->isVisible(); }));
        ASSERT_TRUE(processEventsUntil([&] { return !navigator->topRoute()->graphicsEffect(); })); // arrived
        // Keyboard focus and key clicks only take effect once the window is active.
        QApplication::setActiveWindow(&window);
        const QColor accent = paletteOf(gallery).accent;
        // At least two columns are needed so that the first and last cards of the row are
        // different widgets.
        ASSERT_GE(gallery->columns(), 2);
        auto *first = gallery->cards()[0];
        auto *last = gallery->cards()[gallery->columns() - 1];
        test::giveKeyboardFocus(first);
        EXPECT_EQ(test::focusRingProblem(first, first->cardRect(), accent, true), "") << int(direction);
        // Moving forward is the Right key from left to right and the Left key from right to left.
        // One press here plus columns − 2 in the loop makes columns − 1 moves, from card 0 to the
        // row's last card.
        QTest::keyClick(first, direction == Qt::RightToLeft ? Qt::Key_Left : Qt::Key_Right);
        for (int i = 1; i < gallery->columns() - 1; ++i)
            QTest::keyClick(QApplication::focusWidget(), direction == Qt::RightToLeft ? Qt::Key_Left : Qt::Key_Right);
        ASSERT_TRUE(last->hasFocus()) << int(direction);
        EXPECT_EQ(test::focusRingProblem(last, last->cardRect(), accent, true), "") << int(direction);
        EXPECT_EQ(test::focusRingProblem(first, first->cardRect(), accent, false), "") << int(direction);
        navigator->pop();
        // Waits until the gallery is gone, so the next direction opens it from the base route.
        ASSERT_TRUE(processEventsUntil([&] { return navigator->depth() == 1; }));
    }
}

TEST_F(TemplateScreensTest, ACardOpensThePreviewAndUseNowReplacesItWithTheEditor)
{
    openTemplateGallery(navigator);
    TemplateGalleryScreen *gallery = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (gallery = top<TemplateGalleryScreen>()) && gallery->isVisible(); }));
    ASSERT_EQ(gallery->cards().size(), 13);
    // The column count must match templateGalleryColumns applied to the cards' container width
    // minus 40.
    EXPECT_EQ(gallery->columns(), templateGalleryColumns(gallery->cards()[0]->parentWidget()->width() - 40));
    auto *card = gallery->cards()[4];
    EXPECT_EQ(card->accessibleName(), QStringLiteral("To-do list"));
    EXPECT_LE(card->cardRect().width(), kTemplateTileMaxWidth);
    // Tiles keep a fixed width-to-height ratio, here checked to within 0.02.
    EXPECT_NEAR(double(card->cardRect().width()) / card->cardRect().height(), kTemplateTileAspect, 0.02);

    // Keyboard: focus the first card, move right four times, Enter.
    QApplication::setActiveWindow(&window);
    gallery->cards()[0]->setFocus();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(gallery->cards()[i], Qt::Key_Right);
    EXPECT_TRUE(card->hasFocus());
    // The grid is one Tab stop: Tab leaves it, Shift+Tab comes back to the card last in use.
    QTest::keyClick(card, Qt::Key_Tab);
    EXPECT_EQ(qobject_cast<TemplateCard *>(QApplication::focusWidget()), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(card->hasFocus());
    QTest::keyClick(card, Qt::Key_Return);
    TemplatePreviewScreen *preview = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (preview = top<TemplatePreviewScreen>()) && preview->isVisible(); }));
    // The depth is saved here so the check after "Use now" can show the preview was replaced by
    // the editor and not pushed over.
    const int depth = navigator->depth();

    auto *use = preview->findChild<QPushButton *>("use-template");
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->text(), QStringLiteral("Use now"));
    QTest::mouseClick(use, Qt::LeftButton);
    NoteEditorScreen *editor = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (editor = top<NoteEditorScreen>()) && editor->isVisible(); }));
    EXPECT_EQ(navigator->depth(), depth);
    EXPECT_TRUE(editor->controller()->checklistMode());
    EXPECT_TRUE(editor->controller()->rows().empty());
    EXPECT_EQ(editor->controller()->titleText(), QStringLiteral("To-do list"));
    // Back from the editor is the gallery.
    navigator->pop();
    // Popping the editor reveals the very same gallery instance, because the preview it replaced
    // is gone.
    ASSERT_TRUE(processEventsUntil([&] { return top<TemplateGalleryScreen>() == gallery; }));
}

TEST_F(TemplateScreensTest, ThePreviewShowsNumberedLinesOrTheBody)
{
    const auto all = builtInTemplates(on(2024, 3, 7));
    TemplatePreviewScreen health(all[11]);
    // Preview lines count every item, headers included, so Health shows 5 lines and the meal plan
    // 28. The To-do list has no items and shows none. A text template shows its body in a label
    // instead.
    EXPECT_EQ(health.findChildren<TemplatePreviewLine *>().size(), 5);
    TemplatePreviewScreen meals(all[10]);
    EXPECT_EQ(meals.findChildren<TemplatePreviewLine *>().size(), 28);
    TemplatePreviewScreen todo(all[4]);
    EXPECT_TRUE(todo.findChildren<TemplatePreviewLine *>().empty());
    TemplatePreviewScreen journal(all[0]);
    auto *body = journal.findChild<QLabel *>("template-body");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->accessibleName().startsWith(QStringLiteral("Date: 2024/03/07")));
}

} // namespace
} // namespace marlix
