/*
 * Exercises the shell's overlays and styling. These include the password prompt and yes/no dialog
 * pushed as routes, and snack bars queued on a shared host whose timers run through
 * test::ManualSleeper. Also tested are the file dialog's text directions, caret and placeholder
 * behaviour under the app style, button content centring, the blur overlay with its Gaussian blur,
 * and the password field notice. OverlayTest gives an active 800×600 navigator whose first page
 * holds a button, so dialogs can be checked for keeping clicks and Tab focus from it. Dialogs
 * start as coroutines that write their answers into test fields, and closes are awaited because
 * routes animate out before deletion.
 */
#include "shell/app_page_route.h"
#include "shell/app_style.h"
#include "shell/blur_overlay.h"
#include "shell/file_dialog.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/password_field_notice.h"
#include "shell/password_prompt.h"
#include "shell/snack_bar.h"
#include "shell_fakes.h"
#include "support/run_task.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QAction>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace marlix {
namespace {

using test::settle;

class OverlayTest : public ::testing::Test {
public:
    void SetUp() override
    {
        installAppStyle(); // as the root app does
        nav_.resize(800, 600);
        auto *first = new QWidget;
        // The button sits at 10,10 on the first page so dialog tests can aim a click at its spot
        // and watch that it never fires.
        pageButton_ = new QPushButton(QStringLiteral("under"), first);
        pageButton_->setGeometry(10, 10, 120, 40);
        nav_.push(new AppRoute(first));
        nav_.show();
        QApplication::setActiveWindow(&nav_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&nav_));
    }

    // True once every route above the first has animated away and is gone.
    bool waitClosed()
    {
        // Counting child routes waits for deletion, not just removal. depth drops at once on pop,
        // while the leaving route stays a child until its exit has run.
        return test::processEventsUntil([&] { return nav_.findChildren<AppRoute *>().size() == 1; });
    }

    template<typename T>
    T *find(const char *name)
    {
        // Searches every descendant of the navigator by object name and gives null when nothing
        // matches. Callers that dereference at once rely on the dialog being open.
        return nav_.findChild<T *>(QString::fromLatin1(name));
    }

    // Starts a prompt and keeps its answer.
    void openPrompt(std::optional<QString> hint = std::nullopt)
    {
        answered_ = false;
        // The lambda takes self and hint as parameters instead of capturing them. A coroutine
        // lambda's captures live in the lambda object, which here is a temporary gone after run
        // returns at its first suspension.
        auto run = [](OverlayTest *self, std::optional<QString> hint) -> QCoro::Task<> {
            self->answer_ = co_await promptPassword(&self->nav_, QStringLiteral("Confirm your password"), hint);
            self->answered_ = true;
        };
        run(this, hint);
        // settle lets the prompt route be pushed and its widgets built before tests look them up.
        settle();
    }

    Navigator nav_;
    QPushButton *pageButton_ = nullptr;
    std::optional<QString> answer_;
    bool answered_ = false;
};

