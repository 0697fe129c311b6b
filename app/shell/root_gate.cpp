#include "shell/root_gate.h"

#include "core/async_utils.h"
#include "shell/app_lock_status.h"
#include "shell/gate_placeholders.h"
#include "shell/navigator.h"
#include "shell/page_frame.h"
#include "shell/splash_screen.h"

#include <QApplication>
#include <QResizeEvent>
#include <QWindow>
#include <QTimer>

namespace marlix {

namespace {
QCoro::Task<> runRestore(QPointer<RootGateController> gate, std::shared_ptr<GateSources> sources, QString uid)
{
    try {
        co_await sources->restoreDataKey(uid);
    } catch (...) {
        // Only the encryption session's state counts afterwards.
    }
    if (gate)
        gate->onRestoreFinished(uid);
}

QCoro::Task<> runLockQuery(QPointer<RootGateController> gate, std::uint64_t generation, QString uid)
{
    LockAnswer answer = LockAnswer::failed;
    try {
        answer = co_await isAppLockEnabled(uid.toStdString()) ? LockAnswer::on : LockAnswer::off;
    } catch (...) {
        answer = LockAnswer::failed;
    }
    if (gate)
        gate->onLockAnswer(generation, answer);
}

QCoro::Task<> signOutAfterLock(std::function<QCoro::Task<>()> signOut)
{
    co_await signOut();
}
} // namespace

RootGateScreens placeholderGateScreens()
{
    RootGateScreens screens;
    screens.welcome = [] { return new WelcomeScreen; };
    screens.vaultUnlock = [](QString email) { return new VaultUnlockScreen(email); };
    screens.appLock = [](std::function<void()> signOut) { return new AppLockScreen(std::move(signOut)); };
    screens.home = [] { return new HomeStandInScreen; };
    return screens;
}

RootGate::RootGate(RootGateOptions options, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rootGate"));
    controller_ = new RootGateController(this, std::move(options));
    controller_->rebuild();
}

RootGate::~RootGate()
{
    delete controller_;
}

void RootGate::setCoverHost(QWidget *host, std::function<void(bool)> onCoveredChanged)
{
    if (coverHost_ && coverHost_ != this)
        coverHost_->removeEventFilter(this);
    coverHost_ = host;
    onCoveredChanged_ = std::move(onCoveredChanged);
    if (host && host != this)
        host->installEventFilter(this);
    // The new listener learns the current state too: a gate that already covers (a user whose
    // lock is on, signed in before the view was built) must show its cover at once.
    controller_->covered_ = false;
    controller_->rebuild();
}

QWidget *RootGate::coverHost() const
{
    return coverHost_ ? coverHost_.data() : const_cast<RootGate *>(this);
}

void RootGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (controller_->base_.widget)
        controller_->base_.widget->setGeometry(rect());
    if (coverHost() == this && controller_->cover_.widget)
        controller_->cover_.widget->setGeometry(rect());
}

void RootGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A minimised or hidden window counts as the app being paused.
    if (window() != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
}

bool RootGate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == coverHost_ && coverHost_ != this && event->type() == QEvent::Resize && controller_->cover_.widget)
        controller_->cover_.widget->setGeometry(coverHost_->rect());
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) {
        if (watchedWindow_->windowState() & Qt::WindowMinimized)
            controller_->onAppLifecycleChange(AppLifecycleState::paused);
    }
    // A hidden window (sent to the tray, say) is in the background as much as a minimised one.
    if (watched == watchedWindow_ && event->type() == QEvent::Hide)
        controller_->onAppLifecycleChange(AppLifecycleState::paused);
    return QWidget::eventFilter(watched, event);
}

RootGateController::RootGateController(RootGate *view, RootGateOptions options)
    : QObject(view), view_(view), options_(std::move(options))
{
    if (!options_.sources)
        options_.sources = coreGateSources();
    if (!options_.clock)
        options_.clock = systemClock();
    const RootGateScreens placeholders = placeholderGateScreens();
    if (!options_.screens.welcome)
        options_.screens.welcome = placeholders.welcome;
    if (!options_.screens.vaultUnlock)
        options_.screens.vaultUnlock = placeholders.vaultUnlock;
    if (!options_.screens.appLock)
        options_.screens.appLock = placeholders.appLock;
    if (!options_.screens.home)
        options_.screens.home = placeholders.home;

    connections_ << connect(options_.sources.get(), &GateSources::changed, this, &RootGateController::rebuild);
    connections_ << connect(&appLockStatus(), &AppLockStatus::changed, this, &RootGateController::rebuild);
    connections_ << connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            onAppLifecycleChange(AppLifecycleState::resumed);
        else if (s == Qt::ApplicationSuspended)
            onAppLifecycleChange(AppLifecycleState::paused);
    });
}

RootGateController::~RootGateController()
{
    for (const auto &connection : connections_)
        disconnect(connection);
}

GateState RootGateController::readState() const
{
    GateState state;
    state.user = options_.sources->signedInUser();
    state.hasDataKey = options_.sources->hasDataKey();
    state.appUnlocked = appLockStatus().isUnlocked();
    state.restoreFinished = state.user && restoreStarted_ && restoreUid_ == state.user->uid && restoreFinished_;
    state.lockAnswer = lockAnswer_;
    return state;
}

void RootGateController::rebuild()
{
    const GateState state = readState();
    if (gateNeedsRestore(state))
        restoreKeyOnce(state.user->uid);
    if (gateNeedsLockQuery(state))
        startLockQuery(state.user->uid);
    render();
}

