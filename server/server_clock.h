#pragma once

// The server's "now": the system clock plus an offset that the clock test hook moves, so code
// expiry, TOTP steps, rate-limit windows and the monthly swap allowance can be tested.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace marlix::server {

class ServerClock {
public:
    int64_t nowMs() const
    {
        auto system = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
        return system + offsetMs_.load();
    }
    int64_t nowSeconds() const
    {
        int64_t ms = nowMs();
        return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    }

    int64_t offsetMs() const { return offsetMs_.load(); }
    void setOffsetMs(int64_t offset) { offsetMs_.store(offset); }
    void advanceMs(int64_t delta) { offsetMs_.fetch_add(delta); }

private:
    std::atomic<int64_t> offsetMs_{0};
};

} // namespace marlix::server
