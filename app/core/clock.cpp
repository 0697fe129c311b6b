#include "clock.h"

#include <QCoro/QCoroTimer>

namespace marlix {

std::int64_t SystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::nowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QCoro::Task<> TimerSleeper::sleep(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

std::shared_ptr<Clock> systemClock()
{
    static auto clock = std::make_shared<SystemClock>();
    return clock;
}

std::shared_ptr<Sleeper> timerSleeper()
{
    static auto sleeper = std::make_shared<TimerSleeper>();
    return sleeper;
}

} // namespace marlix
