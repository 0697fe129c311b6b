// Changing the password, turning two-step verification on and off from the settings switch, the
// backup codes, and the new recovery key — against the note server, with real events.
#include "manage_fixture.h"

#include "account/manage/change_password_screen.h"
#include "account/manage/qr_code.h"
#include "account/manage/two_step_setup_screen.h"
#include "account/screens/account_widgets.h"
#include "account/screens/recovery_key_screen.h"
#include "core/app_crypto.h"
#include "core/session_holder.h"
#include "core/encryption_session.h"
#include "core/note_record.h"
#include "shell/overlay_route.h"
#include "shell/snack_bar.h"
#include "shell/texts/language_notifier.h"

#include <QApplication>
#include <QClipboard>

namespace marlix::test {
namespace {

using account::ChangePasswordScreen;
using account::TwoStepSetupScreen;

// The password every change test moves to; it differs from each test login's password.
const QString kNewPassword = QStringLiteral("brand new secret 77");

// Opens the change-password page from the signed-in home the fixture provides.
class PasswordChangeTest : public ManageScreensTest {
protected:
    ChangePasswordScreen *openPage()
    {
        account::openChangePasswordPage(nav());
        // nullptr when the page is not on top within `kLongWait`; every test asserts on it.
        return waitTop<ChangePasswordScreen>(kLongWait);
    }
    bool idle(ChangePasswordScreen *page)
    {
        // False if the controller is still busy when the wait runs out, so callers can
        // `ASSERT_TRUE` on it.
        return waitUntil([&] { return !page->controller()->isBusy(); });
    }
};

TEST_F(PasswordChangeTest, FieldErrorsSendNothing)
{
    const AccountLogin login = signedInAtHome("pwform");
    ChangePasswordScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    // An empty optional means the field shows no error.
    struct Case {
        QString current, next, confirm;
        std::optional<QString> currentError, newError, confirmError;
    };
    const QString weak = QStringLiteral("short1");
    // Empty current password gives the length message; a weak new password gives exactly what
    // `validateNewPassword` returns; a confirmation with a trailing space counts as different, so
    // the comparison does no trimming.
    const std::vector<Case> cases = {
        {QString(), kNewPassword, kNewPassword, QStringLiteral("Password must be at least 6 characters"), std::nullopt,
         std::nullopt},
        {login.password, weak, weak, std::nullopt, validateNewPassword(weak), std::nullopt},
        {login.password, kNewPassword, kNewPassword + QLatin1Char(' '), std::nullopt, std::nullopt,
         QStringLiteral("Passwords don't match")},
    };
    // All three fields are cleared first, so text from the previous case does not carry over.
    for (const Case &c : cases) {
        for (auto *field : {page->currentField(), page->newField(), page->confirmField()})
            field->clear();
        type(page->currentField(), c.current);
        type(page->newField(), c.next);
        type(page->confirmField(), c.confirm);
        // Enter on the confirmation field tries to submit; the field checks must stop it.
        pressEnter(page->confirmField());
        EXPECT_EQ(page->currentError()->error(), c.currentError);
        EXPECT_EQ(page->newError()->error(), c.newError);
        EXPECT_EQ(page->confirmError()->error(), c.confirmError);
    }
    // None of the three cases may reach the server; on failure the request log is printed.
    EXPECT_TRUE(server_.requests().empty()) << Json(server_.requests()).dump();
}

TEST_F(PasswordChangeTest, OneEyeShowsAllThreeFields)
{
    signedInAtHome("pweye");
    ChangePasswordScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    // The eye on any one field reveals all three, and the eye on another field hides all three
    // again.
    page->newField()->eyeAction()->trigger();
    for (auto *field : {page->currentField(), page->newField(), page->confirmField()})
        EXPECT_FALSE(field->isObscured());
    page->currentField()->eyeAction()->trigger();
    for (auto *field : {page->currentField(), page->newField(), page->confirmField()})
        EXPECT_TRUE(field->isObscured());
}

// Only the vault is fetched, the current password fails to open it on the device, and no password
// change is posted; the page stays open with the message.
TEST_F(PasswordChangeTest, AWrongCurrentPasswordIsFoundLocallyAndSendsOnlyTheVaultFetch)
{
    signedInAtHome("pwwrong");
    ChangePasswordScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    type(page->currentField(), QStringLiteral("not my password 1"));
    type(page->newField(), kNewPassword);
    type(page->confirmField(), kNewPassword);
    click(page->submitButton());
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(page->errorLine()->error().value_or(QString()), QStringLiteral("Wrong password."));
    EXPECT_EQ(requests("GET", "/v1/vault").size(), 1u);
    EXPECT_TRUE(requests("POST", "/v1/password").empty());
    EXPECT_EQ(top<ChangePasswordScreen>(), page);
}

TEST_F(PasswordChangeTest, ChangesThePasswordKeepsThisDeviceAndSignsOutTheOthers)
{
    const AccountLogin login = signedInAtHome("pwchange");
    // A second session, signed in before the change, so the test can see it signed out afterwards.
    const std::string otherToken = signInElsewhere(login);
    ChangePasswordScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    type(page->currentField(), login.password);
    type(page->newField(), kNewPassword);
    type(page->confirmField(), kNewPassword);
    // Enter in the new-password field submits as well, and the button turns busy at once.
    pressEnter(page->newField());
    EXPECT_TRUE(page->submitButton()->isBusy());
    // Waits until the page is gone and the navigator has finished arriving on the page below.
    ASSERT_TRUE(waitUntil([&] { return top<ChangePasswordScreen>() == nullptr && arrived(); }));
    EXPECT_EQ(snackText().value_or(QString()), QStringLiteral("Password changed."));

    // This device's session still works; the other one is signed out.
    int status = 0;
    // The status comes back through the pointer; this device's token must still get 200.
    server_.call("GET", "/v1/vault", *sessionHolder().token(), nullptr, &status);
    EXPECT_EQ(status, 200);
    const Json other = server_.call("GET", "/v1/vault", otherToken, nullptr, &status);
    EXPECT_EQ(status, 401);
    EXPECT_EQ(other.value("error", ""), "signed_out");

    // The new password opens the stored copy and signs in; the old one no longer does.
    const std::string uid = sessionHolder().user()->uid;
    // The data key stored on the device has been wrapped again: it opens with the new password and
    // no longer with the old one.
    const auto stored = store_->values().at(lockedDataKeyStorageKey(uid));
    EXPECT_TRUE(runTask(AppCrypto::unwrapDataKey(stored, kNewPassword)));
    EXPECT_FALSE(runTask(AppCrypto::unwrapDataKey(stored, login.password)));
    AccountLogin changed = login;
    changed.password = kNewPassword;
    // A fresh sign-in with the new password must give a non-empty token.
    EXPECT_FALSE(signInElsewhere(changed).empty());
}

TEST_F(PasswordChangeTest, TheSamePasswordAgainIsAccepted)
{
    const AccountLogin login = signedInAtHome("pwsame");
    const QString strong = login.password;
    ChangePasswordScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    type(page->currentField(), strong);
    type(page->newField(), strong);
    type(page->confirmField(), strong);
    click(page->submitButton());
    ASSERT_TRUE(waitUntil([&] { return top<ChangePasswordScreen>() == nullptr; }));
    // Reusing the current password is not refused on the device: exactly one change is posted.
    EXPECT_EQ(requests("POST", "/v1/password").size(), 1u);
}

TEST_F(PasswordChangeTest, AServerRefusalShowsItsMessage)
{
    const AccountLogin login = signedInAtHome("pwrefused");
    // The server answers the change with 429 "too_many_attempts"; the page must show the text
    // mapped from that code and leave the button enabled for another try.
    server_.addFault(Json::parse(R"({"path":"/v1/password","status":429,"error":"too_many_attempts"})"));
    ChangePasswordScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    type(page->currentField(), login.password);
    type(page->newField(), kNewPassword);
    type(page->confirmField(), kNewPassword);
    click(page->submitButton());
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(page->errorLine()->error(), accountErrorTextForCode("too_many_attempts"));
    EXPECT_TRUE(page->submitButton()->isEnabled());
}

class TwoStepTest : public ManageScreensTest {
protected:
    // The page can hold several buttons named "backButton"; the first visible one is used, nullptr
    // if none is visible.
    static QAbstractButton *visibleBackButton(QWidget *page)
    {
        for (auto *button : page->findChildren<QAbstractButton *>(QStringLiteral("backButton")))
            if (button->isVisible())
                return button;
        return nullptr;
    }
    // Turns the switch on and arrives on the setup page with the password typed.
    TwoStepSetupScreen *startSetup(SettingsStandIn *settings, const QString &password)
    {
        // Clicking the switch opens a password prompt; the setup page appears only after it is
        // answered.
        click(settings->twoStepSwitch);
        answerPasswordPrompt(password);
        auto *page = waitTop<TwoStepSetupScreen>(kLongWait);
        if (!page)
            return nullptr;
        // Returns once `shownState` has left 0; if the wait runs out, the page is still returned
        // and callers assert the state themselves.
        waitUntil([&] { return page->shownState() != 0; });
        return page;
    }
    bool idle(TwoStepSetupScreen *page)
    {
        return waitUntil([&] { return !page->controller()->isBusy(); });
    }
    // Turns two-step on through the pages; gives the raw secret.
    std::string enableThroughPages(SettingsStandIn *settings, const AccountLogin &login)
    {
        // `EXPECT` rather than `ASSERT`, because the helper returns a value; on failure it returns
        // an empty secret, which callers check.
        TwoStepSetupScreen *page = startSetup(settings, login.password);
        EXPECT_NE(page, nullptr);
        if (!page)
            return {};
        // `rawSecret` gets the label text with its break points still in.
        const std::string secret = rawSecret(page->secretLabel()->text());
        type(page->codeField(), QString::fromStdString(currentCode(secret)));
        pressEnter(page->codeField());
        EXPECT_TRUE(dialogShown());
        click(dialogButton(QStringLiteral("backupCodesContinue")));
        // Both the switch flag and the settings page being back on top are awaited, since the flag
        // reloads only after the setup page has closed.
        EXPECT_TRUE(waitUntil([&] { return settings->twoStepOn && top<SettingsStandIn>() == settings; }));
        return secret;
    }
};

TEST_F(TwoStepTest, SetupShowsTheAddressAsQrCodeAndTheKeyThenTurnsOnWithBackupCodes)
{
    const AccountLogin login = signedInAtHome("mfaon");
    SettingsStandIn *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    click(settings->twoStepSwitch);
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(dialog()->findChild<QLabel *>(QStringLiteral("passwordPromptHint"))->text(),
              QStringLiteral("Enter your password to turn on two-factor authentication."));
    answerPasswordPrompt(login.password);
    auto *page = waitTop<TwoStepSetupScreen>(kLongWait);
    ASSERT_NE(page, nullptr);
    // State 2 is the one with the QR code, the key and the code field.
    ASSERT_TRUE(waitUntil([&] { return page->shownState() == 2; }));

    // The drawn code is the setup reply's address; the key is shown as text.
    const auto setups = requests("POST", "/v1/mfa/setup");
    ASSERT_EQ(setups.size(), 1u);
    const auto &setup = *page->controller()->setup();
    // Without the zero-width spaces, the label holds exactly the secret from the setup reply.
    EXPECT_EQ(page->secretLabel()->text().remove(QChar(0x200B)), setup.secret);
    EXPECT_TRUE(page->secretLabel()->text().contains(QChar(0x200B))) << "break points for narrow pages";

    // Ctrl+C on the key copies it without the break points.
    page->secretLabel()->setFocus();
    // Ctrl+C on the focused key copies `setup.secret`, free of break points.
    QTest::keyClick(page->secretLabel(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == setup.secret; }));
    auto *qr = qobject_cast<account::QrCodeView *>(page->qrCode());
    ASSERT_NE(qr, nullptr);
    // The QR view has a fixed 180×180 size, and its modules equal a fresh encoding of the reply's
    // otpauth address.
    EXPECT_EQ(qr->size(), QSize(180, 180));
    EXPECT_EQ(qr->matrix().modules, account::encodeQrCode(setup.uri)->modules);
    EXPECT_TRUE(setup.uri.startsWith(QStringLiteral("otpauth://totp/")));

