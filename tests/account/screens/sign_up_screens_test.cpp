// Sign-up, the e-mail code page and the recovery key page, driven like a user against the server.
#include "screen_fixture.h"

#include "account/screens/account_widgets.h"
#include "account/screens/email_code_screen.h"
#include "account/screens/recovery_key_screen.h"
#include "account/screens/sign_in_screen.h"
#include "account/screens/sign_up_screen.h"
#include "account/screens/welcome_screen.h"
#include "core/encryption_session.h"
#include "core/session_holder.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "shell/gate_placeholders.h"
#include "shell/root_app.h"
#include "shell/screen_security.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>

namespace marlix::test {
namespace {

using account::EmailCodeScreen;
using account::RecoveryKeyScreen;
using account::SignUpScreen;
using account::WelcomeScreen;

// Adds two helpers to the account-screen fixture, so every sign-up test reaches the form the same
// way and fills its three fields in one call.
class SignUpScreensTest : public AccountScreensTest {
protected:
    // Starts the app, waits for the welcome screen, presses its start button and waits for the
    // sign-up screen to be on top. If the welcome screen never shows, it records a failure and
    // returns null, so callers ASSERT on the result.
    SignUpScreen *openSignUp()
    {
        startApp();
        auto *welcome = waitTop<WelcomeScreen>();
        EXPECT_NE(welcome, nullptr);
        if (!welcome)
            return nullptr;
        click(welcome->startButton());
        return waitTop<SignUpScreen>();
    }

