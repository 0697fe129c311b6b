/*
 * Sends requests to a note server's `/v1/` endpoints and turns the answers into JSON objects or
 * typed errors. `sendRequest` is the single path every call takes: it builds the URL and headers,
 * limits the wait for response headers, and maps cancellation, timeout, transport failure and
 * non-200 statuses to distinct exceptions. `fetchChanges`, `putItemRequest` and
 * `deleteItemRequest` wrap it and check the reply's required fields with the `required*` helpers,
 * which throw `ReplyTypeError` when a field is missing or has the wrong type. A shared
 * `RequestCanceller` can abort a request that is in flight.
 */
#include "note_api_client.h"

#include "core/async_utils.h"
#include "core/secret_bytes.h"
#include "core/server_url.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace marlix {

namespace {

constexpr const char *kPlatformHeader = "x-marlix-platform";
constexpr const char *kPlatform = "windows";

// Returns a reference into `object`, so the result is valid only while that object lives; a reply
// that is not an object fails before any key lookup.
const Json &requiredField(const Json &object, const char *key)
{
    if (!object.is_object())
        throw ReplyTypeError("reply is not an object");
    auto it = object.find(key);
    if (it == object.end())
        throw ReplyTypeError(std::string("reply field \"") + key + "\" is missing");
    return *it;
}

// `jsonInteger` rejects reals, so a field holding 5 passes but 5.0 throws here.
std::int64_t requiredInteger(const Json &object, const char *key)
{
    auto value = jsonInteger(requiredField(object, key));
    if (!value)
        throw ReplyTypeError(std::string("reply field \"") + key + "\" is not an integer");
    return *value;
}

bool requiredBool(const Json &object, const char *key)
{
    const Json &value = requiredField(object, key);
    if (!value.is_boolean())
        throw ReplyTypeError(std::string("reply field \"") + key + "\" is not a boolean");
    return value.get<bool>();
}

// The reply is handed to the event loop for deletion rather than deleted at once, so dropping the
// owner while one of the reply's signals is being delivered does not destroy it during that
// delivery.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

// The exception text is "note-api/" plus the code, the same string `apiErrorText` builds.
NoteApiError::NoteApiError(int status, std::string code, Json body)
    : std::runtime_error("note-api/" + code), status_(status), code_(std::move(code)), body_(std::move(body))
{
}

// Repeated calls are ignored, so `cancelled` is emitted at most once.
void RequestCanceller::cancel()
{
    if (cancelled_)
        return;
    cancelled_ = true;
    emit cancelled();
}

std::string apiErrorText(const NoteApiError &error)
{
    return "note-api/" + error.code();
}

// `id` must be text and `rev` an integer. A missing or null `deleted` counts as false. For a
// deleted item any `blob` is ignored, so `item.blob` keeps its default value.
ServerItem serverItemFromJson(const Json &object)
{
    ServerItem item;
    const Json &id = requiredField(object, "id");
    if (!id.is_string())
        throw ReplyTypeError("item \"id\" is not a text");
    item.id = id.get<std::string>();
    item.rev = requiredInteger(object, "rev");
    bool deleted = false;
    if (auto it = object.find("deleted"); it != object.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw ReplyTypeError("item \"deleted\" is not a boolean");
        deleted = it->get<bool>();
    }
    if (!deleted) {
        if (auto it = object.find("blob"); it != object.end() && !it->is_null()) {
            if (!it->is_string())
                throw ReplyTypeError("item \"blob\" is not a text");
            item.blob = it->get<std::string>();
        }
    }
    return item;
}

// A body that does not parse, or is not an object, yields an empty object instead of throwing.
// This lets an HTML error page still produce a `NoteApiError` carrying its HTTP status.
Json replyObjectOf(const QByteArray &body)
{
    auto parsed = tryParseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    if (!parsed || !parsed->is_object())
        return Json::object();
    return std::move(*parsed);
}

// Every byte outside the unreserved set is percent-encoded, so an id such as "a/b" becomes "a%2Fb"
// and stays one path segment.
QString encodePathSegment(const std::string &segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(segment)));
}

