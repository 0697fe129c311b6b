#include "shell/channel_secure_store.h"

namespace marlix {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;

namespace {

// The plug-in's failure, or its absence, is the store's failure; the message never carries the value.
void throwUnlessSuccess(const MethodReply &reply, const std::string &method)
{
    if (reply.isSuccess())
        return;
    if (reply.isNotImplemented())
        throw SecureStoreError("secure storage is not available");
    throw SecureStoreError("secure storage " + method + " failed: " + reply.errorCode);
}

// Counts one write or delete as sent and not yet answered, for as long as it lives.
class WriteInFlight {
public:
    explicit WriteInFlight(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
    ~WriteInFlight() { --*count_; }
    WriteInFlight(const WriteInFlight &) = delete;
    WriteInFlight &operator=(const WriteInFlight &) = delete;

private:
    std::shared_ptr<int> count_;
};

} // namespace

ChannelSecureStore::ChannelSecureStore(engine::BinaryMessenger *messenger)
    : channel_(messenger, kSecureStorageChannel), onClose_([this] { return flushPendingWrites(); })
{
}

QCoro::Task<> ChannelSecureStore::flushPendingWrites()
{
    if (*writesInFlight_ == 0)
        co_return;
    // The plug-in answers a flush after everything asked of it before; its failure is dropped.
    co_await channel_.call("flush");
}

QCoro::Task<std::optional<std::string>> ChannelSecureStore::read(std::string key)
{
    auto reply = co_await channel_.call("read", EncodableValue(EncodableMap{{EncodableValue("key"), EncodableValue(key)}}));
    throwUnlessSuccess(reply, "read");
    if (const auto *text = reply.value.getIf<std::string>())
        co_return *text;
    if (reply.value.isNull())
        co_return std::nullopt;
    throw SecureStoreError("secure storage read gave no text");
}

QCoro::Task<> ChannelSecureStore::write(std::string key, std::string value)
{
    WriteInFlight inFlight(writesInFlight_);
    auto reply = co_await channel_.call(
        "write", EncodableValue(EncodableMap{{EncodableValue("key"), EncodableValue(key)},
                                             {EncodableValue("value"), EncodableValue(std::move(value))}}));
    throwUnlessSuccess(reply, "write");
}

QCoro::Task<> ChannelSecureStore::remove(std::string key)
{
    WriteInFlight inFlight(writesInFlight_);
    auto reply =
        co_await channel_.call("delete", EncodableValue(EncodableMap{{EncodableValue("key"), EncodableValue(key)}}));
    throwUnlessSuccess(reply, "delete");
}

} // namespace marlix
