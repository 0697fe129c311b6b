#pragma once

// The server sends no mail: every message it would send lands here, where the outbox test
// hook (and the in-process API) can read it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace marlix::server {

struct OutboxMessage {
    std::string to;
    std::string kind;                // "signup_code", "recovery_notice"
    std::string lang;
    std::optional<std::string> code; // the e-mail code, none for notices
    int64_t atSeconds = 0;
};

class Outbox {
public:
    void add(OutboxMessage message);
    // Every message, or those to one address, oldest first.
    std::vector<OutboxMessage> messages(const std::optional<std::string> &to = std::nullopt) const;
    void clear();

private:
    static constexpr size_t kCapacity = 1000;
    mutable std::mutex mutex_;
    std::vector<OutboxMessage> messages_;
};

} // namespace marlix::server
