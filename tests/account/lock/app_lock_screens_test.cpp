// The app-open lock end to end: the lock screen over open pages, its verification, the re-lock on
// resume, the settings controls and a reminder tapped under the lock.

#include "account/lock/app_lock_settings.h"
#include "account/screens/account_widgets.h"
#include "account/screens/welcome_screen.h"
#include "core/app_crypto.h"
#include "core/async_utils.h"
#include "core/note_record.h"
#include "core/server_sign_out.h"
#include "core/session_holder.h"
#include "lock_fixture.h"
#include "shell/app_lock_delay.h"
#include "shell/app_lock_status.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_language.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "shell/snack_bar.h"
#include "shell/theme_mode.h"
#include "workspace/editor/directional_text_field.h"
#include "workspace/editor/note_editor_controller.h"
#include "workspace/home/pending_note.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>

namespace marlix::test {
namespace {

using namespace std::chrono_literals;

// The predicate is never true, so the event loop runs for the whole 50 ms; tests call this when
// they expect nothing to happen and then check that nothing did.
void settleBriefly()
{
    processEventsUntil([] { return false; }, 50ms);
}

// Adds two shortcuts on top of LockScreensTest, whose auth_, store_, clock_ and server_ members
// the tests below drive directly.
class AppLockScreensTest : public LockScreensTest {
protected:
    // Signed in with the lock off, the home shown.
    void startUnlocked(QSize size = {900, 720})
    {
        // The lock is stored off before the app starts, so the first page is the home rather than
        // the lock screen.
        signInWithLock(false);
        startLockApp(size);
        ASSERT_TRUE(processEventsUntil([&] { return home() != nullptr && appLockStatus().isUnlocked(); }));
    }

    // The next sync finds the token refused: the device signs out and shows the welcome page.
    account::WelcomeScreen *welcomeAfterTheNextSync()
    {
        // The sync is detached so this method can keep pumping events while it runs; a nullptr
        // return on timeout lets the caller fail with ASSERT_NE.
        detach(sessionHolder().store()->syncNow());
        if (!processEventsUntil([&] { return top<account::WelcomeScreen>() != nullptr; }))
            return nullptr;
        EXPECT_FALSE(sessionHolder().user());
        return top<account::WelcomeScreen>();
    }
};

TEST_F(AppLockScreensTest, LockCoversAnOpenEditorTakesItsInputAndKeepsWhatWasTyped)
{
    startUnlocked();
    pressCtrlN();
    NoteEditorScreen *editor = waitTop<NoteEditorScreen>();
    ASSERT_NE(editor, nullptr);
    editor->titleField()->setFocus();
    QTest::keyClicks(editor->titleField(), QStringLiteral("Typed before the lock"));
    // The depth is recorded to prove later that no page was pushed or popped while locked.
    const int depth = nav()->depth();

    // The first automatic attempt fails.
    auth_->results = {false};
    // Turning the lock on in the store and marking the app locked brings up the lock screen, which
    // starts one automatic device attempt; waiting for a recorded reason makes sure that attempt
    // has run.
    store_->values()["marlix_applock_" + uid()] = "true";
    markAppLocked();
    ASSERT_TRUE(processEventsUntil([&] { return lockScreen() != nullptr && !auth_->reasons.empty(); }));
    account::AppLockScreen *lock = lockScreen();
    // The scripted false answer shows as the error line while Try again stays usable.
    ASSERT_TRUE(processEventsUntil([&] { return lock->errorLine()->error().has_value(); }));
    EXPECT_EQ(*lock->errorLine()->error(), QStringLiteral("We couldn't verify it's you — try again."));
    EXPECT_EQ(auth_->reasons[0], QStringLiteral("Unlock Marlix Note with your phone's lock"));
    EXPECT_TRUE(lock->tryAgainButton()->isEnabled());
    EXPECT_FALSE(editor->isVisible());
    shot(root_.get(), QStringLiteral("lock-over-editor-en-light"));

    // Keys meant for the pages under the lock reach none of them.
    QTest::keyClicks(editor->titleField(), QStringLiteral("xyz"));
    // Typing into the hidden title, Ctrl+N and Backspace at whatever has focus must all miss the
    // pages: depth and title stay as they were.
    pressCtrlN();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : root_.get(), Qt::Key_Backspace);
    settleBriefly();
    EXPECT_EQ(nav()->depth(), depth);
    EXPECT_EQ(editor->controller()->titleText(), QStringLiteral("Typed before the lock"));

