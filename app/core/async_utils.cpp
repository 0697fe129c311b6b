#include "core/async_utils.h"

#include <algorithm>
#include <map>

namespace marlix {

namespace {

// Every suspended wait by its serial: a posted resume finds its wait here, or finds it ended.
std::map<std::uint64_t, detail::EventWait *> &pendingWaits()
{
    static std::map<std::uint64_t, detail::EventWait *> waits;
    return waits;
}

std::uint64_t nextSerial = 0;

// The application object's end is the process's teardown: no frame is left waiting past it.
void endWaitsAtTeardown()
{
    static const bool registered = [] {
        qAddPostRoutine([] { cancelPendingWaits(); });
        return true;
    }();
    (void)registered;
}

std::uint64_t registerWait(detail::EventWait *wait, std::coroutine_handle<> waiting)
{
    endWaitsAtTeardown();
    wait->handle = waiting;
    wait->serial = ++nextSerial;
    pendingWaits().emplace(wait->serial, wait);
    return wait->serial;
}

// Resumes the wait from the event loop, unless teardown has ended it by then.
void postResume(std::uint64_t serial)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [serial] {
            auto &waits = pendingWaits();
            const auto it = waits.find(serial);
            if (it == waits.end())
                return;
            const auto handle = it->second->handle;
            waits.erase(it);
            handle.resume();
        },
        Qt::QueuedConnection);
}

} // namespace

namespace detail {

EventWait::~EventWait()
{
    if (serial != 0)
        pendingWaits().erase(serial);
    if (event)
        event->waiters_.erase(std::remove(event->waiters_.begin(), event->waiters_.end(), this), event->waiters_.end());
}

void EventWait::suspend(AsyncEvent &on, std::coroutine_handle<> waiting)
{
    event = &on;
    registerWait(this, waiting);
    on.waiters_.push_back(this);
}

void EventWait::suspendForATurn(std::coroutine_handle<> waiting)
{
    postResume(registerWait(this, waiting));
}

} // namespace detail

AsyncEvent::~AsyncEvent()
{
    for (auto *wait : waiters_)
        wait->event = nullptr;
}

void AsyncEvent::set()
{
    if (set_)
        return;
    set_ = true;
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto *wait : waiters) {
        wait->event = nullptr;
        postResume(wait->serial);
    }
}

std::size_t cancelPendingWaits()
{
    std::size_t ended = 0;
    auto &waits = pendingWaits();
    // A cancelled coroutine may wait again on its way out (a loop that drops every failure), and
    // resumes already posted may start new waits: a bounded number of rounds ends those too.
    for (int round = 0; round < 100; ++round) {
        while (!waits.empty()) {
            auto *wait = waits.begin()->second;
            waits.erase(waits.begin());
            if (auto *event = wait->event) {
                auto &waiters = event->waiters_;
                waiters.erase(std::remove(waiters.begin(), waiters.end(), wait), waiters.end());
                wait->event = nullptr;
            }
            wait->cancelled = true;
            ++ended;
            wait->handle.resume();
        }
        if (QCoreApplication::instance())
            QCoreApplication::sendPostedEvents();
        if (waits.empty())
            break;
    }
    return ended;
}

std::size_t pendingWaitCount()
{
    return pendingWaits().size();
}

} // namespace marlix
