#pragma once

// Turning two-step verification on: the page asks the server for a new authenticator key with
// the password typed just before, shows it as a QR code and as text, and takes the first code
// from the app. The backup codes are shown once, then the page closes with true.

#include "account/screens/form_names.h"
#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;

namespace marlix::account {

class SecretTextLabel;
class TwoStepSetupScreen;

// The backup codes dialog: not closed by a click outside or a back request; "Copy" copies the
// codes through the sensitive clipboard and leaves it open; "Continue" closes it.
QCoro::Task<> showBackupCodes(QWidget *context, std::vector<QString> codes);

class TwoStepSetupController : public QObject {
    Q_OBJECT
public:
    enum class SetupState { running, failed, done };

    TwoStepSetupController(TwoStepSetupScreen *screen, QString password);
    ~TwoStepSetupController() override;

    SetupState setupState() const { return state_; }
    const std::optional<TwoStepSetupData> &setup() const { return setup_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString> &errorText() const { return errorText_; }

    // Starts the setup request (once).
    void start();
    QCoro::Task<> enableTwoStepFromSetup();

signals:
    void changed();

private:
    QCoro::Task<> runSetup();

    QPointer<TwoStepSetupScreen> screen_;
    QString password_;
    AccountService service_;
    SetupState state_ = SetupState::running;
    std::optional<TwoStepSetupData> setup_;
    bool started_ = false;
    bool busy_ = false;
    std::optional<QString> errorText_;
};

class TwoStepSetupScreen : public QWidget {
    Q_OBJECT
public:
    // `password` is the account password typed just before; the page forgets it once the
    // server has answered.
    explicit TwoStepSetupScreen(QString password, QWidget *parent = nullptr);

    TwoStepSetupController *controller() const { return controller_; }
    // Set once the setup arrived and its code could be drawn.
    QWidget *qrCode() const { return qr_; }
    SecretTextLabel *secretLabel() const { return secret_; }
    QLineEdit *codeField() const { return code_; }
    ErrorLine *errorLine() const { return error_; }
    BusyButton *enableButton() const { return enable_; }
    ToneLabel *failureLabel() const { return failure_; }
    // 0 running, 1 failed, 2 done.
    int shownState() const { return stack_->currentIndex(); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    void retranslate();
    void buildDone(const TwoStepSetupData &setup);

    TwoStepSetupController *controller_;
    QStackedLayout *stack_;
    ToneLabel *failure_;
    QWidget *donePage_;
    QWidget *qr_ = nullptr;
    ToneLabel *title_ = nullptr;
    ToneLabel *intro_ = nullptr;
    ToneLabel *manual_ = nullptr;
    SecretTextLabel *secret_ = nullptr;
    ToneLabel *codeLabel_ = nullptr;
    QLineEdit *code_ = nullptr;
    ErrorLine *error_ = nullptr;
    ToneLabel *warning_ = nullptr;
    BusyButton *enable_ = nullptr;
};

} // namespace marlix::account
