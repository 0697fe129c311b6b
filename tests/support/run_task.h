#pragma once

// Drives a QCoro::Task to completion inside a test, on the test's own event loop.

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <stdexcept>

namespace marlix::test {

// Runs `task` to its end and returns its value (or rethrows its exception).
// QCoro's waitFor never returns when the task throws, so the failure is caught inside a wrapper
// task and rethrown here.
template<typename T>
T runTask(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr &error) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                error = std::current_exception();
            }
        }(std::move(task), failure));
        if (failure)
            std::rethrow_exception(failure);
    } else {
        auto value = QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr &error) -> QCoro::Task<std::optional<T>> {
            try {
                co_return std::optional<T>(co_await std::move(t));
            } catch (...) {
                error = std::current_exception();
                co_return std::nullopt;
            }
        }(std::move(task), failure));
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*value);
    }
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
