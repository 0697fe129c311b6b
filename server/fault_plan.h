#pragma once

// Scripted misbehaviour for the next N requests that match a method and a path prefix: a
// status with an error body, a delay before the reply's headers, a hold until a test lets the
// request go on, a dropped connection.

#include <condition_variable>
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
    bool hold = false;      // waits, before anything else, until the holds are released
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

// Requests held by a fault wait here until a test releases them; a stopping server ends every
// wait, so a held request never keeps it from shutting down.
class HoldGate {
public:
    // False when the gate was shut while waiting (or before).
    bool wait();
    int waiting() const;
    // Everything held now goes on; later holds wait again.
    void release();
    void shut();
    void open();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    uint64_t generation_ = 0;
    bool shut_ = false;
};

} // namespace marlix::server
