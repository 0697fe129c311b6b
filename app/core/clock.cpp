/*
 * Real-time implementations of the clock and sleeper interfaces, plus one shared instance of each
 * for the whole process. Both readings count from the system clock's epoch, and sleep suspends the
 * calling coroutine until a single-shot Qt timer fires on the event loop.
 */
#include "clock.h"

#include "core/async_utils.h"

#include <QTimer>

namespace marlix {

std::int64_t SystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Overridden so microseconds come straight from the clock rather than as nowMs() * 1000, which
// would round them down to whole milliseconds.
std::int64_t SystemClock::nowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QCoro::Task<> TimerSleeper::sleep(std::chrono::milliseconds duration)
{
    // The timer is this frame's: a wait that teardown cancels takes it along.
    auto elapsed = std::make_shared<AsyncEvent>();
    QTimer timer;
    timer.setSingleShot(true);
    // The lambda holds its own reference to the event, keeping it alive for as long as the
    // connection can fire.
    QObject::connect(&timer, &QTimer::timeout, [elapsed] { elapsed->set(); });
    timer.start(duration);
    co_await *elapsed;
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
