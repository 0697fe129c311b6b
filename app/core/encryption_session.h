#pragma once

// The data key while the vault is open. It lives only in memory; the secure store keeps the
// password-wrapped copy under the user's locked-key entry.

#include "core/secret_bytes.h"
#include "core/secure_store.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace marlix {

std::string lockedDataKeyStorageKey(const std::string &uid);
// Held the plain data key in older versions; only ever deleted.
std::string dataKeyStorageKey(const std::string &uid);

class EncryptionSession : public QObject {
    Q_OBJECT
public:
    // Without a store the process-wide secureStore() is used at each call.
    explicit EncryptionSession(std::shared_ptr<SecureStore> store = nullptr, QObject *parent = nullptr);

    bool hasDataKey() const { return dataKey_.has_value(); }
    // Changes whenever a held key goes away or is replaced by another: what was derived under one
    // generation is stale in the next, even when the same key is set again later.
    std::uint64_t keyGeneration() const { return keyGeneration_; }

    // The key, else StateError "EncryptionSession is locked.".
    SecretBytes requireDataKey() const;

    // Keeps the key and notifies, even when the same key is set again.
    QCoro::Task<> setDataKey(SecretBytes key);

    // Drops a held key and notifies; does nothing when no key is held.
    void lockEncryptionSession();

    // True when a key is in memory; otherwise removes the old plain-key entry (best effort)
    // and gives false. The key is never read back from storage.
    QCoro::Task<bool> restoreDataKey(std::string uid);

    // Best effort.
    QCoro::Task<> storeLockedDataKey(std::string uid, std::string wrappedKey);

    // None when missing or when the read fails.
    QCoro::Task<std::optional<std::string>> loadLockedDataKey(std::string uid);

    // Drops the key, deletes both stored entries of the user and notifies. Every step runs even
    // when an earlier deletion fails; the first failure is then rethrown.
    QCoro::Task<> forgetStoredKeys(std::string uid);

signals:
    void changed();
    // Emitted whenever a held key goes away (lock, forget, or replaced by another key); caches of
    // plaintext listen to it.
    void dataKeyDropped();

private:
    std::shared_ptr<SecureStore> store() const;
    void dropKey();

    std::shared_ptr<SecureStore> store_;
    std::optional<SecretBytes> dataKey_;
    std::uint64_t keyGeneration_ = 1;
};

// The process-wide session, created on first use with no key.
EncryptionSession &encryptionSession();

} // namespace marlix
