/*
 * Implements the change-password page. The screen builds three password fields, their error lines,
 * and a submit button, and shares one obscured flag among the fields. The controller reads the
 * fields, validates them, and calls changePassword. It keeps the busy flag and the error text, and
 * emits changed after each state change. The screen redraws from that state on every changed
 * signal. On success the controller shows a snack bar and pops the page from the navigator.
 */
#include "account/manage/change_password_screen.h"

#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "account/screens/sign_up_screen.h"
#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/navigator.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QAction>
#include <QEvent>
#include <QVBoxLayout>

namespace marlix::account {

// Only emptiness is checked: any non-empty text passes here, and the server's answer decides
// whether it is right.
std::optional<QString> validateCurrentPassword(const QString &password)
{
    if (password.isEmpty())
        return currentTexts().passwordMinSixChars();
    return std::nullopt;
}

ChangePasswordController::ChangePasswordController(ChangePasswordScreen *screen)
    : QObject(screen), screen_(screen), service_(makeAccountService())
{
}

void ChangePasswordController::setObscured(bool obscured)
{
    obscure_ = obscured;
    emit changed();
}

QCoro::Task<> ChangePasswordController::submitPasswordChange()
{
    // A second submit while one is running is ignored. So is a submit after the screen has gone.
    if (busy_ || !screen_)
        co_return;
    const QString current = screen_->currentField()->text();
    const QString next = screen_->newField()->text();
    const auto currentProblem = validateCurrentPassword(current);
    const auto newProblem = validateNewPassword(next);
    const auto confirmProblem = validatePasswordConfirmation(next, screen_->confirmField()->text());
    // All three error lines are set before returning, so every faulty field shows its problem at
    // once, and fixed ones lose old errors.
    screen_->currentError()->setError(currentProblem);
    screen_->newError()->setError(newProblem);
    screen_->confirmError()->setError(confirmProblem);
    if (currentProblem || newProblem || confirmProblem)
        co_return;

    // The controller is a child of the screen and dies with it during the await. self is checked
    // afterwards so no member is touched then.
    QPointer<ChangePasswordController> self = this;
    busy_ = true;
    errorText_.reset();
    emit changed();
    bool ok = false;
    std::optional<QString> failure;
    try {
        // A false answer, with no exception, means the current password was wrong.
        ok = co_await service_.changePassword(next, current);
    } catch (const AccountError &error) {
        failure = error.message();
    } catch (...) {
        failure = currentTexts().somethingUnexpected();
    }
    if (!self || !screen_)
        co_return;
    busy_ = false;
    if (failure) {
        errorText_ = failure;
    } else if (!ok) {
        errorText_ = currentTexts().wrongPassword();
    } else {
        // changed is emitted with busy already false, so the button stops its busy state before
        // the page is popped.
        emit changed();
        showSnackBar(screen_, currentTexts().passwordChanged(), kSnackBarDuration);
        if (auto *nav = Navigator::of(screen_))
            nav->pop();
        co_return;
    }
    emit changed();
}

ChangePasswordScreen::ChangePasswordScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("changePasswordScreen"));
    controller_ = new ChangePasswordController(this);
    auto *page = AccountPage::fill(this);
    QWidget *body = page->body();

    title_ = page->addHeaderRow(22);
    page->addSpacing(8);
    subtitle_ = page->addText(Tone::muted, 13);
    page->addSpacing(24);

    current_ = new PasswordField(body);
    current_->setObjectName(QStringLiteral("currentPassword"));
    const auto current = page->addField(current_, QStringLiteral("currentPasswordError"));
    currentLabel_ = current.label;
    currentError_ = current.error;
    page->addSpacing(16);

    new_ = new PasswordField(body);
    new_->setObjectName(QStringLiteral("newPassword"));
    const auto next = page->addField(new_, QStringLiteral("newPasswordError"), 3);
    newLabel_ = next.label;
    newSupport_ = next.support;
    newError_ = next.error;
    page->addSpacing(16);

    confirm_ = new PasswordField(body);
    confirm_->setObjectName(QStringLiteral("confirmNewPassword"));
    const auto confirm = page->addField(confirm_, QStringLiteral("confirmNewPasswordError"));
    confirmLabel_ = confirm.label;
    confirmError_ = confirm.error;
    page->addSpacing(16);

    error_ = page->addErrorLine(QStringLiteral("changePasswordError"));
    page->addSpacing(12);
    submit_ = page->addSubmit(QStringLiteral("changePasswordSubmit"));
    page->finish();

    // One eye for the three fields: any of them shows or hides all.
    for (PasswordField *field : {current_, new_, confirm_}) {
        connect(field->eyeAction(), &QAction::triggered, this,
                [this, field] { controller_->setObscured(field->isObscured()); });
    }
    // Enter in any of the three submits.
    page->setSubmit(submit_, [this] { detach(controller_->submitPasswordChange()); }, {});
    page->submitOnEnter({current_, new_, confirm_});
    connect(controller_, &ChangePasswordController::changed, this, [this] { render(); });
    setFocusProxy(current_);
    retranslate();
    render();
}

void ChangePasswordScreen::render()
{
    // The controller's flag decides: only a field that differs from it is switched.
    for (PasswordField *field : {current_, new_, confirm_}) {
        if (field->isObscured() != controller_->isObscured())
            field->setObscuredState(controller_->isObscured());
    }
    error_->setError(controller_->errorText());
    submit_->setBusy(controller_->isBusy());
}

void ChangePasswordScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only the labels are retranslated. An error already shown keeps the language it was made in.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void ChangePasswordScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.changePassword());
    subtitle_->setText(texts.otherDevicesSignedOut());
    currentLabel_->setText(texts.currentPassword());
    current_->setAccessibleName(texts.currentPassword());
    newLabel_->setText(texts.newPassword());
    new_->setAccessibleName(texts.newPassword());
    newSupport_->setText(texts.passwordIsTheKey());
    confirmLabel_->setText(texts.confirmPassword());
    confirm_->setAccessibleName(texts.confirmPassword());
    submit_->setLabel(texts.changePassword());
}

} // namespace marlix::account
