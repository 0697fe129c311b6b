#pragma once

// The vault page: a signed-in user types the account password to open the data key after a
// start of the app. From here the user can switch to recovery or sign out.

#include "account/screens/form_names.h"
#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;

namespace marlix::account {

class VaultUnlockScreen;

// "Something unexpected went wrong, try again." with the error's text, cut to 120, in parentheses.
QString vaultUnlockErrorText(const QString &errorText);

class VaultUnlockController : public QObject {
    Q_OBJECT
public:
    explicit VaultUnlockController(VaultUnlockScreen *screen);

    bool isBusy() const { return busy_; }
    const std::optional<QString> &errorText() const { return errorText_; }
    // From the first failed attempt on, the recovery button stays.
    bool offersRecovery() const { return offersRecovery_; }
    bool isSigningOut() const { return signingOut_; }

    // One unlock at a time: a second request while one runs is ignored.
    QCoro::Task<> unlockWithPassword();
    void openRecovery();
    QCoro::Task<> signOut();

signals:
    void changed();

private:
    QPointer<VaultUnlockScreen> screen_;
    AccountService service_;
    bool busy_ = false;
    bool signingOut_ = false;
    bool offersRecovery_ = false;
    std::optional<QString> errorText_;
};

class VaultUnlockScreen : public QWidget {
    Q_OBJECT
public:
    explicit VaultUnlockScreen(const QString &email, QWidget *parent = nullptr);

    QString email() const { return email_; }
    VaultUnlockController *controller() const { return controller_; }
    PasswordField *passwordField() const { return password_; }
    ErrorLine *errorLine() const { return error_; }
    BusyButton *openButton() const { return open_; }
    QPushButton *recoveryButton() const { return recovery_; }
    QPushButton *signOutButton() const { return signOut_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void render();

    QString email_;
    VaultUnlockController *controller_;
    ToneLabel *title_;
    PasswordField *password_;
    ErrorLine *error_;
    BusyButton *open_;
    QPushButton *recovery_;
    QPushButton *signOut_;
};

} // namespace marlix::account
