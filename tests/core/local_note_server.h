#pragma once

// The local note server, started in this process for a test, with its test hooks: scripted
// faults, the request log, the page size. Accounts are made through the real sign-up routes.

#include "core/clock.h"
#include "core/json.h"

#include "server/note_server.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace marlix::test {

struct TestAccount {
    std::string email;
    std::string uid;
    std::string authSecret;
    std::string token;
};

class LocalNoteServer {
public:
    explicit LocalNoteServer(server::ServerOptions options = {});
    ~LocalNoteServer();

    QString baseUrl() const;
    server::Server &server() { return *server_; }

    // A new account with its first session.
    TestAccount signUp(const std::string &emailName);
    // Another session (another device) of the account.
    std::string signIn(const TestAccount &account);

    // POST /__test/faults with the fault's JSON (method, path, status, error, delayMs, ...).
    void addFault(Json fault);
    void clearFaults();
    // Requests waiting on a {"hold": true} fault, and letting them all go on.
    int heldCount();
    void releaseHeld();
    // Logged requests to "/v1/" paths, oldest first.
    std::vector<Json> requests();
    std::vector<Json> requests(const std::string &method, const std::string &pathPrefix);
    void clearRequests();
    void setPageSize(int size);

    // A raw call to the server (JSON reply; status out).
    Json call(const std::string &method, const std::string &path, const std::string &token = {},
              const Json &body = nullptr, int *status = nullptr);

private:
    std::unique_ptr<server::Server> server_;
    int accounts_ = 0;
};

// Records every requested duration. Durations in `held` wait until released; the rest return at
// once. onSleep runs at the start of each sleep.
class RecordingSleeper final : public Sleeper {
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

    std::vector<std::chrono::milliseconds> durations() const { return durations_; }
    // The durations other than `except`, in order.
    std::vector<std::chrono::milliseconds> durationsExcept(std::chrono::milliseconds except) const;
    void hold(std::chrono::milliseconds duration) { held_.push_back(duration); }
    // Resumes every held sleep (from the event loop).
    void releaseAll();
    std::size_t heldCount() const { return waiting_.size(); }
    void clear() { durations_.clear(); }

    std::function<void(std::chrono::milliseconds)> onSleep;

private:
    std::vector<std::chrono::milliseconds> durations_;
    std::vector<std::chrono::milliseconds> held_;
    std::vector<std::shared_ptr<class AsyncEventHolder>> waiting_;
};

std::vector<std::chrono::milliseconds> repeated(std::chrono::milliseconds duration, std::size_t count);

} // namespace marlix::test
