#pragma once

// Fakes for the shell's tests: a sleeper that waits until told, a store that logs its writes
// and can hold its reads, and gate sources that tests set by hand.

#include "core/async_utils.h"
#include "core/clock.h"
#include "core/secure_store.h"
#include "shell/gate_sources.h"
#include "shell/texts/print_qstring.h"
#include "shell/ui_timing.h"
#include "support/test_doubles.h"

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


// Runs queued work (awaited steps, after-frame callbacks).
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace marlix::test
