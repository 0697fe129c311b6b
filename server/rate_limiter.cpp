#include "server/rate_limiter.h"

namespace marlix::server {

namespace {

// Beyond this many keys the oldest windows are dropped wholesale; it bounds memory against
// a flood of made-up e-mail addresses.
constexpr size_t kMaxKeys = 100000;

} // namespace

void RateLimiter::prune(std::deque<int64_t> &events, const RateRule &rule, int64_t nowMs)
{
    while (!events.empty() && (events.front() <= nowMs - rule.windowMs || events.front() > nowMs))
        events.pop_front();
}

int64_t RateLimiter::blockedForSeconds(const std::string &key, const RateRule &rule, int64_t nowMs)
{
    if (rule.limit <= 0)
        return 0;
    std::lock_guard lock(mutex_);
    auto it = events_.find(key);
    if (it == events_.end())
        return 0;
    prune(it->second, rule, nowMs);
    if (static_cast<int>(it->second.size()) < rule.limit)
        return 0;
    // Free again when the oldest counted event leaves the window.
    int64_t waitMs = it->second.front() + rule.windowMs - nowMs;
    return waitMs <= 0 ? 1 : (waitMs + 999) / 1000;
}

void RateLimiter::record(const std::string &key, const RateRule &rule, int64_t nowMs)
{
    if (rule.limit <= 0)
        return;
    std::lock_guard lock(mutex_);
    if (events_.size() >= kMaxKeys && !events_.count(key))
        events_.clear();
    auto &events = events_[key];
    prune(events, rule, nowMs);
    events.push_back(nowMs);
    while (static_cast<int>(events.size()) > rule.limit)
        events.pop_front();
}

void RateLimiter::forget(const std::string &key)
{
    std::lock_guard lock(mutex_);
    events_.erase(key);
}

void RateLimiter::clear()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

} // namespace marlix::server
