#pragma once

// Small pieces of the asynchronous model shared by every subsystem.

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <vector>

namespace marlix {

// Starts `task` without waiting for it. A failure of a best-effort step is dropped here,
// on purpose and in one visible place.
template<typename T>
void detach(QCoro::Task<T> task)
{
    [](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
    }(std::move(task));
}

// A one-shot event that coroutines can await. Awaiting an event that is already set returns at
// once; waiters of a later set() are resumed from the event loop, never inside set() itself.
class AsyncEvent {
public:
    bool isSet() const { return set_; }

    void set()
    {
        if (set_)
            return;
        set_ = true;
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto handle : waiters) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }

    auto operator co_await() noexcept
    {
        struct Awaiter {
            AsyncEvent &event;
            bool await_ready() const noexcept { return event.set_; }
            void await_suspend(std::coroutine_handle<> handle) { event.waiters_.push_back(handle); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    bool set_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

// Awaits a shared event: the shared_ptr keeps it alive across the wait.
inline QCoro::Task<> awaitEvent(std::shared_ptr<AsyncEvent> event)
{
    co_await *event;
}

} // namespace marlix
