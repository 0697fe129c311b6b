// Sign-up with e-mail codes, sign-in with the device limit and swaps, two-step verification,
// recovery, password and recovery-key changes, sessions and account deletion.

#include "server_fixture.h"

#include "server/crypto.h"
#include "server/totp.h"

#include <functional>
#include <set>

namespace marlix::server::test {
namespace {

class AccountRoutes : public ServerTest {
protected:
    int64_t serverNow() { return api->get("/__test/clock").json["now"].get<int64_t>(); }
    void setServerTime(int64_t epochSeconds)
    {
        ASSERT_EQ(api->post("/__test/clock", Json{{"now", epochSeconds}}).status, 200);
    }
    void advance(int64_t seconds)
    {
        ASSERT_EQ(api->post("/__test/clock", Json{{"advanceSeconds", seconds}}).status, 200);
    }
    Json finishBody(const TestAccount &a, const std::string &code)
    {
        Json body = Json::object();
        body["email"] = a.email;
        body["code"] = code;
        body["uid"] = a.uid;
        body["authSecret"] = a.authSecret;
        body["recoveryProof"] = a.recoveryProof;
        body["kdf"] = Json{{"alg", "argon2id"}, {"m", 19456}, {"t", 2}, {"p", 1}};
        body["byMaster"] = a.byMaster;
        body["byRecovery"] = a.byRecovery;
        return body;
    }
    std::string startCode(const std::string &email)
    {
        HttpReply r = api->post("/v1/signup/start", Json{{"email", email}, {"lang", "ar"}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json.value("devCode", "");
    }
    // Two-step on; returns the raw secret and the backup codes.
    std::pair<std::string, std::vector<std::string>> enableTwoStep(const TestAccount &a)
    {
        HttpReply setup = api->post("/v1/mfa/setup", Json{{"authSecret", a.authSecret}}, a.token);
        EXPECT_EQ(setup.status, 200) << setup.body;
        std::string secret = fromBase32(setup.json.value("secret", "")).value_or("");
        HttpReply on = api->post("/v1/mfa/enable", Json{{"code", totpCode(secret, serverNow())}}, a.token);
        EXPECT_EQ(on.status, 200) << on.body;
        std::vector<std::string> codes;
        for (const Json &c : on.json["backupCodes"])
            codes.push_back(c.get<std::string>());
        return {secret, codes};
    }
    std::vector<std::string> sessionIds(const std::string &token)
    {
        std::vector<std::string> ids;
        HttpReply list = api->get("/v1/sessions", token);
        for (const Json &s : list.json["sessions"])
            ids.push_back(s["id"].get<std::string>());
        return ids;
    }
};

TEST_F(AccountRoutes, SignUpWithTheMailedCodeThenSignIn)
{
    TestAccount a = accountFor("new@example.com");
    HttpReply start = api->post("/v1/signup/start", Json{{"email", " New@Example.com "}, {"lang", "en"}});
    ASSERT_EQ(start.status, 200);
    const std::string code = start.json["devCode"].get<std::string>();
    EXPECT_EQ(code.size(), 6u);

    auto mail = server->outbox("new@example.com");
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].kind, "signup_code");
    EXPECT_EQ(mail[0].code, code);
    EXPECT_EQ(mail[0].lang, "en");
    HttpReply hook = api->get("/__test/outbox?email=new@example.com");
    EXPECT_EQ(hook.json["messages"][0]["code"], code);

    HttpReply done = api->post("/v1/signup/finish", finishBody(a, code));
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json["uid"], a.uid) << "the client's own uid is kept";
    EXPECT_EQ(done.json["token"].get<std::string>().size(), 43u);

    HttpReply in = login(a);
    ASSERT_EQ(in.status, 200) << in.body;
    ASSERT_EQ(in.json.size(), 3u);
    EXPECT_EQ(in.json.begin().key(), "token");
    EXPECT_EQ(in.json["uid"], a.uid);
    EXPECT_EQ(in.json["vault"], (Json{{"byMaster", a.byMaster}}));
    EXPECT_NE(in.json["token"], done.json["token"]);

    HttpReply vault = api->get("/v1/vault", in.json["token"]);
    EXPECT_EQ(vault.body, R"({"vault":{"byMaster":")" + a.byMaster + R"("},"mfa":false})");