TEST_F(OverlayTest, PromptGivesNoneWhenClosedWithoutConfirming)
{
    struct Case {
        const char *how;
        std::function<void(OverlayTest *)> close;
    };
    // Four ways to close without confirming: the cancel button, a click at 5,5 on the scrim
    // outside the panel, Escape in the field, and a back request. Each must give none, even with
    // text typed.
    const Case cases[] = {
        {"cancel", [](OverlayTest *t) { QTest::mouseClick(t->find<QPushButton>("passwordPromptCancel"), Qt::LeftButton); }},
        {"outside", [](OverlayTest *t) { QTest::mouseClick(t->nav_.topRoute(), Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"escape", [](OverlayTest *t) { QTest::keyClick(t->find<QLineEdit>("passwordPromptField"), Qt::Key_Escape); }},
        {"back request", [](OverlayTest *t) { t->nav_.maybePop(); }},
    };
    // Each round must end with the prompt route deleted, or the next openPrompt could find the
    // previous field by name.
    for (const Case &c : cases) {
        openPrompt();
        auto *field = find<QLineEdit>("passwordPromptField");
        ASSERT_NE(field, nullptr) << c.how;
        QTest::keyClicks(field, QStringLiteral("secret"));
        c.close(this);
        settle();
        EXPECT_TRUE(answered_) << c.how;
        EXPECT_FALSE(answer_) << c.how;
        EXPECT_EQ(nav_.depth(), 1) << c.how;
        ASSERT_TRUE(waitClosed()) << c.how;
    }
}

TEST_F(OverlayTest, PromptGivesTheTextAsTyped)
{
    openPrompt(QStringLiteral("Enter your password to turn on the app-open lock."));
    auto *field = find<QLineEdit>("passwordPromptField");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // The hint line is checked for a 13 px font, set in pixels rather than points.
    EXPECT_EQ(find<QWidget>("passwordPromptHint")->font().pixelSize(), 13);
    QTest::keyClicks(field, QStringLiteral("  spaced pw "));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_TRUE(answered_);
    EXPECT_EQ(answer_, QStringLiteral("  spaced pw ")); // never trimmed

    ASSERT_TRUE(waitClosed());
    openPrompt();
    // Confirming with nothing typed must still answer, which the next check tells apart from a
    // dismissal.
    QTest::mouseClick(find<QPushButton>("passwordPromptConfirm"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(answered_);
    ASSERT_TRUE(answer_);
    EXPECT_EQ(*answer_, QString()); // empty, not none
}

TEST_F(OverlayTest, EyeToggleKeepsTextAndCursorAndTheNextPromptIsObscured)
{
    openPrompt();
    auto *field = find<QLineEdit>("passwordPromptField");
    QTest::keyClicks(field, QStringLiteral("abcdef"));
    field->setCursorPosition(2);
    // The eye toggle is an action attached to the field, found by name. Triggering it switches the
    // echo mode without touching the text or caret position.
    auto *toggle = field->findChild<QAction *>(QStringLiteral("passwordPromptToggle"));
    ASSERT_NE(toggle, nullptr);
    toggle->trigger();
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field->text(), QStringLiteral("abcdef"));
    EXPECT_EQ(field->cursorPosition(), 2);
    toggle->trigger();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // The prompt is left revealed before the pop, so the second prompt shows that the revealed
    // state does not carry over to a new field.
    toggle->trigger();
    nav_.pop();
    settle();
    ASSERT_TRUE(waitClosed());

    openPrompt();
    field = find<QLineEdit>("passwordPromptField");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // The masking character is read from the style's answer for this field, so the expectation
    // holds for the app style installed in set-up.
    EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), 0x2022);
    nav_.pop();
    settle();
}

TEST_F(OverlayTest, DialogTakesClicksAndTabFromThePageUnderIt)
{
    int underClicks = 0;
    QObject::connect(pageButton_, &QPushButton::clicked, [&] { ++underClicks; });
    openPrompt();
    // A click where the page's button lies lands on the scrim and closes the dialog instead.
    QTest::mouseClick(nav_.topRoute(), Qt::LeftButton, {}, pageButton_->geometry().center());
    settle();
    EXPECT_EQ(underClicks, 0);
    EXPECT_FALSE(answer_);
    ASSERT_TRUE(waitClosed());

    openPrompt();
    ASSERT_TRUE(find<QLineEdit>("passwordPromptField")->hasFocus());
    // Several Tab presses in a row: each new focus widget must stay inside the top route and never
    // reach the page button underneath.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), pageButton_);
        EXPECT_TRUE(nav_.topRoute()->isAncestorOf(QApplication::focusWidget()));
    }
    nav_.pop();
    settle();
}

