#pragma once

// Lets asynchronous operations run one at a time, in the order they asked: each awaits its turn
// and holds it until its Turn object goes. The next waiter resumes from the event loop.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>
#include <memory>

namespace marlix::plugins {

class SerialQueue {
    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    class Turn {
    public:
        explicit Turn(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Turn(Turn &&other) noexcept = default;
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (!state_)
                return;
            if (state_->waiters.empty()) {
                state_->busy = false;
                return;
            }
            // The turn passes straight to the next waiter; busy stays set.
            auto next = state_->waiters.front();
            state_->waiters.pop_front();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
        }

    private:
        std::shared_ptr<State> state_;
    };

    auto acquire()
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept
            {
                if (state->busy)
                    return false;
                state->busy = true;
                return true;
            }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            Turn await_resume() { return Turn(state); }
        };
        return Awaiter{state_};
    }

    bool isBusy() const { return state_->busy; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace marlix::plugins
