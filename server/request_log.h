#pragma once

// What clients sent, for tests that check headers, key order or "nothing more was sent".
// Only kept while the test hooks are on; bounded in entries and in bytes per body.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace marlix::server {

struct LoggedRequest {
    int64_t seq = 0;
    std::string method;
    std::string target;                                      // path and query as sent
    std::string path;                                        // without the query
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    std::string body;                                        // raw bytes; empty when over kBodyLimit
    size_t bodySize = 0;                                     // the whole body's length
    int status = 0;                                          // 0 when the connection was dropped
};

class RequestLog {
public:
    static constexpr size_t kCapacity = 5000;
    static constexpr size_t kBodyLimit = 1 << 20;

    int64_t add(LoggedRequest entry);
    void setStatus(int64_t seq, int status);
    std::vector<LoggedRequest> since(int64_t seq) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LoggedRequest> entries_;
    int64_t nextSeq_ = 1;
};

} // namespace marlix::server
