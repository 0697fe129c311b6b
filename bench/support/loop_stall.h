#pragma once

// How long the event loop could not run: a precise timer ticks on it, and the longest gap between
// two ticks (or from the last tick to the end) is kept. Read a figure against the same watch on an
// idle loop in the same run, which is what the machine's load alone costs.

#include <QTimer>

#include <chrono>

class LoopStallWatch {
public:
    explicit LoopStallWatch(std::chrono::milliseconds tick = std::chrono::milliseconds(1));

    // Starts (again) from now, forgetting what was seen before.
    void start();
    // Counts the gaps from now on only (after a wait that is not to be measured).
    void restartGap();
    // Stops; the longest gap in milliseconds, the one still open included.
    double stop();
    double longestMs() const { return longestMs_; }

private:
    using Clock = std::chrono::steady_clock;
    void tick();

    std::chrono::milliseconds interval_;
    QTimer ticker_;
    Clock::time_point lastTick_;
    double longestMs_ = 0;
};

// The watch on an idle event loop for `seconds`.
double longestIdleStallMs(double seconds, std::chrono::milliseconds tick = std::chrono::milliseconds(1));
