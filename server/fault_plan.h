#pragma once

// Scripted misbehaviour for the next N requests that match a method and a path prefix: a
// status with an error body, a delay before the reply's headers, a dropped connection.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marlix::server {

struct Fault {
    int64_t id = 0;
    std::string method;     // upper case; empty matches every method
    std::string pathPrefix; // matched against the decoded path, e.g. "/v1/items/"
    int status = 0;         // 0: no status of its own (only a delay, or a drop)
    std::optional<std::string> error;     // reply {"error": error}
    std::optional<std::string> body;      // or this raw body instead
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    int64_t delayMs = 0;    // waited before anything is answered
    bool drop = false;      // close the connection without any reply byte
    bool afterHandling = false; // handle the request for real first, then fault the reply
    int remaining = 1;
};

class FaultPlan {
public:
    int64_t add(Fault fault);
    // The first fault that matches, with its count taken down by one.
    std::optional<Fault> take(const std::string &method, const std::string &path);
    std::vector<Fault> list() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
    int64_t nextId_ = 1;
};

} // namespace marlix::server
