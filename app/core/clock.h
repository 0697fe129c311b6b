#pragma once

// The one source of "now" and of every delay, so tests can check exact durations without waiting.

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>

namespace marlix {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the epoch.
    virtual std::int64_t nowMs() const = 0;
    // Microseconds since the epoch, for comparisons that must not round.
    virtual std::int64_t nowUs() const { return nowMs() * 1000; }
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t nowMs() const override;
    std::int64_t nowUs() const override;
};

// Sleeps on the event loop (a single-shot timer); never blocks it.
class TimerSleeper final : public Sleeper {
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
};

// Process-wide defaults; tests replace them with fakes.
std::shared_ptr<Clock> systemClock();
std::shared_ptr<Sleeper> timerSleeper();

} // namespace marlix
