#pragma once

// A refused request: HTTP status, the "error" code of the JSON reply and any further members.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace marlix::server {

using Json = nlohmann::ordered_json;

class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string code, Json extra = Json::object())
        : std::runtime_error(code), status_(status), code_(std::move(code)), extra_(std::move(extra))
    {
    }

    int status() const { return status_; }
    const std::string &code() const { return code_; }
    const Json &extra() const { return extra_; }

    // Seconds for a "retry-after" header; 0 = none.
    int retryAfter() const { return retryAfter_; }
    ApiError &withRetryAfter(int seconds)
    {
        retryAfter_ = seconds;
        return *this;
    }

    // The database changes made before the refusal are kept (a counted failed attempt).
    bool keepsChanges() const { return keepChanges_; }
    ApiError &keepingChanges()
    {
        keepChanges_ = true;
        return *this;
    }

    // {"error": code, ...extra}
    Json body() const
    {
        Json out = Json::object();
        out["error"] = code_;
        for (auto it = extra_.begin(); it != extra_.end(); ++it)
            out[it.key()] = it.value();
        return out;
    }

private:
    int status_;
    std::string code_;
    Json extra_;
    int retryAfter_ = 0;
    bool keepChanges_ = false;
};

} // namespace marlix::server
