/*
 * Runs the page that finishes a two-step sign-in. The screen shows a code field, an error line and
 * a verify button. The controller holds the e-mail and password from the first step and repeats
 * the sign-in with the code. Its busy flag and error text are read by render() each time changed()
 * is emitted. Success returns to the first page, a full device list opens the device-limit sheet,
 * and any other failure becomes the error text under the field.
 */
#include "account/screens/two_step_sign_in_screen.h"

#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "account/screens/device_limit_screen.h"
#include "core/async_utils.h"
#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/navigator.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QVBoxLayout>

namespace marlix::account {

TwoStepSignInController::TwoStepSignInController(TwoStepSignInScreen *screen, QString email, QString password)
    : QObject(screen), screen_(screen), email_(std::move(email)), password_(std::move(password))
{
}

QCoro::Task<> TwoStepSignInController::submitTwoStepCode()
{
    if (busy_ || !screen_)
        co_return;
    QPointer<TwoStepSignInController> self = this;
    // Busy is set and the old error cleared in one changed(), so the message disappears as the
    // request starts.
    busy_ = true;
    errorText_.reset();
    emit changed();

    const QString code = screen_->codeField()->text().trimmed();
    // Copies in the coroutine frame stay valid across the await even if the controller is
    // destroyed meanwhile.
    const QString email = email_;
    const QString password = password_;
    std::optional<DeviceLimitReached> limit;
    std::exception_ptr failure;
    bool signedIn = false;
    {
        // A fresh service for each attempt.
        AccountService service = makeAccountService();
        try {
            co_await service.signIn(email, password, code);
            signedIn = true;
        } catch (const DeviceLimitReached &reached) {
            limit = reached;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Stops if the page or controller went away during the request.
    if (!self || !screen_)
        co_return;
    if (signedIn) {
        if (auto *nav = Navigator::of(screen_))
            nav->popToFirst();
        co_return;
    }
    // When the sheet does not report a replacement, busy clears with no error text, so the user
    // can try again.
    if (limit) {
        const bool replaced = co_await showDeviceLimitSheet(screen_, *limit, email, password);
        if (!self || !screen_)
            co_return;
        if (replaced) {
            if (auto *nav = Navigator::of(screen_))
                nav->popToFirst();
            co_return;
        }
    } else {
        // The error appears under the code field through render() after the changed() below.
        try {
            std::rethrow_exception(failure);
        } catch (const AccountError &error) {
            errorText_ = error.message();
        } catch (...) {
            errorText_ = currentTexts().somethingUnexpected();
        }
    }
    busy_ = false;
    emit changed();
}

TwoStepSignInScreen::TwoStepSignInScreen(QString email, QString password, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("twoStepSignInScreen"));
    controller_ = new TwoStepSignInController(this, std::move(email), std::move(password));
    auto *page = AccountPage::fill(this);
    QWidget *body = page->body();

    const IconHeader header = addIconHeader(page, AccountIconKind::shield, 24);
    title_ = header.title;
    intro_ = header.intro;
    page->addSpacing(22);

    code_ = makeCodeField(20, 4, body);
    code_->setObjectName(QStringLiteral("twoStepCode"));
    page->add(code_);
    page->addSpacing(8);
    error_ = page->addErrorLine(QStringLiteral("twoStepError"), 13, Qt::AlignCenter);
    page->addSpacing(12);
    verify_ = page->addSubmit(QStringLiteral("twoStepVerify"));
    page->finish();

    page->setSubmit(verify_, [this] { detach(controller_->submitTwoStepCode()); }, {code_});
    connect(controller_, &TwoStepSignInController::changed, this, [this] { render(); });
    setFocusProxy(code_);
    retranslate();
}

void TwoStepSignInScreen::render()
{
    // Both parts are read from the controller on every changed(); nothing is kept on the screen.
    verify_->setBusy(controller_->isBusy());
    error_->setError(controller_->errorText());
}

void TwoStepSignInScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void TwoStepSignInScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.twoFactorAuth());
    intro_->setSpacedText(texts.enterCurrentAuthenticatorCode(), 1.7);
    code_->setAccessibleName(texts.twoFactorAuth());
    verify_->setLabel(texts.verify());
}

} // namespace marlix::account
