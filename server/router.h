#pragma once

// Our routes: a method and a path pattern of literal segments and "*" for a captured one.
// Captured segments arrive percent-decoded, so an id holding "%2F" stays one segment.

#include "server/api_error.h"
#include "server/json_fields.h"
#include "server/service_context.h"

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marlix::server {

// Bodies of JSON requests other than items.
inline constexpr size_t kJsonBodyLimit = 64 * 1024;

struct Session {
    std::string id;
    std::string uid;
    std::string platform;
    int64_t since = 0;
    int64_t lastSeen = 0;
};

struct Reply {
    int status = 200;
    Json json = Json::object();
    std::optional<std::string> raw; // bytes sent as they are, instead of `json`
    std::string contentType = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;

    static Reply ok(Json json = Json::object())
    {
        Reply r;
        r.json = std::move(json);
        return r;
    }
};

struct Route;

// One request as a handler sees it.
class Call {
public:
    Call(ServiceContext &ctx, const httplib::Request &req, const Route &route, std::vector<std::string> params);

    ServiceContext &ctx;
    const httplib::Request &req;
    const std::vector<std::string> params;
    const int64_t nowMs;
    const int64_t nowSeconds;

    Database &db() { return *ctx.db; }

    // The body as a JSON object; a body that is not one is refused with the route's code.
    const Json &body();
    JsonFields fields() { return JsonFields(body(), errorCode()); }
    const std::string &errorCode() const;

    // The session of the bearer token; 401 "signed_out" when there is none or it is over.
    const Session &session();

    // "x-marlix-platform", kept when it is a short plain word, else "".
    std::string platform() const;

private:
    const Route &route_;
    std::optional<Json> body_;
    std::optional<Session> session_;
};

using Handler = std::function<Reply(Call &)>;

struct Route {
    std::string method;
    std::vector<std::string> pattern;
    Handler handler;
    size_t maxBody = kJsonBodyLimit;
    std::string errorCode = "invalid_request";
};

class Router {
public:
    void add(std::string method, const std::string &pattern, Handler handler, size_t maxBody = kJsonBodyLimit,
             std::string errorCode = "invalid_request");

    struct Match {
        const Route *route = nullptr;
        bool pathKnown = false; // some route has this path, maybe under another method
        std::vector<std::string> params;
    };
    Match match(const std::string &method, const std::vector<std::string> &segments) const;

private:
    std::vector<Route> routes_;
};

// How many times a handler on this thread asked for its body as a JSON object (Call::body).
std::uint64_t jsonBodyReadsOnThisThread();

// Splits a request target's path into percent-decoded segments; none when it is malformed.
std::optional<std::vector<std::string>> pathSegments(const std::string &target);

} // namespace marlix::server
