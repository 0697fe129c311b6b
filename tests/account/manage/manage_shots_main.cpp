// Saves screenshots of the settings' account pages (two-step setup with its QR code, the backup
// codes, the devices, the deletion page, the password change) in Arabic and English, light and
// dark, narrow and wide, into the folder given as the first argument, for a person to look at;
// with --check instead, looks at the same pages in every language at the smallest window for text
// cut off (see support/screen_shots.h). The pages talk to a note server started in this process.
#include "account/manage/account_settings_actions.h"
#include "account/manage/delete_account_screen.h"
#include "account/manage/devices_screen.h"
#include "account/manage/two_step_setup_screen.h"
#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "account/screens/recovery_key_screen.h"
#include "core/app_crypto.h"
#include "core/encryption_session.h"
#include "core/local_note_server.h"
#include "core/note_api_client.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "core/sync_engine.h"
#include "server/crypto.h"
#include "server/totp.h"
#include "shell/app_fonts.h"
#include "shell/app_lock_status.h"
#include "shell/app_page_route.h"
#include "shell/root_app.h"
#include "shell/texts/language_notifier.h"
#include "shell/texts/app_texts.h"
#include "shell/theme_mode.h"
#include "support/run_task.h"
#include "support/shots_session.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>

using namespace marlix;
using namespace marlix::account;