    // A code with spaces inside or too few digits gets the server's answer in the error line.
    const std::string secret = rawSecret(setup.secret);
    const std::string good = currentCode(secret);
    // With a current code of "123456", this sends "123 456", "12345" and "abcdef"; each is posted
    // exactly as typed, and the server's refusal appears in the error line.
    const QString spaced = QString::fromStdString(good.substr(0, 3) + " " + good.substr(3));
    for (const QString &bad : {spaced, QString::fromStdString(good.substr(0, 5)), QStringLiteral("abcdef")}) {
        page->codeField()->clear();
        type(page->codeField(), bad);
        click(page->enableButton());
        ASSERT_TRUE(idle(page));
        EXPECT_EQ(page->errorLine()->error().value_or(QString()),
                  QStringLiteral("That code is wrong or expired — try a fresh one from the app."))
            << bad.toStdString();
        EXPECT_EQ(requests("POST", "/v1/mfa/enable").back().at("body"), dumpJson(Json{{"code", bad.toStdString()}}));
    }
    // After three refusals two-step is still off on the server.
    EXPECT_FALSE(twoStepOnServer());

    // Surrounding spaces are trimmed; the backup codes follow.
    page->codeField()->clear();
    // The same good code with spaces around it is accepted, so only outer spaces are trimmed.
    type(page->codeField(), QStringLiteral("  ") + QString::fromStdString(good) + QStringLiteral(" "));
    pressEnter(page->codeField());
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("backupCodesDialog"));
    auto *list = dialog()->findChild<account::SecretTextLabel *>(QStringLiteral("backupCodesList"));
    ASSERT_NE(list, nullptr);
    // The "plainText" property holds one code per line, ten in all; the shown text holds them
    // HTML-escaped.
    const QStringList shown = list->property("plainText").toString().split(QLatin1Char('\n'));
    EXPECT_EQ(shown.size(), 10);
    EXPECT_TRUE(list->text().contains(shown.first().toHtmlEscaped()));

