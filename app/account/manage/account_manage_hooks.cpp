/*
 * Holds one process-wide set of account-management hooks in a function-local static, built with
 * defaults on first use. Every install goes through withDefaults, so callers never meet an empty
 * member.
 */
#include "account/manage/account_manage_hooks.h"

#include "shell/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace marlix::account {

namespace {

QCoro::Task<bool> verifyWithSnackBar(QWidget *context, QString password, AccountService service)
{
    // The page may close while the server answers, so the snack bar is shown only while this
    // pointer still holds it.
    QPointer<QWidget> page = context;
    try {
        co_await service.verifyPassword(std::move(password));
    } catch (const AccountError &error) {
        if (page)
            showSnackBar(page, error.message(), kSnackBarDuration);
        co_return false;
    }
    co_return true;
}

AccountManageHooks withDefaults(AccountManageHooks hooks)
{
    if (!hooks.confirmAccountPassword)
        hooks.confirmAccountPassword = verifyWithSnackBar;
    if (!hooks.makeFilesService)
        hooks.makeFilesService = [] { return std::make_shared<FilesService>(); };
    return hooks;
}

AccountManageHooks &installed()
{
    static AccountManageHooks hooks = withDefaults({});
    return hooks;
}

} // namespace

const AccountManageHooks &accountManageHooks()
{
    return installed();
}

void setAccountManageHooks(AccountManageHooks hooks)
{
    installed() = withDefaults(std::move(hooks));
}

} // namespace marlix::account
