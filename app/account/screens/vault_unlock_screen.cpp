/*
 * Runs the lock page for an account that is signed in on this device. The screen shows the e-mail
 * and a password field, and the controller asks the account service to unlock with that password.
 * The controller keeps three flags (busy, offers-recovery, signing out) plus an error text. After
 * each change it emits changed(), and render() maps them onto the open button, the error line, the
 * recovery button and the sign-out button. The recovery button opens the recovery page for the
 * screen's e-mail; sign-out goes through the upload check first.
 */
#include "account/screens/vault_unlock_screen.h"

#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "account/screens/recovery_screen.h"
#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_logo.h"
#include "shell/app_page_route.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/password_field_notice.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace marlix::account {

// Gives "<unexpected-error text>", a line break, then the result of cutErrorText in parentheses.
QString vaultUnlockErrorText(const QString &errorText)
{
    return currentTexts().somethingUnexpected() + QLatin1Char('\n') + QLatin1Char('(') + cutErrorText(errorText)
           + QLatin1Char(')');
}

VaultUnlockController::VaultUnlockController(VaultUnlockScreen *screen)
    : QObject(screen), screen_(screen), service_(makeAccountService())
{
}

QCoro::Task<> VaultUnlockController::unlockWithPassword()
{
    // Enter pressed again while an unlock runs would start a second derivation and a second
    // request for the same key: one is enough.
    if (busy_ || !screen_)
        co_return;
    QPointer<VaultUnlockController> self = this;
    busy_ = true;
    errorText_.reset();
    emit changed();
    // The password is taken exactly as typed, with no local check; the service decides.
    const QString password = screen_->passwordField()->text();
    bool ok = false;
    std::exception_ptr failure;
    try {
        // A false result means a wrong password. An exception becomes the unexpected-error text
        // built from its own text.
        ok = co_await service_.unlockVault(password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !screen_)
        co_return;
    // Busy is cleared before the error is chosen, so a single changed() updates the button and the
    // message together.
    busy_ = false;
    if (failure)
        errorText_ = vaultUnlockErrorText(errorTextOf(failure));
    else if (!ok)
        errorText_ = currentTexts().wrongPassword();
    // Any failure, wrong password or unexpected, reveals the recovery button. Nothing here sets
    // the flag back, so the button stays visible after later attempts.
    if (errorText_)
        offersRecovery_ = true;
    emit changed();
}

void VaultUnlockController::openRecovery()
{
    if (!screen_)
        return;
    // The recovery page gets the e-mail this lock screen was built with.
    if (auto *nav = Navigator::of(screen_))
        nav->push(new AppPageRoute(new RecoveryScreen(screen_->email())));
}

QCoro::Task<> VaultUnlockController::signOut()
{
    // A separate flag from busy_, so signing out is possible while an unlock runs, and a second
    // press is ignored.
    if (signingOut_ || !screen_)
        co_return;
    QPointer<VaultUnlockController> self = this;
    signingOut_ = true;
    emit changed();
    // Asks first when notes of this device have not reached the server, like the home does.
    co_await signOutAfterUploadCheck(screen_);
    // Only the controller's own state is reset. The screen may already be gone if sign-out left
    // the page.
    if (self) {
        self->signingOut_ = false;
        emit self->changed();
    }
}

VaultUnlockScreen::VaultUnlockScreen(const QString &email, QWidget *parent) : QWidget(parent), email_(email)
{
    setObjectName(QStringLiteral("vaultUnlockScreen"));
    controller_ = new VaultUnlockController(this);
    // The column below is filled by hand, between two stretches, so the block sits vertically
    // centred.
    auto *page = AccountPage::fill(this, 420);
    QWidget *body = page->body();
    auto *column = page->column();

    column->addStretch(1);
    column->addWidget(new AppLogo(64, body), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *emailLine = makeEmailLine(email_, 13, body);
    emailLine->setFont(appFont(13));
    emailLine->setTone(Tone::muted);
    column->addWidget(emailLine);
    column->addSpacing(8);
    title_ = makeTitle(QString(), 19, body);
    column->addWidget(title_);
    column->addSpacing(22);

    password_ = new PasswordField(body);
    password_->setObjectName(QStringLiteral("vaultPassword"));
    column->addWidget(password_);
    column->addWidget(new PasswordFieldNotice(body));
    column->addSpacing(8);
    error_ = new ErrorLine(body);
    error_->setObjectName(QStringLiteral("vaultError"));
    column->addWidget(error_);
    column->addSpacing(12);
    open_ = new BusyButton(QString(), body);
    open_->setObjectName(QStringLiteral("vaultOpen"));
    column->addWidget(open_);
    column->addSpacing(8);
    recovery_ = makeTextButton(QString(), body);
    recovery_->setObjectName(QStringLiteral("vaultUseRecoveryKey"));
    // Stays hidden until render() finds offersRecovery set after a failed unlock.
    recovery_->hide();
    column->addWidget(recovery_, 0, Qt::AlignHCenter);
    signOut_ = makeTextButton(QString(), body);
    signOut_->setObjectName(QStringLiteral("vaultSignOut"));
    column->addWidget(signOut_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The button and Enter in the field both start an unlock; the busy guard drops any overlap.
    connect(open_, &QPushButton::clicked, this, [this] { detach(controller_->unlockWithPassword()); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { detach(controller_->unlockWithPassword()); });
    connect(recovery_, &QPushButton::clicked, this, [this] { controller_->openRecovery(); });
    connect(signOut_, &QPushButton::clicked, this, [this] { detach(controller_->signOut()); });
    connect(controller_, &VaultUnlockController::changed, this, [this] { render(); });
    setFocusProxy(password_);
    retranslate();
}

void VaultUnlockScreen::render()
{
    open_->setBusy(controller_->isBusy());
    error_->setError(controller_->errorText());
    // The sign-out label is chosen here, not in retranslate, because it depends on the signing-out
    // flag.
    recovery_->setVisible(controller_->offersRecovery());
    // The upload check may take a few seconds: it shows at once, and a second press waits.
    signOut_->setEnabled(!controller_->isSigningOut());
    signOut_->setText(controller_->isSigningOut() ? currentTexts().signingOut() : currentTexts().signOut());
}

void VaultUnlockScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void VaultUnlockScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.enterPasswordToOpenNotes());
    password_->setAccessibleName(texts.password());
    open_->setLabel(texts.open());
    recovery_->setText(texts.useRecoveryKeyInstead());
    // render() runs last so the sign-out label, and the rest of the current state, are refreshed
    // in the new language.
    render();
}

} // namespace marlix::account