    // The second attempt succeeds: two reasons in total, and the very same editor object comes
    // back visible with its text, so unlocking uncovers the pages instead of rebuilding them.
    auth_->results = {true};
    click(lock->tryAgainButton());
    ASSERT_TRUE(processEventsUntil([&] { return appLockStatus().isUnlocked() && !gate()->isCovering(); }));
    EXPECT_EQ(auth_->reasons.size(), 2u);
    EXPECT_EQ(nav()->depth(), depth);
    EXPECT_EQ(editorPage(), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->controller()->titleText(), QStringLiteral("Typed before the lock"));
}

TEST_F(AppLockScreensTest, OneVerificationAtATime)
{
    signInWithLock(true);
    // hold keeps the first device request pending, so the lock screen stays busy with its button
    // disabled and its ring showing.
    auth_->hold = true;
    startLockApp();
    ASSERT_TRUE(processEventsUntil([&] { return lockScreen() != nullptr && auth_->held.size() == 1; }));
    account::AppLockScreen *lock = lockScreen();
    EXPECT_TRUE(lock->controller()->isBusy());
    EXPECT_FALSE(lock->tryAgainButton()->isEnabled());
    EXPECT_TRUE(lock->tryAgainButton()->ring()->isVisible());
    // A second unlock while the first is pending must not ask the device again: reasons stays at
    // one.
    detach(lock->controller()->unlockWithDevice());
    settleBriefly();
    EXPECT_EQ(auth_->reasons.size(), 1u);

    auth_->results = {true};
    // Releasing the held request with a true answer completes the original attempt and unlocks.
    auth_->releaseAll();
    ASSERT_TRUE(processEventsUntil([&] { return appLockStatus().isUnlocked() && home() != nullptr; }));
    EXPECT_FALSE(gate()->isCovering());
}

TEST_F(AppLockScreensTest, WithoutDeviceVerificationTheAccountPasswordUnlocks)
{
    signInWithLock(true);
    // With the device unable to verify, the lock screen never asks it (reasons stays empty) and
    // turns its button to the account password.
    auth_->available = false;
    startLockApp();
    ASSERT_TRUE(processEventsUntil([&] { return lockScreen() && lockScreen()->errorLine()->error().has_value(); }));
    account::AppLockScreen *lock = lockScreen();
    EXPECT_EQ(*lock->errorLine()->error(),
              QStringLiteral("This device can't verify you (Windows Hello isn't set up) — unlock with your account password."));
    EXPECT_TRUE(auth_->reasons.empty());
    EXPECT_TRUE(lock->controller()->usesAccountPassword());
    EXPECT_EQ(lock->tryAgainButton()->label(), QStringLiteral("Unlock with password"));
    EXPECT_TRUE(lock->tryAgainButton()->isEnabled());
    shotsInEveryLook(QStringLiteral("lock-password-fallback"));
    expectTextsFitInEveryLanguage(QStringLiteral("lock-password-fallback"));

    // Opens the password prompt from the lock button and either types and confirms a password or,
    // given nullopt, cancels; the lock button stays disabled while the prompt is open.
    auto answer = [&](const std::optional<QString> &typed) {
        click(lock->tryAgainButton());
        ASSERT_TRUE(processEventsUntil([&] { return lock->findChild<QWidget *>(QStringLiteral("passwordPrompt")) != nullptr; }));
        QWidget *prompt = lock->findChild<QWidget *>(QStringLiteral("passwordPrompt"));
        EXPECT_FALSE(lock->tryAgainButton()->isEnabled());
        if (typed) {
            type(prompt->findChild<QLineEdit *>(QStringLiteral("passwordPromptField")), *typed);
            click(prompt->findChild<QPushButton *>(QStringLiteral("passwordPromptConfirm")));
        } else {
            click(prompt->findChild<QPushButton *>(QStringLiteral("passwordPromptCancel")));
        }
    };
    // Cancelled: still locked, the button back.
    answer(std::nullopt);
    // Each answer is followed by waiting for the controller to leave its busy state before the
    // outcome is checked.
    ASSERT_TRUE(processEventsUntil([&] { return !lock->controller()->isBusy(); }));
    EXPECT_FALSE(appLockStatus().isUnlocked());
    // A wrong password: its message, still locked.
    answer(QStringLiteral("not the password"));
    ASSERT_TRUE(processEventsUntil([&] { return !lock->controller()->isBusy(); }));
    EXPECT_EQ(SnackBarHost::of(lock->navigator())->currentText(), QStringLiteral("Wrong password."));
    EXPECT_FALSE(appLockStatus().isUnlocked());
    EXPECT_TRUE(lock->tryAgainButton()->isEnabled());
    // The right one opens the app; the device was never asked.
    answer(login_.password);
    ASSERT_TRUE(processEventsUntil([&] { return appLockStatus().isUnlocked() && home() != nullptr; }));
    EXPECT_FALSE(gate()->isCovering());
    EXPECT_TRUE(auth_->reasons.empty());
}

TEST_F(AppLockScreensTest, SignOutFromTheLockScreenEndsTheSessionAndShowsWelcome)
{
    signInWithLock(true);
    auth_->results = {false};
    startLockApp();
    ASSERT_TRUE(processEventsUntil([&] { return lockScreen() && lockScreen()->errorLine()->error().has_value(); }));
    // Signing out from the lock screen after a failed attempt ends the session locally, leaves the
    // app not unlocked and sends POST /v1/logout to the server.
    click(lockScreen()->signOutButton());
    ASSERT_TRUE(processEventsUntil([&] { return top<account::WelcomeScreen>() != nullptr; }));
    EXPECT_FALSE(sessionHolder().user());
    EXPECT_FALSE(appLockStatus().isUnlocked());
    EXPECT_TRUE(processEventsUntil([&] { return !requests("POST", "/v1/logout").empty(); }));
    // The user's own sign-out needs no explanation.
    EXPECT_FALSE(top<account::WelcomeScreen>()->signedOutLine()->isVisibleTo(top<account::WelcomeScreen>()));
}

TEST_F(AppLockScreensTest, ASessionEndedByTheServerSaysSoOnTheWelcomePage)
{
    startUnlocked();
    // Signed out from elsewhere: the server no longer takes this device's token.
    ASSERT_TRUE(sessionHolder().token());
    // The token is logged out directly on the server, so the app only finds out on its next sync.
    int status = 0;
    server_.call("POST", "/v1/logout", *sessionHolder().token(), Json::object(), &status);
    ASSERT_EQ(status, 200);
    account::WelcomeScreen *welcome = welcomeAfterTheNextSync();
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->signedOutLine()->isVisibleTo(welcome));
    EXPECT_EQ(welcome->signedOutLine()->text(), QStringLiteral("You were signed out on this device."));
    // In each language from the table, following a switch while it shows.
    for (const AppLanguage language : allAppLanguages) {
        // The line is re-checked after each switch while the page stays open, so it follows the
        // language rather than being fixed when first shown.
        runTask(languageNotifier().setLanguage(language));
        EXPECT_EQ(welcome->signedOutLine()->text(), textsOf(language).signedOutOnThisDevice()) << appLanguageName(language).toStdString();
    }
    // Arabic is also checked against a literal, then English is restored for the screenshots and
    // later tests.
    runTask(languageNotifier().setLanguage(AppLanguage::ar));
    EXPECT_EQ(welcome->signedOutLine()->text(), QString::fromUtf16(u"تم تسجيل خروجك على هذا الجهاز."));
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    shotsInEveryLook(QStringLiteral("welcome-signed-out"));
    expectTextsFitInEveryLanguage(QStringLiteral("welcome-signed-out"));
    // Told once: the next welcome page after a sign-in and out is silent.
    EXPECT_FALSE(takeSignedOutByServer());
}

