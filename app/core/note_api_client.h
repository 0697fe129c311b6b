#pragma once

// The one door to the note API server. Every request carries "x-marlix-platform: windows", the
// bearer token when given, and a compact JSON body when given. Only status 200 is a success;
// every other status is a NoteApiError. Redirects are never followed. The status line and
// headers must arrive within a time limit (30 s); the body is then read in full.

#include "core/clock.h"
#include "core/http_errors.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace marlix {

// The server answered with a status other than 200.
class NoteApiError : public std::runtime_error {
public:
    NoteApiError(int status, std::string code, Json body);

    int status() const { return status_; }
    // The reply's "error" text, or "server" when it has none.
    const std::string &code() const { return code_; }
    // The decoded reply; empty when it was not a JSON object.
    const Json &body() const { return body_; }

private:
    int status_;
    std::string code_;
    Json body_;
};

// "note-api/" + the code.
std::string apiErrorText(const NoteApiError &error);

// A field the caller needs is missing from a 200 reply or has the wrong type.
class ReplyTypeError : public JsonTypeError {
public:
    using JsonTypeError::JsonTypeError;
};

// One item as the server reports it.
struct ServerItem {
    std::string id;
    std::int64_t rev = 0;
    std::optional<std::string> blob; // none: deleted on the server

    bool isDeleted() const { return !blob.has_value(); }
    bool operator==(const ServerItem &) const = default;
};

// "id" (text) and "rev" (integer) required; "deleted" a boolean when present (true: the blob is
// not read); "blob" text or null. ReplyTypeError otherwise.
ServerItem serverItemFromJson(const Json &object);

struct ChangesPage {
    std::vector<ServerItem> items;
    bool more = false;
    std::int64_t rev = 0;
};

// The reply's body as the client sees it: a JSON object, or empty when the bytes are not
// strict UTF-8 JSON of an object.
Json replyObjectOf(const QByteArray &body);

// One path segment percent-encoded (RFC 3986 unreserved characters stay as they are).
QString encodePathSegment(const std::string &segment);

// Aborts the requests that were sent with it, once cancelled; a request started with it after that
// fails at once. The abort reaches each reply from the event loop, never inside cancel().
class RequestCanceller : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return cancelled_; }
    void cancel();

signals:
    void cancelled();

private:
    bool cancelled_ = false;
};

// A request ended by its canceller.
class RequestCancelled : public std::runtime_error {
public:
    RequestCancelled() : std::runtime_error("the request was cancelled") {}
};

struct NoteApiClientOptions {
    // Limit for the status line and headers, counted from the send.
    std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
    // Counts that limit; none: a timer. Tests hold it to decide when the limit has passed.
    std::shared_ptr<Sleeper> headerLimitSleeper = nullptr;
    // Told on the event loop once a reply's status line and headers are in.
    std::function<void()> onHeaders = nullptr;
};

class NoteApiClient {
public:
    // The base URL is the server's origin; plain HTTP only for loopback addresses
    // (InsecureServerUrlError otherwise).
    explicit NoteApiClient(QString baseUrl, NoteApiClientOptions options = {});
    ~NoteApiClient();
    NoteApiClient(const NoteApiClient &) = delete;
    NoteApiClient &operator=(const NoteApiClient &) = delete;

    const QString &baseUrl() const { return baseUrl_; }

    // The reply's object for status 200. NoteApiError for any other status; TransportError when
    // the request did not get through; TimeoutError when the headers were late; RequestCancelled
    // when the canceller ended it.
    QCoro::Task<Json> sendRequest(QString method, QString path, std::optional<std::string> token = std::nullopt,
                                  std::optional<Json> body = std::nullopt,
                                  std::shared_ptr<RequestCanceller> canceller = nullptr);

    // GET sync?since=N.
    QCoro::Task<ChangesPage> fetchChanges(std::int64_t since, std::string token,
                                          std::shared_ptr<RequestCanceller> canceller = nullptr);
    // PUT items/{id} {"blob","base"}; the item's new revision.
    QCoro::Task<std::int64_t> putItemRequest(std::string id, std::string blob, std::int64_t base, std::string token,
                                             std::shared_ptr<RequestCanceller> canceller = nullptr);
    // DELETE items/{id}?base=N; the revision the deletion got.
    QCoro::Task<std::int64_t> deleteItemRequest(std::string id, std::int64_t base, std::string token,
                                                std::shared_ptr<RequestCanceller> canceller = nullptr);

private:
    QString baseUrl_;
    NoteApiClientOptions options_;
    std::shared_ptr<QNetworkAccessManager> network_;
};

// The application's one client on the configured note API address, made on first use.
std::shared_ptr<NoteApiClient> noteApiClient();

} // namespace marlix
