#include "shell/app_lock_status.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/gate_placeholders.h"
#include "shell/navigator.h"
#include "shell/root_app.h"
#include "shell/texts/language_notifier.h"
#include "shell/theme_mode.h"
#include "shell_fakes.h"
#include "support/run_task.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <functional>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::settle;

class RootAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sources_->user = GateUser{QStringLiteral("uid-ada"), QStringLiteral("ada@example.com")};
        sources_->key = true;
        markAppUnlocked();
        RootAppOptions options;
        options.gate.sources = sources_;
        app_ = buildRootApp(std::move(options));
        app_->resize(900, 700);
        app_->show();
        QApplication::setActiveWindow(app_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(app_.get()));
        settle();
    }
    void TearDown() override
    {
        app_.reset();
        markAppLocked();
    }

    Navigator *nav() const { return app_->navigator(); }

    // A page with a text field and a button, pushed on the root navigator.
    QLineEdit *pushPage(QPushButton **button = nullptr)
    {
        auto *page = new QWidget;
        auto *field = new QLineEdit(page);
        field->setGeometry(10, 10, 200, 40);
        auto *plain = new QPushButton(QStringLiteral("button"), page);
        plain->setGeometry(10, 60, 200, 40);
        nav()->push(new AppPageRoute(page));
        settle();
        if (button)
            *button = plain;
        return field;
    }

    void sendKey(QWidget *to, QEvent::Type type, bool autoRepeat)
    {
        QKeyEvent event(type, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"), autoRepeat);
        QApplication::sendEvent(to, &event);
    }

    std::shared_ptr<test::FakeGateSources> sources_ = std::make_shared<test::FakeGateSources>();
    std::shared_ptr<test::RecordingSecureStore> store_ = std::make_shared<test::RecordingSecureStore>();
    test::ScopedStore scoped_{store_};
    std::unique_ptr<RootApp> app_;
};

TEST_F(RootAppTest, TitleAndTheGateAsTheFirstPage)
{
    EXPECT_EQ(app_->windowTitle(), QStringLiteral("Marlix Note"));
    EXPECT_EQ(nav()->depth(), 1);
    EXPECT_EQ(rootNavigator(), nav());
    EXPECT_NE(qobject_cast<HomeStandInScreen *>(app_->gate()->controller()->screen()), nullptr);
}