TEST_F(OverlayTest, YesNoDialogAnswers)
{
    struct Case {
        const char *button; // none: dismissed by a click outside
        bool expected;
    };
    // A null button means the dialog is dismissed by a click outside, which must answer false like
    // the No button.
    const Case cases[] = {{"dialogYes", true}, {"dialogNo", false}, {nullptr, false}};
    for (const Case &c : cases) {
        std::optional<bool> got;
        auto run = [](Navigator *nav, std::optional<bool> *out) -> QCoro::Task<> {
            *out = co_await askYesNo(nav, QStringLiteral("Sign out?"), QStringLiteral("Sure?"), QStringLiteral("Cancel"),
                                     QStringLiteral("Sign out"));
        };
        run(&nav_, &got);
        settle();
        if (c.button)
            QTest::mouseClick(find<QPushButton>(c.button), Qt::LeftButton);
        else
            QTest::mouseClick(nav_.topRoute(), Qt::LeftButton, {}, QPoint(3, 3));
        settle();
        ASSERT_TRUE(got) << (c.button ? c.button : "outside");
        EXPECT_EQ(*got, c.expected) << (c.button ? c.button : "outside");
        ASSERT_TRUE(waitClosed());
    }
}

// A dialog's answer given again while the dialog is on its way out (a double click, an answer
// that arrives late) closes nothing under it.
TEST_F(OverlayTest, AnAnswerGivenAgainOnTheWayOutClosesNothingUnderIt)
{
    // A second page sits under the dialog, so a stray extra pop would show up as a route count
    // below 2.
    nav_.push(new AppRoute(new QWidget));
    settle();
    ASSERT_EQ(nav_.routes().size(), 2);
    for (const char *button : {"dialogYes", "dialogNo"}) {
        auto run = [](Navigator *nav) -> QCoro::Task<> {
            (void)co_await askYesNo(nav, QStringLiteral("Sign out?"), QStringLiteral("Sure?"), QStringLiteral("Cancel"),
                                    QStringLiteral("Sign out"));
        };
        run(&nav_);
        settle();
        QPointer<QPushButton> pressed = find<QPushButton>(button);
        ASSERT_NE(pressed, nullptr);
        QTest::mouseClick(pressed, Qt::LeftButton);
        // The QPointer proves the button survived the click, so the calls below act on a dialog
        // that has answered but is not yet deleted.
        ASSERT_TRUE(pressed) << "the dialog is still on its way out";
        // Every close path is tried again with the same button. Each must be ignored because the
        // dialog already gave its answer.
        closeDialogYes(pressed);
        closeDialogNo(pressed);
        popWithoutResult(pressed);
        // Waits until only the two pages remain as child routes, meaning the dialog is deleted and
        // neither page went with it.
        ASSERT_TRUE(test::processEventsUntil([&] { return nav_.findChildren<AppRoute *>().size() == 2; })) << button;
        EXPECT_EQ(nav_.routes().size(), 2) << button;
    }
}

TEST_F(OverlayTest, SnackBarsLastTheirTimeAndQueue)
{
    // The sleeper records each wait a bar asks for and holds it until releaseAll. Durations can be
    // read and a bar's time ended on demand.
    auto sleeper = std::make_shared<test::ManualSleeper>();
    test::ScopedUiSleeper scoped(sleeper);
    auto *page = nav_.topRoute();
    // Messages of no page (a host used directly) wait their turn.
    SnackBarHost *host = SnackBarHost::of(page);
    ASSERT_NE(host, nullptr);
    // The host is used directly here, so this message belongs to no page and the next one queues
    // behind it.
    host->show(QStringLiteral("Saved"), kSnackBarDuration);
    showSnackBar(page, QStringLiteral("Wrong password."), kLongSnackBarDuration);
    EXPECT_EQ(host->currentText(), QStringLiteral("Saved"));
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(host->geometry().bottom(), nav_.rect().bottom());
    ASSERT_EQ(sleeper->durations.size(), 1u); // the second waits for the first
    // kSnackBarDuration comes out as 4000 ms here, and kLongSnackBarDuration as 12000 ms below.
    EXPECT_EQ(sleeper->durations[0], std::chrono::milliseconds(4000));

    // Releasing the first wait ends "Saved", and the queued message takes its place with its own
    // wait.
    sleeper->releaseAll();
    EXPECT_EQ(host->currentText(), QStringLiteral("Wrong password."));
    ASSERT_EQ(sleeper->durations.size(), 2u);
    EXPECT_EQ(sleeper->durations[1], std::chrono::milliseconds(12000));

    // Hiding the current one early: its timer no longer hides the next one.
    host->show(QStringLiteral("Third"), kSnackBarDuration);
    hideCurrentSnackBar(page);
    EXPECT_EQ(host->currentText(), QStringLiteral("Third"));
    sleeper->releaseAll(); // the timers of the hidden bar and of this one
    // After both waits end nothing is shown and the host is hidden. The early hide did not leave a
    // bar without a timer.
    EXPECT_FALSE(host->currentText());
    EXPECT_FALSE(host->isVisible());
}

