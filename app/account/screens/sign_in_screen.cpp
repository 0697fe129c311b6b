/*
 * Runs the sign-in form. SignInScreen builds the widgets and hands each action to
 * SignInController, which reads the fields back through the screen's getters, calls the account
 * service and then moves on through the Navigator: to the first page on success, to the two-step
 * page, to the device-limit sheet, or to a snack bar on failure. The controller's only state is
 * its busy flag, which it reports through changed(); the screen's render() turns that into the
 * submit button's busy look. The controller holds the screen in a QPointer and checks it after
 * every await, because the page can close while a request runs.
 */
#include "account/screens/sign_in_screen.h"

#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "account/screens/device_limit_screen.h"
#include "account/screens/recovery_screen.h"
#include "account/screens/sign_up_screen.h"
#include "account/screens/two_step_sign_in_screen.h"
#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/password_field_notice.h"
#include "shell/security_note.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace marlix::account {

// Only checks for an '@' somewhere in the raw text. So "ab" fails and " a@b " passes here; the
// spaces are trimmed later, when the request is sent.
std::optional<QString> validateSignInEmail(const QString &email)
{
    if (!email.contains(QLatin1Char('@')))
        return currentTexts().enterValidEmail();
    return std::nullopt;
}

// QString::size() counts UTF-16 code units. So "abcde" (5) gets the message, "abcdef" (6) passes,
// and nothing is trimmed.
std::optional<QString> validateSignInPassword(const QString &password)
{
    if (password.size() < 6)
        return currentTexts().passwordMinSixChars();
    return std::nullopt;
}

SignInController::SignInController(SignInScreen *screen)
    : QObject(screen), screen_(screen), service_(makeAccountService())
{
}

void SignInController::setBusy(bool busy)
{
    busy_ = busy;
    emit changed();
}

QCoro::Task<> SignInController::submitSignIn()
{
    // A second submit while a request runs is dropped. So is a submit after the screen is gone.
    if (busy_ || !screen_)
        co_return;
    const auto emailProblem = validateSignInEmail(screen_->emailField()->text());
    const auto passwordProblem = validateSignInPassword(screen_->passwordField()->text());
    // Both checks run and both lines are set before returning. Passing nullopt clears a message
    // left from an earlier attempt, so all problems show at once.
    screen_->emailError()->setError(emailProblem);
    screen_->passwordError()->setError(passwordProblem);
    if (emailProblem || passwordProblem)
        co_return;

    // Guards against the controller being destroyed while the request is awaited; it is checked
    // again once the request returns.
    QPointer<SignInController> self = this;
    setBusy(true);
    // The e-mail is trimmed before it goes to the server; the password is sent exactly as typed.
    const QString email = screen_->emailField()->text().trimmed();
    const QString password = screen_->passwordField()->text();

    // The result is only recorded inside the catch handlers and acted on afterwards, because C++
    // does not allow co_await inside a handler. The device-limit branch needs to await the sheet.
    enum class Outcome { signedIn, twoStep, deviceLimit, failed };
    Outcome outcome = Outcome::failed;
    std::optional<DeviceLimitReached> limit;
    std::exception_ptr failure;
    try {
        co_await service_.signIn(email, password);
        outcome = Outcome::signedIn;
    } catch (const TwoStepRequired &) {
        outcome = Outcome::twoStep;
    } catch (const DeviceLimitReached &reached) {
        outcome = Outcome::deviceLimit;
        limit = reached;
    } catch (...) {
        failure = std::current_exception();
    }
    // screen_ becomes null if the page was deleted during the request, and self does the same for
    // the controller. Either one stops all further work.
    if (!self || !screen_)
        co_return;

    switch (outcome) {
    // This path returns without clearing busy, because the whole stack is popped back to the first
    // page.
    case Outcome::signedIn:
        if (auto *nav = Navigator::of(screen_))
            nav->popToFirst();
        co_return;
    // The e-mail and password go along so the code page can repeat the sign-in with a code. The
    // break then clears busy, so this form works again if the user comes back to it.
    case Outcome::twoStep:
        if (auto *nav = Navigator::of(screen_))
            nav->push(new AppPageRoute(new TwoStepSignInScreen(email, password)));
        break;
    case Outcome::deviceLimit: {
        // The sign-in details are handed to the sheet. If it reports true, the app goes to the
        // first page; otherwise the form becomes usable again.
        const bool replaced = co_await showDeviceLimitSheet(screen_, *limit, email, password);
        if (!self || !screen_)
            co_return;
        if (replaced) {
            if (auto *nav = Navigator::of(screen_))
                nav->popToFirst();
            co_return;
        }
        break;
    }
    // The stored exception is rethrown only to sort it by type. An AccountError shows its own
    // message; anything else shows the text that unexpectedErrorText builds from the exception.
    case Outcome::failed:
        try {
            std::rethrow_exception(failure);
        } catch (const AccountError &error) {
            showSnackBar(screen_, error.message(), kLongSnackBarDuration);
        } catch (...) {
            showSnackBar(screen_, unexpectedErrorText(failure), kLongSnackBarDuration);
        }
        break;
    }
    // Reached after the two-step, device-limit-not-replaced and failed cases.
    setBusy(false);
}