    // Without dev codes the reply is empty; the code still goes to the outbox.
    ServerOptions quiet = options();
    quiet.devCodes = false;
    restart(quiet);
    HttpReply plain = api->post("/v1/signup/start", Json{{"email", "x@example.com"}, {"lang", "ar"}});
    EXPECT_EQ(plain.body, "{}");
    EXPECT_EQ(server->outbox("x@example.com").size(), 1u);
}

TEST_F(AccountRoutes, SignUpStartRefusals)
{
    signUp("taken@example.com");
    for (const char *email : {"", "no-at-sign", "a@", "@b", "a b@c.d", "a@@b", "a@b@c"}) {
        HttpReply r = api->post("/v1/signup/start", Json{{"email", email}, {"lang", "en"}});
        EXPECT_EQ(r.status, 400) << email;
        EXPECT_EQ(r.code(), "invalid_email") << email;
    }
    HttpReply taken = api->post("/v1/signup/start", Json{{"email", "TAKEN@example.com"}, {"lang", "en"}});
    EXPECT_EQ(taken.code(), "email_in_use");

    startCode("later@example.com");
    HttpReply soon = api->post("/v1/signup/start", Json{{"email", "later@example.com"}, {"lang", "en"}});
    EXPECT_EQ(soon.status, 429);
    EXPECT_EQ(soon.code(), "too_many_attempts");
    EXPECT_FALSE(soon.header("retry-after").empty());
    advance(31);
    const std::string second = startCode("later@example.com");
    EXPECT_EQ(server->outbox("later@example.com").size(), 2u);

    ASSERT_EQ(api->post("/__test/mail", Json{{"down", true}}).status, 200);
    advance(31);
    HttpReply down = api->post("/v1/signup/start", Json{{"email", "later@example.com"}, {"lang", "en"}});
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.code(), "mail_unavailable");
    ASSERT_EQ(api->post("/__test/mail", Json{{"down", false}}).status, 200);

    // The newest code is the one that counts.
    TestAccount later = accountFor("later@example.com");
    EXPECT_EQ(api->post("/v1/signup/finish", finishBody(later, second)).status, 200);
}

TEST_F(AccountRoutes, SignUpFinishRefusals)
{
    TestAccount a = accountFor("finish@example.com");
    EXPECT_EQ(api->post("/v1/signup/finish", finishBody(a, "123456")).code(), "expired") << "no code was sent";

    const std::string code = startCode(a.email);
    const std::string wrong = code == "000000" ? "111111" : "000000";

    // Malformed bodies are refused before the code is even looked at: no attempt is used.
    struct Malformed {
        const char *field;
        Json value;
    };
    const Malformed malformed[] = {
        {"uid", "has space in it 0123456789012"}, {"uid", ""},      {"uid", 28},
        {"kdf", "argon2id"},                      {"kdf", nullptr}, {"authSecret", "with space"},
        {"byMaster", 12},                         {"email", true},  {"code", 123456},
        {"recoveryProof", ""},
    };
    for (const Malformed &m : malformed) {
        Json body = finishBody(a, wrong);
        body[m.field] = m.value;
        HttpReply r = api->post("/v1/signup/finish", body);
        EXPECT_EQ(r.code(), "invalid_request") << m.field << " = " << m.value.dump();
        EXPECT_EQ(r.json.value("field", ""), m.field);
    }
    Json missing = finishBody(a, code);
    missing.erase("byRecovery");
    EXPECT_EQ(api->post("/v1/signup/finish", missing).json.value("field", ""), "byRecovery");

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(api->post("/v1/signup/finish", finishBody(a, wrong)).code(), "wrong_code") << i;
    EXPECT_EQ(api->post("/v1/signup/finish", finishBody(a, code)).status, 200) << "4 wrong codes leave the code good";

    // Five wrong codes void the code.
    TestAccount b = accountFor("voided@example.com");
    const std::string codeB = startCode(b.email);
    const std::string wrongB = codeB == "000000" ? "111111" : "000000";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(api->post("/v1/signup/finish", finishBody(b, wrongB)).code(), "wrong_code") << i;
    EXPECT_EQ(api->post("/v1/signup/finish", finishBody(b, codeB)).code(), "expired");

    // A code past its 15 minutes.
    TestAccount c = accountFor("slow@example.com");
    const std::string codeC = startCode(c.email);
    advance(15 * 60 + 1);
    EXPECT_EQ(api->post("/v1/signup/finish", finishBody(c, codeC)).code(), "wrong_code");

    // An e-mail or uid taken meanwhile.
    TestAccount d = accountFor("dup@example.com");
    const std::string codeD = startCode(d.email);
    TestAccount sameUid = d;
    sameUid.uid = a.uid;
    EXPECT_EQ(api->post("/v1/signup/finish", finishBody(sameUid, codeD)).code(), "uid_in_use");
    EXPECT_EQ(api->post("/v1/signup/finish", finishBody(d, codeD)).status, 200);
}

