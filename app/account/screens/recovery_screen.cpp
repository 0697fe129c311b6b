/*
 * The recovery page: the user enters the recovery key shown at sign-up together with a new
 * password. RecoveryController checks both fields locally, then asks the service to recover the
 * account and returns to the first page on success. On failure it stores an error text and emits
 * changed, which the screen turns into its busy look and error line. The key and password fields
 * are emptied when the screen is destroyed.
 */
#include "account/screens/recovery_screen.h"

#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "core/async_utils.h"
#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/navigator.h"
#include "shell/secret_selection.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QFontDatabase>
#include <QVBoxLayout>

namespace marlix::account {

// Parented to the screen, so it dies with it. It keeps its own copy of the e-mail for the request.
RecoveryController::RecoveryController(RecoveryScreen *screen, QString email)
    : QObject(screen), screen_(screen), email_(std::move(email)), service_(makeAccountService())
{
}

QCoro::Task<> RecoveryController::submitRecovery()
{
    if (busy_ || !screen_)
        co_return;
    // The key is sent as typed; trimming is used only for the empty check below.
    const QString key = screen_->keyField()->text();
    const QString password = screen_->passwordField()->text();
    std::optional<QString> keyProblem;
    if (key.trimmed().isEmpty())
        keyProblem = currentTexts().recoveryKeyWrong();
    const auto passwordProblem = validateNewPassword(password);
    // Both field errors are set, or cleared, before returning, so a blank key and a bad password
    // show at the same time.
    screen_->keyError()->setError(keyProblem);
    screen_->passwordError()->setError(passwordProblem);
    // Local problems stop here, without touching the busy flag or the general error line.
    if (keyProblem || passwordProblem)
        co_return;

    // Guards the members after the await, because closing the page deletes this controller.
    QPointer<RecoveryController> self = this;
    busy_ = true;
    errorText_.reset();
    // Busy is turned on and any old general error is cleared in one render.
    emit changed();
    std::exception_ptr failure;
    try {
        co_await service_.recoverWithKey(email_, password, key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !screen_)
        co_return;
    if (!failure) {
        // On success busy is left on while the navigator leaves the page, so the button cannot be
        // pressed again.
        if (auto *nav = Navigator::of(screen_))
            nav->popToFirst();
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const AccountError &error) {
        // Whichever request refused the e-mail or the proof, the user hears about the key.
        errorText_ = error.code() == "wrong_credentials" ? currentTexts().recoveryKeyWrong() : error.message();
    } catch (...) {
        // Failures that are not account errors get their text from unexpectedErrorText, which is
        // given the stored exception.
        errorText_ = unexpectedErrorText(failure);
    }
    // Reached only on failure: the button is freed so the user can correct the input and try
    // again.
    busy_ = false;
    emit changed();
}

RecoveryScreen::RecoveryScreen(QString email, QWidget *parent) : QWidget(parent), email_(std::move(email))
{
    setObjectName(QStringLiteral("recoveryScreen"));
    // The controller gets a copy of the e-mail; the screen keeps its own for the header line.
    controller_ = new RecoveryController(this, email_);
    auto *page = AccountPage::fill(this);
    QWidget *body = page->body();

    const IconHeader header = addIconHeader(page, AccountIconKind::key, 20);
    title_ = header.title;
    intro_ = header.intro;
    page->addSpacing(6);
    page->add(makeEmailLine(email_, 13.5, body));
    page->addSpacing(22);

    key_ = new QLineEdit(body);
    key_->setObjectName(QStringLiteral("recoveryKeyField"));
    QFont keyFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The whole key (39 characters) and its hint fit the 420 px column: at 16 px with wider
    // spacing the hint was cut and a typed key scrolled its start out of view.
    setFontPixelSize(keyFont, 14);
    keyFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    key_->setFont(keyFont);
    key_->setAlignment(Qt::AlignCenter);
    key_->setLayoutDirection(Qt::LeftToRight);
    // Asks input methods to treat the key as sensitive and not to predict or capitalise it.
    key_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    key_->setPlaceholderText(currentTexts().recoveryKeyHint());
    keepOutOfPrimarySelection(key_);
    page->add(key_);
    // Sits directly under the key field and is filled by submitRecovery's local check.
    keyError_ = page->addErrorLine(QStringLiteral("recoveryKeyError"), 12);
    page->addSpacing(16);

    password_ = new PasswordField(body);
    password_->setObjectName(QStringLiteral("recoveryPassword"));
    // addField returns the field's label and error line; both are kept for retranslate and
    // validation.
    const auto password = page->addField(password_, QStringLiteral("recoveryPasswordError"));
    passwordLabel_ = password.label;
    passwordError_ = password.error;
    page->addSpacing(10);
    error_ = page->addErrorLine(QStringLiteral("recoveryError"));
    page->addSpacing(12);
    recover_ = page->addSubmit(QStringLiteral("recoverySubmit"));
    page->addSpacing(16);
    note_ = page->addText(Tone::muted, 11.5);
    page->finish();

    // The submit button and Enter in either field start recovery, detached from this call.
    page->setSubmit(recover_, [this] { detach(controller_->submitRecovery()); }, {key_, password_});
    connect(controller_, &RecoveryController::changed, this, [this] { render(); });
    setFocusProxy(key_);
    retranslate();
}

RecoveryScreen::~RecoveryScreen()
{
    // Clears both secrets from their widgets when the page is destroyed.
    key_->clear();
    password_->clear();
}

void RecoveryScreen::render()
{
    recover_->setBusy(controller_->isBusy());
    // The key and password error lines are set directly by the controller; only the general error
    // goes through render.
    error_->setError(controller_->errorText());
}

void RecoveryScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void RecoveryScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.recoverAccess());
    intro_->setSpacedText(texts.recoveryIntro(), 1.7);
    key_->setAccessibleName(texts.yourRecoveryKey());
    passwordLabel_->setText(texts.newPassword());
    password_->setAccessibleName(texts.newPassword());
    recover_->setLabel(texts.recover());
    note_->setText(texts.noRecoveryKeyNoNotes());
}

} // namespace marlix::account
