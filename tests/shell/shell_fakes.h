#pragma once

// Fakes for the shell's tests: a sleeper that waits until told, a store that logs its writes
// and can hold its reads, and gate sources that tests set by hand.

#include "core/async_utils.h"
#include "core/clock.h"
#include "core/secure_store.h"
#include "shell/gate_sources.h"
#include "shell/texts/print_qstring.h"
#include "shell/ui_timing.h"

#include <QApplication>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace marlix::test {

// Records every duration; each sleep resumes only when released.
class ManualSleeper final : public Sleeper {
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override
    {
        durations.push_back(duration);
        auto event = std::make_shared<AsyncEvent>();
        pending_.push_back(event);
        co_await awaitEvent(event);
    }

    void releaseAll()
    {
        auto pending = std::move(pending_);
        pending_.clear();
        for (auto &event : pending)
            event->set();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::size_t pendingCount() const { return pending_.size(); }

    std::vector<std::chrono::milliseconds> durations;

private:
    std::vector<std::shared_ptr<AsyncEvent>> pending_;
};

// Installs a sleeper for the shell's delays for one test.
class ScopedUiSleeper {
public:
    explicit ScopedUiSleeper(std::shared_ptr<Sleeper> sleeper) { setUiSleeper(std::move(sleeper)); }
    ~ScopedUiSleeper() { setUiSleeper(nullptr); }
};

// A store that logs its writes; reads can be held until released, and can fail.
class LoggingStore final : public SecureStore {
public:
    QCoro::Task<std::optional<std::string>> read(std::string key) override
    {
        ++reads;
        if (holdReads) {
            auto event = std::make_shared<AsyncEvent>();
            heldReads_.push_back(event);
            co_await awaitEvent(event);
        }
        if (failReads)
            throw SecureStoreError("read failed");
        auto it = values.find(key);
        if (it == values.end())
            co_return std::nullopt;
        // A copy: co_return of an lvalue of another type moves from it.
        co_return std::optional<std::string>(it->second);
    }

    QCoro::Task<> write(std::string key, std::string value) override
    {
        if (failWrites)
            throw SecureStoreError("write failed");
        writes.emplace_back(key, value);
        values[key] = value;
        co_return;
    }

    QCoro::Task<> remove(std::string key) override
    {
        values.erase(key);
        co_return;
    }

    void releaseReads()
    {
        auto held = std::move(heldReads_);
        heldReads_.clear();
        for (auto &event : held)
            event->set();
    }

    std::map<std::string, std::string> values;
    std::vector<std::pair<std::string, std::string>> writes;
    int reads = 0;
    bool holdReads = false;
    bool failReads = false;
    bool failWrites = false;

private:
    std::vector<std::shared_ptr<AsyncEvent>> heldReads_;
};

class ScopedStore {
public:
    explicit ScopedStore(std::shared_ptr<SecureStore> store) : saved_(secureStore()) { setSecureStore(std::move(store)); }
    ~ScopedStore() { setSecureStore(saved_); }

private:
    std::shared_ptr<SecureStore> saved_;
};

// The session and the key as the test sets them; restores wait until released.
class FakeGateSources final : public GateSources {
public:
    std::optional<GateUser> signedInUser() const override { return user; }
    bool hasDataKey() const override { return key; }

    QCoro::Task<bool> restoreDataKey(QString uid) override
    {
        restoredUids.push_back(uid);
        auto event = std::make_shared<AsyncEvent>();
        pendingRestores_.push_back(event);
        co_await awaitEvent(event);
        if (restoreGivesKey) {
            key = true;
            emit changed();
        }
        co_return key;
    }

    void lockEncryptionSession() override
    {
        ++lockCalls;
        if (key) {
            key = false;
            emit changed();
        }
    }

    QCoro::Task<> signOutLocally() override
    {
        ++signOutCalls;
        user.reset();
        emit changed();
        co_return;
    }

    void finishRestores()
    {
        auto pending = std::move(pendingRestores_);
        pendingRestores_.clear();
        for (auto &event : pending)
            event->set();
    }

    void set(std::optional<GateUser> newUser, bool newKey)
    {
        user = std::move(newUser);
        key = newKey;
        emit changed();
    }

    std::optional<GateUser> user;
    bool key = false;
    bool restoreGivesKey = false;
    std::vector<QString> restoredUids;
    int lockCalls = 0;
    int signOutCalls = 0;

private:
    std::vector<std::shared_ptr<AsyncEvent>> pendingRestores_;
};

class FixedClock final : public Clock {
public:
    std::int64_t nowMs() const override { return nowUsValue / 1000; }
    std::int64_t nowUs() const override { return nowUsValue; }
    std::int64_t nowUsValue = 0;
};

// Runs queued work (awaited steps, after-frame callbacks).
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace marlix::test
