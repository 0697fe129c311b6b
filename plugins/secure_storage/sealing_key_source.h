#pragma once

// Where the key that seals the secure-storage file is kept: the desktop's Secret Service when one
// answers. Tests use an in-memory source that can be told to be absent.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace marlix::plugins {

class SealingKeySource {
public:
    enum class Status {
        found,      // the key is in `key`
        notFound,   // the keyring answered and holds no key
        unavailable // no keyring answered (none running, locked and not opened, refused)
    };
    struct Lookup {
        Status status = Status::unavailable;
        QByteArray key;
    };

    virtual ~SealingKeySource() = default;
    virtual QCoro::Task<Lookup> fetchKey() = 0;
    // True when the keyring now holds `key`.
    virtual QCoro::Task<bool> storeKey(QByteArray key) = 0;
};

// The Secret Service through QtKeychain, never with its plain-file fallback.
std::shared_ptr<SealingKeySource> keychainSealingKeySource(QString service, QString entry);

} // namespace marlix::plugins
