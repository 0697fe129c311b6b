#include "engine/view_controller.h"

#include "engine/app_entry.h"

#include <QFileInfo>
#include <QLibrary>
#include <QPointer>

namespace marlix::engine {

ViewController::ViewController(int width, int height, EngineProject project)
{
    auto module = std::make_unique<QLibrary>(project.applicationModulePath);
    // Symbols stay local to the module; it only exports its entry.
    module->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!QFileInfo::exists(project.applicationModulePath)) {
        error_ = QStringLiteral("application module not found: ") + project.applicationModulePath;
        return;
    }
    if (!module->load()) {
        error_ = QStringLiteral("application module could not be loaded: ") + module->errorString();
        return;
    }
    auto entry = reinterpret_cast<AppEntryFunction>(module->resolve(appEntrySymbol));
    if (!entry) {
        error_ = QStringLiteral("application module has no entry point: ") + project.applicationModulePath;
        return;
    }

    view_ = std::make_unique<QWidget>();
    view_->setObjectName(QStringLiteral("engineView"));
    view_->resize(width, height);
    view_->setFocusPolicy(Qt::StrongFocus);
    auto arguments = std::make_shared<AppEntryArguments>();
    for (const auto &argument : project.entryPointArguments)
        arguments->arguments.push_back(argument.toStdString());
    engine_ = std::make_unique<Engine>(std::move(project), view_.get());
    module_ = std::move(module);

    QPointer<Engine> engine = engine_.get();
    QMetaObject::invokeMethod(
        engine_.get(),
        [engine, entry, arguments] {
            if (engine)
                entry(engine.data(), arguments.get());
        },
        Qt::QueuedConnection);
}

ViewController::~ViewController()
{
    // The module's widgets go first, while the engine they talk to still exists.
    if (engine_)
        emit engine_->shuttingDown();
    view_.reset();
    engine_.reset();
    // The module stays loaded: objects it made may outlive this controller until the process ends.
}

std::optional<bool> ViewController::handleTopLevelEvent(QEvent *event)
{
    return engine_ ? engine_->handleTopLevelEvent(event) : std::nullopt;
}

void ViewController::forceRedraw()
{
    if (engine_)
        engine_->scheduleFrame();
}

} // namespace marlix::engine
