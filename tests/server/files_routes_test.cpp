// The files server: single uploads, multipart assembly, wrong part lists, sizes, quota and
// the account scope of every blob.

#include "server_fixture.h"

namespace marlix::server::test {
namespace {

const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kOtherId = "fedcba9876543210fedcba9876543210";

std::string bytes(size_t n, int seed)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7) & 0xFF);
    return out;
}

class FilesRoutes : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        token = signUp("files@example.com").token;
    }

    HttpReply putFile(const std::string &id, std::string data, const std::string &who = "")
    {
        return api->send("PUT", "/v1/files/" + id, std::nullopt, who.empty() ? token : who, {}, std::move(data));
    }
    HttpReply startUpload(const std::string &id, const std::string &size, const std::string &who = "")
    {
        httplib::Headers h;
        if (!size.empty())
            h.emplace("x-file-size", size);
        return api->send("POST", "/v1/files/" + id + "/multipart", std::nullopt, who.empty() ? token : who, h);
    }
    std::string uploadId(const std::string &id, size_t size)
    {
        HttpReply r = startUpload(id, std::to_string(size));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json.value("uploadId", "");
    }
    HttpReply putPart(const std::string &id, const std::string &upload, const std::string &n, const std::string &data)
    {
        return api->send("PUT", "/v1/files/" + id + "/multipart/" + upload + "/" + n, std::nullopt, token, {}, data);
    }
    HttpReply complete(const std::string &id, const std::string &upload, const Json &parts)
    {
        return api->post("/v1/files/" + id + "/multipart/" + upload + "/complete", Json{{"parts", parts}}, token);
    }

    std::string token;
};

TEST_F(FilesRoutes, SingleUploadRoundTrip)
{
    const std::string blob = bytes(1000, 1); // holds NUL bytes
    HttpReply up = putFile(kId, blob);
    ASSERT_EQ(up.status, 200) << up.body;
    EXPECT_EQ(up.body, "{}");

    HttpReply down = api->get("/v1/files/" + kId, token);
    ASSERT_EQ(down.status, 200);
    EXPECT_EQ(down.body, blob);
    EXPECT_EQ(down.header("Content-Type"), "application/octet-stream");

    const std::string replacement = bytes(10, 2);
    ASSERT_EQ(putFile(kId, replacement).status, 200);
    EXPECT_EQ(api->get("/v1/files/" + kId, token).body, replacement);

    EXPECT_EQ(api->del("/v1/files/" + kId, token).body, "{}");
    HttpReply gone = api->get("/v1/files/" + kId, token);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body, R"({"error":"not_found"})");
    EXPECT_EQ(api->del("/v1/files/" + kId, token).code(), "not_found");
}

TEST_F(FilesRoutes, ABodyIsTakenAsBytesWhateverItsContentType)
{
    // Over the 8 KiB a form-encoded body may have as a form.
    const std::string blob = bytes(20000, 3);
    const std::vector<std::string> types = {
        "application/x-www-form-urlencoded",
        "application/x-www-form-urlencoded; charset=UTF-8",
        "multipart/form-data; boundary=xyz",
        "text/plain",
        "application/octet-stream",
    };
    for (const auto &type : types) {
        SCOPED_TRACE(type);
        HttpReply up = api->send("PUT", "/v1/files/" + kId, std::nullopt, token, {{"Content-Type", type}}, blob);
        ASSERT_EQ(up.status, 200) << up.body;
        EXPECT_EQ(api->get("/v1/files/" + kId, token).body, blob);

        const std::string upload = uploadId(kOtherId, blob.size());
        HttpReply part = api->send("PUT", "/v1/files/" + kOtherId + "/multipart/" + upload + "/1", std::nullopt, token,
                                   {{"Content-Type", type}}, blob);
        ASSERT_EQ(part.status, 200) << part.body;
        ASSERT_EQ(complete(kOtherId, upload, Json::array({{{"n", 1}, {"etag", part.json.value("etag", "")}}})).status, 200);
        EXPECT_EQ(api->get("/v1/files/" + kOtherId, token).body, blob);
    }
}

