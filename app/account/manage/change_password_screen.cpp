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
    if (busy_ || !screen_)
        co_return;
    const QString current = screen_->currentField()->text();
    const QString next = screen_->newField()->text();
    const auto currentProblem = validateCurrentPassword(current);
    const auto newProblem = validateNewPassword(next);
    const auto confirmProblem = validatePasswordConfirmation(next, screen_->confirmField()->text());
    screen_->currentError()->setError(currentProblem);
    screen_->newError()->setError(newProblem);
    screen_->confirmError()->setError(confirmProblem);
    if (currentProblem || newProblem || confirmProblem)
        co_return;

    QPointer<ChangePasswordController> self = this;
    busy_ = true;
    errorText_.reset();
    emit changed();
    bool ok = false;
    std::optional<QString> failure;
    try {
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
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new AccountPage(this);
    outer->addWidget(page);
    QWidget *body = page->body();
    auto *column = page->column();

    title_ = makeTitle(QString(), 22, body);
    column->addWidget(makeHeaderRow(title_, body));
    column->addSpacing(8);
    subtitle_ = new ToneLabel(Tone::muted, body);
    subtitle_->setFont(appFont(13));
    subtitle_->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle_);
    column->addSpacing(24);

    current_ = new PasswordField(body);
    current_->setObjectName(QStringLiteral("currentPassword"));
    currentError_ = addLabelledField(column, current_, QStringLiteral("currentPasswordError"), currentLabel_, body);
    column->addSpacing(16);

    new_ = new PasswordField(body);
    new_->setObjectName(QStringLiteral("newPassword"));
    newLabel_ = makeFieldLabel(QString(), new_, body);
    column->addWidget(newLabel_);
    column->addSpacing(6);
    column->addWidget(new_);
    newSupport_ = new ToneLabel(Tone::muted, body);
    newSupport_->setFont(appFont(12));
    newSupport_->setMaximumHeight(QFontMetrics(newSupport_->font()).lineSpacing() * 3 + 4);
    column->addSpacing(4);
    column->addWidget(newSupport_);
    newError_ = new ErrorLine(body, 12);
    newError_->setObjectName(QStringLiteral("newPasswordError"));
    column->addWidget(newError_);
    column->addSpacing(16);

    confirm_ = new PasswordField(body);
    confirm_->setObjectName(QStringLiteral("confirmNewPassword"));
    confirmError_ = addLabelledField(column, confirm_, QStringLiteral("confirmNewPasswordError"), confirmLabel_, body);
    column->addSpacing(16);

    error_ = new ErrorLine(body);
    error_->setObjectName(QStringLiteral("changePasswordError"));
    column->addWidget(error_);
    column->addSpacing(12);
    submit_ = new BusyButton(QString(), body);
    submit_->setObjectName(QStringLiteral("changePasswordSubmit"));
    column->addWidget(submit_);
    column->addStretch(1);

    // One eye for the three fields: any of them shows or hides all.
    for (PasswordField *field : {current_, new_, confirm_}) {
        connect(field->eyeAction(), &QAction::triggered, this,
                [this, field] { controller_->setObscured(field->isObscured()); });
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (!controller_->isBusy())
                detach(controller_->submitPasswordChange());
        });
    }
    connect(submit_, &QPushButton::clicked, this, [this] { detach(controller_->submitPasswordChange()); });
    connect(controller_, &ChangePasswordController::changed, this, [this] { render(); });
    setFocusProxy(current_);
    retranslate();
    render();
}

void ChangePasswordScreen::render()
{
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
