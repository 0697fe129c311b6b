#pragma once

// The engine that hosts the application module: its messenger, plug-in registrars, view and
// frame callbacks.

#include "engine/binary_messenger.h"
#include "engine/engine_api.h"
#include "engine/engine_project.h"
#include "engine/plugin_registrar.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEvent;

namespace marlix::engine {

class MARLIX_ENGINE_API Engine : public QObject {
    Q_OBJECT
public:
    Engine(EngineProject project, QWidget *view, QObject *parent = nullptr);
    ~Engine() override;

    const EngineProject &project() const { return project_; }
    BinaryMessenger *messenger() { return &messenger_; }
    QWidget *view() const { return view_; }

    // The registrar of the plug-in `name`; the same object for the same name.
    PluginRegistrar *registrarForPlugin(const std::string &name);

    // Keeps a plug-in object until shutdown; plug-ins go in the reverse order of their adding.
    void addPlugin(std::unique_ptr<Plugin> plugin);

    // Puts the module's root widget into the view (the view owns it).
    void setRootWidget(QWidget *root);
    QWidget *rootWidget() const { return root_; }

    // Runs once after the next frame the engine draws; there is no frame before a root widget.
    void setNextFrameCallback(std::function<void()> callback);
    // Asks for a frame; the frame callbacks run after it.
    void scheduleFrame();

    void reloadSystemFonts();

    // A hook that sees the top-level window's events first; returns true to take an event.
    using TopLevelEventHook = std::function<bool(QEvent *event)>;
    void setTopLevelEventHook(TopLevelEventHook hook) { topLevelHook_ = std::move(hook); }
    std::optional<bool> handleTopLevelEvent(QEvent *event);

    // What the module must finish before the process ends (unsaved text, queued store writes),
    // bounded by the module. The runner runs it on every end that does not come through the
    // window's close: a signal to end, the desktop session ending.
    using ExitFlush = std::function<QCoro::Task<>()>;
    void setExitFlush(ExitFlush flush) { exitFlush_ = std::move(flush); }
    // Completes at once when the module set none; failures are dropped.
    QCoro::Task<> runExitFlush();

signals:
    void systemFontsReloaded();
    void shuttingDown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void produceFrame();
    void runFrameCallbacks();

    EngineProject project_;
    BinaryMessenger messenger_;
    QPointer<QWidget> view_;
    QPointer<QWidget> root_;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::vector<std::function<void()>> frameCallbacks_;
    bool frameScheduled_ = false;
    TopLevelEventHook topLevelHook_;
    ExitFlush exitFlush_;
};

} // namespace marlix::engine