TEST_F(FilesRoutes, IdsAreCheckedAndATrailingSlashIsNotEveryBlob)
{
    ASSERT_EQ(putFile(kId, "keep me").status, 200);
    for (const std::string &bad : {std::string(32, 'A'), std::string(31, 'a'), std::string(33, 'a'),
                                   std::string("..%2F") + std::string(27, 'a'), std::string(32, 'g')}) {
        EXPECT_EQ(putFile(bad, "x").code(), "invalid_request") << bad;
        EXPECT_EQ(api->get("/v1/files/" + bad, token).code(), "invalid_request") << bad;
        EXPECT_EQ(api->del("/v1/files/" + bad, token).code(), "invalid_request") << bad;
    }
    HttpReply slash = api->del("/v1/files/", token);
    EXPECT_EQ(slash.status, 404);
    EXPECT_EQ(slash.code(), "not_found");
    EXPECT_EQ(api->get("/v1/files/" + kId, token).body, "keep me");
    EXPECT_EQ(putFile(kId, "").code(), "invalid_request") << "an empty blob";
}

TEST_F(FilesRoutes, FiftyMebibytesIsTheLimit)
{
    // Each 50 MiB request goes on a connection of its own: building and copying such bodies
    // under the sanitizers on a busy machine can take longer than the server keeps an idle
    // connection open, and a request raced against that close fails as a write error.
    auto sendFresh = [&](const std::string &method, const std::string &id, std::optional<std::string> body) {
        ApiClient fresh(server->port());
        return fresh.send(method, "/v1/files/" + id, std::nullopt, token, {}, std::move(body));
    };
    HttpReply stored = sendFresh("PUT", kId, std::string(static_cast<size_t>(kMaxFileBytes), 'x'));
    EXPECT_EQ(stored.status, 200) << stored.failure;
    HttpReply over = sendFresh("PUT", kOtherId, std::string(static_cast<size_t>(kMaxFileBytes) + 1, 'x'));
    EXPECT_EQ(over.status, 413) << over.failure;
    EXPECT_EQ(over.code(), "too_large");
    HttpReply back = sendFresh("GET", kId, std::nullopt);
    EXPECT_EQ(back.body.size(), static_cast<size_t>(kMaxFileBytes)) << back.failure;
    EXPECT_EQ(api->get("/v1/files/" + kOtherId, token).code(), "not_found");

    HttpReply big = startUpload(kOtherId, std::to_string(kMaxFileBytes + 1));
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.code(), "too_large");
    for (const char *size : {"", "abc", "0", "-5", "1e6", "+10"}) {
        HttpReply r = startUpload(kOtherId, size);
        EXPECT_EQ(r.status, 400) << '"' << size << '"';
        EXPECT_EQ(r.json.value("field", ""), "x-file-size") << '"' << size << '"';
    }
    EXPECT_EQ(startUpload(kOtherId, std::to_string(kMaxFileBytes)).status, 200);
}

TEST_F(FilesRoutes, MultipartPartsAssembleInOrder)
{
    const std::string p1 = bytes(300, 1), p2 = bytes(200, 2), p3 = bytes(50, 3);
    const std::string upload = uploadId(kId, p1.size() + p2.size() + p3.size());
    EXPECT_EQ(upload.size(), 32u);

    // Parts may arrive in any order and be sent again; the later copy counts.
    HttpReply r3 = putPart(kId, upload, "3", p3);
    HttpReply first2 = putPart(kId, upload, "2", bytes(200, 9));
    HttpReply r2 = putPart(kId, upload, "2", p2);
    HttpReply r1 = putPart(kId, upload, "1", p1);
    for (const HttpReply *r : {&r1, &r2, &r3})
        ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_NE(first2.json["etag"], r2.json["etag"]);

    Json parts = Json::array({Json{{"n", 1}, {"etag", r1.json["etag"]}}, Json{{"n", 2}, {"etag", r2.json["etag"]}},
                              Json{{"n", 3}, {"etag", r3.json["etag"]}}});
    HttpReply done = complete(kId, upload, parts);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(api->get("/v1/files/" + kId, token).body, p1 + p2 + p3);
    EXPECT_EQ(complete(kId, upload, parts).code(), "not_found") << "the upload has ended";
}

