/*
 * Keeps the vault's data key in memory and reaches the secure store for the two per-user entries.
 * Each time a held key goes away or is replaced, keyGeneration_ grows and dataKeyDropped is
 * emitted before changed, so caches of plaintext can discard what they derived. Store failures are
 * swallowed, except in forgetStoredKeys, which runs both deletions first and then rethrows.
 */
#include "encryption_session.h"

#include "core/session_holder.h"
#include "core/state_error.h"

#include <exception>

namespace marlix {

std::string lockedDataKeyStorageKey(const std::string &uid)
{
    // For uid "u1" this gives "marlix_locked_dek_u1"; an empty uid gives the bare prefix.
    return "marlix_locked_dek_" + uid;
}

std::string dataKeyStorageKey(const std::string &uid)
{
    return "marlix_dek_" + uid;
}

EncryptionSession::EncryptionSession(std::shared_ptr<SecureStore> store, QObject *parent)
    : QObject(parent), store_(std::move(store))
{
}

std::shared_ptr<SecureStore> EncryptionSession::store() const
{
    // With no store given, secureStore() is looked up again on every call rather than kept.
    return store_ ? store_ : secureStore();
}

SecretBytes EncryptionSession::requireDataKey() const
{
    if (!dataKey_)
        throw StateError(kLockedMessage);
    return *dataKey_;
}

QCoro::Task<> EncryptionSession::setDataKey(SecretBytes key)
{
    // Plaintext opened with another key belongs to another vault.
    if (dataKey_ && !(*dataKey_ == key)) {
        ++keyGeneration_;
        emit dataKeyDropped();
    }
    dataKey_ = std::move(key);
    // Emitted on every call, so listeners also hear about a repeat of the same key.
    emit changed();
    co_return;
}

void EncryptionSession::dropKey()
{
    // Read before the reset, so dropping when no key is held leaves the generation unchanged and
    // emits nothing.
    bool held = dataKey_.has_value();
    dataKey_.reset();
    if (held) {
        ++keyGeneration_;
        emit dataKeyDropped();
    }
}

void EncryptionSession::lockEncryptionSession()
{
    if (!dataKey_)
        return;
    dropKey();
    emit changed();
}

QCoro::Task<bool> EncryptionSession::restoreDataKey(std::string uid)
{
    if (dataKey_)
        co_return true;
    try {
        // Only reached with no key in memory: the plain-key entry is deleted, and a failure is
        // ignored because false is returned either way.
        co_await store()->remove(dataKeyStorageKey(uid));
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<> EncryptionSession::storeLockedDataKey(std::string uid, std::string wrappedKey)
{
    try {
        co_await store()->write(lockedDataKeyStorageKey(uid), std::move(wrappedKey));
    } catch (...) {
    }
}

QCoro::Task<std::optional<std::string>> EncryptionSession::loadLockedDataKey(std::string uid)
{
    try {
        co_return co_await store()->read(lockedDataKeyStorageKey(uid));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> EncryptionSession::forgetStoredKeys(std::string uid)
{
    dropKey();
    // Resolved once, so both deletions go to the same store even if the default store changes in
    // between.
    auto secure = store();
    std::exception_ptr firstError;
    try {
        co_await secure->remove(dataKeyStorageKey(uid));
    } catch (...) {
        firstError = std::current_exception();
    }
    try {
        co_await secure->remove(lockedDataKeyStorageKey(uid));
    } catch (...) {
        if (!firstError)
            firstError = std::current_exception();
    }
    // Emitted even when a deletion failed, because the key is already gone from memory; only then
    // is the first error rethrown.
    emit changed();
    if (firstError)
        std::rethrow_exception(firstError);
}

EncryptionSession &encryptionSession()
{
    // Built once on first call and never deleted; the item session hooks are installed right after
    // the session exists.
    static EncryptionSession *session = [] {
        auto *made = new EncryptionSession();
        installItemSessionHooks();
        return made;
    }();
    return *session;
}

} // namespace marlix
