#include "server/fault_plan.h"

namespace marlix::server {

int64_t FaultPlan::add(Fault fault)
{
    std::lock_guard lock(mutex_);
    fault.id = nextId_++;
    faults_.push_back(std::move(fault));
    return faults_.back().id;
}

std::optional<Fault> FaultPlan::take(const std::string &method, const std::string &path)
{
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->method.empty() && it->method != method)
            continue;
        if (path.compare(0, it->pathPrefix.size(), it->pathPrefix) != 0)
            continue;
        Fault taken = *it;
        if (--it->remaining <= 0)
            faults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::vector<Fault> FaultPlan::list() const
{
    std::lock_guard lock(mutex_);
    return faults_;
}

void FaultPlan::clear()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

bool HoldGate::wait()
{
    std::unique_lock lock(mutex_);
    const uint64_t generation = generation_;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return shut_ || generation_ != generation; });
    --waiting_;
    return !shut_;
}

int HoldGate::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

void HoldGate::release()
{
    std::lock_guard lock(mutex_);
    ++generation_;
    changed_.notify_all();
}

void HoldGate::shut()
{
    std::lock_guard lock(mutex_);
    shut_ = true;
    changed_.notify_all();
}

void HoldGate::open()
{
    std::lock_guard lock(mutex_);
    shut_ = false;
}

} // namespace marlix::server
