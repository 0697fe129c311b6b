#pragma once

// A device authentication that answers from a script: queued results, every reason recorded,
// and optionally held open until released, so a test sees what a second request does meanwhile.

#include "account/lock/device_auth.h"
#include "core/async_utils.h"

#include <deque>
#include <memory>
#include <vector>

namespace marlix::test {

class ScriptedDeviceAuth final : public account::DeviceAuth {
public:
    QCoro::Task<bool> authenticateWithDevice(QString reason) override
    {
        reasons.push_back(reason);
        if (hold) {
            auto gate = std::make_shared<AsyncEvent>();
            held.push_back(gate);
            co_await awaitEvent(gate);
        }
        bool result = false;
        if (!results.empty()) {
            result = results.front();
            results.pop_front();
        }
        co_return result;
    }

    QCoro::Task<bool> isDeviceAuthAvailable() override
    {
        ++availabilityChecks;
        co_return available;
    }

    void releaseAll()
    {
        auto open = std::move(held);
        held.clear();
        for (auto &gate : open)
            gate->set();
    }

    bool available = true;
    bool hold = false;
    std::deque<bool> results;
    std::vector<QString> reasons;
    std::vector<std::shared_ptr<AsyncEvent>> held;
    int availabilityChecks = 0;
};

} // namespace marlix::test