TEST_F(OverlayTest, APagesNewerMessageReplacesItsOlderOnesAndAPageThatGoesTakesItsOwn)
{
    // A pop from the test itself, outside any event: its deferred delete is delivered here.
    auto gone = [](const QPointer<AppRoute> &route) {
        return test::processEventsUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return route.isNull();
        });
    };
    auto sleeper = std::make_shared<test::ManualSleeper>();
    test::ScopedUiSleeper scoped(sleeper);
    auto *home = nav_.topRoute();
    SnackBarHost *host = SnackBarHost::of(home);
    // From one page: the newer message shows at once instead of trailing the older.
    showSnackBar(home, QStringLiteral("Wrong password."), kLongSnackBarDuration);
    // content() of the same route counts as the same page, so this replaces the message above
    // instead of queueing.
    showSnackBar(home->content(), QStringLiteral("No internet connection, try again."));
    EXPECT_EQ(host->currentText(), QStringLiteral("No internet connection, try again."));
    EXPECT_EQ(host->queuedCount(), 0);
    // Two waits are pending. Only the newer message's wait may end what is shown, leaving nothing
    // current afterwards.
    sleeper->releaseAll(); // the replaced one's timer ends nothing, the newer one's hides it
    EXPECT_FALSE(host->currentText());

    // Another page's messages wait, and of those only its newest.
    showSnackBar(home, QStringLiteral("Home says"));
    auto *second = new AppRoute(new QWidget);
    nav_.push(second);
    showSnackBar(second->content(), QStringLiteral("first of the page"));
    showSnackBar(second->content(), QStringLiteral("second of the page"));
    EXPECT_EQ(host->currentText(), QStringLiteral("Home says"));
    // The second page's two messages leave one queued entry, only its newest, while the home
    // page's message stays current.
    EXPECT_EQ(host->queuedCount(), 1);
    // A dialog's message belongs to the page under it.
    auto *dialog = new OverlayRoute(new QWidget, OverlayPlacement::dialog);
    nav_.push(dialog);
    showSnackBar(dialog->content(), QStringLiteral("third of the page"));
    // The count staying 1 shows the dialog's message took the place of the second page's queued
    // one.
    EXPECT_EQ(host->queuedCount(), 1);
    nav_.pop();
    // The page goes: what it still had waiting goes with it.
    QPointer<AppRoute> secondGone = second;
    // Popping the dialog first puts the second page on top, so this pop removes that page together
    // with its queued message.
    nav_.pop();
    ASSERT_TRUE(gone(secondGone));
    EXPECT_EQ(host->queuedCount(), 0);
    sleeper->releaseAll();
    EXPECT_FALSE(host->currentText());

    // Shown as the page closes ("Moved to archive"): it stays over the page below.
    auto *closing = new AppRoute(new QWidget);
    nav_.push(closing);
    // Shown just before the pop, the message outlives its page and stays current over the page
    // below.
    showSnackBar(closing, QStringLiteral("Moved to archive"));
    QPointer<AppRoute> closingGone = closing;
    nav_.pop();
    ASSERT_TRUE(gone(closingGone));
    EXPECT_EQ(host->currentText(), QStringLiteral("Moved to archive"));
    sleeper->releaseAll();

    // Shown a while before the page goes: it is about that page and goes with it.
    auto *signIn = new AppRoute(new QWidget);
    nav_.push(signIn);
    showSnackBar(signIn, QStringLiteral("Wrong password."), kLongSnackBarDuration);
    // The never-true predicate turns this into a timed wait of kSnackBarClosingMessage plus 100
    // ms. The message is then old enough to count as shown a while before the page goes.
    test::processEventsUntil([] { return false; }, kSnackBarClosingMessage + std::chrono::milliseconds(100));
    QPointer<AppRoute> signInGone = signIn;
    nav_.pop();
    ASSERT_TRUE(gone(signInGone));
    EXPECT_FALSE(host->currentText());
    EXPECT_FALSE(host->isVisible());
}

