#pragma once

// The sign-up form: e-mail, a new password that passes the strength rule, and its exact
// confirmation; the server then mails a code and the e-mail code page takes over.

#include "account/screens/form_names.h"
#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace marlix {
class SecurityNote;
}

namespace marlix::account {

class SignUpScreen;

// "Passwords don't match" unless the two texts are exactly equal (nothing is trimmed).
std::optional<QString> validatePasswordConfirmation(const QString &password, const QString &confirmation);

class SignUpController : public QObject {
    Q_OBJECT
public:
    explicit SignUpController(SignUpScreen *screen);

    bool isBusy() const { return busy_; }
    QCoro::Task<> submitSignUp();

signals:
    void changed();

private:
    void setBusy(bool busy);

    QPointer<SignUpScreen> screen_;
    AccountService service_;
    bool busy_ = false;
};

class SignUpScreen : public QWidget {
    Q_OBJECT
public:
    explicit SignUpScreen(QWidget *parent = nullptr);

    SignUpController *controller() const { return controller_; }
    QLineEdit *emailField() const { return email_; }
    PasswordField *passwordField() const { return password_; }
    PasswordField *confirmField() const { return confirm_; }
    ErrorLine *emailError() const { return emailError_; }
    ErrorLine *passwordError() const { return passwordError_; }
    ErrorLine *confirmError() const { return confirmError_; }
    BusyButton *submitButton() const { return submit_; }
    QPushButton *signInButton() const { return signIn_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    SignUpController *controller_;
    ToneLabel *title_;
    QLabel *emailLabel_;
    QLineEdit *email_;
    ErrorLine *emailError_;
    QLabel *passwordLabel_;
    PasswordField *password_;
    ToneLabel *passwordSupport_;
    ErrorLine *passwordError_;
    QLabel *confirmLabel_;
    PasswordField *confirm_;
    ErrorLine *confirmError_;
    BusyButton *submit_;
    ToneLabel *haveAccount_;
    QPushButton *signIn_;
    SecurityNote *note_;
};

} // namespace marlix::account
