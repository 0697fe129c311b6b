#pragma once

// The one check of a typed account password with the server, used by the app-open lock switch,
// the note lock's forgot path and account deletion.

#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace marlix::account {

// True when the server accepts the password. An AccountError (a wrong password, no connection)
// gives false and, while `context` is still shown, its message in a 4-second snack bar; any other
// error reaches the caller. Without a signed-in user it is false: nothing could be checked.
// `service` none: a new one over the process-wide session.
QCoro::Task<bool> confirmAccountPassword(QWidget *context, QString password,
                                         std::optional<AccountService> service = std::nullopt);

} // namespace marlix::account