    // Neither a click beside it, Escape nor Copy closes it; the copy leaves it open.
    QWidget *panel = dialog();
    // A click at (3,3) on the route beside the panel, Escape, then Copy; after events are pumped
    // for about 200 ms, the same panel must still be open.
    QTest::mouseClick(nav()->topRoute(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::keyClick(nav()->topRoute(), Qt::Key_Escape);
    click(dialogButton(QStringLiteral("backupCodesCopy")));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(dialog(), panel);
    // Nine newlines means all ten codes were copied.
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text().count(QLatin1Char('\n')) == 9; }));
    EXPECT_TRUE(twoStepOnServer());
    EXPECT_FALSE(settings->twoStepOn) << "the switch reloads only after the page closed";

    // Only Continue closes the dialog; after it the switch reloads and shows on.
    click(dialogButton(QStringLiteral("backupCodesContinue")));
    ASSERT_TRUE(waitUntil([&] { return top<SettingsStandIn>() == settings && arrived(); }));
    ASSERT_TRUE(waitUntil([&] { return settings->twoStepOn; }));
    EXPECT_TRUE(settings->twoStepSwitch->isChecked());
    // Cleared so no backup codes stay on the clipboard after the test.
    QGuiApplication::clipboard()->clear();
}

TEST_F(TwoStepTest, LeavingTheSetupPageLeavesTwoStepOff)
{
    const AccountLogin login = signedInAtHome("mfaback");
    SettingsStandIn *settings = openSettings();
    TwoStepSetupScreen *page = startSetup(settings, login.password);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->shownState(), 2);
    // Going back before entering a code must leave the server and the switch untouched.
    click(visibleBackButton(page));
    ASSERT_TRUE(waitUntil([&] { return top<SettingsStandIn>() == settings && arrived(); }));
    EXPECT_FALSE(twoStepOnServer());
    EXPECT_FALSE(settings->twoStepOn);
    // At most one vault fetch in the whole test: leaving the page without enabling does not reload
    // the flag.
    EXPECT_TRUE(requests("GET", "/v1/vault").size() <= 1u) << "no reload of the flag";
    EXPECT_TRUE(requests("POST", "/v1/mfa/enable").empty());
}