NoteApiClient::NoteApiClient(QString baseUrl, NoteApiClientOptions options)
    : baseUrl_(checkedServerOrigin(baseUrl)), options_(options), network_(std::make_shared<QNetworkAccessManager>())
{
    // Redirects are set to manual both here and on each request at 285, so a 3xx reply is returned
    // as is and then fails the status check as a non-200.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NoteApiClient::~NoteApiClient() = default;

QCoro::Task<Json> NoteApiClient::sendRequest(QString method, QString path, std::optional<std::string> token,
                                             std::optional<Json> body, std::shared_ptr<RequestCanceller> canceller)
{
    if (canceller && canceller->isCancelled())
        throw RequestCancelled();
    // The manager outlives every reply it made, even if the client goes away meanwhile.
    auto network = network_;
    // In strict mode, malformed URL text makes the URL invalid instead of being repaired.
    const QUrl url(baseUrl_ + QStringLiteral("/v1/") + path, QUrl::StrictMode);
    if (!url.isValid())
        throw std::invalid_argument("request path is not a valid URL");

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader(kPlatformHeader, kPlatform);
    if (token) {
        // The token is a by-value parameter of this coroutine. It is wiped once it has been copied
        // into the header.
        request.setRawHeader("authorization", QByteArray("Bearer ") + QByteArray::fromStdString(*token));
        wipeText(*token);
    }

    QNetworkReply *raw = nullptr;
    const QByteArray verb = method.toLatin1();
    if (body) {
        request.setRawHeader("content-type", "application/json");
        raw = network->sendCustomRequest(request, verb, QByteArray::fromStdString(dumpJson(*body)));
    } else {
        // Say so outright: without a length some servers wait for a body until the connection ends.
        if (verb != "GET" && verb != "HEAD" && verb != "DELETE")
            raw = network->sendCustomRequest(request, verb, QByteArray());
        else
            raw = network->sendCustomRequest(request, verb, static_cast<QIODevice *>(nullptr));
    }
    // Owning the reply here schedules its deletion on every exit from the coroutine, including
    // each throw below.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);

    // A real limit on the wait for the headers, counted from the send; the transfer timeout of
    // Qt restarts with every byte and would let a trickling server hold the call forever.
    auto timedOut = std::make_shared<bool>(false);
    auto headersIn = std::make_shared<bool>(false);
    // Only the first `metaDataChanged` counts, so `onHeaders` runs at most once per request.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [headersIn, notify = options_.onHeaders] {
        if (*headersIn)
            return;
        *headersIn = true;
        if (notify)
            notify();
    });
    // The timer lives in the coroutine frame. It is stopped when headers arrive or the reply
    // finishes, so it fires only when headers never came within `headerTimeout`.
    QTimer headerTimer;
    headerTimer.setSingleShot(true);
    QObject::connect(&headerTimer, &QTimer::timeout, raw, [raw, timedOut] {
        *timedOut = true;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &headerTimer, &QTimer::stop);
    QObject::connect(raw, &QNetworkReply::finished, &headerTimer, &QTimer::stop);
    if (!raw->isFinished()) {
        // With an injected sleeper, the limit runs in a detached task instead of the timer. The
        // task holds a `QPointer`, so it does nothing if the reply is already gone or has
        // answered.
        if (options_.headerLimitSleeper) {
            detach([](std::shared_ptr<Sleeper> sleeper, std::chrono::milliseconds limit, QPointer<QNetworkReply> reply,
                      std::shared_ptr<bool> headersIn, std::shared_ptr<bool> timedOut) -> QCoro::Task<> {
                co_await sleeper->sleep(limit);
                if (reply && !*headersIn && !reply->isFinished()) {
                    *timedOut = true;
                    reply->abort();
                }
            }(options_.headerLimitSleeper, options_.headerTimeout, QPointer<QNetworkReply>(raw), headersIn, timedOut));
        } else {
            headerTimer.start(options_.headerTimeout);
        }
    }
    // Queued: the reply is aborted from the event loop, not inside whatever cancelled it.
    if (canceller)
        QObject::connect(canceller.get(), &RequestCanceller::cancelled, raw, &QNetworkReply::abort,
                         Qt::QueuedConnection);

    // Resumes once the reply has finished, whether normally, by a timeout abort or by a cancel
    // abort.
    co_await raw;
    headerTimer.stop();

    // Cancellation is checked first, so a request aborted by its canceller throws
    // `RequestCancelled` rather than a timeout or transport error.
    if (canceller && canceller->isCancelled())
        throw RequestCancelled();
    if (*timedOut)
        throw TimeoutError("the server did not answer in time");
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP status attribute no response was received, and the call fails as a transport
    // error.
    if (!status.isValid() || isTransportFailure(raw->error()))
        throw TransportError(raw->error(), raw->errorString().toStdString());

    Json object = replyObjectOf(raw->readAll());
    const int code = status.toInt();
    // Any status other than 200 is an error, other 2xx codes included. For example, 409 with
    // `{"error":"conflict"}` throws `NoteApiError(409, "conflict", body)`; a body without a text
    // `error` field gives the code "server".
    if (code != 200) {
        std::string errorCode = "server";
        if (auto it = object.find("error"); it != object.end() && it->is_string())
            errorCode = it->get<std::string>();
        throw NoteApiError(code, std::move(errorCode), std::move(object));
    }
    co_return object;
}

