#pragma once

// Named channels between the runner and the application module, in both directions. Both sides
// live in one process and share this messenger: whoever serves a channel sets its handler, the
// other side sends on it. Handlers and replies always run later on the event loop, never inside
// the call that caused them.

#include "engine/engine_api.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace marlix::engine {

// Called once with the reply bytes; empty bytes mean "not implemented".
using BinaryReply = std::function<void(const QByteArray &reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray &message, BinaryReply reply)>;

class MARLIX_ENGINE_API BinaryMessenger : public QObject {
    Q_OBJECT
public:
    explicit BinaryMessenger(QObject *parent = nullptr);
    ~BinaryMessenger() override;

    // Sends `message` on `channel`. A channel without a handler answers with empty bytes.
    // A handler that drops its reply function without calling it also answers empty bytes.
    void send(const std::string &channel, QByteArray message, BinaryReply reply = {});

    // Sets or (with an empty handler) removes the handler of `channel`.
    void setMessageHandler(const std::string &channel, BinaryMessageHandler handler);
    bool hasHandler(const std::string &channel) const;

signals:
    // A handler was set on `channel` (not emitted on removal).
    void handlerSet(const std::string &channel);

private:
    std::map<std::string, std::shared_ptr<BinaryMessageHandler>> handlers_;
};

} // namespace marlix::engine