TEST_F(OverlayTest, ASnackBarShowsOverAnOpenSheetJustAboveItsPanelAndGoesBackDownAfter)
{
    auto sleeper = std::make_shared<test::ManualSleeper>();
    test::ScopedUiSleeper scoped(sleeper);
    auto *home = nav_.topRoute();
    SnackBarHost *host = SnackBarHost::of(home);
    // On top where it stands, and clear of the panel.
    auto readable = [&](QWidget *panel) {
        // The panel's rectangle is mapped into navigator coordinates so it can be compared with
        // the host's geometry.
        const QRect bar = host->geometry();
        const QRect sheet(panel->mapTo(&nav_, QPoint(0, 0)), panel->size());
        QWidget *atBar = nav_.childAt(bar.center());
        // Readable means the bar does not overlap the panel and the widget found at the bar's
        // centre is the host or inside it. That places the bar above the sheet in stacking order.
        return !bar.intersects(sheet) && (atBar == host || host->isAncestorOf(atBar));
    };

    // Two rounds: a message shown before the sheet opens must move up over it, and one shown while
    // it is open must appear there directly.
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "shown before the sheet opened" : "shown while it is open");
        if (before)
            showSnackBar(home, QStringLiteral("Moved to archive"));
        auto *panel = new QWidget;
        auto *column = new QVBoxLayout(panel);
        auto *rows = new QWidget(panel);
        // The fixed 220 px rows make the panel taller than 200 px, which the bottom check below
        // relies on.
        rows->setFixedHeight(220);
        column->addWidget(rows);
        auto *sheet = new OverlayRoute(panel, OverlayPlacement::sheet);
        nav_.push(sheet);
        settle();
        if (!before)
            showSnackBar(panel, QStringLiteral("No app on this computer can open this file."));
        ASSERT_TRUE(host->currentText());
        ASSERT_TRUE(test::processEventsUntil([&] { return readable(panel); }))
            << "bar " << host->geometry().y() << "+" << host->height() << ", panel at " << panel->mapTo(&nav_, QPoint(0, 0)).y();
        EXPECT_LT(host->geometry().bottom(), nav_.height() - 200);

        nav_.pop();
        ASSERT_TRUE(waitClosed());
        // Once the sheet is gone the bar returns to the navigator's bottom edge and is still
        // shown. It is then hidden so the next round starts empty.
        ASSERT_TRUE(test::processEventsUntil([&] { return host->geometry().bottom() == nav_.rect().bottom(); }));
        EXPECT_TRUE(host->isVisible());
        hideCurrentSnackBar(home);
    }
}