QCoro::Task<ChangesPage> NoteApiClient::fetchChanges(std::int64_t since, std::string token,
                                                     std::shared_ptr<RequestCanceller> canceller)
{
    Json reply = co_await sendRequest(QStringLiteral("GET"), QStringLiteral("sync?since=") + QString::number(since),
                                      std::move(token), std::nullopt, std::move(canceller));
    ChangesPage page;
    // A reply missing `rev`, `more` or `items` throws `ReplyTypeError` before any item is read.
    page.rev = requiredInteger(reply, "rev");
    page.more = requiredBool(reply, "more");
    const Json &items = requiredField(reply, "items");
    if (!items.is_array())
        throw ReplyTypeError("reply field \"items\" is not an array");
    page.items.reserve(items.size());
    // A single malformed item fails the whole page.
    for (const auto &item : items)
        page.items.push_back(serverItemFromJson(item));
    co_return page;
}

QCoro::Task<std::int64_t> NoteApiClient::putItemRequest(std::string id, std::string blob, std::int64_t base,
                                                        std::string token, std::shared_ptr<RequestCanceller> canceller)
{
    Json body = Json::object();
    // The body is `{"blob":…,"base":…}` with keys in that order; the reply's `rev` is returned.
    body["blob"] = std::move(blob);
    body["base"] = base;
    Json reply = co_await sendRequest(QStringLiteral("PUT"), QStringLiteral("items/") + encodePathSegment(id),
                                      std::move(token), std::move(body), std::move(canceller));
    co_return requiredInteger(reply, "rev");
}

QCoro::Task<std::int64_t> NoteApiClient::deleteItemRequest(std::string id, std::int64_t base, std::string token,
                                                           std::shared_ptr<RequestCanceller> canceller)
{
    // A DELETE sends no body, so `base` travels in the query string.
    Json reply = co_await sendRequest(QStringLiteral("DELETE"),
                                      QStringLiteral("items/") + encodePathSegment(id) + QStringLiteral("?base=")
                                          + QString::number(base),
                                      std::move(token), std::nullopt, std::move(canceller));
    co_return requiredInteger(reply, "rev");
}

std::shared_ptr<NoteApiClient> noteApiClient()
{
    // Kept for the life of the process; never destroyed after the application object.
    static auto *client = new std::shared_ptr<NoteApiClient>(std::make_shared<NoteApiClient>(noteApiBaseUrl()));
    return *client;
}

} // namespace marlix
