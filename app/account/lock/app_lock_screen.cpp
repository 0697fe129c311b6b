#include "account/lock/app_lock_screen.h"

#include "account/screens/account_screens.h"
#include "account/screens/account_widgets.h"
#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_lock_status.h"
#include "shell/app_logo.h"
#include "shell/app_style.h"
#include "shell/navigator.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace marlix::account {

AppLockController::AppLockController(AppLockScreen *screen, std::shared_ptr<DeviceAuth> auth)
    : QObject(screen), screen_(screen), auth_(auth ? std::move(auth) : deviceAuth())
{
}

QCoro::Task<> AppLockController::unlockWithDevice()
{
    // The first-frame start and a press of the button must never open two prompts.
    if (busy_)
        co_return;
    QPointer<AppLockController> self = this;
    std::shared_ptr<DeviceAuth> auth = auth_;
    busy_ = true;
    errorText_.reset();
    emit changed();
    const bool verified = co_await auth->authenticateWithDevice(currentTexts().unlockWithPhoneLock());
    if (!self || !self->screen_)
        co_return;
    if (verified)
        markAppUnlocked(); // the gate takes the screen away after this event
    else
        self->errorText_ = currentTexts().couldNotVerifyYou();
    self->busy_ = false;
    emit self->changed();
}

AppLockScreen::AppLockScreen(std::function<void()> signOut, std::shared_ptr<DeviceAuth> auth, QWidget *parent)
    : QWidget(parent), signOutAction_(std::move(signOut))
{
    setObjectName(QStringLiteral("appLockScreen"));
    controller_ = new AppLockController(this, std::move(auth));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    navigator_ = new Navigator(this);
    navigator_->setObjectName(QStringLiteral("appLockNavigator"));
    outer->addWidget(navigator_);

    auto *page = new AccountPage(nullptr, 420);
    page_ = page;
    QWidget *body = page->body();
    auto *column = page->column();
    column->addStretch(1);
    column->addWidget(new AppLogo(72, body), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    title_ = makeTitle(QString(), 20, body);
    column->addWidget(title_);
    column->addSpacing(8);
    hint_ = new ToneLabel(Tone::muted, body);
    hint_->setFont(appFont(13));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    column->addWidget(hint_);
    column->addSpacing(10);
    error_ = new ErrorLine(body, 13);
    error_->setObjectName(QStringLiteral("appLockError"));
    error_->setAlignment(Qt::AlignCenter);
    column->addWidget(error_);
    column->addSpacing(16);
    tryAgain_ = new BusyButton(QString(), body);
    tryAgain_->setObjectName(QStringLiteral("appLockTryAgain"));
    column->addWidget(tryAgain_);
    column->addSpacing(6);
    signOut_ = makeTextButton(QString(), body);
    signOut_->setObjectName(QStringLiteral("appLockSignOut"));
    column->addWidget(signOut_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    navigator_->push(new AppRoute(page));

    connect(tryAgain_, &QPushButton::clicked, this, [this] { detach(controller_->unlockWithDevice()); });
    connect(signOut_, &QPushButton::clicked, this, [this] { detach(this->signOut()); });
    connect(controller_, &AppLockController::changed, this, [this] { render(); });
    setFocusProxy(tryAgain_);
    retranslate();
    render();
}

QCoro::Task<> AppLockScreen::signOut()
{
    // Sign-out stays possible while a verification is open: it is the way out of a device whose
    // verification no longer works.
    if (signingOut_)
        co_return;
    QPointer<AppLockScreen> self = this;
    signingOut_ = true;
    // Asked inside the screen's own page stack: the app's pages lie hidden under the lock.
    const bool leave = co_await confirmLeavingUnsyncedNotes(page_);
    if (!self)
        co_return;
    self->signingOut_ = false;
    if (leave && self->signOutAction_)
        self->signOutAction_();
}

void AppLockScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (verificationStarted_)
        return;
    verificationStarted_ = true;
    // Queued behind the paint that shows the screen, so the prompt opens over a drawn window
    // without a tap.
    QPointer<AppLockController> controller = controller_;
    QTimer::singleShot(0, controller_, [controller] {
        if (controller)
            detach(controller->unlockWithDevice());
    });
}

void AppLockScreen::render()
{
    tryAgain_->setBusy(controller_->isBusy());
    error_->setError(controller_->errorText());
}

void AppLockScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void AppLockScreen::retranslate()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.appLocked());
    hint_->setText(texts.unlockAppHint());
    tryAgain_->setLabel(texts.tryAgain());
    signOut_->setText(texts.signOut());
}

} // namespace marlix::account
