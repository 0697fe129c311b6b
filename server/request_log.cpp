#include "server/request_log.h"

#include <algorithm>

namespace marlix::server {

int64_t RequestLog::add(LoggedRequest entry)
{
    std::lock_guard lock(mutex_);
    entry.seq = nextSeq_++;
    // A large body keeps only its size: tests look at sizes of big uploads, and copying and
    // re-encoding megabytes per logged part made them slow.
    if (entry.body.size() > kBodyLimit)
        entry.body.clear();
    if (entries_.size() >= kCapacity)
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(kCapacity / 10));
    entries_.push_back(std::move(entry));
    return entries_.back().seq;
}

void RequestLog::setStatus(int64_t seq, int status)
{
    std::lock_guard lock(mutex_);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), seq,
                               [](const LoggedRequest &e, int64_t s) { return e.seq < s; });
    if (it != entries_.end() && it->seq == seq)
        it->status = status;
}

std::vector<LoggedRequest> RequestLog::since(int64_t seq) const
{
    std::lock_guard lock(mutex_);
    std::vector<LoggedRequest> out;
    for (const auto &e : entries_) {
        if (e.seq > seq)
            out.push_back(e);
    }
    return out;
}

void RequestLog::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace marlix::server