TEST_F(AppLockScreensTest, SignedOutFromAnotherDeviceOrWithTheAccountDeletedThereTheWelcomePageSaysSo)
{
    struct Case {
        const char *name;
        // What the other device does with its own token.
        std::function<void(const std::string &other)> end;
    };
    const Case cases[] = {
        {"this device signed out from the other one's device list",
         [this](const std::string &other) {
             // The other device lists its sessions and deletes every one not marked current, which
             // ends this device's session.
             const Json sessions = server_.call("GET", "/v1/sessions", other).at("sessions");
             for (const Json &session : sessions)
                 if (!session.at("current").get<bool>())
                     server_.call("DELETE", "/v1/sessions/" + session.at("id").get<std::string>(), other);
         }},
        {"the account deleted on the other device",
         [this](const std::string &other) {
             // The delete call needs the auth secret, derived the same way the app derives it,
             // from the normalized email and the password.
             const auto derived = runTask(AppCrypto::deriveAuthSecret(normalizeEmail(login_.email), login_.password));
             const std::string secret(derived.begin(), derived.end());
             int status = 0;
             server_.call("POST", "/v1/account/delete", other, Json{{"authSecret", secret}}, &status);
             ASSERT_EQ(status, 200);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous iteration's app is torn down and its pending events run before a fresh one
        // starts.
        root_.reset();
        QCoreApplication::processEvents();
        startUnlocked();
        // signInElsewhere gives a second token for the same login, which the case uses to end this
        // device's session from outside.
        c.end(signInElsewhere(login_));
        account::WelcomeScreen *welcome = welcomeAfterTheNextSync();
        ASSERT_NE(welcome, nullptr);
        EXPECT_TRUE(welcome->signedOutLine()->isVisibleTo(welcome));
        EXPECT_EQ(welcome->signedOutLine()->text(), QStringLiteral("You were signed out on this device."));
        // Showing the welcome page consumes the signed-out-by-server flag, so it reads false
        // afterwards.
        EXPECT_FALSE(takeSignedOutByServer());
    }
}

TEST_F(AppLockScreensTest, SignOutFromTheLockScreenAsksWhileNotesAreNotUploaded)
{
    signInWithLock(true);
    // Every item upload is rejected for up to 1000 tries, so the new note stays unuploaded and
    // sign-out has to ask.
    server_.addFault(Json::parse(R"({"method":"PUT","path":"/v1/items/","status":400,"error":"bad_item","count":1000})"));
    addNote(QStringLiteral("Only on this device"));
    auth_->results = {false};
    startLockApp();
    ASSERT_TRUE(processEventsUntil([&] { return lockScreen() && lockScreen()->errorLine()->error().has_value(); }));
    account::AppLockScreen *lock = lockScreen();
    click(lock->signOutButton());
    // The question shows inside the lock screen, above its content; the pages stay hidden.
    ASSERT_TRUE(processEventsUntil([&] {
        // The question counts as shown once the lock's own navigator holds two routes and the top
        // one carries no graphics effect; the app navigator stays at depth 1.
        auto *route = lock->navigator()->topRoute();
        return lock->navigator()->depth() == 2 && route && !route->graphicsEffect();
    }));
    EXPECT_EQ(nav()->depth(), 1);
    auto *keep = lock->navigator()->topRoute()->findChild<QPushButton *>(QStringLiteral("dialogNo"));
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->text(), QStringLiteral("Cancel"));
    // Cancel keeps everything: the session, the same lock screen and the dirty items.
    click(keep);
    ASSERT_TRUE(processEventsUntil([&] { return lock->navigator()->depth() == 1; }));
    settleBriefly();
    EXPECT_TRUE(sessionHolder().user());
    EXPECT_EQ(lockScreen(), lock);
    EXPECT_TRUE(sessionHolder().store()->hasDirtyItems());
}

TEST_F(AppLockScreensTest, SignOutBehindASlowServerShowsItIsBusyAsksWithinSecondsOverTheWindow)
{
    signInWithLock(true);
    addNote(QStringLiteral("Only on this device"));
    auth_->results = {false};
    // The upload never answers while the test holds it.
    server_.addFault(Json::parse(R"({"method":"PUT","path":"/v1/items/","hold":true,"count":1000})"));
    // At 1300 px the window is wider than the page column, so a question sized to the window
    // proves it is not confined to that column.
    startLockApp({1300, 720});
    ASSERT_TRUE(processEventsUntil([&] { return lockScreen() && lockScreen()->errorLine()->error().has_value(); }));
    account::AppLockScreen *lock = lockScreen();
    click(lock->signOutButton());
    // Busy at once; a second press starts nothing.
    EXPECT_FALSE(lock->signOutButton()->isEnabled());
    EXPECT_EQ(lock->signOutButton()->text(), QStringLiteral("Signing out…"));
    click(lock->signOutButton());

    QElapsedTimer waited;
    waited.start();
    // The question must come up once the held upload is given up on: the wait allows
    // kSignOutUploadWait plus 5 s so a slow run still reaches the EXPECT_LT below, which requires
    // under kSignOutUploadWait plus 3 s.
    ASSERT_TRUE(processEventsUntil([&] {
        auto *route = lock->navigator()->topRoute();
        return lock->navigator()->depth() == 2 && route && !route->graphicsEffect();
    }, std::chrono::milliseconds(account::kSignOutUploadWait) + 5s));
    EXPECT_LT(waited.elapsed(), account::kSignOutUploadWait.count() + 3000);
    // The question covers the whole window, beyond the page's 860 px column.
    AppRoute *question = lock->navigator()->topRoute();
    // Origin (0, 0) and the root's size together show the question fills the whole window.
    EXPECT_EQ(question->mapTo(root_.get(), QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(question->size(), root_->size());
    shotsInEveryLook(QStringLiteral("lock-sign-out-question"));
    expectTextsFitInEveryLanguage(QStringLiteral("lock-sign-out-question"));
    auto *leave = question->findChild<QPushButton *>(QStringLiteral("dialogYes"));
    ASSERT_NE(leave, nullptr);
    // The held upload goes on now; the answer already given stands.
    server_.clearFaults();
    // Clearing the faults first means no later upload is held again once this one goes on.
    server_.releaseHeld();
    click(leave);
    ASSERT_TRUE(processEventsUntil([&] { return top<account::WelcomeScreen>() != nullptr; }));
    EXPECT_FALSE(sessionHolder().user());
}

TEST_F(AppLockScreensTest, ResumeLocksAfterTheDelayOnly)
{
    struct Case {
        const char *name;
        const char *lockValue;
        std::optional<std::string> delay;
        bool paused;
        std::int64_t elapsedUs;
        bool locks;
    };
    const std::int64_t second = 1'000'000;
    const Case cases[] = {
        {"1 minute, 59 s", "true", "after1Minute", true, 59 * second, false},
        {"1 minute, 60 s", "true", "after1Minute", true, 60 * second, true},
        {"immediately", "true", "immediately", true, 0, true},
        {"never, a day", "true", "never", true, 86400 * second, false},
        {"never, clock set back", "true", "never", true, -3600 * second, true},
        {"unknown delay name", "true", "soon", true, 1, true},
        {"no delay stored", "true", std::nullopt, true, 1, true},
        {"lock off", "false", "immediately", true, 3600 * second, false},
        {"inactive alone", "true", "immediately", false, 3600 * second, false},
    };
    startUnlocked();
    for (const Case &c : cases) {
        auth_->results = {}; // a lock stays: the screen's own attempt fails
        markAppUnlocked();
        // Each case starts unlocked and uncovered, so any lock seen afterwards comes from this
        // resume alone.
        ASSERT_TRUE(processEventsUntil([&] { return !gate()->isCovering(); })) << c.name;
        store_->values()["marlix_applock_" + uid()] = c.lockValue;
        // The delay key is erased before the optional write so the no-delay case really has none
        // stored.
        store_->values().erase("marlix_applock_delay_" + uid());
        if (c.delay)
            store_->values()["marlix_applock_delay_" + uid()] = *c.delay;
        // inactive always comes first and paused only when the case says so; clock_ moves by
        // elapsedUs between pause and resume.
        gate()->onAppLifecycleChange(AppLifecycleState::inactive);
        if (c.paused)
            gate()->onAppLifecycleChange(AppLifecycleState::paused);
        clock_->us += c.elapsedUs;
        gate()->onAppLifecycleChange(AppLifecycleState::resumed);
        settleBriefly();
        // Only a pause counts, so inactive without paused does not lock even after an hour; a
        // stored "false" never locks; an unknown or missing delay behaves as immediately and locks
        // after 1 µs; and pausedAt is cleared after every resume.
        EXPECT_EQ(!appLockStatus().isUnlocked(), c.locks) << c.name;
        EXPECT_FALSE(gate()->pausedAt()) << c.name;
    }
}

TEST_F(AppLockScreensTest, MinimisingOrHidingTheWindowCountsAsAPause)
{
    startUnlocked();
    store_->values()["marlix_applock_" + uid()] = "true";
    EXPECT_FALSE(gate()->pausedAt());
    // Minimising alone, with no lifecycle call, records the pause at the current clock_ time.
    root_->showMinimized();
    ASSERT_TRUE(processEventsUntil([&] { return gate()->pausedAt().has_value(); }));
    EXPECT_EQ(*gate()->pausedAt(), clock_->us);
    root_->showNormal();
    // Resumed with no time passed on clock_, the app still locks.
    gate()->onAppLifecycleChange(AppLifecycleState::resumed);
    ASSERT_TRUE(processEventsUntil([&] { return !appLockStatus().isUnlocked(); }));

    auth_->results = {true};
    markAppUnlocked();
    ASSERT_TRUE(processEventsUntil([&] { return !gate()->isCovering(); }));
    // hide() records the pause at once, with no event loop turn in between.
    root_->hide();
    EXPECT_TRUE(gate()->pausedAt().has_value());
}

TEST_F(AppLockScreensTest, SwitchNeedsAVerifyingDeviceToTurnOnAndThePasswordBothWays)
{
    startUnlocked();
    const std::string key = "marlix_applock_" + uid();
    std::vector<bool> busy;
    auto setBusy = [&busy](bool on) { busy.push_back(on); };
    QWidget *page = home();

    // No device verification: the message, no password asked, nothing stored.
    auth_->available = false;
    // toggleAppLock returns false at once and never calls setBusy.
    EXPECT_FALSE(runTask(account::toggleAppLock(page, false, setBusy)));
    EXPECT_EQ(snackText(), QStringLiteral("This device can't verify you yet: set up Windows Hello (a PIN, fingerprint or face) in Windows Settings first to turn this on."));
    EXPECT_EQ(nav()->depth(), 1);
    EXPECT_TRUE(busy.empty());
    EXPECT_EQ(store_->values().at(key), "false");
    hideCurrentSnackBar(page);

    auth_->available = true;
    struct Attempt {
        const char *name;
        bool current;
        std::optional<QString> typed; // none: Cancel
        bool stored;
        std::string storedText;
        std::optional<QString> snack;
    };
    // Turning on checks device availability once before asking for the password, turning off skips
    // that check; setBusy brackets the password check with true then false only when a password is
    // confirmed, and a wrong password leaves the stored value unchanged.
    const Attempt attempts[] = {
        {"cancelled", false, std::nullopt, false, "false", std::nullopt},
        {"wrong password", false, QStringLiteral("not it at all"), false, "false", QStringLiteral("Wrong password.")},
        {"turned on", false, login_.password, true, "true", std::nullopt},
        {"turned off", true, login_.password, false, "false", std::nullopt},
    };
    for (const Attempt &a : attempts) {
        busy.clear();
        hideCurrentSnackBar(page);
        const int checks = auth_->availabilityChecks;
        auto result = std::make_shared<std::optional<bool>>();
        // The coroutine takes what it needs as parameters, not captures: parameters are copied
        // into the coroutine frame, while captures would die with the temporary lambda once the
        // task is detached. The shared result outlives both.
        detach([](QWidget *p, bool current, std::function<void(bool)> b,
                  std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await account::toggleAppLock(p, current, std::move(b));
        }(page, a.current, setBusy, result));
        ASSERT_TRUE(processEventsUntil([&] { return dialog(QStringLiteral("passwordPrompt")) != nullptr; })) << a.name;
        EXPECT_EQ(auth_->availabilityChecks - checks, a.current ? 0 : 1) << a.name;
        QWidget *prompt = dialog(QStringLiteral("passwordPrompt"));
        if (a.typed) {
            type(prompt->findChild<QLineEdit *>(QStringLiteral("passwordPromptField")), *a.typed);
            click(prompt->findChild<QPushButton *>(QStringLiteral("passwordPromptConfirm")));
        } else {
            click(prompt->findChild<QPushButton *>(QStringLiteral("passwordPromptCancel")));
        }
        ASSERT_TRUE(processEventsUntil([&] { return result->has_value(); })) << a.name;
        EXPECT_EQ(**result, a.stored) << a.name;
        EXPECT_EQ(store_->values().at(key), a.storedText) << a.name;
        const std::vector<bool> expectedBusy = a.typed ? std::vector<bool>{true, false} : std::vector<bool>{};
        EXPECT_EQ(busy, expectedBusy) << a.name;
        if (a.snack)
            EXPECT_EQ(snackText(), a.snack) << a.name;
        // The switch never locks the app by itself.
        EXPECT_TRUE(appLockStatus().isUnlocked()) << a.name;
    }
}

TEST_F(AppLockScreensTest, DelaySheetStoresTheChosenValueAndDismissingChangesNothing)
{
    startUnlocked();
    const std::string key = "marlix_applock_delay_" + uid();
    // The outer optional says whether the sheet has answered; the inner one is the choice, empty
    // when dismissed.
    auto result = std::make_shared<std::optional<std::optional<AppLockDelay>>>();
    auto choose = [&] {
        result->reset();
        detach([](QWidget *page, std::shared_ptr<std::optional<std::optional<AppLockDelay>>> out) -> QCoro::Task<> {
            *out = co_await account::chooseAppLockDelay(page, AppLockDelay::after1Minute);
        }(home(), result));
        return processEventsUntil([&] { return dialog(QStringLiteral("appLockDelaySheet")) != nullptr; });
    };
    ASSERT_TRUE(choose());
    QWidget *sheet = dialog(QStringLiteral("appLockDelaySheet"));
    // Five rows in fixed order, with the current delay pre-checked.
    const auto rows = sheet->findChildren<QRadioButton *>();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(sheet->findChild<QRadioButton *>(QStringLiteral("appLockDelay-after1Minute"))->isChecked());
    QStringList labels;
    for (auto *row : rows)
        labels << row->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Immediately"), QStringLiteral("After 30 seconds"),
                                   QStringLiteral("After 1 minute"), QStringLiteral("After 5 minutes"),
                                   QStringLiteral("Never")}));
    // Clicking a row is enough to answer the sheet and store the delay's name.
    click(sheet->findChild<QRadioButton *>(QStringLiteral("appLockDelay-after5Minutes")));
    ASSERT_TRUE(processEventsUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, AppLockDelay::after5Minutes);
    EXPECT_EQ(store_->values().at(key), "after5Minutes");

    ASSERT_TRUE(choose());
    // Escape answers with an empty choice and leaves the stored delay as it was.
    QTest::keyClick(nav()->topRoute(), Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(result->value());
    EXPECT_EQ(store_->values().at(key), "after5Minutes");
}

TEST_F(AppLockScreensTest, ReminderTappedUnderTheLockLocksFirstAndOpensItsNoteAfterUnlocking)
{
    startUnlocked();
    const QString id = addNote(QStringLiteral("Dentist"));
    store_->values()["marlix_applock_" + uid()] = "true";
    // hold keeps the lock screen's device request pending so the test can look under the lock
    // before it opens.
    auth_->hold = true;
    auth_->results = {true};
    // Setting a pending note while the lock is on is the tapped reminder.
    pendingNoteId().setValue(id);
    ASSERT_TRUE(processEventsUntil([&] { return lockScreen() != nullptr && auth_->held.size() == 1; }));
    // Nothing opened behind the lock.
    EXPECT_EQ(nav()->depth(), 1);
    EXPECT_EQ(pendingNoteId().value(), id);
    auth_->releaseAll();
    // Only after unlocking is the editor opened for that note and the pending id cleared.
    ASSERT_TRUE(processEventsUntil([&] { return editorPage() != nullptr; }));
    EXPECT_EQ(editorPage()->noteId(), id);
    EXPECT_FALSE(pendingNoteId().value());
    EXPECT_FALSE(gate()->isCovering());
}

} // namespace
} // namespace marlix::test
