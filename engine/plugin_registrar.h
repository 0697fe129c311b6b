#pragma once

// What a native plug-in gets from the engine: the messenger to create its channels on, and the
// view it serves.

#include <memory>
#include <string>

class QWidget;

namespace marlix::engine {

class BinaryMessenger;
class Engine;

// A plug-in object the engine keeps: destroyed when the engine shuts down, before its messenger,
// so the plug-in's channels can still unregister themselves.
class Plugin {
public:
    virtual ~Plugin() = default;
};

class PluginRegistrar {
public:
    PluginRegistrar(Engine *engine, std::string name) : engine_(engine), name_(std::move(name)) {}

    const std::string &name() const { return name_; }
    Engine *engine() const { return engine_; }
    BinaryMessenger *messenger() const;
    QWidget *view() const;

    // Hands the plug-in's object to the engine, which owns it from now on.
    void addPlugin(std::unique_ptr<Plugin> plugin);

private:
    Engine *engine_;
    std::string name_;
};

} // namespace marlix::engine
