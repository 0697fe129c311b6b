#include "engine/binary_messenger.h"

#include <QCoreApplication>
#include <QPointer>

namespace marlix::engine {

namespace {

// Delivers one reply, later, on the messenger's thread; answers "not implemented" when the
// handler lets go of it without replying, so no caller waits for ever.
class PendingReply {
public:
    PendingReply(QPointer<BinaryMessenger> messenger, BinaryReply reply)
        : messenger_(std::move(messenger)), reply_(std::move(reply))
    {
    }
    ~PendingReply() { deliver(QByteArray()); }

    void deliver(QByteArray bytes)
    {
        if (done_)
            return;
        done_ = true;
        auto *app = QCoreApplication::instance();
        if (!reply_ || !messenger_ || !app)
            return;
        // Posted to the application, not the messenger: this may run while the messenger dies.
        QMetaObject::invokeMethod(
            app,
            [messenger = messenger_, reply = std::move(reply_), bytes = std::move(bytes)] {
                if (messenger)
                    reply(bytes);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<BinaryMessenger> messenger_;
    BinaryReply reply_;
    bool done_ = false;
};

} // namespace

BinaryMessenger::BinaryMessenger(QObject *parent) : QObject(parent) {}

BinaryMessenger::~BinaryMessenger() = default;

void BinaryMessenger::send(const std::string &channel, QByteArray message, BinaryReply reply)
{
    auto pending = std::make_shared<PendingReply>(QPointer<BinaryMessenger>(this), std::move(reply));
    QMetaObject::invokeMethod(
        this,
        [this, channel, message = std::move(message), pending]() mutable {
            auto it = handlers_.find(channel);
            if (it == handlers_.end()) {
                pending->deliver(QByteArray());
                return;
            }
            // Hold the handler: it may remove itself while it runs.
            auto handler = it->second;
            (*handler)(message, [pending](const QByteArray &bytes) { pending->deliver(bytes); });
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::setMessageHandler(const std::string &channel, BinaryMessageHandler handler)
{
    if (handler) {
        handlers_[channel] = std::make_shared<BinaryMessageHandler>(std::move(handler));
        emit handlerSet(channel);
    } else {
        handlers_.erase(channel);
    }
}

bool BinaryMessenger::hasHandler(const std::string &channel) const
{
    return handlers_.count(channel) != 0;
}

} // namespace marlix::engine
