// Saves screenshots of every account page and its error states in Arabic and English, light and
// dark, narrow and wide, into the folder given as the first argument, for a person to look at;
// with --check instead, looks at the same pages in every language at the smallest window for text
// cut off (see support/screen_shots.h). The service talks to an address that refuses connections
// (the error states) or to one that never answers (the busy states).
#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "account/screens/device_limit_screen.h"
#include "account/screens/email_code_screen.h"
#include "account/screens/recovery_key_screen.h"
#include "account/screens/recovery_screen.h"
#include "account/screens/sign_in_screen.h"
#include "account/screens/sign_up_screen.h"
#include "account/screens/two_step_sign_in_screen.h"
#include "account/screens/vault_unlock_screen.h"
#include "core/async_utils.h"
#include "core/note_api_client.h"
#include "core/secure_store.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/root_app.h"
#include "shell/snack_bar.h"
#include "shell/texts/language_notifier.h"
#include "shell/theme_mode.h"
#include "support/run_task.h"
#include "support/shots_session.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QTcpServer>
#include <QTest>

#include <iostream>

using namespace marlix;
using namespace marlix::account;

namespace {

test::ScreenShots shots;

void settle(int ms = 450)
{
    test::settleFor(ms);
}

void shoot(QWidget *root, const QString &name)
{
    settle();
    shots.take(root, name);
}

DeviceLimitReached sampleLimit(bool swaps)
{
    std::vector<DeviceRecord> devices;
    const char *platforms[] = {"windows", "android", "Windows"};
    for (int i = 0; i < 3; ++i) {
        DeviceRecord d;
        d.id = "device-" + std::to_string(i);
        d.platform = platforms[i];
        d.since = QDateTime(QDate(2025, 3, 7 + i), QTime(10, 0));
        d.lastSeen = QDateTime(QDate(2025, 11, 20 + i), QTime(10, 0));
        devices.push_back(d);
    }
    return DeviceLimitReached(devices, swaps ? std::optional<std::string>("swap") : std::nullopt, swaps ? 4 : 0, 3);
}

void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!test::startShots(shots, argc, argv, MARLIX_FONTS_DIR, " [FILTER]"))
        return 2;
    // An optional second argument keeps only the runs whose language, theme and size names
    // joined ("enlightnarrow") contain it.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    setSecureStore(std::make_shared<InMemorySecureStore>());

    QTcpServer refusing;
    refusing.listen(QHostAddress::LocalHost);
    const quint16 closedPort = refusing.serverPort();
    refusing.close();
    QTcpServer silent; // accepts and never answers
    silent.listen(QHostAddress::LocalHost);
    auto refusedClient = std::make_shared<NoteApiClient>(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    auto silentClient = std::make_shared<NoteApiClient>(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    auto useClient = [](std::shared_ptr<NoteApiClient> client) {
        AccountServiceOptions options;
        options.client = std::move(client);
        setAccountServiceOptions(options);
    };

    for (AppLanguage language : shots.languages()) {
        test::runTask(languageNotifier().setLanguage(language));
        const QString languageName = appLanguageName(language);
        for (AppThemeMode theme : shots.themes()) {
            setThemeMode(theme);
            const QString themeName = theme == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (QSize size : shots.sizes(QSize(420, 780), QSize(1240, 820))) {
                const QString sizeName = size.width() < 800 ? QStringLiteral("narrow") : QStringLiteral("wide");
                if (!only.isEmpty() && !(languageName + themeName + sizeName).contains(only))
                    continue;
                const QString suffix = QLatin1Char('-') + languageName + QLatin1Char('-') + themeName + QLatin1Char('-') + sizeName;
                useClient(refusedClient);
                RootAppOptions options;
                installAccountGateScreens(options.gate.screens);
                auto root = buildRootApp(std::move(options));
                root->resize(size);
                root->show();
                settle(600);
                Navigator *nav = root->navigator();
                shoot(root.get(), QStringLiteral("01-welcome") + suffix);

                auto *signIn = new SignInScreen;
                nav->push(new AppPageRoute(signIn));
                shoot(root.get(), QStringLiteral("02-sign-in") + suffix);
                typeInto(signIn->emailField(), QStringLiteral("ada"));
                signIn->emailField()->selectAll();
                {
                    // A field's own menu (Qt's), with its shortcut column.
                    std::unique_ptr<QMenu> menu(signIn->emailField()->createStandardContextMenu());
                    menu->setLayoutDirection(root->layoutDirection());
                    menu->popup(signIn->emailField()->mapToGlobal(QPoint(20, 20)));
                    shoot(menu.get(), QStringLiteral("02-field-menu") + suffix);
                    menu->close();
                }
                signIn->emailField()->clear();
                typeInto(signIn->emailField(), QStringLiteral("no-at-sign"));
                typeInto(signIn->passwordField(), QStringLiteral("12345"));
                QTest::mouseClick(signIn->submitButton(), Qt::LeftButton);
                shoot(root.get(), QStringLiteral("03-sign-in-checks") + suffix);
                signIn->emailField()->setText(QStringLiteral("ada@example.com"));
                signIn->passwordField()->setText(QStringLiteral("123456"));
                QTest::mouseClick(signIn->submitButton(), Qt::LeftButton);
                settle(1200);
                shoot(root.get(), QStringLiteral("04-sign-in-network-error") + suffix);
                hideCurrentSnackBar(signIn);

                auto *twoStep = new TwoStepSignInScreen(QStringLiteral("ada@example.com"), QStringLiteral("123456"));
                nav->push(new AppPageRoute(twoStep));
                typeInto(twoStep->codeField(), QStringLiteral("123456"));
                QTest::mouseClick(twoStep->verifyButton(), Qt::LeftButton);
                settle(1200);
                shoot(root.get(), QStringLiteral("05-two-step-error") + suffix);
                nav->pop();
                settle();

                detach(showDeviceLimitSheet(signIn, sampleLimit(true), QStringLiteral("ada@example.com"),
                                            QStringLiteral("123456")));
                shoot(root.get(), QStringLiteral("06-device-limit") + suffix);
                auto *sheet = root->findChild<DeviceLimitScreen *>();
                QTest::mouseClick(sheet->signOutButton("device-1"), Qt::LeftButton);
                settle(1200);
                shoot(root.get(), QStringLiteral("07-device-limit-error") + suffix);
                useClient(silentClient);
                sheet->close(false);
                settle();
                detach(showDeviceLimitSheet(signIn, sampleLimit(true), QStringLiteral("ada@example.com"),
                                            QStringLiteral("123456")));
                settle();
                sheet = root->findChild<DeviceLimitScreen *>();
                QTest::mouseClick(sheet->signOutButton("device-0"), Qt::LeftButton);
                shoot(root.get(), QStringLiteral("08-device-limit-replacing") + suffix);
                nav->popToFirst();
                settle();
                useClient(refusedClient);
                auto *again = new SignInScreen;
                nav->push(new AppPageRoute(again));
                settle();
                detach(showDeviceLimitSheet(again, sampleLimit(false), QStringLiteral("ada@example.com"),
                                            QStringLiteral("123456")));
                shoot(root.get(), QStringLiteral("09-device-limit-no-swaps") + suffix);
                nav->popToFirst();
                settle();

                auto *signUp = new SignUpScreen;
                nav->push(new AppPageRoute(signUp));
                shoot(root.get(), QStringLiteral("10-sign-up") + suffix);
                typeInto(signUp->emailField(), QStringLiteral("ada.example.com"));
                typeInto(signUp->passwordField(), QStringLiteral("abcdefghij"));
                typeInto(signUp->confirmField(), QStringLiteral("abcdefghij "));
                QTest::mouseClick(signUp->submitButton(), Qt::LeftButton);
                shoot(root.get(), QStringLiteral("11-sign-up-checks") + suffix);

                auto *code = new EmailCodeScreen(QStringLiteral("ada@example.com"), QStringLiteral("pw"), QStringLiteral("482913"));
                nav->push(new AppPageRoute(code));
                shoot(root.get(), QStringLiteral("12-email-code") + suffix);
                QTest::mouseClick(code->verifyButton(), Qt::LeftButton);
                settle(1200);
                shoot(root.get(), QStringLiteral("13-email-code-error") + suffix);

                auto *key = new RecoveryKeyScreen(QStringLiteral("7F3A-09BC-D1E2-4455-A0B1-C2D3-E4F5-6789"));
                nav->push(new RecoveryKeyRoute(key));
                shoot(root.get(), QStringLiteral("14-recovery-key") + suffix);
                // Under the pointer: the copy button's hover shape around its icon and text.
                key->copyButton()->setAttribute(Qt::WA_UnderMouse, true);
                key->copyButton()->update();
                settle(50);
                shoot(root.get(), QStringLiteral("14-recovery-key-copy-hovered") + suffix);
                key->copyButton()->setAttribute(Qt::WA_UnderMouse, false);
                key->savedBox()->setChecked(true);
                QTest::mouseClick(key->copyButton(), Qt::LeftButton);
                shoot(root.get(), QStringLiteral("15-recovery-key-saved-copied") + suffix);
                hideCurrentSnackBar(key);
                nav->popToFirst();
                settle();

                auto *vault = new VaultUnlockScreen(QStringLiteral("ada@example.com"));
                nav->push(new AppPageRoute(vault));
                shoot(root.get(), QStringLiteral("16-vault") + suffix);
                typeInto(vault->passwordField(), QStringLiteral("secret"));
                QTest::mouseClick(vault->openButton(), Qt::LeftButton);
                settle(800);
                shoot(root.get(), QStringLiteral("17-vault-error") + suffix);

                auto *recovery = new RecoveryScreen(QStringLiteral("ada@example.com"));
                nav->push(new AppPageRoute(recovery));
                shoot(root.get(), QStringLiteral("18-recovery") + suffix);
                typeInto(recovery->passwordField(), QStringLiteral("short1"));
                QTest::mouseClick(recovery->recoverButton(), Qt::LeftButton);
                shoot(root.get(), QStringLiteral("19-recovery-checks") + suffix);
                recovery->keyField()->setText(QStringLiteral("7F3A-09BC-D1E2-4455-A0B1-C2D3-E4F5-6789"));
                recovery->passwordField()->setText(QStringLiteral("a new password 1"));
                QTest::mouseClick(recovery->recoverButton(), Qt::LeftButton);
                settle(1200);
                shoot(root.get(), QStringLiteral("20-recovery-network-error") + suffix);
                useClient(silentClient);
                auto *busy = new RecoveryScreen(QStringLiteral("ada@example.com"));
                nav->push(new AppPageRoute(busy));
                settle();
                busy->keyField()->setText(QStringLiteral("7F3A-09BC-D1E2-4455-A0B1-C2D3-E4F5-6789"));
                busy->passwordField()->setText(QStringLiteral("a new password 1"));
                QTest::mouseClick(busy->recoverButton(), Qt::LeftButton);
                shoot(root.get(), QStringLiteral("21-recovery-busy") + suffix);
                nav->popToFirst();
                settle();
                root.reset();
                settle(100);
            }
        }
    }
    setAccountServiceOptions({});
    return shots.finish();
}
