#pragma once

// Counts events (failed sign-ins, code checks, recovery requests) per key within a sliding
// window. Kept in memory: a restart forgets the counts, which only ever frees a user.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace marlix::server {

struct RateRule {
    int limit = 0;            // events allowed within the window; 0 = no limit
    int64_t windowMs = 0;
};

class RateLimiter {
public:
    // Seconds until the key may act again, or 0 when it may act now.
    int64_t blockedForSeconds(const std::string &key, const RateRule &rule, int64_t nowMs);
    void record(const std::string &key, const RateRule &rule, int64_t nowMs);
    void forget(const std::string &key);
    void clear();

private:
    void prune(std::deque<int64_t> &events, const RateRule &rule, int64_t nowMs);

    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<int64_t>> events_;
};

} // namespace marlix::server
