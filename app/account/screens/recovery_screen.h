#pragma once

// Recovery with the recovery key: the key and a new password open the server's recovery copy of
// the data key here, set the new password and sign in; every other device is signed out.

#include "account/screens/form_names.h"
#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace marlix::account {

class RecoveryScreen;

class RecoveryController : public QObject {
    Q_OBJECT
public:
    RecoveryController(RecoveryScreen *screen, QString email);

    bool isBusy() const { return busy_; }
    const std::optional<QString> &errorText() const { return errorText_; }

    QCoro::Task<> submitRecovery();

signals:
    void changed();

private:
    QPointer<RecoveryScreen> screen_;
    QString email_;
    AccountService service_;
    bool busy_ = false;
    std::optional<QString> errorText_;
};

class RecoveryScreen : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryScreen(QString email, QWidget *parent = nullptr);
    ~RecoveryScreen() override;

    const QString &email() const { return email_; }
    RecoveryController *controller() const { return controller_; }
    QLineEdit *keyField() const { return key_; }
    ErrorLine *keyError() const { return keyError_; }
    PasswordField *passwordField() const { return password_; }
    ErrorLine *passwordError() const { return passwordError_; }
    ErrorLine *errorLine() const { return error_; }
    BusyButton *recoverButton() const { return recover_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void render();

    QString email_;
    RecoveryController *controller_;
    ToneLabel *title_;
    ToneLabel *intro_;
    QLineEdit *key_;
    ErrorLine *keyError_;
    QLabel *passwordLabel_;
    PasswordField *password_;
    ErrorLine *passwordError_;
    ErrorLine *error_;
    BusyButton *recover_;
    ToneLabel *note_;
};

} // namespace marlix::account
