#pragma once

// The secure key-value store: one text under each key. Preferences, the session token and the
// wrapped keys live here. A missing key reads as none; failures are exceptions that best-effort
// callers swallow.

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace marlix {

class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<std::string>> read(std::string key) = 0;
    virtual QCoro::Task<> write(std::string key, std::string value) = 0;
    virtual QCoro::Task<> remove(std::string key) = 0;
};

// Kept in memory; tests tell it to fail reads or writes.
class InMemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<std::string>> read(std::string key) override;
    QCoro::Task<> write(std::string key, std::string value) override;
    QCoro::Task<> remove(std::string key) override;

    void setFailReads(bool fail) { failReads_ = fail; }
    void setFailWrites(bool fail) { failWrites_ = fail; }

    const std::map<std::string, std::string> &values() const { return values_; }
    std::map<std::string, std::string> &values() { return values_; }

private:
    std::map<std::string, std::string> values_;
    bool failReads_ = false;
    bool failWrites_ = false;
};

// The process-wide store the app uses; start-up installs the real one.
std::shared_ptr<SecureStore> secureStore();
void setSecureStore(std::shared_ptr<SecureStore> store);

} // namespace marlix
