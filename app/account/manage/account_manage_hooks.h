#pragma once

// What the settings' account pages take from pages built elsewhere. Each hook has a working
// default, so the pages run on their own; the app module may install the shared pieces instead.

#include "account/service/account_service.h"
#include "core/files_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace marlix::account {

struct AccountManageHooks {
    // Checks a typed account password with the server: true when it is right; false, with a
    // 4-second snack bar of the error's message over `context` when still shown, for an
    // AccountError. Other errors reach the caller. Default: verifyPassword of `service`.
    std::function<QCoro::Task<bool>(QWidget *context, QString password, AccountService service)> confirmAccountPassword;
    // The files service the deletion wipes the account's blobs with. Default: the configured one.
    std::function<std::shared_ptr<FilesService>()> makeFilesService;
};

// The hooks in use (defaults filled in where unset).
const AccountManageHooks &accountManageHooks();
// Replaces the hooks; unset members take their defaults.
void setAccountManageHooks(AccountManageHooks hooks);

} // namespace marlix::account