TEST_F(TwoStepTest, WhileEnableRunsThePageStaysAndTheBackupCodesAreShownWhateverCloses)
{
    const AccountLogin login = signedInAtHome("mfaleave");
    SettingsStandIn *settings = openSettings();
    TwoStepSetupScreen *page = startSetup(settings, login.password);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->shownState(), 2);
    const std::string secret = rawSecret(page->secretLabel()->text());
    // The fault holds the enable request on the server until `releaseHeld`; a held count of 1
    // shows the request arrived.
    server_.addFault(Json::parse(R"({"method":"POST","path":"/v1/mfa/enable","hold":true})"));
    type(page->codeField(), QString::fromStdString(currentCode(secret)));
    click(page->enableButton());
    ASSERT_TRUE(waitUntil([&] { return server_.heldCount() == 1; }));

    // A back request is declined while the answer is on its way.
    click(visibleBackButton(page));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(top<TwoStepSetupScreen>(), page);

    // Taken away all the same (nothing asks the guard): the codes still come, over the settings.
    nav()->pop();
    ASSERT_TRUE(waitUntil([&] { return top<SettingsStandIn>() == settings && arrived(); }));
    // Once the reply is released, the backup codes dialog opens over the settings page, even
    // though the setup page is gone.
    server_.releaseHeld();
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("backupCodesDialog"));
    EXPECT_TRUE(twoStepOnServer());
    click(dialogButton(QStringLiteral("backupCodesContinue")));
    EXPECT_TRUE(waitUntil([&] { return top<SettingsStandIn>() == settings && arrived(); }));
}

