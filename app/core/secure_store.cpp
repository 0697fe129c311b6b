#include "secure_store.h"

namespace marlix {

QCoro::Task<std::optional<std::string>> InMemorySecureStore::read(std::string key)
{
    if (failReads_)
        throw SecureStoreError("secure store read failed");
    auto it = values_.find(key);
    if (it == values_.end())
        co_return std::nullopt;
    // Copied on purpose: QCoro moves from any non-const lvalue given to `co_return`.
    co_return std::optional<std::string>(it->second);
}

QCoro::Task<> InMemorySecureStore::write(std::string key, std::string value)
{
    if (failWrites_)
        throw SecureStoreError("secure store write failed");
    values_[key] = std::move(value);
    co_return;
}

QCoro::Task<> InMemorySecureStore::remove(std::string key)
{
    if (failWrites_)
        throw SecureStoreError("secure store write failed");
    values_.erase(key);
    co_return;
}

namespace {
std::shared_ptr<SecureStore> &currentStore()
{
    static std::shared_ptr<SecureStore> store = std::make_shared<InMemorySecureStore>();
    return store;
}
} // namespace

std::shared_ptr<SecureStore> secureStore()
{
    return currentStore();
}

void setSecureStore(std::shared_ptr<SecureStore> store)
{
    currentStore() = std::move(store);
}

} // namespace marlix
