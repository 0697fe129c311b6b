#pragma once

// What a native plug-in gets from the engine: the messenger to create its channels on, and the
// view it serves.

#include <string>

class QWidget;

namespace marlix::engine {

class BinaryMessenger;
class Engine;

class PluginRegistrar {
public:
    PluginRegistrar(Engine *engine, std::string name) : engine_(engine), name_(std::move(name)) {}

    const std::string &name() const { return name_; }
    Engine *engine() const { return engine_; }
    BinaryMessenger *messenger() const;
    QWidget *view() const;

private:
    Engine *engine_;
    std::string name_;
};

} // namespace marlix::engine
