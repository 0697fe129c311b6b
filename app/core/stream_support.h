#pragma once

// Pieces shared by the repositories' list streams.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace marlix {

// Resumes the awaiting coroutine from the event loop. A stream's reload waits for it first, so
// a burst of store changes in one turn of the loop ends in one load and one emission.
struct YieldToEventLoop {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

inline YieldToEventLoop yieldToEventLoop()
{
    return {};
}

} // namespace marlix
