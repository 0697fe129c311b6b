// The local server's request handling in this process, without sockets: fuzzed request heads and
// bodies go through the head checks, the router, the JSON body checks and the handlers of a server
// with one signed-up account. Never a crash and never a 500; never a 200 for a handler that read
// a body which is not a JSON object; every refusal is a JSON object naming its error.
//
// Input: "METHOD TARGET" on the first line, "Name: value" header lines, an empty line, the body.
// "@TOKEN@" and "@UID@" anywhere stand for the account's session token and user id.

#include "fuzz_support.h"

#include "server/note_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>

using namespace marlix::fuzz;
using marlix::server::Server;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char *email = "fuzz@example.com";
const std::string uid = "fuzzexamplecomXXXXXXXXXXXXXX";

struct World {
    std::unique_ptr<Server> server;
    std::string token;
};

Server::InProcessReply send(Server &server, const std::string &method, const std::string &target,
                            const std::string &body, const std::string &token = {})
{
    httplib::Request req;
    req.method = method;
    req.target = target;
    req.path = target.substr(0, target.find('?'));
    req.body = body;
    if (!body.empty()) {
        req.headers.emplace("Content-Type", "application/json");
        req.headers.emplace("Content-Length", std::to_string(body.size()));
    }
    if (!token.empty())
        req.headers.emplace("Authorization", "Bearer " + token);
    return server.handleInProcess(req);
}

World &world()
{
    static World w = [] {
        World made;
        marlix::server::ServerOptions options;
        options.devCodes = true;
        made.server = std::make_unique<Server>(options);
        const auto start = send(*made.server, "POST", "/v1/signup/start", Json{{"email", email}, {"lang", "en"}}.dump());
        check(start.status == 200, "sign-up start failed", start.body);
        Json finish = Json::object();
        finish["email"] = email;
        finish["code"] = Json::parse(start.body).value("devCode", "");
        finish["uid"] = uid;
        finish["authSecret"] = "auth-secret-of-the-fuzz-account";
        finish["recoveryProof"] = "proof-of-the-fuzz-account";
        finish["kdf"] = Json{{"alg", "argon2id"}, {"m", 19456}, {"t", 2}, {"p", 1}};
        finish["byMaster"] = "master-wrap";
        finish["byRecovery"] = "recovery-wrap";
        const auto done = send(*made.server, "POST", "/v1/signup/finish", finish.dump());
        check(done.status == 200, "sign-up finish failed", done.body);
        made.token = Json::parse(done.body).value("token", "");
        return made;
    }();
    return w;
}

void replaceAll(std::string &text, std::string_view from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string_view takeLine(std::string_view &rest)
{
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    World &w = world();
    std::string text(bytesOf(data, size));
    replaceAll(text, "@TOKEN@", w.token);
    replaceAll(text, "@UID@", uid);
    std::string_view rest = text;

    const std::string_view first = takeLine(rest);
    const std::size_t space = first.find(' ');
    if (space == std::string_view::npos || space == 0)
        return 0;
    httplib::Request req;
    req.method = std::string(first.substr(0, space));
    req.target = std::string(first.substr(space + 1));
    req.path = req.target.substr(0, req.target.find('?'));
    for (std::string_view line = takeLine(rest); !line.empty(); line = takeLine(rest)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        req.headers.emplace(std::string(line.substr(0, colon)), std::string(value));
    }
    req.body = std::string(rest);

    const auto reply = w.server->handleInProcess(req);
    check(reply.status != 500, "the server failed on a request", reply.body);
    check(reply.status >= 200 && reply.status < 600, "an impossible status");
    const Json body = Json::parse(reply.body, nullptr, false);
    if (reply.status == 200) {
        if (reply.readJsonBody) {
            const Json sent = Json::parse(req.body, nullptr, false);
            check(!sent.is_discarded() && sent.is_object(), "a 200 for a body that is not a JSON object", req.body);
        }
    } else {
        check(!body.is_discarded() && body.is_object() && body.contains("error") && body["error"].is_string(),
              "a refusal that is not a JSON object with its error", reply.body);
    }
    return 0;
}
