/*
 * Checks the page stack from the outside. It covers pushing and popping routes, the arrival
 * animation, and focus moving to the new page and back. It also covers the pop guard and results
 * delivered through pushForResult and pushReplacement. The back button's mirrored arrow and
 * PageFrame's centred column and wide-layout threshold are tested too. Each NavigatorTest starts
 * from an active 800×600 navigator holding one AppRoute whose page has a line edit. Tests that
 * depend on an animation or a coroutine wait through waitArrived or settle before checking.
 */
#include "shell/app_back_button.h"
#include "shell/app_page_route.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/page_frame.h"
#include "shell_fakes.h"
#include "support/run_task.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace marlix {
namespace {

using test::settle;

// Builds an unparented page holding one line edit named after the page, so tests can focus it or
// find it by name. The edit is handed back through field only when a pointer is given.
QWidget *pageWithField(const QString &name, QLineEdit **field = nullptr)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    auto *edit = new QLineEdit(page);
    edit->setObjectName(name + QStringLiteral("Field"));
    edit->setGeometry(10, 10, 200, 40);
    if (field)
        *field = edit;
    return page;
}

class NavigatorTest : public ::testing::Test {
protected:
    // Focus only moves inside an active window, so set-up stops here if activation never comes,
    // rather than letting the focus checks fail for the wrong reason.
    void SetUp() override
    {
        nav_.resize(800, 600);
        nav_.push(new AppRoute(pageWithField(QStringLiteral("first"), &firstField_)));
        nav_.show();
        QApplication::setActiveWindow(&nav_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&nav_));
    }

    // A route carries an opacity effect while it fades in, as PageArrivesFromBelowAndFadesIn
    // shows. The top route having no effect left therefore marks the end of its transition.
    bool waitArrived()
    {
        return test::processEventsUntil([&] {
            auto *top = nav_.topRoute();
            return top && !top->graphicsEffect();
        });
    }

    Navigator nav_;
    QLineEdit *firstField_ = nullptr;
};

TEST_F(NavigatorTest, KeepsLowerPagesAliveAndHiddenUnderAnArrivedPage)
{
    EXPECT_FALSE(nav_.canPop());
    // The QPointer turns null if the first route is deleted, so the later checks tell a hidden
    // page apart from a destroyed one.
    QPointer<AppRoute> first = nav_.topRoute();
    nav_.push(new AppPageRoute(pageWithField(QStringLiteral("second"))));
    EXPECT_EQ(nav_.depth(), 2);
    EXPECT_TRUE(first->isVisible()); // still drawn while the new page arrives
    ASSERT_TRUE(waitArrived());
    settle();
    EXPECT_TRUE(first);
    EXPECT_FALSE(first->isVisible());

    nav_.pop();
    EXPECT_EQ(nav_.depth(), 1);
    EXPECT_TRUE(first->isVisible());
    nav_.pop(); // the first route stays
    EXPECT_EQ(nav_.depth(), 1);
}

TEST_F(NavigatorTest, PageArrivesFromBelowAndFadesIn)
{
    auto *route = new AppPageRoute(new QWidget);
    EXPECT_EQ(route->transitionMs(), 320);
    nav_.push(route);
    // At the start the page sits 3.5 % of its height lower and is transparent.
    EXPECT_EQ(route->y(), int(0.035 * 600));
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(route->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_LT(effect->opacity(), 0.05);
    ASSERT_TRUE(waitArrived());
    EXPECT_EQ(route->geometry(), nav_.rect());
}

TEST_F(NavigatorTest, FocusMovesToTheNewPageAndBackOnPop)
{
    firstField_->setFocus();
    ASSERT_TRUE(firstField_->hasFocus());
    auto *route = new AppPageRoute(new QWidget);
    nav_.push(route);
    // Keys no longer go to the field of the page underneath.
    EXPECT_FALSE(firstField_->hasFocus());
    EXPECT_TRUE(route->hasFocus());
    nav_.pop();
    EXPECT_TRUE(firstField_->hasFocus());
}

TEST_F(NavigatorTest, BackRequestAsksTheGuard)
{
    auto *route = new AppPageRoute(new QWidget);
    bool allow = false;
    int asked = 0;
    // The guard answers through a task, which is why each maybePop below is followed by settle
    // before the depth is read.
    route->setPopGuard([&]() -> QCoro::Task<bool> {
        ++asked;
        co_return allow;
    });
    nav_.push(route);
    nav_.maybePop();
    settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(nav_.depth(), 2); // declined
    allow = true;
    nav_.maybePop();
    settle();
    EXPECT_EQ(nav_.depth(), 1);
    nav_.maybePop(); // nothing left to pop
    EXPECT_EQ(nav_.depth(), 1);
}

TEST_F(NavigatorTest, PushForResultCompletesWithThePopResult)
{
    // The outer optional records whether the coroutine got past its await at all. The inner one is
    // the pop result, empty when the page is popped without one.
    std::optional<std::optional<QVariant>> got;
    auto run = [](Navigator *nav, std::optional<std::optional<QVariant>> *out) -> QCoro::Task<> {
        *out = co_await nav->pushForResult(new AppPageRoute(new QWidget));
    };
    // The coroutine suspends at pushForResult, so got stays unset until the pushed page is popped.
    run(&nav_, &got);
    EXPECT_FALSE(got);
    nav_.pop(QVariant(42));
    settle();
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->toInt(), 42);

    got.reset();
    run(&nav_, &got);
    nav_.pop();
    settle();
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got); // popped without a result
}

