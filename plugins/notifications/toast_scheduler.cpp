#include "notifications/toast_scheduler.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace marlix::notifications {

ToastScheduler::ToastScheduler(WallClock clock, Fire fire, QObject *parent)
    : QObject(parent), clock_(std::move(clock)), fire_(std::move(fire))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &ToastScheduler::check);
}

void ToastScheduler::schedule(int id, QString toastXml, std::int64_t atMs)
{
    entries_[id] = Entry{std::move(toastXml), atMs};
    // A toast already due fires from the event loop, never inside the caller's call.
    rearm();
}

void ToastScheduler::cancel(int id)
{
    entries_.erase(id);
    rearm();
}

void ToastScheduler::cancelAll()
{
    entries_.clear();
    rearm();
}

void ToastScheduler::check()
{
    const std::int64_t now = clock_();
    std::vector<std::pair<int, Entry>> due;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.atMs <= now) {
            due.emplace_back(it->first, std::move(it->second));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(due.begin(), due.end(), [](const auto &a, const auto &b) {
        return std::tie(a.second.atMs, a.first) < std::tie(b.second.atMs, b.first);
    });
    // Taken out before they fire: a fire that schedules or cancels sees the rest only.
    for (auto &[id, entry] : due) {
        if (fire_)
            fire_(id, entry.toastXml);
    }
    rearm();
}

std::optional<std::int64_t> ToastScheduler::armedIntervalMs() const
{
    if (!timer_.isActive())
        return std::nullopt;
    return timer_.interval();
}

void ToastScheduler::rearm()
{
    if (entries_.empty()) {
        timer_.stop();
        return;
    }
    std::int64_t next = entries_.begin()->second.atMs;
    for (const auto &[id, entry] : entries_)
        next = std::min(next, entry.atMs);
    const std::int64_t wait = std::clamp<std::int64_t>(next - clock_(), 0, kLongestWait.count());
    timer_.start(int(wait));
}

} // namespace marlix::notifications
