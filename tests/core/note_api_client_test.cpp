/*
 * Tests NoteApiClient against a real note server started in the process. What the client sends is
 * checked through the server's request log, and bad replies are scripted with faults. Time limits
 * run on a RecordingSleeper that the test holds and releases, so a timeout fires exactly when the
 * test says. A small raw TCP peer covers a reply whose body arrives after its headers. Table tests
 * cover the parsing of server items and which server addresses are accepted.
 */
#include "local_note_server.h"

#include "core/note_api_client.h"
#include "core/server_url.h"

#include "support/run_task.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace marlix {
namespace {

using namespace std::chrono_literals;
using test::processEventsUntil;
using test::RecordingSleeper;
using test::runTask;

// Returns the named header from a logged request, or JSON null when it was not sent, so an absent
// header can be checked with is_null.
Json header(const Json &logged, const char *name)
{
    const Json &headers = logged.at("headers");
    return headers.contains(name) ? headers.at(name) : Json(nullptr);
}

// Runs the task and returns the Error it threw; an error of any other type propagates. If nothing
// is thrown, the test is marked failed and a runtime_error stops the caller before it checks an
// error that does not exist.
template<typename Error, typename T>
Error expectFailure(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const Error &error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail with the expected error";
    throw std::runtime_error("no error");
}

class NoteApiClientTest : public ::testing::Test {
protected:
    // Declared before client, so the server is already started when its baseUrl is read.
    test::LocalNoteServer server;
    std::shared_ptr<NoteApiClient> client = std::make_shared<NoteApiClient>(server.baseUrl());
};

TEST_F(NoteApiClientTest, FrameHeadersFollowTokenAndBody)
{
    Json body = Json::object();
    body["zeta"] = 1;
    body["alpha"] = "ä";
    struct Case {
        const char *name;
        std::optional<std::string> token;
        std::optional<Json> body;
    } cases[] = {
        {"neither", std::nullopt, std::nullopt},
        {"token only", std::string("tok-1"), std::nullopt},
        {"body only", std::nullopt, body},
        {"both", std::string("tok-2"), body},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared for each case so that exactly one POST to /v1/verify is found; the
        // client adds the /v1/ prefix to "verify".
        server.clearRequests();
        try {
            runTask(client->sendRequest("POST", "verify", c.token, c.body));
        } catch (const NoteApiError &) {
            // The server refuses the made-up request; only what was sent matters here.
        }
        auto logged = server.requests("POST", "/v1/verify");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(header(logged[0], "x-marlix-platform"), "windows");
        if (c.token)
            EXPECT_EQ(header(logged[0], "authorization"), "Bearer " + *c.token);
        else
            EXPECT_TRUE(header(logged[0], "authorization").is_null());
        if (c.body) {
            EXPECT_EQ(header(logged[0], "content-type"), "application/json");
            // Compact, in the caller's key order, non-ASCII as itself.
            EXPECT_EQ(logged[0].at("body"), "{\"zeta\":1,\"alpha\":\"ä\"}");
        } else {
            EXPECT_TRUE(header(logged[0], "content-type").is_null());
            // Without a body nothing is sent at all, not even an empty JSON object.
            EXPECT_EQ(logged[0].at("bodySize"), 0);
        }
    }
}

TEST_F(NoteApiClientTest, RepliesOtherThan200AreApiErrors)
{
    // code is the text of the reply's JSON error field, else "server"; emptyBody is true when the
    // reply is not a JSON object, as in the HTML and array cases.
    struct Case {
        const char *name;
        Json fault;
        int status;
        std::string code;
        bool emptyBody;
    } cases[] = {
        {"404 not JSON", {{"status", 404}, {"body", "<html>gone</html>"}, {"contentType", "text/html"}}, 404,
         "server", true},
        {"201 counts as failure", {{"status", 201}, {"body", "{\"rev\":1}"}}, 201, "server", false},
        {"error not a text", {{"status", 400}, {"body", "{\"error\":7}"}}, 400, "server", false},
        {"array body", {{"status", 500}, {"body", "[\"error\"]"}}, 500, "server", true},
        {"code taken from error", {{"status", 429}, {"error", "slow_down"}}, 429, "slow_down", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case copies its fault and adds the sync path, so the client's GET to sync gets this
        // case's scripted reply.
        Json fault = c.fault;
        fault["path"] = "/v1/sync";
        server.addFault(fault);
        auto error = expectFailure<NoteApiError>(client->sendRequest("GET", "sync?since=0", std::string("t")));
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(apiErrorText(error), "note-api/" + c.code);
        EXPECT_EQ(error.body().empty(), c.emptyBody);
    }
}

TEST_F(NoteApiClientTest, ConflictCarriesTheWholeReply)
{
    auto account = server.signUp("conflict");
    // The first put at base 0 creates the item; the second, still at base 0, is stale and must be
    // refused with the stored item in its reply.
    const auto rev = runTask(client->putItemRequest("item-1", "blob-one", 0, account.token));
    auto error = expectFailure<NoteApiError>(client->putItemRequest("item-1", "blob-two", 0, account.token));
    EXPECT_EQ(error.status(), 409);
    EXPECT_EQ(error.code(), "conflict");
    ASSERT_TRUE(error.body().contains("current"));
    auto current = serverItemFromJson(error.body().at("current"));
    EXPECT_EQ(current, (ServerItem{"item-1", rev, std::string("blob-one")}));
}

TEST_F(NoteApiClientTest, EmptySuccessReplyFailsOnMissingField)
{
    server.addFault({{"path", "/v1/items/"}, {"status", 200}, {"body", ""}});
    // The raw sendRequest turns an empty 200 body into an empty object, but putItemRequest then
    // finds no field it needs and fails with a type error.
    EXPECT_EQ(runTask(client->sendRequest("PUT", "items/x", std::string("t"), Json::object())), Json::object());
    server.addFault({{"path", "/v1/items/"}, {"status", 200}, {"body", ""}});
    expectFailure<ReplyTypeError>(client->putItemRequest("x", "b", 0, "t"));
    // Here more holds a text where a boolean is expected.
    server.addFault({{"path", "/v1/sync"}, {"status", 200}, {"body", "{\"rev\":3,\"more\":\"no\",\"items\":[]}"}});
    expectFailure<ReplyTypeError>(client->fetchChanges(0, "t"));
}

TEST_F(NoteApiClientTest, RedirectIsNotFollowed)
{
    server.addFault({{"path", "/v1/sync"}, {"status", 302}, {"headers", {{"location", "/v1/elsewhere"}}}});
    auto error = expectFailure<NoteApiError>(client->fetchChanges(0, "t"));
    EXPECT_EQ(error.status(), 302);
    // Had the client followed the location header, the log would hold a GET to /v1/elsewhere.
    EXPECT_TRUE(server.requests("GET", "/v1/elsewhere").empty());
}

TEST_F(NoteApiClientTest, TransportFailuresAreNotApiErrors)
{
    // Qt sends a request again once when a connection closes before any reply byte.
    server.addFault({{"path", "/v1/sync"}, {"drop", true}, {"count", 3}});
    // Three dropped connections outlast the one retry, so the failure reaches the caller as a
    // transport error and not as an API error.
    auto dropped = expectFailure<TransportError>(client->fetchChanges(0, "t"));
    EXPECT_NE(dropped.kind(), QNetworkReply::NoError);

    // A port nobody listens on.
    QTcpServer probe;
    // The system hands out a free port, which is then closed, so a connection to it is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const auto port = probe.serverPort();
    probe.close();
    NoteApiClient nowhere(QStringLiteral("http://127.0.0.1:%1").arg(port));
    auto refused = expectFailure<TransportError>(nowhere.fetchChanges(0, "t"));
    EXPECT_EQ(refused.kindName(), "ConnectionRefusedError");
}

// The header limit is counted by a held sleeper, so the test decides when it passes: a stalled
// machine can neither trip it early nor let it pass unnoticed.
TEST_F(NoteApiClientTest, LateHeadersTimeOut)
{
    auto limit = std::make_shared<RecordingSleeper>();
    // Sleeps of 300ms, the client's header limit, wait until releaseAll, so the timeout fires only
    // when the test releases it.
    limit->hold(300ms);
    NoteApiClient impatient(server.baseUrl(), NoteApiClientOptions{300ms, limit, {}});
    server.addFault({{"path", "/v1/sync"}, {"hold", true}});
    auto fetching = impatient.fetchChanges(0, "t");
    // Both sides must be parked first: the server holding the request and the client waiting on
    // its limit.
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1 && limit->heldCount() == 1; }));
    limit->releaseAll();
    // Releasing the limit while the server still withholds the headers must end the call with a
    // TimeoutError.
    expectFailure<TimeoutError>(std::move(fetching));
    // Lets the server's held request go on once the client has given up.
    server.releaseHeld();
}

