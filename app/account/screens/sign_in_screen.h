#pragma once

// The sign-in form: e-mail and password checked on submit only, then the server; a two-step
// account goes on to the code page, a full account to the device-limit sheet.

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

class SignInScreen;

// The sign-in form's checks, run on submit: the message under each field, none when it passes.
std::optional<QString> validateSignInEmail(const QString &email);
std::optional<QString> validateSignInPassword(const QString &password);

class SignInController : public QObject {
    Q_OBJECT
public:
    explicit SignInController(SignInScreen *screen);

    bool isBusy() const { return busy_; }

    QCoro::Task<> submitSignIn();
    void openRecoveryFromSignIn();

signals:
    void changed();

private:
    void setBusy(bool busy);

    QPointer<SignInScreen> screen_;
    AccountService service_;
    bool busy_ = false;
};

class SignInScreen : public QWidget {
    Q_OBJECT
public:
    explicit SignInScreen(QWidget *parent = nullptr);

    SignInController *controller() const { return controller_; }
    QLineEdit *emailField() const { return email_; }
    PasswordField *passwordField() const { return password_; }
    ErrorLine *emailError() const { return emailError_; }
    ErrorLine *passwordError() const { return passwordError_; }
    BusyButton *submitButton() const { return submit_; }
    QPushButton *forgotButton() const { return forgot_; }
    QPushButton *signUpButton() const { return signUp_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void render();

    SignInController *controller_;
    ToneLabel *title_;
    QLabel *emailLabel_;
    QLineEdit *email_;
    ErrorLine *emailError_;
    QLabel *passwordLabel_;
    PasswordField *password_;
    ErrorLine *passwordError_;
    QPushButton *forgot_;
    BusyButton *submit_;
    ToneLabel *or_;
    ToneLabel *noAccount_;
    QPushButton *signUp_;
    SecurityNote *note_;
};

} // namespace marlix::account
