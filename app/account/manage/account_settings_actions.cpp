/*
 * Runs the settings page's account actions as coroutines. Each one re-checks the page's QPointer
 * after every await and stops once the page is gone, reading and setting the page only through the
 * callbacks in SettingsAccountPage. Two-step and recovery-key actions first ask the account
 * password through promptPassword. Their server calls go to the AccountService passed in. The
 * simple pages are created here and handed to the context's navigator.
 */
#include "account/manage/account_settings_actions.h"

#include "account/manage/change_password_screen.h"
#include "account/manage/delete_account_screen.h"
#include "account/manage/devices_screen.h"
#include "account/manage/two_step_setup_screen.h"
#include "account/screens/account_widgets.h"
#include "account/screens/recovery_key_screen.h"
#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/password_prompt.h"
#include "shell/snack_bar.h"
#include "shell/text_dialog.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace marlix::account {

namespace {

// The callback is optional, and the page may already be closed after an await, so both are
// checked.
void setBusy(const SettingsAccountPage &settings, bool busy)
{
    if (settings.page && settings.setBusy)
        settings.setBusy(busy);
}

void push(QWidget *context, QWidget *page)
{
    // With no navigator, no route takes the page, so it is deleted here instead of being left
    // without an owner.
    Navigator *nav = Navigator::of(context);
    if (!nav) {
        delete page;
        return;
    }
    nav->push(new AppPageRoute(page));
}

} // namespace

QString newRecoveryKeyErrorText(const QString &errorText)
{
    // The snack bar text is two lines. For an error "timeout" it reads the localized "something
    // unexpected" text, a newline, then "(timeout)".
    return currentTexts().somethingUnexpected() + QLatin1Char('\n') + QLatin1Char('(') + cutErrorText(errorText)
           + QLatin1Char(')');
}

QCoro::Task<std::optional<QString>> askTwoStepCode(QWidget *context)
{
    const AppTexts &texts = currentTexts();
    auto *panel = new DialogPanel(texts.twoFactorAuth());
    panel->setObjectName(QStringLiteral("twoStepCodeDialog"));
    auto *message = new QLabel(texts.enterCurrentAuthenticatorCode(), panel);
    message->setWordWrap(true);
    message->setFont(appFont(13));
    panel->addContent(message);
    panel->addSpacing(14);
    QLineEdit *field = makeCodeField(20, 4, panel);
    field->setObjectName(QStringLiteral("twoStepCodeField"));
    field->setAccessibleName(texts.twoFactorAuth());
    panel->addContent(field);

    TextDialogArgs args;
    args.cancelName = QStringLiteral("twoStepCodeCancel");
    args.confirmText = texts.verify();
    args.confirmName = QStringLiteral("twoStepCodeVerify");
    args.confirmOnEnter = {field};
    args.focus = field;
    // Verify and Enter both give the trimmed text: " 123456 " comes back as "123456". An all-blank
    // entry comes back empty, and callers treat that like a cancel.
    args.accept = [field] { return std::optional<QString>(field->text().trimmed()); };
    co_return co_await runTextDialog(context, panel, std::move(args));
}

QCoro::Task<> refreshTwoStepStatus(SettingsAccountPage settings, AccountService service)
{
    bool on = false;
    try {
        on = co_await service.loadTwoStepFlag();
    } catch (...) {
        co_return;
    }
    if (settings.page && settings.setTwoStepOn)
        settings.setTwoStepOn(on);
}

QCoro::Task<> toggleTwoStep(SettingsAccountPage settings, AccountService service)
{
    if (!settings.page)
        co_return;
    const AppTexts &texts = currentTexts();
    // A page without a twoStepOn callback counts as off, so the switch then always leads to the
    // setup page.
    const bool on = settings.twoStepOn && settings.twoStepOn();
    auto password = co_await promptPassword(
        settings.page, texts.confirmYourPassword(),
        on ? texts.enterPasswordToDisableTwoStep() : texts.enterPasswordToEnableTwoStep());
    // A cancelled or empty password, or a page closed while asking, ends the action with nothing
    // sent.
    if (!password || password->isEmpty() || !settings.page)
        co_return;

    // Turning on: the password goes to the setup screen rather than to the server from here.
    if (!on) {
        Navigator *nav = Navigator::of(settings.page);
        if (!nav)
            co_return;
        // The server checks the password when the setup page starts.
        auto *screen = new TwoStepSetupScreen(*password);
        auto *route = new AppPageRoute(screen);
        // Not left while "Enable" runs: the answer turns two-step on and brings the backup codes.
        QPointer<TwoStepSetupScreen> guarded = screen;
        route->setPopGuard([guarded]() -> QCoro::Task<bool> {
            co_return !guarded || !guarded->controller()->isBusy();
        });
        const auto result = co_await nav->pushForResult(route);
        password->clear();
        // The switch is reloaded only for a bool true result. No result, another type, or false
        // means setup did not finish, and the switch stays as shown.
        if (result && result->metaType() == QMetaType::fromType<bool>() && result->toBool() && settings.page)
            co_await refreshTwoStepStatus(settings, service);
        co_return;
    }

    // Turning off needs the current authenticator code as well as the password. A blank code ends
    // the action.
    const auto code = co_await askTwoStepCode(settings.page);
    if (!code || code->isEmpty() || !settings.page)
        co_return;
    setBusy(settings, true);
    try {
        co_await service.disableTwoStep(*code, *password);
        co_await refreshTwoStepStatus(settings, service);
    } catch (const AccountError &error) {
        if (settings.page)
            showSnackBar(settings.page, error.message(), kSnackBarDuration);
    } catch (...) {
        // Ends without a message.
    }
    setBusy(settings, false);
}

QCoro::Task<> makeNewRecoveryKey(SettingsAccountPage settings, AccountService service)
{
    if (!settings.page)
        co_return;
    const AppTexts &texts = currentTexts();
    auto password = co_await promptPassword(settings.page, texts.confirmYourPassword(),
                                            texts.enterPasswordForNewRecoveryKey());
    if (!password || password->isEmpty() || !settings.page)
        co_return;
    setBusy(settings, true);
    std::optional<QString> key;
    QString message;
    try {
        key = co_await service.renewRecoveryKey(*password);
        // No key without an exception means the server refused the password.
        if (!key)
            message = currentTexts().wrongPassword();
    } catch (...) {
        message = newRecoveryKeyErrorText(errorTextOf(std::current_exception()));
    }
    // The password is dropped, and the busy flag is cleared, before the page check. setBusy itself
    // skips a page that has gone.
    password->clear();
    setBusy(settings, false);
    if (!settings.page)
        co_return;
    if (key) {
        Navigator *nav = Navigator::of(settings.page);
        if (!nav)
            co_return;
        auto *screen = new RecoveryKeyScreen(*key);
        // The screen has been given the key, so the local copy is cleared.
        key->clear();
        co_await nav->pushForResult(new RecoveryKeyRoute(screen));
        co_return;
    }
    // Reached only without a key: the message is either the wrong-password text or the wrapped
    // error text.
    showSnackBar(settings.page, message, kSnackBarDuration);
}

void openChangePasswordPage(QWidget *context)
{
    push(context, new ChangePasswordScreen);
}

void openDevicesPage(QWidget *context)
{
    push(context, new DevicesScreen);
}

void openDeleteAccountPage(QWidget *context)
{
    push(context, new DeleteAccountScreen);
}

} // namespace marlix::account