// Both the Cancel button and an empty password end at the settings page with no request at all and
// the switch still off.
TEST_F(TwoStepTest, CancelledOrEmptyPasswordSendsNothing)
{
    signedInAtHome("mfacancel");
    SettingsStandIn *settings = openSettings();
    click(settings->twoStepSwitch);
    ASSERT_TRUE(dialogShown());
    click(dialogButton(QStringLiteral("passwordPromptCancel")));
    ASSERT_TRUE(waitUntil([&] { return top<SettingsStandIn>() == settings && arrived(); }));
    click(settings->twoStepSwitch);
    answerPasswordPrompt(QString());
    ASSERT_TRUE(waitUntil([&] { return top<SettingsStandIn>() == settings && arrived(); }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(settings->twoStepSwitch->isChecked());
}

// State 1 is the failure state, with the failure label and no code field.
TEST_F(TwoStepTest, AFailedSetupOrAnAddressTooLongForAQrCodeShowsTheFailureText)
{
    const AccountLogin login = signedInAtHome("mfafail");
    SettingsStandIn *settings = openSettings();

    // A wrong password: the server refuses the setup.
    TwoStepSetupScreen *page = startSetup(settings, QStringLiteral("not the password 9"));
    ASSERT_NE(page, nullptr);
    // With a wrong password the server refuses the setup, and the page shows the generic failure
    // text.
    EXPECT_EQ(page->shownState(), 1);
    EXPECT_EQ(page->failureLabel()->text(), QStringLiteral("Something unexpected went wrong, try again."));
    click(visibleBackButton(page));
    ASSERT_TRUE(waitUntil([&] { return top<SettingsStandIn>() == settings && arrived(); }));

    // An address no QR code can hold.
    // Lower case needs the 8-bit mode, which holds at most 2953 bytes.
    const std::string longUri = "otpauth://totp/x?secret=" + std::string(3200, 'a');
    // The fault answers the setup with status 200 and this body, so the page gets a valid-looking
    // key with an address of more than 3200 characters.
    Json reply{{"secret", "JBFHX9CSUMMI2IFV"}, {"uri", longUri}};
    Json fault{{"path", "/v1/mfa/setup"}, {"status", 200}, {"body", dumpJson(reply)}};
    server_.addFault(fault);
    page = startSetup(settings, login.password);
    ASSERT_NE(page, nullptr);
    // No QR code can be made, so the page shows state 1 with neither a QR view nor a code field.
    EXPECT_EQ(page->shownState(), 1);
    EXPECT_EQ(page->qrCode(), nullptr);
    EXPECT_EQ(page->codeField(), nullptr);
}

TEST_F(TwoStepTest, TurningOffNeedsTheRightCodeAndAWrongOneKeepsItOn)
{
    const AccountLogin login = signedInAtHome("mfaoff");
    SettingsStandIn *settings = openSettings();
    const std::string secret = enableThroughPages(settings, login);
    ASSERT_FALSE(secret.empty());
    ASSERT_TRUE(settings->twoStepOn);
    // The log is cleared, so the sends-nothing check below sees only the attempts to turn two-step
    // off.
    server_.clearRequests();

    // Cancelling the code dialog, or confirming it empty, sends nothing.
    click(settings->twoStepSwitch);
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(dialog()->findChild<QLabel *>(QStringLiteral("passwordPromptHint"))->text(),
              QStringLiteral("Enter your password to turn off two-factor authentication."));
    answerPasswordPrompt(login.password);
    // After the password, turning off asks for a code in a second dialog named by
    // "twoStepCodeField".
    ASSERT_TRUE(waitUntil([&] { return dialogField(QStringLiteral("twoStepCodeField")) != nullptr && arrived(); }));
    click(dialogButton(QStringLiteral("twoStepCodeCancel")));
    ASSERT_TRUE(waitUntil([&] { return top<SettingsStandIn>() == settings && arrived(); }));
    click(settings->twoStepSwitch);
    answerPasswordPrompt(login.password);
    ASSERT_TRUE(waitUntil([&] { return dialogField(QStringLiteral("twoStepCodeField")) != nullptr && arrived(); }));
    // Three spaces count as an empty code: the dialog closes and nothing is sent.
    type(dialogField(QStringLiteral("twoStepCodeField")), QStringLiteral("   "));
    click(dialogButton(QStringLiteral("twoStepCodeVerify")));
    ASSERT_TRUE(waitUntil([&] { return top<SettingsStandIn>() == settings && arrived(); }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(server_.requests().empty());

    // A wrong code: the server's message as a snack bar, the switch stays on.
    click(settings->twoStepSwitch);
    answerPasswordPrompt(login.password);
    ASSERT_TRUE(waitUntil([&] { return dialogField(QStringLiteral("twoStepCodeField")) != nullptr && arrived(); }));
    // Enter in the code field submits like the Verify button.
    type(dialogField(QStringLiteral("twoStepCodeField")), QStringLiteral("000000"));
    pressEnter(dialogField(QStringLiteral("twoStepCodeField")));
    ASSERT_TRUE(waitUntil([&] { return snackText().has_value(); }));
    EXPECT_EQ(*snackText(), QStringLiteral("That code is wrong or expired — try a fresh one from the app."));
    ASSERT_TRUE(waitUntil([&] { return !settings->busy; }));
    EXPECT_TRUE(settings->twoStepOn);
    EXPECT_TRUE(twoStepOnServer());
    // One busy change on and one off for the single wrong-code attempt.
    EXPECT_EQ(settings->busyChanges, 2);
    // The snack bar is hidden before the last attempt.
    hideCurrentSnackBar(nav());

    // The next step's code turns it off and the switch follows.
    click(settings->twoStepSwitch);
    answerPasswordPrompt(login.password);
    ASSERT_TRUE(waitUntil([&] { return dialogField(QStringLiteral("twoStepCodeField")) != nullptr && arrived(); }));
    // Uses the next time step's code rather than the one used for enabling.
    type(dialogField(QStringLiteral("twoStepCodeField")), QString::fromStdString(nextCode(secret)));
    click(dialogButton(QStringLiteral("twoStepCodeVerify")));
    ASSERT_TRUE(waitUntil([&] { return !settings->twoStepOn && !settings->busy; }));
    EXPECT_FALSE(twoStepOnServer());
}

TEST_F(TwoStepTest, ABackupCodeSignsInOnce)
{
    const AccountLogin login = signedInAtHome("mfabackup");
    SettingsStandIn *settings = openSettings();
    TwoStepSetupScreen *page = startSetup(settings, login.password);
    ASSERT_NE(page, nullptr);
    const std::string secret = rawSecret(page->secretLabel()->text());
    type(page->codeField(), QString::fromStdString(currentCode(secret)));
    click(page->enableButton());
    ASSERT_TRUE(dialogShown());
    auto *list = dialog()->findChild<account::SecretTextLabel *>(QStringLiteral("backupCodesList"));
    ASSERT_NE(list, nullptr);
    const QStringList codes = list->property("plainText").toString().split(QLatin1Char('\n'));
    ASSERT_EQ(codes.size(), 10);
    click(dialogButton(QStringLiteral("backupCodesContinue")));

    // The sign-in body is built directly, with the normalized email and the derived auth secret
    // copied byte for byte into a string.
    const std::string email = normalizeEmail(login.email).toStdString();
    const auto derived = runTask(AppCrypto::deriveAuthSecret(normalizeEmail(login.email), login.password));
        const std::string authSecret(derived.begin(), derived.end());
    auto signInWith = [&](const QString &code) {
        int status = 0;
        const Json body{{"email", email}, {"authSecret", authSecret}, {"mfaCode", code.toStdString()}};
        const Json answer = server_.call("POST", "/v1/login", {}, body, &status);
        // "ok" on status 200; otherwise the server's error code, or an empty string if it gave
        // none.
        return status == 200 ? std::string("ok") : answer.value("error", std::string());
    };
    // The fourth backup code signs in once; the second use is refused as "wrong_mfa".
    EXPECT_EQ(signInWith(codes.at(3)), "ok");
    EXPECT_EQ(signInWith(codes.at(3)), "wrong_mfa");
}

class NewRecoveryKeyTest : public ManageScreensTest {};

TEST_F(NewRecoveryKeyTest, AWrongPasswordShowsASnackBarAfterOnlyTheVaultFetch)
{
    signedInAtHome("rkwrong");
    SettingsStandIn *settings = openSettings();
    click(settings->newRecoveryKeyRow);
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(dialog()->findChild<QLabel *>(QStringLiteral("passwordPromptHint"))->text(),
              QStringLiteral("Enter your password to make a new recovery key. The old key will stop working."));
    answerPasswordPrompt(QStringLiteral("not the password 3"));
    ASSERT_TRUE(waitUntil([&] { return snackText().has_value(); }));
    EXPECT_EQ(*snackText(), QStringLiteral("Wrong password."));
    EXPECT_EQ(top<SettingsStandIn>(), settings);
    EXPECT_FALSE(settings->busy);
    // A wrong password is found after only the vault fetch: exactly one request in total, a snack
    // bar, and the settings page is left not busy.
    EXPECT_EQ(requests("GET", "/v1/vault").size(), 1u);
    EXPECT_EQ(server_.requests().size(), 1u) << Json(server_.requests()).dump();
}

TEST_F(NewRecoveryKeyTest, ShowsTheNewKeyWhichReplacesTheOldOne)
{
    const AccountLogin login = signedInAtHome("rknew");
    SettingsStandIn *settings = openSettings();
    click(settings->newRecoveryKeyRow);
    answerPasswordPrompt(login.password);
    auto *keyPage = waitTop<account::RecoveryKeyScreen>(kLongWait);
    ASSERT_NE(keyPage, nullptr);
    // The settings page is no longer busy once the key page shows.
    EXPECT_FALSE(settings->busy);
    const QString key = keyPage->recoveryKey();
    // The keys are compared in normalized form, so a difference in formatting alone would not pass
    // as a new key.
    EXPECT_NE(AppCrypto::normalizeRecoveryKey(key), AppCrypto::normalizeRecoveryKey(login.recoveryKey));

    // The server's recovery copy now opens with the new key only.
    int status = 0;
    // The recovery copy is asked for by email alone; it must open with the new key and no longer
    // with the old one.
    const Json copy = server_.call("POST", "/v1/recover/keys", {},
                                   Json{{"email", normalizeEmail(login.email).toStdString()}}, &status);
    ASSERT_EQ(status, 200);
    const std::string byRecovery = copy.at("byRecovery").get<std::string>();
    EXPECT_TRUE(runTask(AppCrypto::unwrapDataKey(byRecovery, AppCrypto::normalizeRecoveryKey(key))));
    EXPECT_FALSE(runTask(AppCrypto::unwrapDataKey(byRecovery, AppCrypto::normalizeRecoveryKey(login.recoveryKey))));

    // The key page leaves only through its box and "Continue", to the first page.
    click(keyPage->savedBox());
    click(keyPage->continueButton());
    ASSERT_TRUE(waitUntil([&] { return nav()->depth() == 1 && arrived(); }));
}

TEST(NewRecoveryKeyErrorTextTest, TheErrorIsCutAt120)
{
    // This test has no fixture, so it sets English itself before comparing the English prefix.
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    const QString prefix = QStringLiteral("Something unexpected went wrong, try again.\n(");
    EXPECT_EQ(account::newRecoveryKeyErrorText(QStringLiteral("recovery copy does not open")),
              prefix + QStringLiteral("recovery copy does not open)"));
    // 120 characters are kept whole; at 121 the first 120 are kept and an ellipsis (U+2026) is
    // added inside the parentheses.
    EXPECT_EQ(account::newRecoveryKeyErrorText(QString(120, QLatin1Char('x'))), prefix + QString(120, QLatin1Char('x')) + QLatin1Char(')'));
    EXPECT_EQ(account::newRecoveryKeyErrorText(QString(121, QLatin1Char('x'))),
              prefix + QString(120, QLatin1Char('x')) + QChar(0x2026) + QLatin1Char(')'));
}

} // namespace
} // namespace marlix::test
