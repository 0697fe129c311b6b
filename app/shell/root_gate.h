#pragma once

// The root gate: from the session, the data key and the app-lock flag it decides between the
// welcome page, the vault unlock screen, the app-lock screen and the home screen, with a splash
// while it waits. It follows its holders and keeps the live screen of the same kind and user
// when it decides again, so nothing typed into it is lost.

#include "core/clock.h"
#include "shell/gate_decision.h"
#include "shell/gate_sources.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace marlix {

class RootGateController;

// The screens of the subsystems that own them; an empty member gets a stand-in.
struct RootGateScreens {
    std::function<QWidget *()> welcome;
    std::function<QWidget *(QString email)> vaultUnlock;
    std::function<QWidget *(std::function<void()> signOut)> appLock;
    std::function<QWidget *()> home;
};

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

struct RootGateOptions {
    std::shared_ptr<GateSources> sources; // none: the process-wide session and encryption session
    RootGateScreens screens;
    // The lock screen's sign-out after markAppLocked; none: a local sign-out.
    std::function<QCoro::Task<>()> signOutAccount;
    // Runs when the app resumes; it takes pausedAt from the controller.
    std::function<void(RootGateController &)> relockAfterPause;
    std::shared_ptr<Clock> clock; // none: the system clock
};

class RootGate : public QWidget {
    Q_OBJECT
public:
    explicit RootGate(RootGateOptions options = {}, QWidget *parent = nullptr);
    ~RootGate() override;

    RootGateController *controller() const { return controller_; }

    // Screens that cover every open page go into `host` (the gate itself unless set);
    // `onCoveredChanged` is told when covering starts and ends.
    void setCoverHost(QWidget *host, std::function<void(bool covered)> onCoveredChanged);
    QWidget *coverHost() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class RootGateController;
    RootGateController *controller_;
    QPointer<QWidget> coverHost_;
    std::function<void(bool)> onCoveredChanged_;
    QPointer<QWidget> watchedWindow_;
};

class RootGateController : public QObject {
    Q_OBJECT
public:
    RootGateController(RootGate *view, RootGateOptions options);
    ~RootGateController() override;

    // Decides again from the holders; runs on every change of one of them.
    void rebuild();

    GateDecision decision() const { return decision_; }
    // The screen shown in the gate, and the one covering every page (unframed), if any.
    QWidget *screen() const { return base_.screen; }
    QWidget *coverScreen() const { return cover_.screen; }
    bool isCovering() const { return cover_.widget != nullptr; }

    void onAppLifecycleChange(AppLifecycleState state);
    std::optional<std::int64_t> pausedAt() const { return pausedAtUs_; }
    // Takes pausedAt (microseconds since the epoch) and clears it.
    std::optional<std::int64_t> takePausedAt();

    // The sign-out given to the app-lock screen: lock, then sign out.
    void signOutFromLockScreen();

    // Completion of the waits (public for the coroutines that report them).
    void onRestoreFinished(QString uid);
    void onLockAnswer(std::uint64_t generation, LockAnswer answer);

signals:
    void decided();

private:
    friend class RootGate;
    struct Slot {
        GateScreenKind kind = GateScreenKind::welcome;
        QString uid;
        QString email;
        QPointer<QWidget> widget; // the screen, or its frame
        QPointer<QWidget> screen;
    };

    GateState readState() const;
    void restoreKeyOnce(const QString &uid);
    void startLockQuery(const QString &uid);
    void render();
    void setSlot(Slot &slot, GateScreenKind kind, const std::optional<GateUser> &user, bool framed, QWidget *host);
    void clearSlot(Slot &slot);
    QWidget *makeScreen(GateScreenKind kind, const std::optional<GateUser> &user);
    void setCovered(bool covered);

    RootGate *view_;
    RootGateOptions options_;
    GateDecision decision_;
    Slot base_;
    Slot cover_;
    bool covered_ = false;
    std::optional<QString> lastUid_;

    QString restoreUid_;
    bool restoreStarted_ = false;
    bool restoreFinished_ = false;

    std::uint64_t lockGeneration_ = 0;
    LockAnswer lockAnswer_ = LockAnswer::waiting;

    std::optional<std::int64_t> pausedAtUs_;
    QList<QMetaObject::Connection> connections_;
};

RootGateScreens placeholderGateScreens();

} // namespace marlix