// Unlike the submit check, this trims the text first, so "  " counts as empty and gets the hint to
// enter an e-mail. The recovery page receives the trimmed address.
void SignInController::openRecoveryFromSignIn()
{
    if (!screen_)
        return;
    const QString email = screen_->emailField()->text().trimmed();
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        showSnackBar(screen_, currentTexts().enterEmailForReset(), kSnackBarDuration);
        return;
    }
    if (auto *nav = Navigator::of(screen_))
        nav->push(new AppPageRoute(new RecoveryScreen(email)));
}

SignInScreen::SignInScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("signInScreen"));
    // The controller is a child of the screen, so it is destroyed with it. That is why its
    // QPointer checks also cover the controller.
    controller_ = new SignInController(this);
    auto *page = AccountPage::fill(this);
    QWidget *body = page->body();

    title_ = page->addHeaderRow(26);
    page->addSpacing(28);

    email_ = makeEmailField(QStringLiteral("signInEmail"), body);
    const auto email = page->addField(email_, QStringLiteral("signInEmailError"));
    emailLabel_ = email.label;
    emailError_ = email.error;
    page->addSpacing(16);

    password_ = new PasswordField(body);
    password_->setObjectName(QStringLiteral("signInPassword"));
    const auto password = page->addField(password_, QStringLiteral("signInPasswordError"));
    passwordLabel_ = password.label;
    passwordError_ = password.error;
    page->add(new PasswordFieldNotice(body));

    forgot_ = makeTextButton(QString(), body);
    forgot_->setObjectName(QStringLiteral("forgotPassword"));
    page->add(forgot_, Qt::AlignTrailing);
    page->addSpacing(12);

    submit_ = page->addSubmit(QStringLiteral("signInSubmit"));
    page->addSpacing(20);

    // The "or" label sits between two horizontal rules. Each rule has stretch 1, which keeps the
    // label centred at any width.
    auto *separator = new QWidget(body);
    auto *separatorRow = new QHBoxLayout(separator);
    separatorRow->setContentsMargins(0, 0, 0, 0);
    auto line = [separator] {
        auto *rule = new QFrame(separator);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Plain);
        rule->setForegroundRole(QPalette::Mid);
        return rule;
    };
    or_ = new ToneLabel(Tone::muted, separator);
    or_->setFont(appFont(12));
    or_->setWordWrap(false);
    separatorRow->addWidget(line(), 1);
    separatorRow->addWidget(or_);
    separatorRow->addWidget(line(), 1);
    page->add(separator);
    page->addSpacing(12);

    const auto signUp = page->addLinkRow(Tone::ink, QStringLiteral("signUpNow"));
    noAccount_ = signUp.text;
    signUp_ = signUp.link;
    page->addSpacing(20);
    note_ = new SecurityNote(QString(), std::nullopt, std::nullopt, body);
    page->add(note_);
    page->finish();

    // The email and password fields are listed alongside the button. The task is passed to detach
    // rather than awaited, since a plain slot cannot await.
    page->setSubmit(submit_, [this] { detach(controller_->submitSignIn()); }, {email_, password_});
    connect(forgot_, &QPushButton::clicked, this, [this] { controller_->openRecoveryFromSignIn(); });
    // pushReplacement swaps this page for sign-up instead of stacking it, so going back does not
    // return here.
    connect(signUp_, &QPushButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->pushReplacement(new AppPageRoute(new SignUpScreen));
    });
    connect(controller_, &SignInController::changed, this, [this] { render(); });
    setFocusProxy(email_);
    // Widgets were created with empty texts; this first call fills them all in the current
    // language.
    retranslate();
}

void SignInScreen::render()
{
    submit_->setBusy(controller_->isBusy());
}

void SignInScreen::changeEvent(QEvent *event)
{
    // The base handler runs first. A LanguageChange event then refills every text, so switching
    // language updates an open page.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void SignInScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.signInTitle());
    emailLabel_->setText(texts.email());
    email_->setAccessibleName(texts.email());
    passwordLabel_->setText(texts.password());
    password_->setAccessibleName(texts.password());
    forgot_->setText(texts.forgotPassword());
    submit_->setLabel(texts.signInButton());
    or_->setText(texts.orText());
    noAccount_->setText(texts.noAccountYet());
    signUp_->setText(texts.signUpNow());
    note_->setText(texts.dataEncryptedOnDevice());
}

} // namespace marlix::account
