#include "core/sign_out_preparation.h"

#include <vector>

namespace marlix {

namespace {

std::vector<SignOutPreparation> &preparations()
{
    static std::vector<SignOutPreparation> steps;
    return steps;
}

} // namespace

void addSignOutPreparation(SignOutPreparation step)
{
    preparations().push_back(std::move(step));
}

QCoro::Task<> prepareSignOut()
{
    // Copied: a step may add another while it runs.
    const auto steps = preparations();
    for (const auto &step : steps) {
        try {
            co_await step();
        } catch (...) {
        }
    }
}

} // namespace marlix
