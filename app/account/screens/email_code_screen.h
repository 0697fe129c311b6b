/*
 * Declares the e-mail code page and its controller. The controller owns the sign-up credentials,
 * the busy flag and the error text, and signals changed. The screen reads that state back through
 * isBusy and errorText to draw itself.
 */
#pragma once

// The e-mail code page of a sign-up: the six-character code the server mailed (pre-filled when
// a development server hands it back) finishes the sign-up; the code can be sent again.

#include "account/screens/form_names.h"
#include "account/service/account_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;

namespace marlix::account {

class EmailCodeScreen;

// Used both as the code field's maximum length and to cut a code returned on resend.
inline constexpr int kEmailCodeLength = 6;

// Runs the page's two network actions and keeps their state; it does not touch widgets except to
// read or fill the code field.
class EmailCodeController : public QObject {
    Q_OBJECT
public:
    EmailCodeController(EmailCodeScreen *screen, QString email, QString password);

    bool isBusy() const { return busy_; }
    const std::optional<QString> &errorText() const { return errorText_; }
    const QString &email() const { return email_; }

    QCoro::Task<> verifyEmailCode();
    QCoro::Task<> resendEmailCode();

signals:
    void changed();

private:
    void setBusy(bool busy);

    // Guarded pointer: the coroutines test it after each await to find out whether the page was
    // closed meanwhile.
    QPointer<EmailCodeScreen> screen_;
    QString email_;
    QString password_;
    AccountService service_;
    // True from the start of an action until it ends. It blocks re-entry and drives the busy look
    // of the buttons.
    bool busy_ = false;
    // Empty means no error is shown. Each new action clears it first.
    std::optional<QString> errorText_;
};

class EmailCodeScreen : public QWidget {
    Q_OBJECT
public:
    EmailCodeScreen(QString email, QString password, std::optional<QString> devCode, QWidget *parent = nullptr);

    EmailCodeController *controller() const { return controller_; }
    QLineEdit *codeField() const { return code_; }
    ErrorLine *errorLine() const { return error_; }
    BusyButton *verifyButton() const { return verify_; }
    QPushButton *resendButton() const { return resend_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void render();

    EmailCodeController *controller_;
    ToneLabel *title_;
    ToneLabel *intro_;
    QLineEdit *code_;
    ErrorLine *error_;
    BusyButton *verify_;
    QPushButton *resend_;
};

} // namespace marlix::account