TEST_F(FilesRoutes, WrongPartListsAreRefusedAndTheUploadStaysOpen)
{
    const std::string p1 = bytes(100, 1), p2 = bytes(100, 2), p3 = bytes(40, 3);
    const std::string upload = uploadId(kId, 240);
    const std::string e1 = putPart(kId, upload, "1", p1).json["etag"];
    const std::string e2 = putPart(kId, upload, "2", p2).json["etag"];
    const std::string e3 = putPart(kId, upload, "3", p3).json["etag"];
    auto part = [](Json n, Json etag) { return Json{{"n", n}, {"etag", etag}}; };

    struct Row {
        const char *what;
        Json parts;
        const char *code;
    };
    const Row rows[] = {
        {"no parts", Json::array(), "invalid_request"},
        {"not a list", Json::object(), "invalid_request"},
        {"a part that is not an object", Json::array({1}), "invalid_request"},
        {"n as text", Json::array({part("1", e1)}), "invalid_request"},
        {"n zero", Json::array({part(0, e1)}), "invalid_request"},
        {"etag missing", Json::array({Json{{"n", 1}}}), "invalid_request"},
        {"a gap", Json::array({part(1, e1), part(3, e3)}), "bad_parts"},
        {"out of order", Json::array({part(2, e2), part(1, e1), part(3, e3)}), "bad_parts"},
        {"a wrong etag", Json::array({part(1, e1), part(2, e3), part(3, e3)}), "bad_parts"},
        {"a part never sent", Json::array({part(1, e1), part(2, e2), part(3, e3), part(4, e3)}), "bad_parts"},
        {"short of the size", Json::array({part(1, e1), part(2, e2)}), "size_mismatch"},
    };
    for (const Row &row : rows) {
        HttpReply r = complete(kId, upload, row.parts);
        EXPECT_EQ(r.status, 400) << row.what;
        EXPECT_EQ(r.code(), row.code) << row.what << ": " << r.body;
    }
    EXPECT_EQ(api->get("/v1/files/" + kId, token).status, 404) << "nothing was assembled";

    // Parts beyond the announced size, and bad part numbers.
    EXPECT_EQ(putPart(kId, upload, "4", "x").code(), "too_large");
    EXPECT_EQ(putPart(kId, upload, "1", bytes(101, 1)).code(), "too_large");
    for (const char *n : {"0", "-1", "x", "10001", "1.0"})
        EXPECT_EQ(putPart(kId, upload, n, "x").code(), "invalid_request") << n;
    EXPECT_EQ(putPart(kOtherId, upload, "1", p1).code(), "not_found") << "an upload belongs to its blob id";

    EXPECT_EQ(complete(kId, upload, Json::array({part(1, e1), part(2, e2), part(3, e3)})).status, 200);
    EXPECT_EQ(api->get("/v1/files/" + kId, token).body, p1 + p2 + p3);
}

TEST_F(FilesRoutes, AbortEndsAnUpload)
{
    const std::string upload = uploadId(kId, 10);
    ASSERT_EQ(putPart(kId, upload, "1", "0123456789").status, 200);
    TestAccount other = signUp("other@example.com");
    EXPECT_EQ(api->del("/v1/files/" + kId + "/multipart/" + upload, other.token).code(), "not_found");

    EXPECT_EQ(api->del("/v1/files/" + kId + "/multipart/" + upload, token).body, "{}");
    EXPECT_EQ(putPart(kId, upload, "1", "0123456789").code(), "not_found");
    EXPECT_EQ(complete(kId, upload, Json::array({Json{{"n", 1}, {"etag", "x"}}})).code(), "not_found");
    EXPECT_EQ(api->del("/v1/files/" + kId + "/multipart/" + upload, token).code(), "not_found");
}