TEST_F(NavigatorTest, PopToFirstRemovesEveryPageAbove)
{
    // The pages are not deleted inside popToFirst. settle and a short wait let their deletion run
    // before the QPointers are checked.
    QPointer<QWidget> a = new QWidget, b = new QWidget;
    nav_.push(new AppPageRoute(a));
    nav_.push(new AppPageRoute(b));
    nav_.popToFirst();
    EXPECT_EQ(nav_.depth(), 1);
    settle();
    QTest::qWait(10);
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
}

TEST_F(NavigatorTest, ReplacementCompletesTheReplacedPage)
{
    auto *old = new AppPageRoute(new QWidget);
    // The completion is taken before the push, so the replaced route's result can be read after
    // pushReplacement has removed it. The depth stays 2 because the new route takes the old one's
    // place.
    auto completion = old->completion();
    nav_.push(old);
    nav_.pushReplacement(new AppPageRoute(new QWidget), QVariant(QStringLiteral("replaced")));
    EXPECT_EQ(nav_.depth(), 2);
    EXPECT_TRUE(completion->done->isSet());
    EXPECT_EQ(completion->result->toString(), QStringLiteral("replaced"));
}

TEST_F(NavigatorTest, BackButtonPopsAndMirrorsItsArrow)
{
    auto *page = new QWidget;
    auto *back = new AppBackButton(page);
    nav_.push(new AppPageRoute(page));
    ASSERT_TRUE(waitArrived());
    EXPECT_EQ(back->size(), QSize(40, 40));

    // The upper arm of the arrow lies towards the start side: left, or right in RTL.
    auto armSide = [&](Qt::LayoutDirection direction) {
        back->setLayoutDirection(direction);
        const QImage image = back->grab().toImage();
        // On the 40×40 grab, (16,17) and (23,17) lie on either side of the arrow's upper arm.
        // Which of the two is inked tells the arrow's direction.
        const QColor surface = image.pixelColor(10, 32); // inside the square, away from the arrow
        auto inked = [&](int x, int y) { return image.pixelColor(x, y) != surface; };
        return std::pair{inked(16, 17), inked(23, 17)};
    };
    EXPECT_EQ(armSide(Qt::LeftToRight), std::pair(true, false));
    EXPECT_EQ(armSide(Qt::RightToLeft), std::pair(false, true));

    QTest::mouseClick(back, Qt::LeftButton);
    settle();
    EXPECT_EQ(nav_.depth(), 1);
}

// In a 1000 px frame the 860 px column starts at (1000 - 860) / 2 = 70. At 700 px, narrower than
// the column, the child fills the whole width.
TEST(PageFrameTest, CentresThePageInAColumnOfAt860)
{
    auto *child = new QWidget;
    PageFrame frame(child);
    frame.resize(1000, 500);
    frame.show();
    EXPECT_EQ(child->geometry(), QRect(70, 0, 860, 500));
    frame.resize(700, 500);
    EXPECT_EQ(child->geometry(), QRect(0, 0, 700, 500));
    // The sides show the theme's background.
    applyAppTheme(&frame, darkTheme());
    frame.resize(1000, 500);
    EXPECT_EQ(frame.grab().toImage().pixelColor(10, 250), darkAppPalette().paper);
}

TEST(PageFrameTest, WideLayoutStartsAt1080)
{
    // The threshold is inclusive: 1080 is wide and 1079 is not. The widget overload follows the
    // window's width, 1200 or 1000, since the inner widget's own size never changes here.
    EXPECT_TRUE(isWideLayout(1080));
    EXPECT_FALSE(isWideLayout(1079));
    QWidget window;
    auto *inner = new QWidget(&window);
    window.resize(1200, 700);
    EXPECT_TRUE(isWideLayout(inner));
    window.resize(1000, 700);
    EXPECT_FALSE(isWideLayout(inner));
}

} // namespace
} // namespace marlix