void RootGateController::restoreKeyOnce(const QString &uid)
{
    if (restoreStarted_ && restoreUid_ == uid)
        return; // a rebuild never starts a second restore for the same user
    restoreUid_ = uid;
    restoreStarted_ = true;
    restoreFinished_ = false;
    detach(runRestore(this, options_.sources, uid));
}

void RootGateController::onRestoreFinished(QString uid)
{
    if (!restoreStarted_ || uid != restoreUid_)
        return;
    restoreFinished_ = true;
    rebuild();
}

void RootGateController::startLockQuery(const QString &uid)
{
    // Asked again at every rebuild; an answer to an older question is dropped.
    const std::uint64_t generation = ++lockGeneration_;
    lockAnswer_ = LockAnswer::waiting;
    detach(runLockQuery(this, generation, uid));
}

void RootGateController::onLockAnswer(std::uint64_t generation, LockAnswer answer)
{
    if (generation != lockGeneration_)
        return;
    lockAnswer_ = answer;
    render();
}

void RootGateController::render()
{
    const GateState state = readState();
    const GateDecision decision = decideGate(state);
    decision_ = decision;

    // Pages opened for a user who is no longer signed in must not stay above the gate.
    if (lastUid_ && (!state.user || state.user->uid != *lastUid_)) {
        if (auto *nav = Navigator::of(view_))
            nav->popToFirst();
    }
    lastUid_ = state.user ? std::optional<QString>(state.user->uid) : std::nullopt;

    if (decision.covers) {
        setSlot(cover_, decision.screen, state.user, decision.framed, view_->coverHost());
        // A live home of this user stays under the cover, untouched.
        const bool keepBase = base_.widget && base_.kind == GateScreenKind::home && state.user
                              && base_.uid == state.user->uid;
        if (!keepBase)
            clearSlot(base_);
        if (base_.widget)
            base_.widget->setEnabled(false);
    } else {
        clearSlot(cover_);
        setSlot(base_, decision.screen, state.user, decision.framed, view_);
        base_.widget->setEnabled(true);
    }
    setCovered(decision.covers);

    if (decision.lockKeyAfterFrame) {
        QPointer<RootGateController> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self && !self->options_.sources->signedInUser())
                self->options_.sources->lockEncryptionSession();
        });
    }
    if (decision.markUnlockedAfterFrame)
        QTimer::singleShot(0, this, [] { markAppUnlocked(); });
    emit decided();
}

void RootGateController::setSlot(Slot &slot, GateScreenKind kind, const std::optional<GateUser> &user, bool framed,
                                 QWidget *host)
{
    const QString uid = user ? user->uid : QString();
    const QString email = user ? user->email : QString();
    if (slot.widget && slot.kind == kind && slot.uid == uid && slot.email == email && slot.widget->parentWidget() == host)
        return;
    clearSlot(slot);
    QWidget *screen = makeScreen(kind, user);
    QWidget *widget = framed ? new PageFrame(screen) : screen;
    widget->setParent(host);
    widget->setGeometry(host->rect());
    widget->show();
    widget->raise();
    // A gate page with a field of its own (the vault's password) takes the typing at once; the
    // home keeps the focus where its own rules put it.
    if (kind != GateScreenKind::home && screen->focusProxy() && !screen->isAncestorOf(QApplication::focusWidget()))
        screen->setFocus(Qt::OtherFocusReason);
    slot.kind = kind;
    slot.uid = uid;
    slot.email = email;
    slot.widget = widget;
    slot.screen = screen;
}

void RootGateController::clearSlot(Slot &slot)
{
    if (slot.widget) {
        slot.widget->hide();
        slot.widget->deleteLater();
    }
    slot.widget = nullptr;
    slot.screen = nullptr;
    slot.uid.clear();
    slot.email.clear();
}

QWidget *RootGateController::makeScreen(GateScreenKind kind, const std::optional<GateUser> &user)
{
    switch (kind) {
    case GateScreenKind::welcome: return options_.screens.welcome();
    case GateScreenKind::vaultUnlock: return options_.screens.vaultUnlock(user ? user->email : QString());
    case GateScreenKind::appLock: {
        QPointer<RootGateController> self = this;
        return options_.screens.appLock([self] {
            if (self)
                self->signOutFromLockScreen();
        });
    }
    case GateScreenKind::home: return options_.screens.home();
    case GateScreenKind::restoreSplash:
    case GateScreenKind::lockSplash: return new SplashScreen;
    }
    return new QWidget;
}

void RootGateController::setCovered(bool covered)
{
    if (cover_.widget) {
        cover_.widget->setFocusPolicy(Qt::ClickFocus);
        if (!cover_.widget->isAncestorOf(QApplication::focusWidget()))
            cover_.widget->setFocus(Qt::OtherFocusReason);
    }
    if (covered == covered_)
        return;
    covered_ = covered;
    if (view_->onCoveredChanged_)
        view_->onCoveredChanged_(covered);
}

void RootGateController::onAppLifecycleChange(AppLifecycleState state)
{
    if (state == AppLifecycleState::paused) {
        pausedAtUs_ = options_.clock->nowUs();
    } else if (state == AppLifecycleState::resumed) {
        if (options_.relockAfterPause)
            options_.relockAfterPause(*this);
    }
}

std::optional<std::int64_t> RootGateController::takePausedAt()
{
    auto taken = pausedAtUs_;
    pausedAtUs_.reset();
    return taken;
}

void RootGateController::signOutFromLockScreen()
{
    markAppLocked();
    auto signOut = options_.signOutAccount;
    if (!signOut) {
        auto sources = options_.sources;
        signOut = [sources]() -> QCoro::Task<> { return sources->signOutLocally(); };
    }
    detach(signOutAfterLock(std::move(signOut)));
}

} // namespace marlix