TEST_F(AccountRoutes, SignInRefusals)
{
    TestAccount a = signUp("in@example.com");
    TestAccount wrong = a;
    wrong.authSecret = "not-it";
    TestAccount stranger = accountFor("nobody@example.com");
    EXPECT_EQ(login(wrong).code(), "wrong_credentials");
    EXPECT_EQ(login(stranger).code(), "wrong_credentials");
    TestAccount shouting = a;
    shouting.email = "  IN@Example.COM ";
    EXPECT_EQ(login(shouting).status, 200) << "e-mails are compared normalised";
}

// Ten failed attempts block the e-mail (or the session) on every route that shares the count,
// for fifteen minutes; others are not blocked.
TEST_F(AccountRoutes, TenFailuresBlockForFifteenMinutes)
{
    using Call = std::function<HttpReply(const TestAccount &)>;
    struct Limit {
        const char *name;
        Call before;          // run first, or null
        Call attempt;         // one counted attempt
        int attemptStatus;
        const char *attemptCode;
        Call rightCall;       // refused while blocked, answered after
        Call alsoBlocked;     // another route on the same count, or null
        std::function<HttpReply()> elsewhere; // not blocked, or null
        const char *elsewhereCode;
    };
    auto wrongSecret = [](TestAccount a) {
        a.authSecret = "not-it";
        return a;
    };
    const Limit limits[] = {
        {"sign-in, after a success cleared the count",
         [&](const TestAccount &a) {
             login(wrongSecret(a));
             return login(a);
         },
         [&](const TestAccount &a) { return login(wrongSecret(a)); }, 401, "wrong_credentials",
         [&](const TestAccount &a) { return login(a); }, nullptr,
         [&] { return login(accountFor("nobody@example.com")); }, "wrong_credentials"},
        {"recovery requests", nullptr,
         [&](const TestAccount &a) { return api->post("/v1/recover/keys", Json{{"email", a.email}}); }, 200, "",
         [&](const TestAccount &a) { return api->post("/v1/recover/keys", Json{{"email", a.email}}); },
         [&](const TestAccount &a) {
             return api->post("/v1/recover/start", Json{{"email", a.email}, {"recoveryProof", a.recoveryProof}});
         },
         [&] { return api->post("/v1/recover/keys", Json{{"email", "else@example.com"}}); }, "wrong_credentials"},
        {"password checks when signed in", nullptr,
         [&](const TestAccount &a) { return api->post("/v1/verify", Json{{"authSecret", "guess"}}, a.token); }, 401,
         "wrong_credentials",
         [&](const TestAccount &a) { return api->post("/v1/verify", Json{{"authSecret", a.authSecret}}, a.token); },
         [&](const TestAccount &a) {
             return api->post("/v1/account/delete", Json{{"authSecret", a.authSecret}}, a.token);
         },
         nullptr, ""},
    };
    int n = 0;
    for (const Limit &limit : limits) {
        SCOPED_TRACE(limit.name);
        TestAccount a = signUp("limit" + std::to_string(n++) + "@example.com");
        if (limit.before)
            ASSERT_EQ(limit.before(a).status, 200);
        for (int i = 0; i < 10; ++i) {
            HttpReply r = limit.attempt(a);
            EXPECT_EQ(r.status, limit.attemptStatus) << i;
            EXPECT_EQ(r.code(), limit.attemptCode) << i;
        }
        HttpReply blocked = limit.rightCall(a);
        EXPECT_EQ(blocked.status, 429);
        EXPECT_EQ(blocked.code(), "too_many_attempts");
        EXPECT_GT(std::atoi(blocked.header("retry-after").c_str()), 0);
        if (limit.alsoBlocked)
            EXPECT_EQ(limit.alsoBlocked(a).code(), "too_many_attempts");
        if (limit.elsewhere)
            EXPECT_EQ(limit.elsewhere().code(), limit.elsewhereCode) << "another e-mail is not blocked";
        advance(901);
        EXPECT_EQ(limit.rightCall(a).status, 200);
    }
}