TEST_F(RootAppTest, BackspaceEditsInAFieldAndPopsElsewhere)
{
    // In a field that takes text the key edits and the page stays.
    struct Field {
        const char *name;
        std::function<QWidget *()> make;
        std::function<QString(QWidget *)> text;
    };
    const Field fields[] = {
        {"one line",
         [] {
             auto *line = new QLineEdit(QStringLiteral("abc"));
             line->setCursorPosition(3);
             return line;
         },
         [](QWidget *w) { return static_cast<QLineEdit *>(w)->text(); }},
        {"several lines",
         [] {
             auto *edit = new QTextEdit;
             edit->setPlainText(QStringLiteral("abc"));
             edit->moveCursor(QTextCursor::End);
             return edit;
         },
         [](QWidget *w) { return static_cast<QTextEdit *>(w)->toPlainText(); }},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.name);
        QWidget *editor = f.make();
        nav()->push(new AppPageRoute(editor));
        settle();
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_Backspace);
        EXPECT_EQ(f.text(editor), QStringLiteral("ab"));
        EXPECT_EQ(nav()->depth(), 2);
        nav()->pop();
        ASSERT_TRUE(processEventsUntil([&] { return nav()->depth() == 1; }));
    }

    QPushButton *button = nullptr;
    QLineEdit *field = pushPage(&button);
    field->setFocus();

    // A read-only field does not hold the page.
    field->setReadOnly(true);
    QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(nav()->depth(), 1);

    // Through the window, as real key presses arrive.
    pushPage(&button);
    button->setFocus();
    QTest::keyClick(app_->windowHandle(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(nav()->depth(), 1);

    // The last page stays, and the key is then not handled.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_FALSE(onRootKeyEvent(&press));
    EXPECT_EQ(nav()->depth(), 1);
}

TEST_F(RootAppTest, AltLeftAndTheBackKeyGoBackFromAnyFocusAndEscapeFromAField)
{
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool inField;
    };
    const Case cases[] = {
        {"Alt+Left on a button", Qt::Key_Left, Qt::AltModifier, false},
        {"Alt+Left in a field", Qt::Key_Left, Qt::AltModifier, true},
        {"the Back key in a field", Qt::Key_Back, Qt::NoModifier, true},
        {"Escape in a field", Qt::Key_Escape, Qt::NoModifier, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPushButton *button = nullptr;
        QLineEdit *field = pushPage(&button);
        // The page and its field go with the key; what was typed is caught on the way.
        bool typed = false;
        QObject::connect(field, &QLineEdit::textChanged, [&typed] { typed = true; });
        QWidget *focus = c.inField ? static_cast<QWidget *>(field) : button;
        focus->setFocus();
        QTest::keyClick(app_->windowHandle(), Qt::Key(c.key), c.modifiers);
        settle();
        EXPECT_EQ(nav()->depth(), 1);
        EXPECT_FALSE(typed);
        ASSERT_TRUE(processEventsUntil([&] { return nav()->depth() == 1; }));
    }
    // Nothing to leave: not handled.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::AltModifier);
    EXPECT_FALSE(onRootKeyEvent(&press));
}

TEST_F(RootAppTest, HoldingBackspaceClosesOnePage)
{
    pushPage();
    pushPage();
    QWidget *focus = nav()->topRoute();
    focus->setFocus();
    sendKey(focus, QEvent::KeyPress, false);
    for (int i = 0; i < 5; ++i)
        sendKey(QApplication::focusWidget(), QEvent::KeyPress, true); // repeats
    sendKey(QApplication::focusWidget(), QEvent::KeyRelease, false);
    settle();
    EXPECT_EQ(nav()->depth(), 2);
}

TEST_F(RootAppTest, MouseBackButtonPopsButNotFromAField)
{
    QPushButton *button = nullptr;
    QLineEdit *field = pushPage(&button);
    int presses = 0;
    QObject::connect(button, &QPushButton::pressed, [&] { ++presses; });
    field->setFocus();
    QTest::mousePress(app_->windowHandle(), Qt::BackButton, {}, QPoint(300, 300));
    QTest::mouseRelease(app_->windowHandle(), Qt::BackButton, {}, QPoint(300, 300));
    settle();
    EXPECT_EQ(nav()->depth(), 2);

    button->setFocus();
    QTest::mousePress(app_->windowHandle(), Qt::BackButton, {}, QPoint(300, 300));
    QTest::mouseRelease(app_->windowHandle(), Qt::BackButton, {}, QPoint(300, 300));
    settle();
    EXPECT_EQ(nav()->depth(), 1); // one page, not two

    // A left click still reaches the content.
    pushPage(&button);
    QObject::connect(button, &QPushButton::pressed, [&] { ++presses; });
    // Pages take no clicks while they arrive.
    ASSERT_TRUE(processEventsUntil([&] {
        auto *top = nav()->topRoute();
        return top && !top->graphicsEffect();
    }));
    QTest::mouseClick(app_->windowHandle(), Qt::LeftButton, {}, button->mapTo(app_.get(), button->rect().center()));
    EXPECT_EQ(presses, 1);
}

TEST_F(RootAppTest, LockScreenCoversThePagesAndBackDoesNotCloseThem)
{
    QLineEdit *field = pushPage();
    field->setText(QStringLiteral("draft"));
    QPointer<QLineEdit> kept = field;
    store_->values["marlix_applock_uid-ada"] = "true";
    markAppLocked();
    settle();
    ASSERT_TRUE(app_->isCovered());
    EXPECT_FALSE(nav()->isEnabled());
    QWidget *cover = app_->gate()->controller()->coverScreen();
    ASSERT_NE(qobject_cast<AppLockScreen *>(cover), nullptr);
    // The cover lies over the whole window, pages included.
    EXPECT_EQ(cover->window(), app_.get());
    QWidget *frame = cover->parentWidget();
    EXPECT_EQ(frame->mapTo(app_.get(), QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(frame->size(), app_->size());
    QWidget *hit = app_->childAt(QPoint(450, 350));
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(frame->parentWidget()->isAncestorOf(hit)); // the lock layer

    EXPECT_FALSE(popRootRoute());
    QTest::keyClick(app_->windowHandle(), Qt::Key_Backspace);
    QTest::mousePress(app_->windowHandle(), Qt::BackButton, {}, QPoint(300, 300));
    settle();
    EXPECT_EQ(nav()->depth(), 2);

    markAppUnlocked();
    settle();
    EXPECT_FALSE(app_->isCovered());
    EXPECT_TRUE(nav()->isEnabled());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text(), QStringLiteral("draft"));
}

namespace {

// Every name and value an assistive tool can reach from `root`, skipping what is marked invisible
// or off screen, as screen readers do.
QStringList readableTexts(QAccessibleInterface *root)
{
    QStringList texts;
    if (!root || root->state().invisible || root->state().offscreen)
        return texts;
    texts << root->text(QAccessible::Name) << root->text(QAccessible::Value);
    if (auto *text = root->textInterface())
        texts << text->text(0, text->characterCount());
    for (int i = 0; i < root->childCount(); ++i)
        texts << readableTexts(root->child(i));
    return texts;
}

} // namespace

TEST_F(RootAppTest, PagesUnderTheLockAreOutOfReachOfAccessibilityAndKeepTheirState)
{
    QLineEdit *field = pushPage();
    field->setText(QStringLiteral("secret draft"));
    field->setFocus();
    QPointer<QLineEdit> kept = field;
    auto reachable = [&] {
        return readableTexts(QAccessible::queryAccessibleInterface(app_.get())).contains(QStringLiteral("secret draft"));
    };
    ASSERT_TRUE(reachable());

    store_->values["marlix_applock_uid-ada"] = "true";
    markAppLocked();
    settle();
    ASSERT_TRUE(app_->isCovered());
    EXPECT_FALSE(reachable());
    // Another page opened above the gate while locked is hidden as well.
    QLineEdit *later = pushPage();
    later->setText(QStringLiteral("second page"));
    settle();
    EXPECT_FALSE(readableTexts(QAccessible::queryAccessibleInterface(app_.get())).contains(QStringLiteral("second page")));

    markAppUnlocked();
    settle();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text(), QStringLiteral("secret draft"));
    EXPECT_TRUE(readableTexts(QAccessible::queryAccessibleInterface(app_.get())).contains(QStringLiteral("second page")));
}

TEST_F(RootAppTest, LanguageAndThemeApplyToTheWholeWindow)
{
    QLineEdit *field = pushPage();
    EXPECT_EQ(app_->layoutDirection(), Qt::RightToLeft); // Arabic at start
    EXPECT_EQ(field->layoutDirection(), Qt::RightToLeft);

    test::runTask(languageNotifier().setLanguage(AppLanguage::en));
    EXPECT_EQ(app_->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(field->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    EXPECT_EQ(nav()->depth(), 2); // nothing was closed

    setThemeMode(AppThemeMode::dark);
    EXPECT_EQ(paletteOf(field), darkAppPalette());
    EXPECT_EQ(field->palette().color(QPalette::Base), darkAppPalette().card);
    ASSERT_NE(app_->themeAnimation(), nullptr);
    EXPECT_EQ(app_->themeAnimation()->duration(), 350);
    EXPECT_EQ(nav()->depth(), 2);

    setThemeMode(AppThemeMode::light);
    test::runTask(languageNotifier().setLanguage(AppLanguage::ar));
    EXPECT_EQ(app_->layoutDirection(), Qt::RightToLeft);
}

} // namespace
} // namespace marlix
