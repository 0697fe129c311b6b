#pragma once

// Everything the request handlers share. The database connection is used only while
// `dbMutex` is held: the dispatcher takes it around each handler, which serialises writes
// and gives every request one transaction.

#include "server/database.h"
#include "server/fault_plan.h"
#include "server/note_server.h"
#include "server/outbox.h"
#include "server/rate_limiter.h"
#include "server/request_log.h"
#include "server/server_clock.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace marlix::server {

struct ServiceContext {
    explicit ServiceContext(ServerOptions opts) : options(std::move(opts)), pageSize(options.pageSize) {}

    const ServerOptions options;
    std::mutex dbMutex;
    std::unique_ptr<Database> db;
    ServerClock clock;
    RateLimiter limiter;
    Outbox outbox;
    RequestLog requests;
    FaultPlan faults;
    HoldGate holds;
    std::atomic<int> pageSize;
    std::atomic<bool> mailDown{false};

    RateRule rule(int limit) const
    {
        return RateRule{limit, int64_t{options.rateLimits.windowSeconds} * 1000};
    }
};

} // namespace marlix::server