namespace {

// Shared across the whole run: `startShots` sets it up from the command line, the loops ask it for
// the languages, themes and sizes to cover, `take` saves or checks each page, and `finish` gives
// the exit status.
test::ScreenShots shots;

// Waits the given number of milliseconds (500 by default) so layout, animations and replies from
// the note server can land before anything is read or shot.
void settle(int ms = 500)
{
    test::settleFor(ms);
}

// Settles first, so a shot taken right after a click or a push shows the finished page rather than
// a transition.
void shoot(QWidget *root, const QString &name)
{
    settle();
    shots.take(root, name);
}

// Gives the page of the top route as a `T`, or nullptr when the top route is no `AppPageRoute` or
// its page is of another type; callers check for null before touching the page.
template<typename T>
T *topPage(Navigator *nav)
{
    auto *route = qobject_cast<AppPageRoute *>(nav->topRoute());
    return route ? qobject_cast<T *>(route->page()) : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    // Keeps a platform the caller chose; otherwise uses offscreen, so the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Exits with 2 when `startShots` does not accept the arguments.
    if (!test::startShots(shots, argc, argv, MARLIX_FONTS_DIR, " [FILTER]"))
        return 2;
    // The optional second argument is a substring matched against language name, theme name and
    // size name joined together; for example "darkwide" keeps the dark, wide run of every
    // language.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The support folder and the in-memory secure store are set before any account work, so files
    // and secrets written during the run land in them.
    QTemporaryDir support;
    setAppSupportFolder(std::filesystem::path(support.path().toStdString()));
    auto store = std::make_shared<InMemorySecureStore>();
    setSecureStore(store);

    // One note server serves every run; the client, the account service options and the sync
    // engine all point at its base URL.
    test::LocalNoteServer server;
    auto client = std::make_shared<NoteApiClient>(server.baseUrl());
    AccountServiceOptions options;
    options.client = client;
    setAccountServiceOptions(options);
    installSyncEngine(sessionHolder(), client);

    // Counts the runs that pass the filter, so each one signs up a fresh address: shots1, shots2
    // and so on.
    int run = 0;
    for (AppLanguage language : shots.languages()) {
        test::runTask(languageNotifier().setLanguage(language));
        const QString languageName = appLanguageName(language);
        for (AppThemeMode theme : shots.themes()) {
            setThemeMode(theme);
            const QString themeName = theme == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (QSize size : shots.sizes(QSize(420, 780), QSize(1240, 820))) {
                // Widths under 800 are named narrow, so 420 gives "narrow" and 1240 gives "wide".
                const QString sizeName = size.width() < 800 ? QStringLiteral("narrow") : QStringLiteral("wide");
                if (!only.isEmpty() && !(languageName + themeName + sizeName).contains(only))
                    continue;
                const QString suffix = QLatin1Char('-') + languageName + QLatin1Char('-') + themeName + QLatin1Char('-') + sizeName;
                // A new account for each run, signed in here and on two more devices.
                AccountService service = makeAccountService();
                const QString email = QStringLiteral("shots%1@example.com").arg(++run);
                const QString password = QStringLiteral("correct horse 42");
                const auto code = test::runTask(service.startSignUp(email));
                // A missing sign-up code is passed on as an empty string rather than stopping the
                // run.
                test::runTask(service.finishSignUp(code.value_or(QString()), email, password));
                test::TestAccount other;
                other.email = email.toStdString();
                // The other sessions sign in straight on the server with the same secret the app
                // derives from email and password.
                other.authSecret = test::runTask(AppCrypto::deriveAuthSecret(email, password));
                server.signIn(other);
                // Three days of server time pass between the two extra sign-ins, so the second one
                // starts later than the first.
                server.server().advanceClockSeconds(3 * 86400);
                server.signIn(other);
                markAppUnlocked();

                // The root app is built only after the account is signed in, so it starts with the
                // signed-in state.
                RootAppOptions rootOptions;
                installAccountGateScreens(rootOptions.gate.screens);
                auto root = buildRootApp(std::move(rootOptions));
                root->resize(size);
                root->show();
                settle(700);
                Navigator *nav = root->navigator();

                // The page gets the password directly, skipping the settings prompt; 1500 ms
                // leaves time for the setup reply before the first shot.
                nav->push(new AppPageRoute(new TwoStepSetupScreen(password)));
                settle(1500);
                auto *setup = topPage<TwoStepSetupScreen>(nav);
                shoot(root.get(), QStringLiteral("01-two-step-setup") + suffix);
                // Shots 02 and 03 need the code field, which the page shows only when setup
                // succeeded; otherwise they are skipped.
                if (setup && setup->codeField()) {
                    setup->codeField()->setFocus();
                    // Five digits give the wrong-code state for shot 02.
                    QTest::keyClicks(setup->codeField(), QStringLiteral("12345"));
                    QTest::mouseClick(setup->enableButton(), Qt::LeftButton);
                    settle(1200);
                    shoot(root.get(), QStringLiteral("02-two-step-wrong-code") + suffix);
                    // The key is shown with zero-width spaces as break points, so they are removed
                    // before the base32 decode; a failed decode gives an empty secret.
                    const std::string secret = server::fromBase32(setup->secretLabel()->text().remove(QChar(0x200B)).toStdString()).value_or("");
                    setup->codeField()->clear();
                    // The code is made for the server's test clock, not the wall clock, because
                    // that clock has been moved three days ahead.
                    QTest::keyClicks(setup->codeField(), QString::fromStdString(server::totpCode(
                        secret, server.call("GET", "/__test/clock").at("now").get<std::int64_t>())));
                    QTest::mouseClick(setup->enableButton(), Qt::LeftButton);
                    settle(1200);
                    shoot(root.get(), QStringLiteral("03-backup-codes") + suffix);
                }
                // Each page opens from the first page, so the settings pages never stack on one
                // another.
                nav->popToFirst();
                settle(400);

                openDevicesPage(nav);
                settle(1200);
                shoot(root.get(), QStringLiteral("04-devices") + suffix);
                nav->popToFirst();

                openDeleteAccountPage(nav);
                settle(400);
                shoot(root.get(), QStringLiteral("05-delete-empty") + suffix);
                // The deletion page is filled only when it is actually on top.
                if (auto *del = topPage<DeleteAccountScreen>(nav)) {
                    del->confirmationField()->setFocus();
                    // Typed as one insertion: the test key table knows no Arabic letters.
                    del->confirmationField()->insert(currentTexts().deleteConfirmationWord());
                    del->passwordField()->setFocus();
                    QTest::keyClicks(del->passwordField(), QStringLiteral("wrong password 1"));
                    // A wrong password against the typed confirmation word gives the error state
                    // for shot 06.
                    QTest::mouseClick(del->deleteButton(), Qt::LeftButton);
                    settle(1500);
                    shoot(root.get(), QStringLiteral("06-delete-wrong-password") + suffix);
                }
                nav->popToFirst();

                openChangePasswordPage(nav);
                settle(400);
                shoot(root.get(), QStringLiteral("07-change-password") + suffix);
                nav->popToFirst();
                settle(400);

                // The root goes first, then the account signs out and the encryption session
                // locks, so the next run starts with no session or key left over.
                root.reset();
                test::runTask(service.signOutAccount());
                encryptionSession().lockEncryptionSession();
                settle(300);
            }
        }
    }
    // The exit status comes from the shots object, for example after `--check` found cut-off text.
    return shots.finish();
}
