#include "shell/ui_timing.h"

namespace marlix {

namespace {
std::shared_ptr<Sleeper> &currentSleeper()
{
    static std::shared_ptr<Sleeper> sleeper;
    return sleeper;
}
} // namespace

std::shared_ptr<Sleeper> uiSleeper()
{
    auto &sleeper = currentSleeper();
    return sleeper ? sleeper : timerSleeper();
}

void setUiSleeper(std::shared_ptr<Sleeper> sleeper)
{
    currentSleeper() = std::move(sleeper);
}

} // namespace marlix
