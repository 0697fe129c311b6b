#include "server_fixture.h"

namespace marlix::server::test {

ApiClient::ApiClient(int port) : client_("127.0.0.1", port)
{
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    // Generous: the 50 MiB cases run under the sanitizers beside other tests.
    client_.set_read_timeout(120, 0);
    client_.set_write_timeout(120, 0);
}

HttpReply ApiClient::send(const std::string &method, const std::string &path, const std::optional<Json> &body,
                          const std::string &token, const httplib::Headers &extra, std::optional<std::string> raw)
{
    httplib::Request req;
    req.method = method;
    req.path = path;
    if (!platform.empty())
        req.headers.emplace("x-marlix-platform", platform);
    if (!token.empty())
        req.headers.emplace("authorization", "Bearer " + token);
    for (const auto &h : extra)
        req.headers.insert(h);
    if (body) {
        req.body = body->dump();
        req.headers.emplace("content-type", "application/json");
    } else if (raw) {
        req.body = std::move(*raw);
    }
    HttpReply out;
    auto res = client_.send(req);
    // A kept-alive connection that the server closed as idle just as this request went out:
    // the request never arrived whole, so it is sent again once, as HTTP clients do.
    if (!res && res.error() == httplib::Error::Write)
        res = client_.send(req);
    if (!res) {
        out.failure = httplib::to_string(res.error());
        return out;
    }
    out.sent = true;
    out.status = res->status;
    out.body = res->body;
    out.headers = res->headers;
    out.json = Json::parse(out.body, nullptr, false);
    if (out.json.is_discarded())
        out.json = nullptr;
    return out;
}

HttpReply ApiClient::postText(const std::string &path, const std::string &text, const std::string &token)
{
    return send("POST", path, std::nullopt, token, {{"content-type", "application/json"}}, text);
}

TestAccount accountFor(const std::string &email)
{
    TestAccount a;
    a.email = email;
    std::string uid;
    for (char c : email) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            uid += c;
    }
    a.uid = (uid + std::string(28, 'X')).substr(0, 28);
    a.authSecret = "auth-" + email;
    a.recoveryProof = "proof-" + email;
    a.byMaster = "master-wrap-" + uid;
    a.byRecovery = "recovery-wrap-" + uid;
    return a;
}

void ServerTest::SetUp()
{
    restart(options());
}

void ServerTest::TearDown()
{
    api.reset();
    if (server)
        server->stop();
    server.reset();
}

ServerOptions ServerTest::options() const
{
    ServerOptions o;
    o.devCodes = true;
    o.testHooks = true;
    return o;
}

void ServerTest::restart(const ServerOptions &opts)
{
    api.reset();
    server.reset();
    server = std::make_unique<Server>(opts);
    int port = server->start();
    ASSERT_GT(port, 0);
    api = std::make_unique<ApiClient>(port);
}

TestAccount ServerTest::signUp(const std::string &email)
{
    TestAccount a = accountFor(email);
    HttpReply start = api->post("/v1/signup/start", Json{{"email", email}, {"lang", "en"}});
    EXPECT_EQ(start.status, 200) << start.body;
    EXPECT_TRUE(start.json.contains("devCode")) << start.body;
    Json finish = Json::object();
    finish["email"] = email;
    finish["code"] = start.json.value("devCode", "");
    finish["uid"] = a.uid;
    finish["authSecret"] = a.authSecret;
    finish["recoveryProof"] = a.recoveryProof;
    finish["kdf"] = Json{{"alg", "argon2id"}, {"m", 19456}, {"t", 2}, {"p", 1}};
    finish["byMaster"] = a.byMaster;
    finish["byRecovery"] = a.byRecovery;
    HttpReply done = api->post("/v1/signup/finish", finish);
    EXPECT_EQ(done.status, 200) << done.body;
    a.token = done.json.value("token", "");
    EXPECT_EQ(done.json.value("uid", ""), a.uid);
    return a;
}

HttpReply ServerTest::login(const TestAccount &account, const std::optional<std::string> &mfaCode)
{
    Json body = Json::object();
    body["email"] = account.email;
    body["authSecret"] = account.authSecret;
    if (mfaCode)
        body["mfaCode"] = *mfaCode;
    return api->post("/v1/login", body);
}

std::string ServerTest::signIn(const TestAccount &account)
{
    HttpReply r = login(account);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json.value("token", "");
}

} // namespace marlix::server::test
