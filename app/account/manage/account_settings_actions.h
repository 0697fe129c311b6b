#pragma once

// The account actions of the settings page and the pages it opens. The settings page owns its
// rows, the two-step switch and its busy flag; it hands them over as a SettingsAccountPage.

#include "account/screens/account_screens.h"
#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace marlix::account {

// What the actions read and set on the settings page. The functions are called only while
// `page` is still shown.
struct SettingsAccountPage {
    QPointer<QWidget> page;
    std::function<bool()> twoStepOn;
    std::function<void(bool)> setTwoStepOn;
    std::function<void(bool)> setBusy;
};

// The two-step switch was changed: turns two-step verification on through the setup page, or
// off with a code from the authenticator app; the password is asked first either way.
QCoro::Task<> toggleTwoStep(SettingsAccountPage settings, AccountService service = makeAccountService());

// The code dialog: the trimmed text on "Verify" or Enter, none on "Cancel" or a dismissal.
QCoro::Task<std::optional<QString>> askTwoStepCode(QWidget *context);

// Loads whether two-step verification is on and shows it; failures leave the switch as it is.
QCoro::Task<> refreshTwoStepStatus(SettingsAccountPage settings, AccountService service = makeAccountService());

// "New recovery key": asks the password, makes the new key and shows it on the recovery key page.
QCoro::Task<> makeNewRecoveryKey(SettingsAccountPage settings, AccountService service = makeAccountService());

// The settings' pages, each pushed on the navigator of `context` in an AppPageRoute.
void openChangePasswordPage(QWidget *context);
void openDevicesPage(QWidget *context);
void openDeleteAccountPage(QWidget *context);

// "Something unexpected went wrong, try again." and the error's text, cut to 120, in parentheses.
QString newRecoveryKeyErrorText(const QString &errorText);

} // namespace marlix::account
