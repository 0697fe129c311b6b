#pragma once

// Fakes and small helpers shared by the core store and session tests.

#include "core/item_store.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace marlix::test {

// Records what the store asks of its sync side; runs nothing.
class FakeSyncEngine final : public ItemSyncEngine {
public:
    void scheduleSync() override { ++scheduled; }
    QCoro::Task<> syncNow() override
    {
        ++runs;
        co_return;
    }
    QCoro::Task<> cancelRuns() override
    {
        ++cancels;
        co_return;
    }
    void stop() override { stopped = true; }
    bool lastRunFailed() const override { return failed; }

    int scheduled = 0;
    int runs = 0;
    int cancels = 0;
    bool stopped = false;
    bool failed = false;
};

// Drives a task to its end on a nested loop and returns its value, or rethrows its error
// (QCoro::waitFor alone never returns when the task fails).
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr &e) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                e = std::current_exception();
            }
        }(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr &e, std::optional<T> &r) -> QCoro::Task<> {
            try {
                r.emplace(co_await std::move(t));
            } catch (...) {
                e = std::current_exception();
            }
        }(std::move(task), error, result));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

inline std::filesystem::path pathOf(const QTemporaryDir &dir)
{
    return std::filesystem::path(dir.path().toStdString());
}

std::string readText(const std::filesystem::path &path);
void writeText(const std::filesystem::path &path, const std::string &text);

} // namespace marlix::test
