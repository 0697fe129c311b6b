// The vault page after a restart, its sign-out, and recovery with the recovery key.
#include "screen_fixture.h"

#include "account/screens/account_widgets.h"
#include "account/screens/recovery_screen.h"
#include "account/screens/vault_unlock_screen.h"
#include "account/screens/welcome_screen.h"
#include "core/encryption_session.h"
#include "core/item_store.h"
#include "core/session_holder.h"
#include "shell/app_lock_status.h"
#include "shell/gate_placeholders.h"
#include "shell/overlay_route.h"
#include "shell/app_fonts.h"
#include "shell/texts/app_language.h"
#include "shell/texts/language_notifier.h"

#include "support/cut_texts.h"

#include <QElapsedTimer>
#include <QPushButton>

namespace marlix::test {
namespace {

using account::RecoveryScreen;
using account::VaultUnlockScreen;

// The fixture brings each test to the vault page of a signed-in user after a restart, and adds
// helpers to wait for home, for an idle unlock, and for the overlay dialog.
class VaultScreensTest : public AccountScreensTest {
protected:
    // Signed in on this device, then the app starts again: the vault page.
    VaultUnlockScreen *signedInThenRestarted(const AccountLogin &login)
    {
        // Signs in through the service directly instead of the screens, so a stored session exists
        // when the app restarts. Requests are cleared afterwards, so the counts in each test cover
        // only its own actions.
        AccountService service = account::makeAccountService();
        runTask(service.signIn(login.email, login.password));
        restartApp();
        auto *vault = waitTop<VaultUnlockScreen>();
        EXPECT_NE(vault, nullptr);
        server_.clearRequests();
        return vault;
    }

    bool atHome()
    {
        return processEventsUntil([&] {
            return nav()->depth() == 1 && arrived()
                   && qobject_cast<HomeStandInScreen *>(root_->gate()->controller()->screen()) != nullptr;
        });
    }

    // Waits until the vault controller's unlock attempt has finished.
    bool idle(VaultUnlockScreen *vault)
    {
        return processEventsUntil([&] { return !vault->controller()->isBusy(); });
    }

    // Returns the dialog panel inside the top route if that route is an overlay, otherwise null.
    DialogPanel *dialog() const
    {
        auto *route = qobject_cast<OverlayRoute *>(nav()->topRoute());
        return route ? route->findChild<DialogPanel *>() : nullptr;
    }

