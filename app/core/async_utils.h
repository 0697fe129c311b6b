#pragma once

// Small pieces of the asynchronous model shared by every subsystem.

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <cstdint>
#include <exception>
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

class AsyncEvent;

// Thrown out of a wait that teardown ended (cancelPendingWaits): the waiting coroutine unwinds,
// and the ones awaiting it, so that no frame is left suspended when the process ends.
class WaitCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "wait cancelled"; }
};

namespace detail {

// One suspended coroutine that teardown may end; it lives in that coroutine's frame.
struct EventWait {
    AsyncEvent *event = nullptr; // null once the event has set or gone, and for a yield
    std::coroutine_handle<> handle;
    std::uint64_t serial = 0;
    bool cancelled = false;

    // A frame destroyed while it waits takes its wait along.
    ~EventWait();
    // Waits for the event's set().
    void suspend(AsyncEvent &on, std::coroutine_handle<> waiting);
    // Resumes from the event loop's next turn.
    void suspendForATurn(std::coroutine_handle<> waiting);
    void resume() const
    {
        if (cancelled)
            throw WaitCancelled();
    }
};

} // namespace detail

// A one-shot event that coroutines can await. Awaiting an event that is already set returns at
// once; waiters of a later set() are resumed from the event loop, never inside set() itself.
// Events belong to the main thread.
class AsyncEvent {
public:
    AsyncEvent() = default;
    AsyncEvent(const AsyncEvent &) = delete;
    AsyncEvent &operator=(const AsyncEvent &) = delete;
    // Waiters left stay suspended until cancelPendingWaits ends them.
    ~AsyncEvent();

    bool isSet() const { return set_; }
    void set();

    auto operator co_await() noexcept
    {
        struct Awaiter {
            AsyncEvent &event;
            detail::EventWait wait;
            bool await_ready() const noexcept { return event.set_; }
            void await_suspend(std::coroutine_handle<> handle) { wait.suspend(event, handle); }
            void await_resume() const { wait.resume(); }
        };
        return Awaiter{*this, {}};
    }

private:
    friend struct detail::EventWait;
    friend std::size_t cancelPendingWaits();
    bool set_ = false;
    std::vector<detail::EventWait *> waiters_;
};

// Resumes every coroutine still waiting on an event (a timer sleeper's too, and a stream's yield
// to the event loop) with WaitCancelled, then runs the resumes that were already posted, until no
// wait is left. Waits begun while it runs are ended too. It runs by itself when the application
// object goes (the end of the program and of a test program); gives the number of waits it ended.
std::size_t cancelPendingWaits();

// Waits suspended now, for tests.
std::size_t pendingWaitCount();

// Awaits a shared event: the shared_ptr keeps it alive across the wait.
inline QCoro::Task<> awaitEvent(std::shared_ptr<AsyncEvent> event)
{
    co_await *event;
}

} // namespace marlix
