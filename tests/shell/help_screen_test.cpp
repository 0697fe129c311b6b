#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_theme.h"
#include "shell/help_screen.h"
#include "shell/navigator.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include "support/focus_ring.h"
#include "support/run_task.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace marlix {
namespace {

using test::processEventsUntil;

TEST(HelpController, ToggleRules)
{
    HelpController help;
    EXPECT_TRUE(help.openTopics().isEmpty());
    help.toggleHelpTopic(2);
    help.toggleHelpTopic(5);
    EXPECT_EQ(help.openTopics(), (QSet<int>{2, 5}));
    help.toggleHelpTopic(2);
    EXPECT_EQ(help.openTopics(), (QSet<int>{5}));
    help.toggleHelpTopic(7);
    help.toggleHelpTopic(-1);
    EXPECT_EQ(help.openTopics(), (QSet<int>{5}));
}

struct HelpPage {
    QWidget window;
    Navigator *nav = new Navigator(&window);
    HelpScreen *screen = nullptr;

    explicit HelpPage(Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        window.setLayoutDirection(direction);
        window.resize(700, 900);
        nav->resize(700, 900);
        nav->push(new AppPageRoute(new QWidget));
        window.show();
        pushHelpScreen(nav->topRoute());
        screen = nav->topRoute()->findChild<HelpScreen *>();
        processEventsUntil([&] { return nav->depth() == 2; });
    }
};

TEST(HelpScreen, TopicsOpenAndCloseWithClicksAndKeys)
{
    HelpPage page;
    ASSERT_TRUE(page.screen);
    const AppTexts &t = currentTexts();
    EXPECT_EQ(page.screen->topic(0)->text(), t.helpChecklistTitle());
    EXPECT_EQ(page.screen->topic(6)->body(), t.helpEncryptionBody());
    for (int i = 0; i < kHelpTopicCount; ++i)
        EXPECT_FALSE(page.screen->topic(i)->isOpen());

    auto *two = page.screen->topic(2);
    auto *five = page.screen->topic(5);
    const int closedHeight = two->height();
    QTest::mouseClick(two, Qt::LeftButton);
    QTest::mouseClick(five, Qt::LeftButton);
    EXPECT_TRUE(two->isOpen());
    EXPECT_TRUE(five->isOpen());
    ASSERT_TRUE(processEventsUntil([&] { return !two->isAnimating() && two->openness() == 1.0; }));
    ASSERT_TRUE(processEventsUntil([&] { return two->height() > closedHeight + 20; }));
    EXPECT_TRUE(two->bodyLabel()->isVisible());

    // Again on 2: only 2 closes.
    two->setFocus();
    QTest::keyClick(two, Qt::Key_Space);
    EXPECT_FALSE(two->isOpen());
    EXPECT_TRUE(five->isOpen());
    ASSERT_TRUE(processEventsUntil([&] { return two->openness() == 0.0 && two->height() == closedHeight; }));

    // A quick double tap ends closed.
    auto *zero = page.screen->topic(0);
    QTest::mouseClick(zero, Qt::LeftButton);
    QTest::mouseClick(zero, Qt::LeftButton);
    EXPECT_FALSE(zero->isOpen());
    ASSERT_TRUE(processEventsUntil([&] { return !zero->isAnimating(); }));
    EXPECT_EQ(zero->openness(), 0.0);
}

TEST(HelpScreen, ChevronAtTheEndOfTheTitleRow)
{
    for (auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        HelpPage page(direction);
        auto *tile = page.screen->topic(1);
        const QRect chevron = tile->chevronRect();
        if (direction == Qt::RightToLeft)
            EXPECT_LT(chevron.center().x(), tile->width() / 4);
        else
            EXPECT_GT(chevron.center().x(), tile->width() * 3 / 4);
    }
}

// A topic's card has the app's focus ring round it, whole on the page, with the keyboard's focus
// only: in both themes and both directions.
TEST(HelpScreen, ATopicHasTheFocusRingOutsideItsCardWithTheKeyboardFocus)
{
    for (auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        for (bool dark : {false, true}) {
            HelpPage page(direction);
            ASSERT_TRUE(processEventsUntil([&] { return !page.nav->topRoute()->graphicsEffect(); })); // arrived
            applyAppTheme(&page.window, dark ? darkTheme() : lightTheme());
            QApplication::setActiveWindow(&page.window);
            const QColor accent = paletteOf(page.screen).accent;
            auto *first = page.screen->topic(0);
            auto *second = page.screen->topic(1);
            const std::string where = std::string(dark ? "dark " : "light ") + (direction == Qt::RightToLeft ? "rtl" : "ltr");
            first->setFocus(Qt::MouseFocusReason);
            EXPECT_EQ(test::focusRingProblem(first, first->cardRect(), accent, false), "") << where;
            test::giveKeyboardFocus(first);
            EXPECT_EQ(test::focusRingProblem(first, first->cardRect(), accent, true), "") << where;
            test::giveKeyboardFocus(second);
            EXPECT_EQ(test::focusRingProblem(first, first->cardRect(), accent, false), "") << where;
            EXPECT_EQ(test::focusRingProblem(second, second->cardRect(), accent, true), "") << where;
        }
    }
}

TEST(HelpScreen, ReopenedPageStartsClosed)
{
    HelpPage page;
    QTest::mouseClick(page.screen->topic(3), Qt::LeftButton);
    page.nav->pop();
    ASSERT_TRUE(processEventsUntil([&] { return page.nav->depth() == 1; }));
    pushHelpScreen(page.nav->topRoute());
    auto *again = page.nav->topRoute()->findChild<HelpScreen *>();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->controller()->openTopics().isEmpty());
    EXPECT_FALSE(again->topic(3)->isOpen());
}

} // namespace
} // namespace marlix
