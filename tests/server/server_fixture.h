#pragma once

// An in-process server on 127.0.0.1 and a small JSON client for the server tests.

#include "server/note_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace marlix::server::test {

using Json = nlohmann::ordered_json;

struct HttpReply {
    bool sent = false; // false: the connection failed or was dropped
    std::string failure; // the client's error when nothing came back
    int status = 0;
    std::string body;
    Json json;         // the body parsed, or null when it is not JSON
    httplib::Headers headers;

    std::string code() const
    {
        return json.is_object() && json.contains("error") && json["error"].is_string() ? json["error"].get<std::string>()
                                                                                        : "";
    }
    std::string header(const std::string &name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

class ApiClient {
public:
    explicit ApiClient(int port);

    // `body` goes as JSON; `raw` as bytes without a content type. The client sends the
    // platform header like the app does.
    HttpReply send(const std::string &method, const std::string &path, const std::optional<Json> &body = std::nullopt,
                   const std::string &token = "", const httplib::Headers &extra = {},
                   std::optional<std::string> raw = std::nullopt);

    HttpReply get(const std::string &path, const std::string &token = "") { return send("GET", path, {}, token); }
    HttpReply post(const std::string &path, const Json &body, const std::string &token = "")
    {
        return send("POST", path, body, token);
    }
    HttpReply put(const std::string &path, const Json &body, const std::string &token = "")
    {
        return send("PUT", path, body, token);
    }
    HttpReply del(const std::string &path, const std::string &token = "") { return send("DELETE", path, {}, token); }
    HttpReply postText(const std::string &path, const std::string &text, const std::string &token = "");

    std::string platform = "windows";

private:
    httplib::Client client_;
};

struct TestAccount {
    std::string email;
    std::string uid;
    std::string authSecret;
    std::string recoveryProof;
    std::string byMaster;
    std::string byRecovery;
    std::string token;
};

// The values a client would send for an e-mail; all opaque to the server.
TestAccount accountFor(const std::string &email);

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Options of the server each test starts with: dev codes, test hooks, in memory.
    virtual ServerOptions options() const;

    // Starts a fresh server with these options in place of the running one.
    void restart(const ServerOptions &options);

    // Signs an account up through signup/start and signup/finish; token = its first session.
    TestAccount signUp(const std::string &email);
    // A new session of the account (login without two-step); fails the test otherwise.
    std::string signIn(const TestAccount &account);
    HttpReply login(const TestAccount &account, const std::optional<std::string> &mfaCode = std::nullopt);

    std::unique_ptr<Server> server;
    std::unique_ptr<ApiClient> api;
};

} // namespace marlix::server::test
