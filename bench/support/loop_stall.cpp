/*
 * A precise QTimer fires on the event loop each interval, and every tick records the time since
 * the previous one, keeping the longest. stop also counts the gap still open. longestIdleStallMs
 * runs such a watch while pumping events for a fixed time.
 */
#include "loop_stall.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

LoopStallWatch::LoopStallWatch(std::chrono::milliseconds tick) : interval_(tick)
{
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { this->tick(); });
}

void LoopStallWatch::tick()
{
    const auto now = Clock::now();
    longestMs_ = std::max(longestMs_, std::chrono::duration<double, std::milli>(now - lastTick_).count());
    lastTick_ = now;
}

void LoopStallWatch::start()
{
    longestMs_ = 0;
    lastTick_ = Clock::now();
    ticker_.start(interval_);
}

void LoopStallWatch::restartGap()
{
    lastTick_ = Clock::now();
}

double LoopStallWatch::stop()
{
    tick();
    ticker_.stop();
    return longestMs_;
}

double longestIdleStallMs(double seconds, std::chrono::milliseconds tick)
{
    LoopStallWatch watch(tick);
    watch.start();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // At least 1 ms per processEvents call, even for a tick of 0.
    const int wait = int(std::max<long long>(1, tick.count()));
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, wait);
    return watch.stop();
}
