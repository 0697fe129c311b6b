#pragma once

// Waits for several tasks that are already running (QCoro tasks start eagerly). Every task is
// awaited to its end, so nothing is left running behind the caller's back; then the first error
// in the order of the tasks is rethrown.

#include <QCoro/QCoroTask>

#include <exception>
#include <type_traits>
#include <vector>

namespace marlix {

template<typename T>
QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks)
{
    std::vector<T> results;
    results.reserve(tasks.size());
    std::exception_ptr first;
    for (auto &task : tasks) {
        try {
            results.push_back(co_await std::move(task));
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
    co_return results;
}

inline QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks)
{
    std::exception_ptr first;
    for (auto &task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace marlix