    // Matches the button by its exact visible text, so callers wait for dialog() to be non-null
    // first and use the English texts.
    QPushButton *dialogButton(const QString &text) const
    {
        for (auto *button : dialog()->findChildren<QPushButton *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
};

TEST_F(VaultScreensTest, UnlocksAfterARestartWithOneRequestPerAttempt)
{
    const AccountLogin login = createAccount("vault");
    VaultUnlockScreen *vault = signedInThenRestarted(login);
    ASSERT_NE(vault, nullptr);
    EXPECT_EQ(vault->email(), login.email);
    // The recovery button stays hidden until an attempt has failed.
    EXPECT_FALSE(vault->recoveryButton()->isVisible());

    // Spaces around the password are part of it; Enter twice starts one unlock.
    type(vault->passwordField(), QStringLiteral(" ") + login.password);
    pressEnter(vault->passwordField());
    pressEnter(vault->passwordField());
    ASSERT_TRUE(idle(vault));
    EXPECT_EQ(requests("GET", "/v1/vault").size(), 1u);
    EXPECT_EQ(vault->errorLine()->error().value_or(QString()), QStringLiteral("Wrong password."));
    EXPECT_TRUE(vault->recoveryButton()->isVisible());
    EXPECT_FALSE(encryptionSession().hasDataKey());

    vault->passwordField()->clear();
    type(vault->passwordField(), login.password);
    click(vault->openButton());
    // The error line is cleared as soon as the attempt starts, before any answer comes back.
    EXPECT_FALSE(vault->errorLine()->error().has_value()) << "cleared when an attempt starts";
    ASSERT_TRUE(atHome());
    EXPECT_TRUE(encryptionSession().hasDataKey());
}

TEST_F(VaultScreensTest, EveryTextFitsAtTheSmallestWindowInEveryLanguage)
{
    // The app's fonts are loaded so the text measurements match the real program.
    loadAppFonts(QStringLiteral(MARLIX_APP_FONTS_DIR));
    const AccountLogin login = createAccount("narrow");
    VaultUnlockScreen *vault = signedInThenRestarted(login);
    ASSERT_NE(vault, nullptr);
    // A wrong password makes the recovery button visible, so the page's longest line is included
    // in the check.
    type(vault->passwordField(), QStringLiteral("wrong"));
    pressEnter(vault->passwordField());
    ASSERT_TRUE(idle(vault));
    ASSERT_TRUE(vault->recoveryButton()->isVisible()); // the longest line of the page
    root_->resize(420, 560); // the main window's smallest size
    for (AppLanguage language : allAppLanguages) {
        runTask(languageNotifier().setLanguage(language));
        // The predicate is always false, so this only pumps events for 50 ms and lets the layout
        // settle in the new language.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        // firstCutText returns an empty string when no text under the root is cut off; the
        // language name is printed on failure.
        EXPECT_EQ(firstCutText(root_.get()), QString()) << appLanguageName(language).toStdString();
    }
    // Switches back to English so that later tests find their English texts.
    runTask(languageNotifier().setLanguage(AppLanguage::en));
}

TEST_F(VaultScreensTest, WithoutTheNetworkTheStoredCopyOpensAndElseTheErrorIsShown)
{
    const AccountLogin login = createAccount("offline");
    VaultUnlockScreen *vault = signedInThenRestarted(login);
    ASSERT_NE(vault, nullptr);
    // Drops up to 100 /v1/vault requests, so every unlock in this test runs without the network.
    server_.addFault(Json::parse(R"({"path":"/v1/vault","drop":true,"count":100})"));

    type(vault->passwordField(), QStringLiteral("not the password 1"));
    click(vault->openButton());
    ASSERT_TRUE(idle(vault));
    // Even offline, a wrong password is reported as wrong, because the stored locked data key is
    // checked locally.
    EXPECT_EQ(vault->errorLine()->error().value_or(QString()), QStringLiteral("Wrong password."));

    // Without a stored copy the network error shows, with its text in parentheses.
    const std::string uid = sessionHolder().user()->uid;
    const std::string stored = store_->values().at(lockedDataKeyStorageKey(uid));
    store_->values().erase(lockedDataKeyStorageKey(uid));
    click(vault->openButton());
    ASSERT_TRUE(idle(vault));
    EXPECT_EQ(vault->errorLine()->error().value_or(QString()),
              QStringLiteral("Something unexpected went wrong, try again.\n(No internet connection, try again.)"));
    EXPECT_TRUE(vault->recoveryButton()->isVisible());

    // With the stored copy put back, the right password opens the vault while the server is still
    // unreachable.
    store_->values()[lockedDataKeyStorageKey(uid)] = stored;
    vault->passwordField()->clear();
    type(vault->passwordField(), login.password);
    click(vault->openButton());
    ASSERT_TRUE(atHome());
}

// The detail text is kept up to 120 characters. Anything longer becomes 120 characters plus "…"
// (U+2026), inside the fixed prefix and a closing parenthesis. Zero characters give "()".
TEST(VaultUnlockErrorTextTest, CutsTheErrorAt120Characters)
{
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    const QString prefix = QStringLiteral("Something unexpected went wrong, try again.\n(");
    struct Case {
        int length;
        QString inside;
    };
    const QString a120(120, QLatin1Char('a'));
    const std::vector<Case> cases = {
        {0, QString()},
        {119, QString(119, QLatin1Char('a'))},
        {120, a120},
        {121, a120 + QChar(0x2026)},
        {400, a120 + QChar(0x2026)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(account::vaultUnlockErrorText(QString(c.length, QLatin1Char('a'))), prefix + c.inside + QLatin1Char(')'));
    }
}

TEST_F(VaultScreensTest, SignOutAsksFirstWhenNotesAreNotUploaded)
{
    const AccountLogin login = createAccount("dirty");
    VaultUnlockScreen *vault = signedInThenRestarted(login);
    ASSERT_NE(vault, nullptr);
    std::shared_ptr<ItemStore> store = sessionHolder().store();
    ASSERT_TRUE(store);
    // Every item upload is refused with 400, so the note written next stays dirty.
    server_.addFault(Json::parse(R"({"path":"/v1/items/","status":400,"error":"invalid_request","count":1000})"));
    runTask(store->putItem("note-1", "sealed-blob"));
    ASSERT_TRUE(store->hasDirtyItems());

    // Sign-out first tries a sync, which fails. Because a dirty item is still left, it asks before
    // signing out.
    click(vault->signOutButton());
    ASSERT_TRUE(processEventsUntil([&] { return dialog() != nullptr && arrived(); }));
    EXPECT_FALSE(requests("PUT", "/v1/items/").empty()) << "a sync is tried before asking";
    click(dialogButton(QStringLiteral("Cancel")));
    // Cancel closes the dialog and leaves the user signed in, with the vault page still on top.
    ASSERT_TRUE(processEventsUntil([&] { return !vault->controller()->isSigningOut() && arrived(); }));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(sessionHolder().user().has_value());
    EXPECT_EQ(top<VaultUnlockScreen>(), vault);

    click(vault->signOutButton());
    ASSERT_TRUE(processEventsUntil([&] { return dialog() != nullptr && arrived(); }));
    // Confirming signs out, shows the welcome screen and removes the session token from the store.
    click(dialogButton(QStringLiteral("Sign out")));
    ASSERT_NE(waitTop<account::WelcomeScreen>(), nullptr);
    EXPECT_FALSE(sessionHolder().user().has_value());
    EXPECT_FALSE(store_->values().count(kSessionTokenKey));
}

TEST_F(VaultScreensTest, SignOutWithEverythingUploadedDoesNotAsk)
{
    const AccountLogin login = createAccount("clean");
    VaultUnlockScreen *vault = signedInThenRestarted(login);
    ASSERT_NE(vault, nullptr);
    click(vault->signOutButton());
    ASSERT_NE(waitTop<account::WelcomeScreen>(), nullptr);
    EXPECT_FALSE(sessionHolder().user().has_value());
    // With nothing dirty, no dialog appears. The logout request may be recorded only after the
    // welcome screen shows, hence the wait.
    EXPECT_TRUE(processEventsUntil([&] { return !requests("POST", "/v1/logout").empty(); }));
}

TEST_F(VaultScreensTest, SignOutBehindASlowServerShowsItIsBusyAndAsksWithinSeconds)
{
    const AccountLogin login = createAccount("slowout");
    VaultUnlockScreen *vault = signedInThenRestarted(login);
    ASSERT_NE(vault, nullptr);
    std::shared_ptr<ItemStore> store = sessionHolder().store();
    ASSERT_TRUE(store);
    // The upload never answers while the test holds it.
    server_.addFault(Json::parse(R"({"method":"PUT","path":"/v1/items/","hold":true,"count":1000})"));
    runTask(store->putItem("note-1", "sealed-blob"));

    click(vault->signOutButton());
    // Busy at once; a second press starts nothing.
    EXPECT_FALSE(vault->signOutButton()->isEnabled());
    EXPECT_EQ(vault->signOutButton()->text(), QStringLiteral("Signing out…"));
    click(vault->signOutButton());

    QElapsedTimer waited;
    waited.start();
    // The dialog must appear within kSignOutUploadWait plus 5 seconds of waiting, and the elapsed
    // time is asserted to be under that wait plus 3 seconds.
    ASSERT_TRUE(processEventsUntil([&] { return dialog() != nullptr && arrived(); },
                                   std::chrono::milliseconds(account::kSignOutUploadWait) + std::chrono::seconds(5)));
    EXPECT_LT(waited.elapsed(), account::kSignOutUploadWait.count() + 3000);
    // The upload was under way, not skipped: what has not arrived counts as not uploaded.
    EXPECT_GE(server_.heldCount(), 1);
    // Faults are cleared before the held requests are released, so the following sign-out requests
    // go through normally.
    server_.clearFaults();
    server_.releaseHeld();
    click(dialogButton(QStringLiteral("Sign out")));
    ASSERT_NE(waitTop<account::WelcomeScreen>(), nullptr);
    EXPECT_FALSE(sessionHolder().user().has_value());
}

TEST_F(VaultScreensTest, SignOutWhileAnUnlockRunsLeavesNoKeyBehind)
{
    const AccountLogin login = createAccount("midway");
    VaultUnlockScreen *vault = signedInThenRestarted(login);
    ASSERT_NE(vault, nullptr);
    // Delays the vault answer by 1500 ms, so the sign-out below happens while the unlock is still
    // running.
    server_.addFault(Json::parse(R"({"path":"/v1/vault","delayMs":1500})"));
    type(vault->passwordField(), login.password);
    click(vault->openButton());
    // Sign-out stays enabled while an unlock runs.
    EXPECT_TRUE(vault->signOutButton()->isEnabled());
    click(vault->signOutButton());
    ASSERT_NE(waitTop<account::WelcomeScreen>(), nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return !requests("GET", "/v1/vault").empty(); }));
    // Past the delayed answer: nothing of the old session came back.
    ASSERT_TRUE(processEventsUntil([&] {
        for (const auto &request : requests("GET", "/v1/vault"))
            if (request.at("status") != 0)
                return true;
        return false;
    }));
    // Up to twenty short event passes give any handler of that late answer time to run before the
    // state is checked.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The late answer must not bring back a data key, an unlocked state or a user.
    EXPECT_FALSE(encryptionSession().hasDataKey());
    EXPECT_FALSE(appLockStatus().isUnlocked());
    EXPECT_FALSE(sessionHolder().user().has_value());
    EXPECT_NE(top<account::WelcomeScreen>(), nullptr);
}

TEST_F(VaultScreensTest, RecoveryFromTheVaultPageChecksTheKeyLocallyAndSignsOutOtherDevices)
{
    const AccountLogin login = createAccount("recover");
    // Keeps another device's session token, which is used at the end to check that it was signed
    // out.
    const std::string otherDevice = signInElsewhere(login);
    VaultUnlockScreen *vault = signedInThenRestarted(login);
    ASSERT_NE(vault, nullptr);
    // A weak pointer lets the test see whether the vault's store is disposed without keeping it
    // alive.
    std::weak_ptr<ItemStore> oldStore = sessionHolder().store();
    ASSERT_FALSE(oldStore.expired());

    type(vault->passwordField(), QStringLiteral("forgotten 1"));
    click(vault->openButton());
    ASSERT_TRUE(idle(vault));
    click(vault->recoveryButton());
    auto *recovery = waitTop<RecoveryScreen>();
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(recovery->email(), login.email);
    server_.clearRequests();

    // The whole key, and the hint of its form, fit the field: its start never scrolls away.
    {
        QLineEdit *key = recovery->keyField();
        const QMargins margins = key->textMargins();
        const int room = key->contentsRect().width() - margins.left() - margins.right() - 4;
        EXPECT_LE(key->fontMetrics().horizontalAdvance(login.recoveryKey), room);
        EXPECT_LE(key->fontMetrics().horizontalAdvance(key->placeholderText()), room);
    }

    // Local checks first: an empty key and a short password send nothing.
    type(recovery->keyField(), QStringLiteral("   "));
    type(recovery->passwordField(), QStringLiteral("short 1"));
    click(recovery->recoverButton());
    EXPECT_EQ(recovery->keyError()->error().value_or(QString()), QStringLiteral("That recovery key is wrong."));
    EXPECT_EQ(recovery->passwordError()->error().value_or(QString()),
              QStringLiteral("Password must be at least 10 characters"));
    EXPECT_TRUE(server_.requests().empty());

    // One wrong digit: found locally, no recover/start.
    QString wrongKey = login.recoveryKey;
    // Changes the first character between '0' and '1', so the key is wrong in exactly one place.
    wrongKey[0] = wrongKey[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    recovery->keyField()->clear();
    recovery->passwordField()->clear();
    type(recovery->keyField(), wrongKey);
    type(recovery->passwordField(), QStringLiteral("brand new pass 7"));
    click(recovery->recoverButton());
    ASSERT_TRUE(processEventsUntil([&] { return recovery->errorLine()->error().has_value(); }));
    EXPECT_EQ(*recovery->errorLine()->error(), QStringLiteral("That recovery key is wrong."));
    // Exactly one recover/keys request and no recover/start: the wrong key is detected locally
    // against what recover/keys returned.
    EXPECT_EQ(requests("POST", "/v1/recover/keys").size(), 1u);
    EXPECT_TRUE(requests("POST", "/v1/recover/start").empty());

    // Lower case with spaces instead of dashes opens the same copy.
    recovery->keyField()->clear();
    // The lower-case key with spaces in place of dashes is accepted. The password field still
    // holds "brand new pass 7", and Enter there submits.
    type(recovery->keyField(), login.recoveryKey.toLower().replace(QLatin1Char('-'), QLatin1Char(' ')));
    pressEnter(recovery->passwordField());
    ASSERT_TRUE(atHome());
    EXPECT_TRUE(encryptionSession().hasDataKey());

    // The vault's store is gone for good, and its late "signed out" ends nothing.
    ASSERT_TRUE(sessionHolder().store());
    // The vault's old store must be disposed and different from the new one. A late "signed out"
    // report on it must leave the new session signed in.
    if (auto old = oldStore.lock()) {
        EXPECT_TRUE(old->isDisposed());
        EXPECT_NE(old, sessionHolder().store());
        old->reportServerSignedOut();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(sessionHolder().user().has_value());

    // The other device is signed out; the new password opens the vault after a restart.
    int status = 0;
    // The other device's token is now refused with 401 and the error "signed_out".
    const Json refused = server_.call("GET", "/v1/vault", otherDevice, nullptr, &status);
    EXPECT_EQ(status, 401);
    EXPECT_EQ(refused.value("error", ""), "signed_out");
    // After a restart, the new password set during recovery opens the vault.
    restartApp();
    auto *again = waitTop<VaultUnlockScreen>();
    ASSERT_NE(again, nullptr);
    type(again->passwordField(), QStringLiteral("brand new pass 7"));
    pressEnter(again->passwordField());
    ASSERT_TRUE(atHome());
}

} // namespace
} // namespace marlix::test
