/*
 * Runs the note server inside the test process with its test options forced on, and drives it over
 * HTTP on the loopback address. Every helper except setPageSize goes through call, which opens a
 * new client for each request. Accounts, faults, holds and the request log are therefore all
 * reached through the server's own routes. RecordingSleeper stands in for real waiting: it logs
 * each duration, finishes at once unless that duration was held, and parks held sleeps on shared
 * events until releaseAll.
 */
#include "local_note_server.h"

#include "core/async_utils.h"

#include <httplib.h>

#include <algorithm>
#include <stdexcept>

namespace marlix::test {

// Wraps the event so that waiting_ and the suspended sleep can share it through a shared_ptr, and
// so that the header can name the holder without the event's type.
class AsyncEventHolder {
public:
    AsyncEvent event;
};

LocalNoteServer::LocalNoteServer(server::ServerOptions options)
{
    // Both flags are forced on whatever the caller passed, before the options are moved into the
    // server; signUp reads a devCode from the start reply, and the helpers below use the /__test
    // routes.
    options.testHooks = true;
    options.devCodes = true;
    server_ = std::make_unique<server::Server>(std::move(options));
    server_->start();
}

LocalNoteServer::~LocalNoteServer()
{
    server_->stop();
}

QString LocalNoteServer::baseUrl() const
{
    return QString::fromStdString(server_->baseUrl());
}

Json LocalNoteServer::call(const std::string &method, const std::string &path, const std::string &token,
                           const Json &body, int *status)
{
    // A new client is made for each call, on the port the started server reports, so no connection
    // is kept between calls.
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(30, 0);
    httplib::Headers headers{{"x-marlix-platform", "windows"}};
    if (!token.empty())
        headers.emplace("authorization", "Bearer " + token);
    // A null body, which the default argument gives, sends an empty payload.
    const std::string payload = body.is_null() ? std::string() : dumpJson(body);
    auto send = [&]() -> httplib::Result {
        if (method == "GET")
            return client.Get(path, headers);
        if (method == "DELETE")
            return client.Delete(path, headers);
        if (method == "PUT")
            return client.Put(path, headers, payload, "application/json");
        // Any method other than GET, DELETE and PUT is sent as a POST.
        return client.Post(path, headers, payload, "application/json");
    };
    httplib::Result result = send();
    // No result means no HTTP reply at all, such as a refused connection or the 30 second read
    // limit running out.
    if (!result)
        throw std::runtime_error("local server did not answer " + method + " " + path);
    // With a status pointer the caller gets every status back and nothing throws; without one, any
    // status but 200 throws with the reply body, so a 201 or 204 fails too.
    if (status)
        *status = result->status;
    else if (result->status != 200)
        throw std::runtime_error(method + " " + path + " answered " + std::to_string(result->status) + ": "
                                 + result->body);
    auto parsed = tryParseJson(result->body);
    // A body that is not JSON, the empty body included, comes back as an empty object.
    return parsed ? *parsed : Json::object();
}

TestAccount LocalNoteServer::signUp(const std::string &emailName)
{
    TestAccount account;
    account.email = emailName + std::to_string(++accounts_) + "@example.com";
    account.uid = "TestUser" + std::to_string(accounts_) + std::string(20, 'x');
    // Padding and then truncating keeps the uid at exactly 28 characters: for account 1, TestUser1
    // plus 20 x's is 29 characters and loses one x; for account 10 it is 30 and loses two.
    account.uid.resize(28, 'x');
    account.authSecret = "auth-secret-" + account.uid;

    Json start = Json::object();
    start["email"] = account.email;
    start["lang"] = "en";
    Json started = call("POST", "/v1/signup/start", {}, start);

    Json finish = Json::object();
    finish["email"] = account.email;
    // The sign-up code is taken from the start reply, so finishing needs no mail.
    finish["code"] = started.at("devCode");
    finish["uid"] = account.uid;
    finish["authSecret"] = account.authSecret;
    finish["recoveryProof"] = "proof-" + account.uid;
    Json kdf = Json::object();
    kdf["alg"] = "argon2id";
    kdf["m"] = 19456;
    kdf["t"] = 2;
    kdf["p"] = 1;
    finish["kdf"] = kdf;
    finish["byMaster"] = "wrapped-by-master";
    finish["byRecovery"] = "wrapped-by-recovery";
    Json finished = call("POST", "/v1/signup/finish", {}, finish);
    account.token = finished.at("token").get<std::string>();
    return account;
}

std::string LocalNoteServer::signIn(const TestAccount &account)
{
    Json login = Json::object();
    login["email"] = account.email;
    login["authSecret"] = account.authSecret;
    return call("POST", "/v1/login", {}, login).at("token").get<std::string>();
}

void LocalNoteServer::addFault(Json fault)
{
    call("POST", "/__test/faults", {}, fault);
}

void LocalNoteServer::clearFaults()
{
    call("DELETE", "/__test/faults");
}

int LocalNoteServer::heldCount()
{
    return static_cast<int>(call("GET", "/__test/holds").at("waiting").get<int64_t>());
}

void LocalNoteServer::releaseHeld()
{
    call("POST", "/__test/holds/release");
}

std::vector<Json> LocalNoteServer::requests()
{
    Json reply = call("GET", "/__test/requests");
    std::vector<Json> list;
    for (const auto &entry : reply.at("requests"))
        list.push_back(entry);
    return list;
}

std::vector<Json> LocalNoteServer::requests(const std::string &method, const std::string &pathPrefix)
{
    auto all = requests();
    std::vector<Json> matching;
    // The method must match exactly and the path only by prefix, so "/v1/items/" catches every
    // item path; matching entries are moved out of the local copy.
    for (auto &entry : all)
        if (entry.at("method") == method && entry.at("path").get<std::string>().starts_with(pathPrefix))
            matching.push_back(std::move(entry));
    return matching;
}

void LocalNoteServer::clearRequests()
{
    call("DELETE", "/__test/requests");
}

void LocalNoteServer::setPageSize(int size)
{
    server_->setPageSize(size);
}

QCoro::Task<> RecordingSleeper::sleep(std::chrono::milliseconds duration)
{
    durations_.push_back(duration);
    if (onSleep)
        onSleep(duration);
    // Only a held duration suspends; its holder stays in waiting_ until releaseAll sets the event
    // and this sleep resumes.
    if (std::find(held_.begin(), held_.end(), duration) != held_.end()) {
        auto holder = std::make_shared<AsyncEventHolder>();
        waiting_.push_back(holder);
        co_await holder->event;
    }
}

std::vector<std::chrono::milliseconds> RecordingSleeper::durationsExcept(std::chrono::milliseconds except) const
{
    std::vector<std::chrono::milliseconds> result;
    std::copy_if(durations_.begin(), durations_.end(), std::back_inserter(result),
                 [&](auto d) { return d != except; });
    return result;
}

void RecordingSleeper::releaseAll()
{
    // The list is taken before any event is set, so a held sleep that starts while this loop runs
    // lands in the emptied waiting_ and waits for the next releaseAll; the local copy keeps each
    // holder alive through its set.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto &holder : waiting)
        holder->event.set();
}

// For example, repeated(300ms, 3) gives three entries of 300ms, ready to compare with durations().
std::vector<std::chrono::milliseconds> repeated(std::chrono::milliseconds duration, std::size_t count)
{
    return std::vector<std::chrono::milliseconds>(count, duration);
}

} // namespace marlix::test
