#pragma once

// Drives a QCoro::Task to completion inside a test, on the test's own event loop.

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <stdexcept>

namespace marlix::test {

// Runs `task` to its end and returns its value (or rethrows its exception).
template<typename T>
T runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Processes events until `done()` holds or `limit` passes; returns whether it held.
template<typename Pred>
bool processEventsUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace marlix::test