TEST_F(AccountRoutes, MalformedAccountBodies)
{
    TestAccount a = signUp("shape@example.com");
    struct Row {
        const char *path;
        std::string body;
        const char *field; // "" when the body as a whole is refused
        bool token;
    };
    const Row rows[] = {
        {"/v1/login", "not json", "", false},
        {"/v1/login", "[]", "", false},
        {"/v1/login", "{}", "email", false},
        {"/v1/login", R"({"email":7,"authSecret":"s"})", "email", false},
        {"/v1/login", R"({"email":"a@b.c"})", "authSecret", false},
        {"/v1/login", R"({"email":"a@b.c","authSecret":"s","mfaCode":null})", "mfaCode", false},
        {"/v1/login", R"({"email":"a@b.c","authSecret":"s","mfaCode":123456})", "mfaCode", false},
        {"/v1/login", R"({"email":"a@b.c","authSecret":")" + std::string(300, 'x') + R"("})", "authSecret", false},
        {"/v1/devices/replace", R"({"swapToken":"t"})", "remove", false},
        {"/v1/signup/start", R"({"email":"a@b.c"})", "lang", false},
        {"/v1/recover/keys", R"({"email":["a@b.c"]})", "email", false},
        {"/v1/recover/start", R"({"email":"a@b.c"})", "recoveryProof", false},
        {"/v1/recover/finish", R"({"recoverToken":"t","authSecret":"s","byMaster":"m"})", "lang", false},
        {"/v1/verify", "{}", "authSecret", true},
        {"/v1/password", R"({"authSecret":"s","newAuthSecret":"n"})", "byMaster", true},
        {"/v1/mfa/setup", R"({"authSecret":{}})", "authSecret", true},
        {"/v1/mfa/enable", "{}", "code", true},
        {"/v1/mfa/disable", R"({"authSecret":"s"})", "mfaCode", true},
        {"/v1/recovery-key", R"({"authSecret":"s","recoveryProof":"p"})", "byRecovery", true},
        {"/v1/account/delete", R"({"authSecret":false})", "authSecret", true},
    };
    for (const Row &row : rows) {
        HttpReply r = api->postText(row.path, row.body, row.token ? a.token : "");
        EXPECT_EQ(r.status, 400) << row.path << " " << row.body.substr(0, 80);
        EXPECT_EQ(r.code(), "invalid_request") << row.path;
        if (*row.field)
            EXPECT_EQ(r.json.value("field", ""), row.field) << row.path << " " << row.body.substr(0, 80);
    }
    // Nothing was changed on the way.
    EXPECT_EQ(login(a).status, 200);
    EXPECT_EQ(api->get("/v1/vault", a.token).json["mfa"], false);
}

TEST_F(AccountRoutes, DeviceLimitOffersASwapAfterEveryFactor)
{
    TestAccount a = signUp("devices@example.com"); // session 1
    advance(1);
    api->platform = "android";
    const std::string second = signIn(a);
    advance(1);
    api->platform = "Windows";
    const std::string third = signIn(a);
    api->platform = "windows";

    HttpReply full = login(a);
    ASSERT_EQ(full.status, 403);
    EXPECT_EQ(full.code(), "device_limit");
    std::vector<std::string> keys;
    for (auto it = full.json.begin(); it != full.json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"error", "devices", "swapToken", "swapsLeft", "maxDevices"}));
    EXPECT_EQ(full.json["swapsLeft"], 5);
    EXPECT_EQ(full.json["maxDevices"], 3);
    ASSERT_EQ(full.json["devices"].size(), 3u);
    std::vector<std::string> platforms;
    for (const Json &d : full.json["devices"]) {
        EXPECT_EQ(d["current"], false);
        platforms.push_back(d["platform"].get<std::string>());
    }
    EXPECT_EQ(platforms, (std::vector<std::string>{"windows", "android", "Windows"}));
    const std::string swap = full.json["swapToken"].get<std::string>();

    // A device that is not the account's: nothing happens and the token stays good.
    HttpReply unknown = api->post("/v1/devices/replace", Json{{"swapToken", swap}, {"remove", "no-such-device"}});
    EXPECT_EQ(unknown.code(), "not_found");

    const std::string removed = full.json["devices"][1]["id"].get<std::string>();
    HttpReply replaced = api->post("/v1/devices/replace", Json{{"swapToken", swap}, {"remove", removed}});
    ASSERT_EQ(replaced.status, 200) << replaced.body;
    EXPECT_EQ(replaced.json["uid"], a.uid);
    EXPECT_EQ(replaced.json["vault"]["byMaster"], a.byMaster);
    EXPECT_EQ(api->get("/v1/vault", second).code(), "signed_out") << "the replaced device is out";
    EXPECT_EQ(api->get("/v1/vault", replaced.json["token"]).status, 200);

    EXPECT_EQ(api->post("/v1/devices/replace", Json{{"swapToken", swap}, {"remove", third}}).code(), "expired")
        << "a swap token works once";
    EXPECT_EQ(api->post("/v1/devices/replace", Json{{"swapToken", "made-up"}, {"remove", removed}}).code(),
              "expired");

    HttpReply again = login(a);
    EXPECT_EQ(again.json["swapsLeft"], 4);
    advance(10 * 60 + 1);
    HttpReply late = api->post("/v1/devices/replace",
                               Json{{"swapToken", again.json["swapToken"]}, {"remove", sessionIds(a.token)[2]}});
    EXPECT_EQ(late.code(), "expired") << "swap tokens live 10 minutes";
}