// Sends the status line and headers at once and the body only when told to.
class HeldBodyPeer : public QObject {
public:
    HeldBodyPeer()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = server_.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Waits for the blank line that ends the request, then sends the status line and
                // headers with the body's length but not the body.
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: "
                              + QByteArray::number(body_.size()) + "\r\n\r\n");
                socket->flush();
                // socket_ is a QPointer, so it is null until the headers go out and again if the
                // socket is destroyed; sendBody needs it set.
                socket_ = socket;
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    bool headersSent() const { return socket_ != nullptr; }
    void sendBody()
    {
        socket_->write(body_);
        socket_->flush();
    }

private:
    QTcpServer server_;
    QPointer<QTcpSocket> socket_;
    const QByteArray body_ = "{\"rev\":5,\"more\":false,\"items\":[]}";
};

TEST(NoteApiClientTimeLimit, ABodyAfterPromptHeadersIsReadPastTheLimit)
{
    HeldBodyPeer peer;
    auto limit = std::make_shared<RecordingSleeper>();
    limit->hold(300ms);
    bool headers = false;
    // The third option is called when the reply headers arrive, which sets headers here.
    NoteApiClient client(peer.url(), NoteApiClientOptions{300ms, limit, [&] { headers = true; }});
    auto fetching = client.fetchChanges(0, "t");
    ASSERT_TRUE(processEventsUntil([&] { return headers; }));
    // The limit passes while the body is still held back.
    limit->releaseAll();
    // Lets the released limit run while the body is still withheld, so the limit has passed before
    // any body byte is sent.
    QCoreApplication::processEvents();
    peer.sendBody();
    auto page = runTask(std::move(fetching));
    // A page parsed from the late body shows that the limit covers only the wait for the headers.
    EXPECT_EQ(page.rev, 5);
    EXPECT_FALSE(page.more);
}

