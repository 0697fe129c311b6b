#pragma once

// The shared password dialog: completes with the text exactly as typed (an empty one too), or
// with none when closed without confirming (Cancel, a back request, a click outside).

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QLineEdit;
class QAction;
class QWidget;

namespace marlix {

QCoro::Task<std::optional<QString>> promptPassword(QWidget *context, QString title,
                                                   std::optional<QString> hint = std::nullopt);

// The show/hide action of password fields in dialogs: flips between obscured and plain text,
// keeping the text and the cursor, and shows the action a click would take next.
void toggleObscured(QLineEdit *field, QAction *toggle);

// Sets a password field obscured (or not) and its toggle's icon to match.
void setObscured(QLineEdit *field, QAction *toggle, bool obscured);

} // namespace marlix