TEST_F(AccountRoutes, SwapsRunOutInAMonthAndComeBackInTheNext)
{
    setServerTime(1893456000 + 14 * 86400); // 2030-01-15 UTC
    TestAccount a = signUp("swaps@example.com");
    signIn(a);
    signIn(a);
    for (int used = 0; used < 5; ++used) {
        HttpReply full = login(a);
        ASSERT_EQ(full.code(), "device_limit");
        EXPECT_EQ(full.json["swapsLeft"], 5 - used);
        const std::string victim = full.json["devices"][0]["id"].get<std::string>();
        HttpReply r = api->post("/v1/devices/replace", Json{{"swapToken", full.json["swapToken"]}, {"remove", victim}});
        ASSERT_EQ(r.status, 200) << r.body;
        advance(86400);
    }
    HttpReply spent = login(a);
    EXPECT_EQ(spent.code(), "device_limit");
    EXPECT_EQ(spent.json["swapsLeft"], 0);
    EXPECT_FALSE(spent.json.contains("swapToken"));
    EXPECT_EQ(spent.json["devices"].size(), 3u);

    setServerTime(1893456000 + 31 * 86400); // 2030-02-01 00:00 UTC
    HttpReply renewed = login(a);
    EXPECT_EQ(renewed.json["swapsLeft"], 5);
    EXPECT_TRUE(renewed.json.contains("swapToken"));
}