    // Types into the e-mail, password and confirmation fields in that order without clearing them
    // first. A caller that reuses the page must clear the fields itself, as the form-checks loop
    // does.
    void fill(SignUpScreen *page, const QString &email, const QString &password, const QString &confirm)
    {
        type(page->emailField(), email);
        type(page->passwordField(), password);
        type(page->confirmField(), confirm);
    }
};

// Covers the whole path from the form through the code page and the recovery key page to home. On
// the way it checks sign-in state, the refused back requests, the box that gates Continue, that
// the key is absent from the store, and the uid the server received.
TEST_F(SignUpScreensTest, SignsUpWithTheDevCodeAndLeavesOnlyAfterTheSavedBox)
{
    SignUpScreen *page = openSignUp();
    ASSERT_NE(page, nullptr);
    fill(page, QStringLiteral("  New.User@Example.com "), QStringLiteral("first notes 2025"),
         QStringLiteral("first notes 2025"));
    // Submits with Enter in the confirmation field rather than the button, so the keyboard path is
    // covered too.
    pressEnter(page->confirmField());

    auto *code = waitTop<EmailCodeScreen>();
    ASSERT_NE(code, nullptr);
    // The sign-up form stays under the code page on the navigator, and its button keeps reporting
    // busy the whole time.
    EXPECT_TRUE(page->submitButton()->isBusy()) << "sign-up stays busy while the code page is open";
    // The outbox is looked up by the normalised address. Exactly one mail means exactly one
    // sign-up start went out.
    const auto mail = server_.server().outbox("new.user@example.com");
    ASSERT_EQ(mail.size(), 1u);
    // The code field must hold the mailed code. value_or("-") turns a mail without a code into a
    // failed comparison rather than an exception.
    EXPECT_EQ(code->codeField()->text().toStdString(), mail[0].code.value_or("-"));
    click(code->verifyButton());

    auto *keyPage = waitTop<RecoveryKeyScreen>();
    ASSERT_NE(keyPage, nullptr);
    const QString key = keyPage->recoveryKey();
    // Eight groups of four upper-case hex digits joined by dashes, for example
    // "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{4}(-[0-9A-F]{4}){7}$")).match(key).hasMatch()) << key.toStdString();
    // Signed in before the key page shows, with the trimmed, lower-cased e-mail.
    ASSERT_TRUE(sessionHolder().user().has_value());
    EXPECT_EQ(sessionHolder().user()->email, "new.user@example.com");
    EXPECT_TRUE(encryptionSession().hasDataKey());

    // Back requests are refused: the back key, and the navigator's own back request.
    const int depth = nav()->depth();
    // Both the back key on the page and the navigator's own maybePop are tried. processEvents lets
    // any queued pop run before depth and top are compared.
    QTest::keyClick(keyPage->continueButton(), Qt::Key_Backspace);
    nav()->maybePop();
    QCoreApplication::processEvents();
    EXPECT_EQ(nav()->depth(), depth);
    EXPECT_EQ(top<RecoveryKeyScreen>(), keyPage);

    // Continue follows the box, both ways.
    EXPECT_FALSE(keyPage->continueButton()->isEnabled());
    // Continue is still disabled here, so the click must not navigate and the depth stays the
    // same.
    click(keyPage->continueButton());
    EXPECT_EQ(nav()->depth(), depth);
    // Ticking the box enables Continue and unticking disables it again. The Space key on the box
    // must work like a click.
    click(keyPage->savedBox());
    EXPECT_TRUE(keyPage->continueButton()->isEnabled());
    click(keyPage->savedBox());
    EXPECT_FALSE(keyPage->continueButton()->isEnabled());
    QTest::keyClick(keyPage->savedBox(), Qt::Key_Space);
    ASSERT_TRUE(keyPage->continueButton()->isEnabled());

    // The key is never stored: neither as shown nor normalised.
    const QString bare = QString(key).remove(QLatin1Char('-'));
    // Every stored value is scanned for both forms; the failing entry's name is printed.
    for (const auto &[name, value] : store_->values()) {
        EXPECT_EQ(QString::fromStdString(value).indexOf(key), -1) << name;
        EXPECT_EQ(QString::fromStdString(value).indexOf(bare, 0, Qt::CaseInsensitive), -1) << name;
    }

    click(keyPage->continueButton());
    ASSERT_TRUE(processEventsUntil([&] { return nav()->depth() == 1 && arrived(); }));
    EXPECT_NE(qobject_cast<HomeStandInScreen *>(root_->gate()->controller()->screen()), nullptr);
    // The server made the account with the client's own user id.
    const auto finish = requests("POST", "/v1/signup/finish");
    ASSERT_EQ(finish.size(), 1u);
    EXPECT_NE(finish[0].at("body").get<std::string>().find("\"uid\":\"" + sessionHolder().user()->uid + "\""),
              std::string::npos);
}

// Each case must fail exactly the checks marked true, and none of them may reach the server or
// leave the button busy.
TEST_F(SignUpScreensTest, FormChecksStopBeforeAnyRequest)
{
    struct Case {
        const char *name;
        QString email, password, confirm;
        bool emailFails, passwordFails, confirmFails;
        QString passwordMessage;
    };
    const QString good = QStringLiteral("letters and 1 digit");
    // "abcdefgh1" has nine characters and fails the length rule. "abcdefghij" has ten letters but
    // no digit and fails the letters-and-numbers rule. A trailing space in the confirmation is a
    // mismatch, so the confirmation is compared without trimming.
    const std::vector<Case> cases = {
        {"no at sign", QStringLiteral("user.example.com"), good, good, true, false, false, {}},
        {"nine characters", QStringLiteral("a@b.c"), QStringLiteral("abcdefgh1"), QStringLiteral("abcdefgh1"), false,
         true, false, QStringLiteral("Password must be at least 10 characters")},
        {"no digit", QStringLiteral("a@b.c"), QStringLiteral("abcdefghij"), QStringLiteral("abcdefghij"), false, true,
         false, QStringLiteral("It must contain both letters and numbers")},
        {"trailing space in the confirmation", QStringLiteral("a@b.c"), good, good + QLatin1Char(' '), false, false,
         true, {}},
    };
    SignUpScreen *page = openSignUp();
    ASSERT_NE(page, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing is needed because fill only types, and each case would otherwise append to the
        // previous case's text.
        page->emailField()->clear();
        page->passwordField()->clear();
        page->confirmField()->clear();
        fill(page, c.email, c.password, c.confirm);
        click(page->submitButton());
        // One event pass lets the error lines update before they are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(page->emailError()->error().has_value(), c.emailFails);
        EXPECT_EQ(page->passwordError()->error().has_value(), c.passwordFails);
        EXPECT_EQ(page->confirmError()->error().has_value(), c.confirmFails);
        if (!c.passwordMessage.isEmpty())
            EXPECT_EQ(page->passwordError()->error().value_or(QString()), c.passwordMessage);
        if (c.confirmFails)
            EXPECT_EQ(page->confirmError()->error().value_or(QString()), QStringLiteral("Passwords don't match"));
        // A busy button would mean a request had started despite the failed check.
        EXPECT_FALSE(page->submitButton()->isBusy());
    }
    // Across all four cases the server recorded no request at all.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SignUpScreensTest, ATakenAddressShowsTheServersMessageAndTheFormStaysUsable)
{
    // createAccount registers the address on the server first, so this sign-up with the same
    // address must be refused.
    const AccountLogin taken = createAccount("taken");
    SignUpScreen *page = openSignUp();
    ASSERT_NE(page, nullptr);
    fill(page, taken.email, taken.password, taken.password);
    click(page->submitButton());
    // The server's refusal arrives as snack text. Afterwards the button is no longer busy and the
    // form is still the top screen.
    ASSERT_TRUE(processEventsUntil([&] { return snackText().has_value(); }));
    EXPECT_EQ(*snackText(), QStringLiteral("That email is already registered to an account."));
    EXPECT_FALSE(page->submitButton()->isBusy());
    EXPECT_EQ(top<SignUpScreen>(), page);
}

TEST_F(SignUpScreensTest, CodePageShowsWrongCodesResendsAndCutsPastedCodes)
{
    SignUpScreen *page = openSignUp();
    ASSERT_NE(page, nullptr);
    fill(page, QStringLiteral("code@example.com"), QStringLiteral("code page 123"), QStringLiteral("code page 123"));
    click(page->submitButton());
    auto *code = waitTop<EmailCodeScreen>();
    ASSERT_NE(code, nullptr);
    // Keeps the code the server put in the field, so the test can make sure a wrong code is sent
    // later.
    const QString first = code->codeField()->text();

    // A pasted 8-digit text is cut to six by the field.
    code->codeField()->selectAll();
    // With all the text selected, pasting eight digits replaces it, and the field keeps only the
    // first six: "12345678" becomes "123456".
    QApplication::clipboard()->setText(QStringLiteral("12345678"));
    code->codeField()->setFocus();
    QTest::keyClick(code->codeField(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(code->codeField()->text(), QStringLiteral("123456"));
    // If the server's code happened to be 123456, the field is switched to another code so that
    // verify surely fails.
    if (first == QStringLiteral("123456"))
        code->codeField()->setText(QStringLiteral("654321"));

    click(code->verifyButton());
    // A wrong code shows the error, leaves verify enabled, and leaves no user in the session
    // holder.
    ASSERT_TRUE(processEventsUntil([&] { return code->errorLine()->error().has_value(); }));
    EXPECT_EQ(*code->errorLine()->error(), QStringLiteral("That code is wrong or has expired."));
    EXPECT_TRUE(code->verifyButton()->isEnabled());
    EXPECT_FALSE(sessionHolder().user().has_value()) << "nothing half signed in";

    // Resend too soon: the server's limit shows on the page.
    click(code->resendButton());
    ASSERT_TRUE(processEventsUntil([&] { return code->errorLine()->error().has_value() && !code->controller()->isBusy(); }));
    EXPECT_EQ(*code->errorLine()->error(), QStringLiteral("Too many attempts. Wait a little and try again."));

    // After the wait a new code arrives and replaces the field's text.
    server_.server().advanceClockSeconds(31);
    click(code->resendButton());
    // The outbox holds two mails, the first code and the resent one. The field must take the
    // newest code, and the old error must be cleared.
    ASSERT_TRUE(processEventsUntil([&] { return !code->controller()->isBusy() && server_.server().outbox().size() == 2; }));
    const std::string second = server_.server().outbox().back().code.value_or("");
    ASSERT_TRUE(processEventsUntil([&] { return code->codeField()->text().toStdString() == second; }));
    EXPECT_FALSE(code->errorLine()->error().has_value());

    // A reply without a code leaves the field as it is.
    server_.server().advanceClockSeconds(31);
    code->codeField()->setText(QStringLiteral("000111"));
    // Makes the next /v1/signup/start answer 200 with an empty JSON object. Resend goes through
    // that path, so the reply carries no code.
    server_.addFault(Json::parse(R"({"path":"/v1/signup/start","status":200,"body":"{}"})"));
    click(code->resendButton());
    ASSERT_TRUE(processEventsUntil([&] { return !code->controller()->isBusy(); }));
    // The hand-typed "000111" survives because a reply without a code leaves the field unchanged.
    EXPECT_EQ(code->codeField()->text(), QStringLiteral("000111"));

    // Back from the code page gives the sign-up form back, usable again.
    click(code->findChild<QAbstractButton *>(QStringLiteral("backButton")));
    ASSERT_EQ(waitTop<SignUpScreen>(), page);
    // Once the code page is gone, the form's busy state ends and the form can be used again.
    ASSERT_TRUE(processEventsUntil([&] { return !page->submitButton()->isBusy(); }));
}

// Switching between sign-in and sign-up replaces the top page instead of stacking it, so the depth
// stays 2 each time.
TEST_F(SignUpScreensTest, SignInAndSignUpReplaceEachOther)
{
    SignUpScreen *page = openSignUp();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(nav()->depth(), 2);
    click(page->signInButton());
    auto *signIn = waitTop<account::SignInScreen>();
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(nav()->depth(), 2);
    click(signIn->signUpButton());
    ASSERT_NE(waitTop<SignUpScreen>(), nullptr);
    EXPECT_EQ(nav()->depth(), 2);
}

// The runner's side of the screen-security channel, recording what it is asked.
class RecordingRunner {
public:
    // Registers a handler on the screen-security channel of the given messenger. Every call is
    // recorded and answered with success, so the app's pending call completes.
    explicit RecordingRunner(engine::BinaryMessenger *messenger) : channel_(messenger, kScreenSecurityChannel)
    {
        channel_.setMethodCallHandler([this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
            calls.emplace_back(call.method, call.arguments);
            result->success();
        });
    }
    // Each method name with its arguments, in the order the calls arrived.
    std::vector<std::pair<std::string, engine::EncodableValue>> calls;

private:
    engine::MethodChannel channel_;
};

TEST_F(SignUpScreensTest, EveryCopyOfTheKeyGoesThroughTheSensitiveClipboard)
{
    // The messenger lives on the stack, so it is detached from screen security at the end of the
    // test.
    engine::BinaryMessenger messenger;
    RecordingRunner runner(&messenger);
    setScreenSecurityMessenger(&messenger);
    // The setting is written to the store before startApp, so the app reads it when it starts.
    store_->values()["marlix_clipboard_clear_seconds"] = "0";
    // The plain clipboard is seeded with "before"; the last check proves that no copy overwrote
    // it.
    QApplication::clipboard()->setText(QStringLiteral("before"));

    startApp();
    const QString key = QStringLiteral("0123-4567-89AB-CDEF-0123-4567-89AB-CDEF");
    // The page is built with a fixed key and pushed directly, skipping the sign-up flow.
    auto *page = new RecoveryKeyScreen(key);
    nav()->push(new account::RecoveryKeyRoute(page));
    ASSERT_EQ(waitTop<RecoveryKeyScreen>(), page);

    // Collects the "text" argument of every copySensitive call. std::get throws if the arguments
    // have another shape, which fails the test.
    auto copies = [&] {
        std::vector<QString> texts;
        for (const auto &[method, arguments] : runner.calls)
            if (method == "copySensitive")
                texts.push_back(QString::fromStdString(std::get<std::string>(
                    std::get<engine::EncodableMap>(arguments).at(engine::EncodableValue(std::string("text"))))));
        return texts;
    };

    click(page->copyButton());
    // The snack shows as soon as the click returns, before the channel call has been seen.
    EXPECT_EQ(snackText().value_or(QString()), QStringLiteral("Copied.")) << "shown at once";
    ASSERT_TRUE(processEventsUntil([&] { return copies().size() == 1; }));
    EXPECT_EQ(copies()[0], key);

    // Ctrl+C on the selected key.
    page->keyLabel()->setFocus();
    // Selects the first nine characters, "0123-4567", so Ctrl+C must send key.left(9).
    page->keyLabel()->setSelection(0, 9);
    QTest::keyClick(page->keyLabel(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(processEventsUntil([&] { return copies().size() == 2; }));
    EXPECT_EQ(copies()[1], key.left(9));

    // The context menu's copy.
    QTimer::singleShot(0, [] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                if (action->objectName() == QLatin1String("secretCopy"))
                    action->trigger();
            menu->close();
        }
    });
    // A synthetic mouse context-menu event at point (5, 5) of the label, with the matching global
    // position.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), page->keyLabel()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(page->keyLabel(), &menuEvent);
    ASSERT_TRUE(processEventsUntil([&] { return copies().size() == 3; }));

    // None of them touched the plain clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    // Detaches the stack messenger so that later tests do not call into a destroyed object.
    setScreenSecurityMessenger(nullptr);
}

} // namespace
} // namespace marlix::test
