#pragma once

// The second step of a sign-in with two-step verification: the authenticator's code, sent as
// typed (trimmed) with the carried e-mail and password; the server's answer is the only check.

#include "account/screens/form_names.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace marlix::account {

class TwoStepSignInScreen;

class TwoStepSignInController : public QObject {
    Q_OBJECT
public:
    TwoStepSignInController(TwoStepSignInScreen *screen, QString email, QString password);

    bool isBusy() const { return busy_; }
    const std::optional<QString> &errorText() const { return errorText_; }

    QCoro::Task<> submitTwoStepCode();

signals:
    void changed();

private:
    QPointer<TwoStepSignInScreen> screen_;
    QString email_;
    QString password_;
    bool busy_ = false;
    std::optional<QString> errorText_;
};

class TwoStepSignInScreen : public QWidget {
    Q_OBJECT
public:
    TwoStepSignInScreen(QString email, QString password, QWidget *parent = nullptr);

    TwoStepSignInController *controller() const { return controller_; }
    QLineEdit *codeField() const { return code_; }
    ErrorLine *errorLine() const { return error_; }
    BusyButton *verifyButton() const { return verify_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void render();

    TwoStepSignInController *controller_;
    ToneLabel *title_;
    ToneLabel *intro_;
    QLineEdit *code_;
    ErrorLine *error_;
    BusyButton *verify_;
};

} // namespace marlix::account