TEST_F(AccountRoutes, TwoStepCodesWorkOnceWithinTheirWindow)
{
    // Five seconds into a step, so the test's own run time never crosses into another one.
    setServerTime(totpStep(1900000000) * kTotpStepSeconds + 5);
    TestAccount a = signUp("totp@example.com");
    TestAccount wrong = a;
    wrong.authSecret = "bad";
    EXPECT_EQ(api->post("/v1/mfa/setup", Json{{"authSecret", wrong.authSecret}}, a.token).code(), "wrong_credentials");
    EXPECT_EQ(api->post("/v1/mfa/enable", Json{{"code", "123456"}}, a.token).code(), "expired") << "no setup yet";

    HttpReply setup = api->post("/v1/mfa/setup", Json{{"authSecret", a.authSecret}}, a.token);
    ASSERT_EQ(setup.status, 200);
    const std::string text = setup.json["secret"].get<std::string>();
    EXPECT_EQ(text.size(), 32u);
    EXPECT_EQ(setup.json["uri"], "otpauth://totp/Marlix%20Note:totp%40example.com?secret=" + text
                                     + "&issuer=Marlix%20Note&algorithm=SHA1&digits=6&period=30");
    const std::string secret = *fromBase32(text);
    ASSERT_EQ(secret.size(), 20u);

    const int64_t now = serverNow();
    const std::string current = totpCode(secret, now);
    const std::string bad = current == "000000" ? "111111" : "000000";
    EXPECT_EQ(api->post("/v1/mfa/enable", Json{{"code", bad}}, a.token).code(), "wrong_mfa");
    HttpReply on = api->post("/v1/mfa/enable", Json{{"code", current}}, a.token);
    ASSERT_EQ(on.status, 200);
    std::set<std::string> backups;
    for (const Json &c : on.json["backupCodes"])
        backups.insert(c.get<std::string>());
    EXPECT_EQ(backups.size(), 10u);
    EXPECT_EQ(api->get("/v1/vault", a.token).json["mfa"], true);
    EXPECT_EQ(api->post("/v1/mfa/setup", Json{{"authSecret", a.authSecret}}, a.token).code(), "mfa_enabled");

    auto signInWith = [&](const std::optional<std::string> &code) {
        HttpReply r = login(a, code);
        if (r.status == 200)
            api->post("/v1/logout", Json::object(), r.json["token"]); // stay below the device limit
        return r.status == 200 ? std::string("ok") : r.code();
    };
    EXPECT_EQ(signInWith(std::nullopt), "mfa_required");
    EXPECT_EQ(signInWith(""), "wrong_mfa") << "an empty code is a wrong code";
    EXPECT_EQ(signInWith(current), "wrong_mfa") << "the code used to enable is spent";
    EXPECT_EQ(signInWith(totpCode(secret, now + 30)), "ok") << "the next step is accepted early";
    EXPECT_EQ(signInWith(totpCode(secret, now + 30)), "wrong_mfa") << "never twice";
    EXPECT_EQ(signInWith(totpCode(secret, now - 30)), "wrong_mfa") << "an older step after a newer one";

    advance(120);
    EXPECT_EQ(signInWith(totpCode(secret, now + 60)), "wrong_mfa") << "two steps behind";
    EXPECT_EQ(signInWith(totpCode(secret, now + 120 - 30)), "ok") << "one step behind";

    // A backup code works once, in any case and with or without its dash.
    std::string backup = *backups.begin();
    std::string typed;
    for (char c : backup) {
        if (c != '-')
            typed += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(signInWith(typed), "ok");
    EXPECT_EQ(signInWith(backup), "wrong_mfa");

    // Turning it off needs the password and a fresh code.
    advance(60);
    const int64_t later = serverNow();
    EXPECT_EQ(api->post("/v1/mfa/disable", Json{{"authSecret", a.authSecret}, {"mfaCode", bad}}, a.token).code(),
              "wrong_mfa");
    EXPECT_EQ(api->post("/v1/mfa/disable", Json{{"authSecret", "bad"}, {"mfaCode", totpCode(secret, later)}}, a.token)
                  .code(),
              "wrong_credentials");
    EXPECT_EQ(
        api->post("/v1/mfa/disable", Json{{"authSecret", a.authSecret}, {"mfaCode", totpCode(secret, later)}}, a.token)
            .status,
        200);
    EXPECT_EQ(api->get("/v1/vault", a.token).json["mfa"], false);
    EXPECT_EQ(signInWith(std::nullopt), "ok");
    EXPECT_EQ(api->post("/v1/mfa/disable", Json{{"authSecret", a.authSecret}, {"mfaCode", "x"}}, a.token).status, 200)
        << "disabling twice is harmless";
}

TEST_F(AccountRoutes, DeviceLimitIsOnlyToldAfterTheSecondFactor)
{
    TestAccount a = signUp("mfa-full@example.com");
    auto [secret, backups] = enableTwoStep(a);
    advance(30);
    login(a, totpCode(secret, serverNow()));
    advance(30);
    login(a, totpCode(secret, serverNow()));

    HttpReply noCode = login(a);
    EXPECT_EQ(noCode.code(), "mfa_required");
    EXPECT_FALSE(noCode.json.contains("devices"));
    HttpReply wrongCode = login(a, "000000" == totpCode(secret, serverNow()) ? "111111" : "000000");
    EXPECT_EQ(wrongCode.code(), "wrong_mfa");
    EXPECT_FALSE(wrongCode.json.contains("swapToken"));

    HttpReply full = login(a, backups[0]);
    EXPECT_EQ(full.code(), "device_limit");
    EXPECT_TRUE(full.json.contains("swapToken"));
    EXPECT_EQ(login(a, backups[0]).code(), "wrong_mfa") << "the backup code was used by that attempt";
}

TEST_F(AccountRoutes, RecoveryReplacesThePasswordAndSignsOutEveryDevice)
{
    TestAccount a = signUp("lost@example.com");
    const std::string other = signIn(a);
    enableTwoStep(a);

    EXPECT_EQ(api->post("/v1/recover/keys", Json{{"email", "nobody@example.com"}}).code(), "wrong_credentials");
    HttpReply keys = api->post("/v1/recover/keys", Json{{"email", "LOST@example.com"}});
    ASSERT_EQ(keys.status, 200);
    EXPECT_EQ(keys.body, R"({"byRecovery":")" + a.byRecovery + R"("})");

    EXPECT_EQ(api->post("/v1/recover/start", Json{{"email", a.email}, {"recoveryProof", "wrong"}}).code(),
              "wrong_credentials");
    HttpReply start = api->post("/v1/recover/start", Json{{"email", a.email}, {"recoveryProof", a.recoveryProof}});
    ASSERT_EQ(start.status, 200);
    const std::string recoverToken = start.json["recoverToken"].get<std::string>();

    auto finish = [&](const std::string &token) {
        Json body = Json::object();
        body["recoverToken"] = token;
        body["authSecret"] = "new-secret";
        body["byMaster"] = "new-master-wrap";
        body["lang"] = "en";
        return api->post("/v1/recover/finish", body);
    };
    EXPECT_EQ(finish("made-up").code(), "expired");
    HttpReply done = finish(recoverToken);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json.begin().key(), "uid");
    EXPECT_EQ(done.json["uid"], a.uid);
    EXPECT_EQ(finish(recoverToken).code(), "expired") << "single use";

    EXPECT_EQ(api->get("/v1/vault", a.token).code(), "signed_out");
    EXPECT_EQ(api->get("/v1/vault", other).code(), "signed_out");
    HttpReply vault = api->get("/v1/vault", done.json["token"]);
    EXPECT_EQ(vault.json["vault"]["byMaster"], "new-master-wrap");
    EXPECT_EQ(vault.json["mfa"], true) << "two-step stays as it was";
    EXPECT_EQ(sessionIds(done.json["token"]).size(), 1u);

    EXPECT_EQ(login(a).code(), "wrong_credentials") << "the old password is gone";
    TestAccount renewed = a;
    renewed.authSecret = "new-secret";
    EXPECT_EQ(login(renewed).code(), "mfa_required");
    EXPECT_EQ(api->post("/v1/recover/keys", Json{{"email", a.email}}).json["byRecovery"], a.byRecovery)
        << "the recovery copy is unchanged";
    auto notices = server->outbox(a.email);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().kind, "recovery_notice");
    EXPECT_FALSE(notices.back().code);

    // Recover tokens expire.
    HttpReply again = api->post("/v1/recover/start", Json{{"email", a.email}, {"recoveryProof", a.recoveryProof}});
    advance(10 * 60 + 1);
    EXPECT_EQ(finish(again.json["recoverToken"]).code(), "expired");
}

