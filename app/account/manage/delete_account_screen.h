#pragma once

// Deleting the account for good: the typed confirmation word of the current language and the
// password, then, in this order, the password check, the attachment blobs on the files server,
// the app-open lock turned off, the app locked, and the account deleted on the server with the
// local session and store. The page stays on top afterwards until the user leaves it.

#include "account/screens/form_names.h"
#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace marlix::account {

class DeleteAccountScreen;

// The trimmed confirmation text equals the current language's word exactly, and a password is typed.
bool canDeleteAccount(const QString &confirmation, const QString &password);

class DeleteAccountController : public QObject {
    Q_OBJECT
public:
    explicit DeleteAccountController(DeleteAccountScreen *screen);

    bool isBusy() const { return busy_; }
    bool isObscured() const { return obscure_; }
    const std::optional<QString> &errorText() const { return errorText_; }
    bool canDeleteAccount() const;

    void setObscured(bool obscured);
    QCoro::Task<> deleteAccountNow();

signals:
    void changed();

private:
    QPointer<DeleteAccountScreen> screen_;
    AccountService service_;
    bool busy_ = false;
    bool obscure_ = true;
    std::optional<QString> errorText_;
};

class DeleteAccountScreen : public QWidget {
    Q_OBJECT
public:
    explicit DeleteAccountScreen(QWidget *parent = nullptr);

    DeleteAccountController *controller() const { return controller_; }
    QLineEdit *confirmationField() const { return confirmation_; }
    PasswordField *passwordField() const { return password_; }
    ErrorLine *errorLine() const { return error_; }
    BusyButton *deleteButton() const { return delete_; }
    QLabel *confirmationLabel() const { return confirmationLabel_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void render();

    DeleteAccountController *controller_;
    ToneLabel *title_;
    ToneLabel *warningTitle_;
    ToneLabel *warningText_;
    QLabel *confirmationLabel_;
    QLineEdit *confirmation_;
    QLabel *passwordLabel_;
    PasswordField *password_;
    ErrorLine *error_;
    BusyButton *delete_;
};

} // namespace marlix::account
