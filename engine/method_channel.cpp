/*
 * Connects method calls to byte messages on a messenger. MethodChannel encodes outgoing calls with
 * its codec and wraps the caller's callback so replies arrive decoded. When serving, it decodes
 * each incoming message and hands the handler a MethodResult, which sends at most one encoded
 * reply. call() makes the callback form awaitable by sharing a small state object between the
 * reply callback and the suspended coroutine.
 */
#include "engine/method_channel.h"

#include <QCoreApplication>

namespace marlix::engine {

MethodResult::MethodResult(BinaryReply reply, const StandardMethodCodec *codec)
    : reply_(std::move(reply)), codec_(codec)
{
}

// A result dropped without an answer still answers the caller, as not implemented.
MethodResult::~MethodResult()
{
    if (reply_)
        notImplemented();
}

void MethodResult::success(EncodableValue value)
{
    reply(MethodReply::success(std::move(value)));
}

void MethodResult::error(std::string code, std::string message, EncodableValue details)
{
    reply(MethodReply::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented()
{
    reply(MethodReply::notImplemented());
}

void MethodResult::reply(const MethodReply &reply)
{
    // A second answer, or the destructor after an answer, finds reply_ empty and does nothing.
    if (!reply_)
        return;
    auto send = std::move(reply_);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly
    // before sending.
    reply_ = nullptr;
    send(codec_->encodeReply(reply));
}

MethodChannel::MethodChannel(BinaryMessenger *messenger, std::string name, const StandardMethodCodec *codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec)
{
}

MethodChannel::~MethodChannel()
{
    // Clears only a handler this channel installed, and only while the messenger still exists.
    if (serving_ && messenger_)
        messenger_->setMessageHandler(name_, {});
}

void MethodChannel::invokeMethod(const std::string &method, EncodableValue arguments,
                                 std::function<void(MethodReply)> onReply)
{
    QByteArray message = codec_->encodeMethodCall(MethodCall{method, std::move(arguments)});
    BinaryReply reply;
    if (onReply) {
        // The caller's callback gets a decoded MethodReply, never raw bytes.
        reply = [codec = codec_, onReply = std::move(onReply)](const QByteArray &bytes) {
            onReply(codec->decodeReply(bytes));
        };
    }
    if (!messenger_) {
        // No messenger to carry it: answered as a call nobody serves, later as always.
        if (reply && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [reply] { reply(QByteArray()); },
                                      Qt::QueuedConnection);
        return;
    }
    messenger_->send(name_, std::move(message), std::move(reply));
}

namespace {

struct ReplyState {
    bool done = false;
    MethodReply reply;
    std::coroutine_handle<> waiter;
};

struct ReplyAwaiter {
    std::shared_ptr<ReplyState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
    MethodReply await_resume() { return std::move(state->reply); }
};

} // namespace

QCoro::Task<MethodReply> MethodChannel::call(std::string method, EncodableValue arguments)
{
    // Shared so the callback and the awaiter both keep the state alive, whichever finishes first.
    // A reply that arrives before the co_await has already set done, so await_ready skips
    // suspending; otherwise the callback resumes the stored waiter.
    auto state = std::make_shared<ReplyState>();
    invokeMethod(method, std::move(arguments), [state](MethodReply reply) {
        state->reply = std::move(reply);
        state->done = true;
        if (auto waiter = std::exchange(state->waiter, nullptr))
            waiter.resume();
    });
    co_return co_await ReplyAwaiter{state};
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!messenger_) {
        serving_ = false;
        return;
    }
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        serving_ = false;
        return;
    }
    serving_ = true;
    messenger_->setMessageHandler(
        name_, [codec = codec_, handler = std::move(handler)](const QByteArray &message, BinaryReply reply) {
            // Made before decoding so that a malformed call is answered through the same object. A
            // handler that drops it without answering gets the not-implemented reply from its
            // destructor.
            auto result = std::make_unique<MethodResult>(std::move(reply), codec);
            auto call = codec->decodeMethodCall(message);
            if (!call) {
                result->error("malformed_call", "The method call could not be decoded.");
                return;
            }
            handler(*call, std::move(result));
        });
}

} // namespace marlix::engine