TEST_F(AccountRoutes, PasswordChangeKeepsOnlyTheCallingSession)
{
    TestAccount a = signUp("pw@example.com");
    const std::string other = signIn(a);

    EXPECT_EQ(api->post("/v1/verify", Json{{"authSecret", a.authSecret}}, a.token).body, "{}");
    EXPECT_EQ(api->post("/v1/verify", Json{{"authSecret", "bad"}}, a.token).code(), "wrong_credentials");

    Json change = Json{{"authSecret", "bad"}, {"newAuthSecret", "next"}, {"byMaster", "next-wrap"}};
    EXPECT_EQ(api->post("/v1/password", change, a.token).code(), "wrong_credentials");
    EXPECT_EQ(api->get("/v1/vault", other).status, 200) << "a refused change signs nobody out";

    change["authSecret"] = a.authSecret;
    ASSERT_EQ(api->post("/v1/password", change, a.token).status, 200);
    EXPECT_EQ(api->get("/v1/vault", other).code(), "signed_out");
    EXPECT_EQ(api->get("/v1/vault", a.token).json["vault"]["byMaster"], "next-wrap");
    EXPECT_EQ(login(a).code(), "wrong_credentials");
    TestAccount next = a;
    next.authSecret = "next";
    EXPECT_EQ(login(next).status, 200);
}

TEST_F(AccountRoutes, NewRecoveryKeyRetiresTheOldOne)
{
    TestAccount a = signUp("key@example.com");
    Json renew = Json{{"authSecret", "bad"}, {"recoveryProof", "proof-2"}, {"byRecovery", "wrap-2"}};
    EXPECT_EQ(api->post("/v1/recovery-key", renew, a.token).code(), "wrong_credentials");
    renew["authSecret"] = a.authSecret;
    ASSERT_EQ(api->post("/v1/recovery-key", renew, a.token).status, 200);

    EXPECT_EQ(api->post("/v1/recover/keys", Json{{"email", a.email}}).json["byRecovery"], "wrap-2");
    EXPECT_EQ(api->post("/v1/recover/start", Json{{"email", a.email}, {"recoveryProof", a.recoveryProof}}).code(),
              "wrong_credentials");
    EXPECT_EQ(api->post("/v1/recover/start", Json{{"email", a.email}, {"recoveryProof", "proof-2"}}).status, 200);
}

