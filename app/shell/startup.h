#pragma once

// The application module's start-up: every process-wide holder is brought into its stored state
// in a fixed order, the runner's channel is served, and only then is the root view attached, so
// the first frame is already in the stored language and theme.

#include "core/secure_store.h"
#include "shell/root_gate.h"
#include "engine/binary_messenger.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace marlix {

struct StartupOptions {
    // Watched: start-up waits on the store, and the engine may go meanwhile.
    QPointer<engine::BinaryMessenger> messenger;
    QString assetsFolder;
    // Attaches the root view (the engine's view at run time).
    std::function<void(QWidget *root)> attachRoot;
    // None: the plug-in's store over `messenger`.
    std::shared_ptr<SecureStore> secureStore;
    // Links the session's stores to the note API server; off in tests that bring no server.
    bool connectSync = true;
    // The real screens of the subsystems above the shell; an empty member keeps its stand-in.
    RootGateScreens screens;
    // The gate's lock-screen sign-out and re-lock on resume; none keeps the gate's own.
    std::function<QCoro::Task<>()> gateSignOut;
    std::function<void(RootGateController &)> relockAfterPause;
    // Step 8: the notification facility with its tap handler (the workspace's reminders); none
    // leaves the step out. Never fails.
    std::function<QCoro::Task<>()> initNotifications;
    // Wraps the root navigator (the update overlay); none leaves it bare.
    std::function<QWidget *(QWidget *navigator)> wrapNavigator;
};

// Runs once per process; completes after the root view is attached. No step stops it.
QCoro::Task<> runStartup(StartupOptions options);

} // namespace marlix
