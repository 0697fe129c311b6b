/*
 * Runs the sign-up form. SignUpScreen builds the fields and SignUpController checks them together
 * on submit. The controller then asks the account service to start sign-up for the e-mail and
 * opens the e-mail code page, handing it the e-mail, the password and any code the service
 * returned. Busy state lives in the controller and reaches the button through changed(). The
 * screen and controller are held in QPointers, which are checked after each await because either
 * can be destroyed in the meantime.
 */
#include "account/screens/sign_up_screen.h"

#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "account/screens/email_code_screen.h"
#include "account/screens/sign_in_screen.h"
#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/security_note.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace marlix::account {

// Two empty texts count as a match here. Only the password check rejects an empty password.
std::optional<QString> validatePasswordConfirmation(const QString &password, const QString &confirmation)
{
    if (confirmation != password)
        return currentTexts().passwordsDontMatch();
    return std::nullopt;
}

SignUpController::SignUpController(SignUpScreen *screen)
    : QObject(screen), screen_(screen), service_(makeAccountService())
{
}

void SignUpController::setBusy(bool busy)
{
    busy_ = busy;
    emit changed();
}

QCoro::Task<> SignUpController::submitSignUp()
{
    // Drops a repeated submit while one runs, or one after the screen is gone.
    if (busy_ || !screen_)
        co_return;
    // The password is read once. The same untrimmed text is compared with the confirmation and
    // passed to the code page.
    const QString password = screen_->passwordField()->text();
    // The sign-in e-mail rule is reused, so only an '@' is required. All three messages are set,
    // or cleared, before anything is sent.
    const auto emailProblem = validateSignInEmail(screen_->emailField()->text());
    const auto passwordProblem = validateNewPassword(password);
    const auto confirmProblem = validatePasswordConfirmation(password, screen_->confirmField()->text());
    screen_->emailError()->setError(emailProblem);
    screen_->passwordError()->setError(passwordProblem);
    screen_->confirmError()->setError(confirmProblem);
    if (emailProblem || passwordProblem || confirmProblem)
        co_return;

    QPointer<SignUpController> self = this;
    setBusy(true);
    const QString email = screen_->emailField()->text().trimmed();
    std::optional<QString> devCode;
    std::exception_ptr failure;
    try {
        // The service may return a code. When it does, it goes on to the code page unchanged;
        // otherwise the page gets nullopt.
        devCode = co_await service_.startSignUp(email);
    } catch (...) {
        failure = std::current_exception();
    }
    // Stops if the page or controller was destroyed while the request ran.
    if (!self || !screen_)
        co_return;
    // The result of the code page is not used. If no Navigator is found, control falls straight
    // through and busy is cleared.
    if (!failure) {
        // The button stays busy until the code page is closed.
        if (auto *nav = Navigator::of(screen_))
            co_await nav->pushForResult(new AppPageRoute(new EmailCodeScreen(email, password, devCode)));
    } else {
        // A server error shows its own message. Any other exception shows the
        // encryption-setup-failed text instead.
        try {
            std::rethrow_exception(failure);
        } catch (const AccountError &error) {
            showSnackBar(screen_, error.message(), kSnackBarDuration);
        } catch (...) {
            showSnackBar(screen_, currentTexts().encryptionSetupFailed(), kSnackBarDuration);
        }
    }
    // Only self is checked here: the code page can stay open for a long time, and setBusy touches
    // only the controller's own state.
    if (self)
        setBusy(false);
}

SignUpScreen::SignUpScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("signUpScreen"));
    controller_ = new SignUpController(this);
    auto *page = AccountPage::fill(this);
    QWidget *body = page->body();

    title_ = page->addHeaderRow(26);
    page->addSpacing(28);

    email_ = makeEmailField(QStringLiteral("signUpEmail"), body);
    const auto email = page->addField(email_, QStringLiteral("signUpEmailError"));
    emailLabel_ = email.label;
    emailError_ = email.error;
    page->addSpacing(16);

    password_ = new PasswordField(body);
    password_->setObjectName(QStringLiteral("signUpPassword"));
    // This field alone also returns a support label, which retranslate fills with the
    // password-is-the-key text.
    const auto password = page->addField(password_, QStringLiteral("signUpPasswordError"), 2);
    passwordLabel_ = password.label;
    passwordSupport_ = password.support;
    passwordError_ = password.error;
    page->addSpacing(16);

    confirm_ = new PasswordField(body);
    confirm_->setObjectName(QStringLiteral("signUpConfirm"));
    const auto confirm = page->addField(confirm_, QStringLiteral("signUpConfirmError"));
    confirmLabel_ = confirm.label;
    confirmError_ = confirm.error;
    page->addSpacing(24);

    submit_ = page->addSubmit(QStringLiteral("signUpSubmit"));
    page->addSpacing(16);

    const auto signIn = page->addLinkRow(Tone::muted, QStringLiteral("signUpSignIn"));
    haveAccount_ = signIn.text;
    signIn_ = signIn.link;
    page->addSpacing(20);
    note_ = new SecurityNote(QString(), std::nullopt, std::nullopt, body);
    page->add(note_);
    page->finish();

    // All three fields are listed alongside the submit button. The task is passed to detach
    // because the slot cannot await it.
    page->setSubmit(submit_, [this] { detach(controller_->submitSignUp()); }, {email_, password_, confirm_});
    // The sign-in page replaces this page rather than stacking on top of it.
    connect(signIn_, &QPushButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->pushReplacement(new AppPageRoute(new SignInScreen));
    });
    // There is no render() on this screen; the busy flag is copied to the button directly.
    connect(controller_, &SignUpController::changed, this, [this] { submit_->setBusy(controller_->isBusy()); });
    setFocusProxy(email_);
    // Fills every label, which start empty, in the current language.
    retranslate();
}

void SignUpScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void SignUpScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.createAccount());
    emailLabel_->setText(texts.email());
    email_->setAccessibleName(texts.email());
    passwordLabel_->setText(texts.password());
    password_->setAccessibleName(texts.password());
    passwordSupport_->setText(texts.passwordIsTheKey());
    confirmLabel_->setText(texts.confirmPassword());
    confirm_->setAccessibleName(texts.confirmPassword());
    submit_->setLabel(texts.createAccountSubmit());
    haveAccount_->setText(texts.alreadyHaveAccount());
    signIn_->setText(texts.signInLink());
    note_->setText(texts.dataEncryptedOnDevice());
}

} // namespace marlix::account
