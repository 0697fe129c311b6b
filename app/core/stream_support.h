#pragma once

// Pieces shared by the repositories' list streams.

#include "core/async_utils.h"

#include <coroutine>

namespace marlix {

// Resumes the awaiting coroutine from the event loop. A stream's reload waits for it first, so
// a burst of store changes in one turn of the loop ends in one load and one emission. A yield
// still pending at teardown ends with WaitCancelled.
struct YieldToEventLoop {
    detail::EventWait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { wait.suspendForATurn(handle); }
    void await_resume() const { wait.resume(); }
};

inline YieldToEventLoop yieldToEventLoop()
{
    return {};
}

} // namespace marlix
