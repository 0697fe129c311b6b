#pragma once

// The dialog that asks for a new backup password: two obscured fields, the shared strength rule,
// and a check that both fields match.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace marlix {

// The error to show for the two typed texts, or none when the first may be used.
std::optional<QString> submitBackupPassword(const QString &password, const QString &confirmation);

// The password exactly as typed, or none when the dialog was closed without saving.
QCoro::Task<std::optional<QString>> askBackupPassword(QWidget *context);

} // namespace marlix
