#pragma once

// Makes the engine and its view for a project, loads the application module and starts it.

#include "engine/engine.h"
#include "engine/engine_project.h"

#include <QString>

#include <memory>

class QLibrary;

namespace marlix::engine {

class ViewController {
public:
    // Creates the view at the given size (logical pixels) and starts the module: its entry is
    // posted to the event loop, so everything set up right after this returns (channels,
    // plug-ins) exists before the module's first call. When the module cannot be loaded,
    // engine() and view() are null and error() says why.
    ViewController(int width, int height, EngineProject project);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    Engine *engine() const { return engine_.get(); }
    QWidget *view() const { return view_.get(); }
    const QString &error() const { return error_; }

    // Top-level events go to the engine's hook first: a value means "handled" with that result.
    std::optional<bool> handleTopLevelEvent(QEvent *event);

    // Makes sure a frame is pending.
    void forceRedraw();

private:
    std::unique_ptr<QWidget> view_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<QLibrary> module_;
    QString error_;
};

} // namespace marlix::engine
