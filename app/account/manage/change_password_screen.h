/*
 * Declares the change-password controller and its screen. The controller reads the three fields
 * through the screen's accessors and reports state through changed. The screen redraws from
 * isBusy, isObscured, and errorText.
 */
#pragma once

// Changing the account password: the current one opens the data key, which is wrapped again
// under the new one (never changed); the server signs the other devices out.

#include "account/screens/form_names.h"
#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace marlix::account {

class ChangePasswordScreen;

// "Password must be at least 6 characters" for an empty current password.
std::optional<QString> validateCurrentPassword(const QString &password);

// Owned by its screen as a QObject child. It holds the only copy of the page's busy, obscured, and
// error state.
class ChangePasswordController : public QObject {
    Q_OBJECT
public:
    explicit ChangePasswordController(ChangePasswordScreen *screen);

    bool isBusy() const { return busy_; }
    bool isObscured() const { return obscure_; }
    const std::optional<QString> &errorText() const { return errorText_; }

    void setObscured(bool obscured);
    QCoro::Task<> submitPasswordChange();

signals:
    void changed();

private:
    // A QPointer, because submitPasswordChange resumes after an await and must see whether the
    // screen still exists.
    QPointer<ChangePasswordScreen> screen_;
    AccountService service_;
    // Set for the whole server call. While it is set, further submits are ignored.
    bool busy_ = false;
    // Starts true, so all three fields begin hidden.
    bool obscure_ = true;
    // Holds a failure from the server call. It is cleared at each new attempt and left unset on
    // success.
    std::optional<QString> errorText_;
};

// The field accessors let the controller read the typed passwords and set each field's own error
// line.
class ChangePasswordScreen : public QWidget {
    Q_OBJECT
public:
    explicit ChangePasswordScreen(QWidget *parent = nullptr);

    ChangePasswordController *controller() const { return controller_; }
    PasswordField *currentField() const { return current_; }
    PasswordField *newField() const { return new_; }
    PasswordField *confirmField() const { return confirm_; }
    ErrorLine *currentError() const { return currentError_; }
    ErrorLine *newError() const { return newError_; }
    ErrorLine *confirmError() const { return confirmError_; }
    ErrorLine *errorLine() const { return error_; }
    BusyButton *submitButton() const { return submit_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void render();

    ChangePasswordController *controller_;
    ToneLabel *title_;
    ToneLabel *subtitle_;
    QLabel *currentLabel_;
    PasswordField *current_;
    ErrorLine *currentError_;
    QLabel *newLabel_;
    PasswordField *new_;
    ToneLabel *newSupport_;
    ErrorLine *newError_;
    QLabel *confirmLabel_;
    PasswordField *confirm_;
    ErrorLine *confirmError_;
    ErrorLine *error_;
    BusyButton *submit_;
};

} // namespace marlix::account