TEST_F(AccountRoutes, SessionsListAndSignOut)
{
    TestAccount a = signUp("list@example.com");
    advance(100);
    api->platform = "bad value!";
    const std::string second = signIn(a);
    api->platform = "windows";
    TestAccount stranger = signUp("stranger@example.com");

    HttpReply list = api->get("/v1/sessions", second);
    ASSERT_EQ(list.status, 200);
    const Json &sessions = list.json["sessions"];
    ASSERT_EQ(sessions.size(), 2u);
    std::vector<std::string> keys;
    for (auto it = sessions[0].begin(); it != sessions[0].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "platform", "since", "lastSeen", "current"}));
    EXPECT_EQ(sessions[0]["platform"], "windows");
    EXPECT_EQ(sessions[1]["platform"], "") << "a platform that is not a plain word is not kept";
    EXPECT_EQ(sessions[0]["current"], false);
    EXPECT_EQ(sessions[1]["current"], true);
    // Seconds: the real time of the test itself may add one.
    EXPECT_NEAR(sessions[1]["since"].get<int64_t>() - sessions[0]["since"].get<int64_t>(), 100, 1);
    for (const Json &s : sessions) {
        EXPECT_NE(s["id"], a.token);
        EXPECT_NE(s["id"], second);
    }

    // lastSeen follows use, in seconds.
    EXPECT_EQ(sessions[0]["lastSeen"], sessions[0]["since"]) << "not used since it was made";
    advance(600);
    api->get("/v1/vault", a.token);
    HttpReply seen = api->get("/v1/sessions", a.token);
    EXPECT_NEAR(seen.json["sessions"][0]["lastSeen"].get<int64_t>() - sessions[0]["since"].get<int64_t>(), 700, 1);

    const std::string secondId = sessions[1]["id"].get<std::string>();
    EXPECT_EQ(api->del("/v1/sessions/" + secondId, stranger.token).code(), "not_found")
        << "another account's session is not found";
    EXPECT_EQ(api->del("/v1/sessions/no-such-session", a.token).code(), "not_found");
    EXPECT_EQ(api->del("/v1/sessions/" + secondId, a.token).status, 200);
    EXPECT_EQ(api->get("/v1/vault", second).code(), "signed_out");
    EXPECT_EQ(sessionIds(a.token).size(), 1u);

    // Logging out ends the caller's own session only.
    const std::string third = signIn(a);
    EXPECT_EQ(api->post("/v1/logout", Json::object(), third).body, "{}");
    EXPECT_EQ(api->get("/v1/vault", third).code(), "signed_out");
    EXPECT_EQ(api->get("/v1/vault", a.token).status, 200);
    EXPECT_EQ(api->send("POST", "/v1/logout", std::nullopt, third).code(), "signed_out");
}

TEST_F(AccountRoutes, IdleSessionsEnd)
{
    ServerOptions o = options();
    o.sessionIdleSeconds = 3600;
    restart(o);
    TestAccount a = signUp("idle@example.com");
    const std::string kept = signIn(a);
    advance(1800);
    EXPECT_EQ(api->get("/v1/vault", kept).status, 200);
    advance(3000);
    EXPECT_EQ(api->get("/v1/vault", kept).status, 200) << "use keeps a session alive";
    EXPECT_EQ(api->get("/v1/vault", a.token).code(), "signed_out");
    EXPECT_EQ(sessionIds(kept).size(), 1u) << "an ended session is not listed";
}

TEST_F(AccountRoutes, AccountDeletionTakesEverythingWithIt)
{
    TestAccount a = signUp("bye@example.com");
    TestAccount neighbour = signUp("stay@example.com");
    const std::string fileId(32, 'a');
    ASSERT_EQ(api->put("/v1/items/n", Json{{"blob", "x"}, {"base", 0}}, a.token).status, 200);
    ASSERT_EQ(api->send("PUT", "/v1/files/" + fileId, std::nullopt, a.token, {}, std::string(100, 'z')).status, 200);
    ASSERT_EQ(api->send("PUT", "/v1/files/" + fileId, std::nullopt, neighbour.token, {}, std::string(10, 'y')).status,
              200);
    const std::string other = signIn(a);

    EXPECT_EQ(api->post("/v1/account/delete", Json{{"authSecret", "bad"}}, a.token).code(), "wrong_credentials");
    EXPECT_EQ(api->get("/v1/sync?since=0", a.token).json["items"].size(), 1u) << "a wrong password deletes nothing";

    ASSERT_EQ(api->post("/v1/account/delete", Json{{"authSecret", a.authSecret}}, a.token).status, 200);
    EXPECT_EQ(api->get("/v1/vault", a.token).code(), "signed_out");
    EXPECT_EQ(api->get("/v1/vault", other).code(), "signed_out");
    EXPECT_EQ(login(a).code(), "wrong_credentials");
    EXPECT_EQ(api->get("/v1/files/" + fileId, neighbour.token).body, std::string(10, 'y'));

    // The e-mail and the uid are free again, and the new account starts empty.
    advance(31);
    TestAccount again = signUp("bye@example.com");
    EXPECT_EQ(again.uid, a.uid);
    EXPECT_EQ(api->get("/v1/sync?since=0", again.token).body, R"({"rev":0,"more":false,"items":[]})");
    EXPECT_EQ(api->get("/v1/files/" + fileId, again.token).code(), "not_found");
}

} // namespace
} // namespace marlix::server::test
