#pragma once

// Doubles shared by the test folders: a clock the test moves, a data key of one repeated byte,
// a sync side that only counts, and a secure store that records what it is asked.

#include "core/async_utils.h"
#include "core/clock.h"
#include "core/item_store.h"
#include "core/note_record.h"
#include "core/secret_bytes.h"
#include "core/secure_store.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marlix::test {

class FakeClock final : public Clock {
public:
    FakeClock() = default;
    explicit FakeClock(std::int64_t startUs) : us(startUs) {}
    std::int64_t nowMs() const override { return msFromUs(us); }
    std::int64_t nowUs() const override { return us; }
    std::int64_t us = 1'700'000'000'000'000;
};

inline SecretBytes keyOf(char fill)
{
    return SecretBytes(std::string(32, fill));
}

// Records what the store asks of its sync side; runs nothing.
class FakeSyncEngine final : public ItemSyncEngine {
public:
    void scheduleSync() override { ++scheduled; }
    QCoro::Task<> syncNow() override
    {
        ++runs;
        co_return;
    }
    QCoro::Task<> cancelRuns() override
    {
        ++cancels;
        co_return;
    }
    void stop() override { stopped = true; }
    bool lastRunFailed() const override { return failed; }

    int scheduled = 0;
    int runs = 0;
    int cancels = 0;
    bool stopped = false;
    bool failed = false;
};

// Logs every read, write and delete in order ("read k", "write k", "delete k") and keeps the
// values in memory. Reads can be held (all of them, or those of one key) until released, and
// reads or writes can fail.
class RecordingSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<std::string>> read(std::string key) override
    {
        log.push_back("read " + key);
        ++reads;
        if (holdReads || (!heldKey.empty() && key == heldKey)) {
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
        log.push_back("write " + key);
        if (failWrites)
            throw SecureStoreError("write failed");
        writes.emplace_back(key, value);
        values[key] = value;
        co_return;
    }

    QCoro::Task<> remove(std::string key) override
    {
        log.push_back("delete " + key);
        values.erase(key);
        co_return;
    }

    // Lets every held read go on.
    void releaseReads()
    {
        auto held = std::move(heldReads_);
        heldReads_.clear();
        for (auto &event : held)
            event->set();
    }
    std::size_t heldReadCount() const { return heldReads_.size(); }

    std::vector<std::string> log;
    std::map<std::string, std::string> values;
    std::vector<std::pair<std::string, std::string>> writes;
    int reads = 0;
    bool holdReads = false;
    std::string heldKey; // when set, reads of this key are held
    bool failReads = false;
    bool failWrites = false;

private:
    std::vector<std::shared_ptr<AsyncEvent>> heldReads_;
};

} // namespace marlix::test