TEST(FileDialogTest, TheWidgetDialogShowsPathsSizesAndDatesLeftToRightInAnArabicPage)
{
    QFileDialog dialog;
    // The widget dialog is forced so its views, fields and buttons exist as child widgets to
    // inspect.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setDirectory(QDir::tempPath());
    ASSERT_FALSE(dialog.findChildren<QAbstractItemView *>().isEmpty());
    // After the call, item views, line edits and combo boxes are left to right, while the dialog
    // itself and its push buttons keep right to left.
    setFileDialogTextDirections(&dialog);
    EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft) << "its buttons and labels stay right to left";
    for (auto *view : dialog.findChildren<QAbstractItemView *>())
        EXPECT_EQ(view->layoutDirection(), Qt::LeftToRight) << view->objectName().toStdString();
    for (auto *field : dialog.findChildren<QLineEdit *>())
        EXPECT_EQ(field->layoutDirection(), Qt::LeftToRight) << field->objectName().toStdString();
    for (auto *combo : dialog.findChildren<QComboBox *>())
        EXPECT_EQ(combo->layoutDirection(), Qt::LeftToRight) << combo->objectName().toStdString();
    for (auto *button : dialog.findChildren<QPushButton *>())
        EXPECT_EQ(button->layoutDirection(), Qt::RightToLeft) << button->objectName().toStdString();
}

// Where the caret stands in a shown field, as a share of its width from the left.
double caretPlace(QLineEdit &field)
{
    field.repaint(); // the field works out its scroll as it paints
    // The caret's centre x divided by the field's width: 0 is the left edge and 1 the right, so
    // above 0.9 means hard against the right side.
    return double(field.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x()) / field.width();
}

TEST(EmptyFieldCaretTest, AnEmptyFieldsCaretStandsAtItsStartSideUntilSomethingIsTyped)
{
    installAppStyle();
    QWidget page;
    page.resize(400, 200);
    page.setLayoutDirection(Qt::RightToLeft);
    QLineEdit field(&page);
    field.setGeometry(0, 0, 400, 56);
    // A right-to-left placeholder. The first caret check runs while the field is still empty.
    field.setPlaceholderText(QStringLiteral("ابحث في ملاحظاتك"));
    QLineEdit centred(&page);
    centred.setGeometry(0, 60, 400, 56);
    // A second field with centred alignment checks that the caret placement does not override an
    // explicit centring.
    centred.setAlignment(Qt::AlignCenter);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    field.setFocus();

    EXPECT_GT(caretPlace(field), 0.9) << "empty, right to left: at the right";
    field.insert(QStringLiteral("سلام")); // as typed (keyClicks takes ASCII only)
    EXPECT_GT(caretPlace(field), 0.5) << "Arabic typed: still right to left";
    field.clear();
    QTest::keyClicks(&field, QStringLiteral("abc"));
    EXPECT_LT(caretPlace(field), 0.5) << "Latin text reads from the left, as Qt lays it";
    field.clear();
    EXPECT_GT(caretPlace(field), 0.9) << "emptied again";
    // Whatever the horizontal placement, the field stays vertically centred.
    EXPECT_EQ(field.alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);

    page.setLayoutDirection(Qt::LeftToRight);
    EXPECT_LT(caretPlace(field), 0.1) << "a left-to-right page: at the left";
    EXPECT_EQ(field.alignment(), Qt::AlignLeading | Qt::AlignVCenter) << "its own alignment again";
    EXPECT_NEAR(caretPlace(centred), 0.5, 0.05) << "a centred field stays centred";
}

// Qt leaves a centred field's hint out while it has the focus; the recovery-key field has it from
// the start, so its format was never seen.
TEST(AppStyleTest, AFocusedEmptyCentredFieldShowsItsHint)
{
    installAppStyle();
    QWidget page;
    page.resize(420, 80);
    QLineEdit field(&page);
    field.setGeometry(0, 0, 420, 56);
    field.setAlignment(Qt::AlignCenter);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QApplication::setActiveWindow(&page);
    field.setFocus();
    ASSERT_TRUE(field.hasFocus());
    // The caret blinks: each picture is taken with it hidden.
    auto picture = [&] {
        field.setCursorPosition(0);
        // A read-only field draws no caret, so each grab shows only text or hint without a blink
        // state.
        field.setReadOnly(true); // no caret drawn
        const QImage image = field.grab().toImage();
        field.setReadOnly(false);
        return image;
    };
    const QImage bare = picture();
    field.setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX"));
    const QImage hinted = picture();
    // Both pictures are taken with focus on the field. They differ only if the hint is drawn while
    // focused.
    EXPECT_NE(hinted, bare) << "the hint shows while the field has the focus";
    // Typed text takes its place.
    field.setText(QStringLiteral("A"));
    const QImage typed = picture();
    field.setPlaceholderText(QString());
    // With text present, having a hint or not must make no visible difference.
    EXPECT_EQ(picture(), typed) << "no hint under typed text";
}

