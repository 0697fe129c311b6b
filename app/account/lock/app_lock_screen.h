#pragma once

// The app-lock screen: shown by the root gate over every open page while the app-open lock is on
// and the app not yet unlocked. Device verification starts by itself after the first frame; the
// filled button tries again, "Sign out" signs the user out.

#include "account/lock/device_auth.h"
#include "account/screens/form_names.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace marlix {
class Navigator;
}

namespace marlix::account {

class AppLockScreen;

class AppLockController : public QObject {
    Q_OBJECT
public:
    AppLockController(AppLockScreen *screen, std::shared_ptr<DeviceAuth> auth);

    bool isBusy() const { return busy_; }
    const std::optional<QString> &errorText() const { return errorText_; }

    // Where the device cannot verify its user at all (no Windows Hello, no polkit agent) the
    // lock would never open: the account password stands in for it from then on.
    bool usesAccountPassword() const { return passwordFallback_; }

    // One verification at a time: a request while one is open does nothing.
    QCoro::Task<> unlockWithDevice();
    // The filled button's action: the device, or the account password where it cannot verify.
    QCoro::Task<> unlock();
    QCoro::Task<> unlockWithPassword();

signals:
    void changed();

private:
    QPointer<AppLockScreen> screen_;
    std::shared_ptr<DeviceAuth> auth_;
    bool busy_ = false;
    bool passwordFallback_ = false;
    std::optional<QString> errorText_;
};

class AppLockScreen : public QWidget {
    Q_OBJECT
public:
    // `signOut` is the gate's; `auth` none: the process-wide client.
    explicit AppLockScreen(std::function<void()> signOut, std::shared_ptr<DeviceAuth> auth = nullptr,
                           QWidget *parent = nullptr);

    AppLockController *controller() const { return controller_; }
    BusyButton *tryAgainButton() const { return tryAgain_; }
    QPushButton *signOutButton() const { return signOut_; }
    ErrorLine *errorLine() const { return error_; }
    // The screen's own page stack: the question before a sign-out shows above the lock.
    Navigator *navigator() const { return navigator_; }

    // Asks before notes not yet uploaded would be lost, then runs the gate's sign-out.
    QCoro::Task<> signOut();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void retranslate();
    void render();

    std::function<void()> signOutAction_;
    AppLockController *controller_;
    Navigator *navigator_;
    QWidget *page_;
    ToneLabel *title_;
    ToneLabel *hint_;
    ErrorLine *error_;
    BusyButton *tryAgain_;
    QPushButton *signOut_;
    bool verificationStarted_ = false;
    bool signingOut_ = false;
};

} // namespace marlix::account