TEST_F(NoteApiClientTest, ItemIdsArePercentEncodedInPaths)
{
    try {
        runTask(client->deleteItemRequest("a b/c?d", 3, "t"));
    } catch (const NoteApiError &) {
    }
    auto logged = server.requests();
    ASSERT_FALSE(logged.empty());
    // The space, slash and question mark are encoded so the id stays one path segment, and the
    // base revision goes in the query.
    EXPECT_EQ(logged.back().at("target"), "/v1/items/a%20b%2Fc%3Fd?base=3");
}

TEST(ServerItemJson, FieldsAndTypes)
{
    // A deleted item has no blob whatever the blob field holds, a null blob also means none, and a
    // missing deleted counts as false; wrong types, a rev written as 4.0, a missing id and a
    // non-object all throw.
    struct Case {
        const char *json;
        std::optional<ServerItem> expected; // none: type error
    } cases[] = {
        {R"({"id":"a","rev":4,"deleted":false,"blob":"b"})", ServerItem{"a", 4, std::string("b")}},
        {R"({"id":"a","rev":4,"deleted":true,"blob":"b"})", ServerItem{"a", 4, std::nullopt}},
        {R"({"id":"a","rev":4,"deleted":false,"blob":null})", ServerItem{"a", 4, std::nullopt}},
        {R"({"id":"a","rev":4,"deleted":true,"blob":7})", ServerItem{"a", 4, std::nullopt}},
        {R"({"id":"a","rev":4,"blob":"b"})", ServerItem{"a", 4, std::string("b")}},
        {R"({"id":"a","rev":4,"deleted":"yes","blob":"b"})", std::nullopt},
        {R"({"id":"a","rev":4.0,"blob":"b"})", std::nullopt},
        {R"({"rev":4,"blob":"b"})", std::nullopt},
        {R"({"id":9,"rev":4,"blob":"b"})", std::nullopt},
        {R"({"id":"a","rev":4,"blob":["b"]})", std::nullopt},
        {R"(["a"])", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const Json object = parseJson(c.json);
        if (c.expected)
            EXPECT_EQ(serverItemFromJson(object), *c.expected);
        else
            EXPECT_THROW(serverItemFromJson(object), ReplyTypeError);
    }
}

TEST(ServerUrl, PlainHttpOnlyToThisMachine)
{
    // Plain http is accepted only for loopback hosts: the whole 127 range, [::1] and localhost,
    // which is lowercased. https takes any host and keeps its path without the trailing slash.
    // Credentials, a query, another scheme, no scheme or an empty address are refused.
    struct Case {
        const char *address;
        const char *origin; // null: refused
    } cases[] = {
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"http://127.9.8.7", "http://127.9.8.7"},
        {"http://[::1]:99/", "http://[::1]:99"},
        {"http://LOCALHOST:1", "http://localhost:1"},
        {"https://notes.example.com", "https://notes.example.com"},
        {"https://notes.example.com/api/", "https://notes.example.com/api"},
        {"http://notes.example.com", nullptr},
        {"http://10.0.0.1", nullptr},
        {"http://127.0.0.1.example.com", nullptr},
        {"http://[::2]", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"https://user:pw@notes.example.com", nullptr},
        {"https://notes.example.com?x=1", nullptr},
        {"notes.example.com", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        if (c.origin)
            EXPECT_EQ(checkedServerOrigin(QString::fromUtf8(c.address)), QString::fromUtf8(c.origin));
        else
            EXPECT_THROW(checkedServerOrigin(QString::fromUtf8(c.address)), InsecureServerUrlError);
    }
    // The client constructor applies the same check and throws on a refused address.
    EXPECT_THROW(NoteApiClient(QStringLiteral("http://notes.example.com")), InsecureServerUrlError);
}

} // namespace
} // namespace marlix