// Qt's own label mirrored a right-to-left button's text alignment twice and sent "نسخ" out of
// its shape at the left; icon and text are one centred group, the icon at the start side.
TEST(AppStyleTest, AButtonsIconAndTextStayCentredInItsShapeInBothDirections)
{
    installAppStyle();
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        QWidget page;
        page.setLayoutDirection(direction);
        page.resize(240, 80);
        QPushButton *button = makeTextButton(QStringLiteral("نسخ"), &page);
        QPixmap icon(16, 16);
        icon.fill(Qt::black);
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(16, 16));
        button->resize(button->sizeHint());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const QImage image = button->grab().toImage();
        // The middle of the leftmost column gives the button's fill colour.
        const QRgb background = image.pixel(0, image.height() / 2);
        // first and last track the outermost columns whose grey level differs from the fill by
        // more than 40. iconFirst tracks the leftmost pure black pixel, which only the icon has.
        int first = image.width(), last = -1, iconFirst = image.width();
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QRgb pixel = image.pixel(x, y);
                if (pixel == qRgb(0, 0, 0))
                    iconFirst = std::min(iconFirst, x);
                if (qAbs(qGray(pixel) - qGray(background)) > 40) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        ASSERT_LT(first, last);
        const int leftGap = first, rightGap = image.width() - 1 - last;
        // Centring means at least 8 px clear on each side and the two gaps within 3 px of each
        // other.
        EXPECT_GE(std::min(leftGap, rightGap), 8) << leftGap << " " << rightGap;
        EXPECT_LE(qAbs(leftGap - rightGap), 3) << leftGap << " " << rightGap;
        // The icon is on the start side: in the right half for right to left, the left half
        // otherwise.
        if (direction == Qt::RightToLeft)
            EXPECT_GT(iconFirst, image.width() / 2);
        else
            EXPECT_LT(iconFirst, image.width() / 2);
    }
}

TEST(BlurOverlayTest, BlurredChildTakesNoClickFocusOrAccessibility)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QPushButton(QStringLiteral("before"));
    layout->addWidget(before);
    auto *inner = new QWidget;
    auto *innerLayout = new QVBoxLayout(inner);
    auto *innerButton = new QPushButton(QStringLiteral("inside"));
    innerLayout->addWidget(innerButton);
    auto *overlay = new BlurOverlay(inner, true, 7);
    overlay->setMinimumHeight(120);
    layout->addWidget(overlay);
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    int clicks = 0;
    QObject::connect(innerButton, &QPushButton::clicked, [&] { ++clicks; });
    const QPoint inButton = innerButton->mapTo(overlay, innerButton->rect().center());
    // The click is sent to the overlay at the spot where the inner button lies, and must not reach
    // the button.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, inButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(overlay->revealButton(), nullptr); // no reveal action, no button

    before->setFocus();
    // Four Tab presses from the button before the overlay never land on the blurred button.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), innerButton);
    }
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(innerButton);
    ASSERT_NE(a11y, nullptr);
    EXPECT_TRUE(a11y->state().invisible);
    // Something blurred is drawn in the child's place.
    const QImage picture = overlay->grab().toImage();
    // The overlay's pixel at the button's spot must differ from the window's corner colour,
    // showing something is painted over the child.
    EXPECT_NE(picture.pixelColor(inButton), window.grab().toImage().pixelColor(5, 5));

    // Unblurring restores clicks, focus and accessibility to the child.
    overlay->setBlurred(false);
    QTest::mouseClick(innerButton, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    innerButton->setFocus();
    EXPECT_TRUE(innerButton->hasFocus());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(innerButton)->state().invisible);
}

