#pragma once

// A named channel of method calls on a messenger, with the standard method codec.

#include "engine/binary_messenger.h"
#include "engine/standard_method_codec.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <memory>
#include <string>

namespace marlix::engine {

// The answer to one call, given exactly once. Letting it go unanswered replies "not implemented".
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply, const StandardMethodCodec *codec);
    ~MethodResult();
    MethodResult(const MethodResult &) = delete;
    MethodResult &operator=(const MethodResult &) = delete;

    void success(EncodableValue value = {});
    void error(std::string code, std::string message = {}, EncodableValue details = {});
    void notImplemented();

private:
    void reply(const MethodReply &reply);
    BinaryReply reply_;
    const StandardMethodCodec *codec_;
};

// Watches its messenger: once the messenger is gone the channel does nothing and every call is
// answered "not implemented", so a channel may safely outlive the engine that made it.
class MethodChannel {
public:
    using MethodCallHandler = std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;

    MethodChannel(BinaryMessenger *messenger, std::string name,
                  const StandardMethodCodec *codec = &StandardMethodCodec::instance());
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const std::string &name() const { return name_; }
    // Null once the messenger has been destroyed.
    BinaryMessenger *messenger() const { return messenger_.data(); }

    // Sends a call; `onReply` (if any) runs later with the decoded reply.
    void invokeMethod(const std::string &method, EncodableValue arguments = {},
                      std::function<void(MethodReply)> onReply = {});

    // The same, awaited.
    QCoro::Task<MethodReply> call(std::string method, EncodableValue arguments = {});

    // Serves this channel; an empty handler stops serving it. Malformed calls are answered with
    // the error "malformed_call" and never reach the handler.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    QPointer<BinaryMessenger> messenger_;
    std::string name_;
    const StandardMethodCodec *codec_;
    bool serving_ = false;
};

} // namespace marlix::engine