TEST_F(FilesRoutes, BlobsBelongToTheirAccount)
{
    ASSERT_EQ(putFile(kId, "mine").status, 200);
    TestAccount other = signUp("other@example.com");
    EXPECT_EQ(api->get("/v1/files/" + kId, other.token).code(), "not_found");
    EXPECT_EQ(api->del("/v1/files/" + kId, other.token).code(), "not_found");
    ASSERT_EQ(putFile(kId, "theirs", other.token).status, 200);
    ASSERT_EQ(putFile(kOtherId, "theirs too", other.token).status, 200);
    EXPECT_EQ(api->get("/v1/files/" + kId, token).body, "mine");

    const std::string open = uploadId(kOtherId, 5);
    HttpReply all = api->del("/v1/files", token);
    EXPECT_EQ(all.body, R"({"deleted":1})");
    EXPECT_EQ(api->get("/v1/files/" + kId, token).code(), "not_found");
    EXPECT_EQ(putPart(kOtherId, open, "1", "12345").code(), "not_found") << "open uploads go too";
    EXPECT_EQ(api->get("/v1/files/" + kId, other.token).body, "theirs");

    const std::string routes[][2] = {{"PUT", "/v1/files/" + kId},
                                     {"GET", "/v1/files/" + kId},
                                     {"DELETE", "/v1/files/" + kId},
                                     {"DELETE", "/v1/files"},
                                     {"POST", "/v1/files/" + kId + "/multipart"},
                                     {"PUT", "/v1/files/" + kId + "/multipart/" + open + "/1"},
                                     {"POST", "/v1/files/" + kId + "/multipart/" + open + "/complete"},
                                     {"DELETE", "/v1/files/" + kId + "/multipart/" + open}};
    for (const auto &route : routes) {
        std::optional<std::string> body;
        if (route[0] != "GET")
            body = "12345";
        HttpReply r = api->send(route[0], route[1], std::nullopt, "", {{"x-file-size", "5"}}, body);
        EXPECT_EQ(r.status, 401) << route[0] << " " << route[1];
        EXPECT_EQ(r.code(), "signed_out");
    }
}

class FilesQuota : public FilesRoutes {
protected:
    ServerOptions options() const override
    {
        ServerOptions o = FilesRoutes::options();
        o.fileQuotaBytes = 1000;
        return o;
    }
};

TEST_F(FilesQuota, StoredBlobsAndOpenUploadsCount)
{
    ASSERT_EQ(putFile(kId, bytes(600, 1)).status, 200);
    HttpReply full = putFile(kOtherId, bytes(500, 2));
    EXPECT_EQ(full.status, 413);
    EXPECT_EQ(full.body, R"({"error":"quota_exceeded"})");
    EXPECT_EQ(putFile(kId, bytes(1000, 3)).status, 200) << "a replaced blob is not counted twice";
    EXPECT_EQ(startUpload(kOtherId, "1").code(), "quota_exceeded");

    ASSERT_EQ(api->del("/v1/files", token).status, 200);
    const std::string upload = uploadId(kOtherId, 800);
    EXPECT_EQ(putFile(kId, bytes(300, 4)).code(), "quota_exceeded") << "an open upload holds its size";
    const std::string etag = putPart(kOtherId, upload, "1", bytes(800, 5)).json["etag"];
    EXPECT_EQ(complete(kOtherId, upload, Json::array({Json{{"n", 1}, {"etag", etag}}})).status, 200)
        << "completing is not counted twice";
    EXPECT_EQ(putFile(kId, bytes(200, 6)).status, 200);
    EXPECT_EQ(putFile(kId, bytes(201, 6)).code(), "quota_exceeded");

    TestAccount other = signUp("other@example.com");
    EXPECT_EQ(putFile(kId, bytes(1000, 7), other.token).status, 200) << "the quota is per account";
}

} // namespace
} // namespace marlix::server::test