TEST(BlurOverlayTest, RevealButtonSitsAFifthDownAndRunsTheAction)
{
    int revealed = 0;
    auto *overlay = new BlurOverlay(new QWidget, true, 10, [&] { ++revealed; }, QStringLiteral("Show note"));
    QWidget window;
    overlay->setParent(&window);
    overlay->setGeometry(0, 0, 400, 300);
    window.resize(400, 300);
    window.show();
    QPushButton *reveal = overlay->revealButton();
    ASSERT_NE(reveal, nullptr);
    EXPECT_GE(reveal->height(), 44);
    EXPECT_NEAR(reveal->geometry().center().x(), 200, 1);
    // For example, a 44 px button in a 300 px overlay sits at int((300 - 44) * 0.2) = 51.
    EXPECT_EQ(reveal->y(), int((300 - reveal->height()) * 0.2));
    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_EQ(revealed, 1);
    overlay->setBlurred(false);
    // Unblurring removes the reveal button, so revealButton gives null again.
    EXPECT_EQ(overlay->revealButton(), nullptr);
}

TEST(GaussianBlurTest, SpreadsByTheSigmaAndTreatsOutsideAsTransparent)
{
    // A sharp edge (columns 0..29 opaque) blurs into the normal distribution's tail:
    // 6.5 px past the edge with sigma 6 keeps Phi(-6.5 / 6) = 13.9 % of the alpha.
    QImage edge(60, 60, QImage::Format_ARGB32_Premultiplied);
    edge.fill(Qt::transparent);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 30; ++x)
            edge.setPixelColor(x, y, Qt::white);
    const QImage blurred = gaussianBlur(edge, 6);
    ASSERT_EQ(blurred.size(), edge.size());
    // Pixel 36's centre, 36.5, lies 6.5 px past the edge at x = 30. Pixel 23's centre, 23.5, lies
    // 6.5 px inside it, so by symmetry it keeps 1 - 0.1393.
    EXPECT_NEAR(qAlpha(blurred.pixel(36, 30)), 255 * 0.1393, 4);
    EXPECT_NEAR(qAlpha(blurred.pixel(23, 30)), 255 * (1 - 0.1393), 4);
    // Columns 29 and 30 mirror each other about the edge, so their alphas add up to full opacity.
    EXPECT_NEAR(qAlpha(blurred.pixel(29, 30)) + qAlpha(blurred.pixel(30, 30)), 255, 4);
    // A larger sigma spreads further.
    EXPECT_GT(qAlpha(gaussianBlur(edge, 10).pixel(36, 30)), qAlpha(blurred.pixel(36, 30)));

    // A fully opaque picture fades at its edges and stays opaque in the middle.
    QImage solid(60, 60, QImage::Format_ARGB32_Premultiplied);
    solid.fill(Qt::black);
    const QImage edges = gaussianBlur(solid, 6);
    EXPECT_EQ(qAlpha(edges.pixel(30, 30)), 255);
    // Column 0's centre is 0.5 px from the image border, with everything beyond it counted
    // transparent. Phi(0.5 / 6) is about 0.533, about 136 of 255 alpha, below 160.
    EXPECT_LT(qAlpha(edges.pixel(0, 30)), 160);
}

TEST(PasswordFieldNoticeTest, StaysEmptyWithoutANoticeAndShowsOneWhenGiven)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // A notice made with no source set stays hidden and holds no notice.
    auto *empty = new PasswordFieldNotice;
    layout->addWidget(empty);
    window.show();
    settle();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_FALSE(empty->notice());

    setPasswordNoticeSource([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("notice"); });
    auto *shown = new PasswordFieldNotice;
    layout->addWidget(shown);
    settle();
    // The source is set only around the second notice's creation and settle, then cleared, so it
    // does not reach widgets in other tests.
    setPasswordNoticeSource(nullptr);
    EXPECT_EQ(shown->notice(), QStringLiteral("notice"));
    EXPECT_TRUE(shown->isVisible());
}

} // namespace
} // namespace marlix
