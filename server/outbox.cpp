#include "server/outbox.h"

namespace marlix::server {

void Outbox::add(OutboxMessage message)
{
    std::lock_guard lock(mutex_);
    if (messages_.size() >= kCapacity)
        messages_.erase(messages_.begin());
    messages_.push_back(std::move(message));
}

std::vector<OutboxMessage> Outbox::messages(const std::optional<std::string> &to) const
{
    std::lock_guard lock(mutex_);
    if (!to)
        return messages_;
    std::vector<OutboxMessage> out;
    for (const auto &m : messages_) {
        if (m.to == *to)
            out.push_back(m);
    }
    return out;
}

void Outbox::clear()
{
    std::lock_guard lock(mutex_);
    messages_.clear();
}

} // namespace marlix::server
