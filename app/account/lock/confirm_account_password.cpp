#include "account/lock/confirm_account_password.h"

#include "account/screens/account_screens.h"
#include "shell/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace marlix::account {

QCoro::Task<bool> confirmAccountPassword(QWidget *context, QString password, std::optional<AccountService> service)
{
    QPointer<QWidget> page = context;
    AccountService checker = service ? *service : makeAccountService();
    // The service lets anything through when nobody is signed in; a confirmation must not.
    if (!checker.holder() || !checker.holder()->user())
        co_return false;
    try {
        co_await checker.verifyPassword(std::move(password));
    } catch (const AccountError &error) {
        if (page)
            showSnackBar(page, error.message(), kSnackBarDuration);
        co_return false;
    }
    co_return true;
}

} // namespace marlix::account
