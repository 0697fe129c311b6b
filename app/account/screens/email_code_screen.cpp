/*
 * A sign-up's e-mail code page: the screen builds the form, and its verify and resend actions run
 * as coroutines on EmailCodeController. The controller holds the busy flag and the error text and
 * emits changed; the screen then re-renders its button states and error line from them. Verifying
 * sends the typed code with the e-mail and password, and on success pushes the recovery key page.
 * Resending asks the service to start the sign-up again and fills the field when a code comes
 * back. Both actions return at once while one is already running.
 */
#include "account/screens/email_code_screen.h"

#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "account/screens/recovery_key_screen.h"
#include "core/async_utils.h"
#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace marlix::account {

// The screen is the QObject parent, so the controller is destroyed with the page. The service
// comes from makeAccountService.
EmailCodeController::EmailCodeController(EmailCodeScreen *screen, QString email, QString password)
    : QObject(screen), screen_(screen), email_(std::move(email)), password_(std::move(password)),
      service_(makeAccountService())
{
}

void EmailCodeController::setBusy(bool busy)
{
    // Every change emits changed, even when the value is the same, so the screen re-renders each
    // time.
    busy_ = busy;
    emit changed();
}

QCoro::Task<> EmailCodeController::verifyEmailCode()
{
    // Guards against a second tap while a request is in flight, and against the page having gone.
    if (busy_ || !screen_)
        co_return;
    // After any co_await the controller may have been deleted along with its screen. This pointer
    // is checked before members are touched again.
    QPointer<EmailCodeController> self = this;
    errorText_.reset();
    setBusy(true);
    // Surrounding whitespace is dropped from the typed code before it is sent.
    const QString code = screen_->codeField()->text().trimmed();
    std::optional<QString> recovery;
    std::exception_ptr failure;
    try {
        recovery = co_await service_.finishSignUp(code, email_, password_);
    } catch (...) {
        failure = std::current_exception();
    }
    // Once the request ends, nothing is done if the controller or its screen went away while it
    // ran.
    if (!self || !screen_)
        co_return;
    if (recovery) {
        if (auto *nav = Navigator::of(screen_)) {
            // The key lives only in the page: nothing here keeps a copy once it is pushed.
            auto *page = new RecoveryKeyScreen(*recovery);
            recovery.reset();
            // The coroutine waits here until the recovery key route finishes. Meanwhile busy stays
            // true, so verify and resend stay disabled behind it.
            co_await nav->pushForResult(new RecoveryKeyRoute(page));
        }
        if (!self)
            co_return;
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const AccountError &error) {
            // A service error carries its own user-facing message. Any other exception gets the
            // generic encryption-setup text.
            errorText_ = error.message();
        } catch (...) {
            errorText_ = currentTexts().encryptionSetupFailed();
        }
    }
    setBusy(false);
}

QCoro::Task<> EmailCodeController::resendEmailCode()
{
    // Shares the busy flag with verification, so a resend and a verify never overlap.
    if (busy_ || !screen_)
        co_return;
    QPointer<EmailCodeController> self = this;
    errorText_.reset();
    setBusy(true);
    std::optional<QString> devCode;
    std::optional<QString> problem;
    try {
        // On a development server the call returns the new code, and it is placed in the field
        // below.
        devCode = co_await service_.startSignUp(email_);
    } catch (const AccountError &error) {
        problem = error.message();
    } catch (...) {
        // Any other failure ends the action without a message.
    }
    if (!self || !screen_)
        co_return;
    if (devCode)
        screen_->codeField()->setText(devCode->left(kEmailCodeLength));
    // Assigning the optional also clears an earlier message when the resend succeeded.
    errorText_ = problem;
    setBusy(false);
}

EmailCodeScreen::EmailCodeScreen(QString email, QString password, std::optional<QString> devCode, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emailCodeScreen"));
    // The e-mail is copied, not moved, because the header line below still shows it. The password
    // is moved into the controller.
    controller_ = new EmailCodeController(this, email, std::move(password));
    auto *page = AccountPage::fill(this);
    QWidget *body = page->body();

    const IconHeader header = addIconHeader(page, AccountIconKind::mail, 24);
    title_ = header.title;
    intro_ = header.intro;
    page->addSpacing(6);
    page->add(makeEmailLine(email, 13.5, body));
    page->addSpacing(22);

    code_ = makeCodeField(22, 6, body);
    code_->setObjectName(QStringLiteral("emailCode"));
    // Set before the text: a pre-filled development code longer than six characters is then cut to
    // the limit by the line edit.
    code_->setMaxLength(kEmailCodeLength);
    code_->setText(devCode.value_or(QString()));
    page->add(code_);
    page->addSpacing(8);
    error_ = page->addErrorLine(QStringLiteral("emailCodeError"), 13, Qt::AlignCenter);
    page->addSpacing(12);
    verify_ = page->addSubmit(QStringLiteral("emailCodeVerify"));
    page->addSpacing(8);
    resend_ = makeTextButton(QString(), body);
    resend_->setObjectName(QStringLiteral("emailCodeResend"));
    page->add(resend_, Qt::AlignHCenter);
    page->finish();

    // Both the verify button and submitting from the code field start verification. The task is
    // handed to detach, not awaited here.
    page->setSubmit(verify_, [this] { detach(controller_->verifyEmailCode()); }, {code_});
    connect(resend_, &QPushButton::clicked, this, [this] { detach(controller_->resendEmailCode()); });
    // Every controller change redraws busy state and the error line; language changes go through
    // retranslate instead.
    connect(controller_, &EmailCodeController::changed, this, [this] { render(); });
    setFocusProxy(code_);
    retranslate();
}

void EmailCodeScreen::render()
{
    verify_->setBusy(controller_->isBusy());
    // Resend is disabled during either action, so it cannot start a second request while one runs.
    resend_->setEnabled(!controller_->isBusy());
    error_->setError(controller_->errorText());
}

void EmailCodeScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void EmailCodeScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.checkYourEmail());
    intro_->setSpacedText(texts.emailCodeSent(), 1.7);
    // The field has no visible label, so the page title serves as its accessible name.
    code_->setAccessibleName(texts.checkYourEmail());
    verify_->setLabel(texts.createAccountSubmit());
    resend_->setText(texts.sendCodeAgain());
}

} // namespace marlix::account
