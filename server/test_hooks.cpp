/*
 * Serves the test-only HTTP routes that let a test drive the server from outside: read or empty
 * the captured outbox and request log, read or shift the server clock, add, list and clear
 * injected faults, read and release holds, change the page size and mail availability, and reset
 * everything. Each handler takes a Call, reads query parameters from call.req or a JSON body
 * through JsonFields, acts on shared state in call.ctx and answers with Reply::ok. The *Json
 * helpers turn stored records into the JSON objects the readers return, and addTestHookRoutes
 * binds every handler to its method and path.
 */
#include "server/test_hooks.h"

#include "server/crypto.h"
#include "server/router.h"
#include "server/schema.h"

namespace marlix::server {

namespace {

// Reads an optional boolean straight from the raw body: a missing key or a JSON null gives
// nullopt, so each caller picks its own default; any other non-boolean value is flagged against
// the key through f.fail.
std::optional<bool> optionalBool(const Json &body, const char *key, JsonFields &f)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        f.fail(key);
    return it->get<bool>();
}

// A message without a code gets an explicit null under "code" rather than losing the key, so every
// entry carries the same six keys.
Json messageJson(const OutboxMessage &m)
{
    Json j = Json::object();
    j["to"] = m.to;
    j["kind"] = m.kind;
    j["lang"] = m.lang;
    j["code"] = m.code ? Json(*m.code) : Json(nullptr);
    j["at"] = m.atSeconds;
    return j;
}

Reply readOutbox(Call &call)
{
    // Without an email query parameter `to` stays nullopt and is passed as such to messages();
    // with one, its value is passed as the recipient filter.
    std::optional<std::string> to;
    if (call.req.has_param("email"))
        to = call.req.get_param_value("email");
    Json list = Json::array();
    for (const auto &m : call.ctx.outbox.messages(to))
        list.push_back(messageJson(m));
    return Reply::ok(Json{{"messages", std::move(list)}});
}

Reply clearOutbox(Call &call)
{
    call.ctx.outbox.clear();
    return Reply::ok();
}

// Reports the clock three ways: seconds and milliseconds as the clock currently reads them, plus
// the offset in milliseconds that these hooks shift.
Json clockJson(Call &call)
{
    Json j = Json::object();
    j["now"] = call.ctx.clock.nowSeconds();
    j["nowMs"] = call.ctx.clock.nowMs();
    j["offsetMs"] = call.ctx.clock.offsetMs();
    return j;
}

Reply readClock(Call &call)
{
    return Reply::ok(clockJson(call));
}

Reply setClock(Call &call)
{
    JsonFields f = call.fields();
    // 100 * 365 * 86400 is 3,153,600,000 seconds; even after the * 1000 below it is about 3.15e12
    // ms, far inside int64_t.
    constexpr int64_t kLimit = int64_t{100} * 365 * 24 * 3600; // a century either way
    // Only the first field present is used, in the order advanceSeconds, offsetSeconds, now, and a
    // body with none of them is flagged against advanceSeconds. advanceSeconds moves the clock
    // from where it is, offsetSeconds replaces the offset outright, and now grows the offset by
    // the gap between the requested time and call.nowMs: with nowMs 5,000,000 and now 6000, the
    // offset grows by 6,000,000 − 5,000,000 = 1,000,000 ms.
    if (f.has("advanceSeconds"))
        call.ctx.clock.advanceMs(f.integer("advanceSeconds", -kLimit, kLimit) * 1000);
    else if (f.has("offsetSeconds"))
        call.ctx.clock.setOffsetMs(f.integer("offsetSeconds", -kLimit, kLimit) * 1000);
    else if (f.has("now"))
        call.ctx.clock.setOffsetMs(call.ctx.clock.offsetMs() + (f.integer("now", 0, 4 * kLimit) * 1000 - call.nowMs));
    else
        f.fail("advanceSeconds");
    // The reply shows the clock after the change, so a caller sees the resulting time and offset
    // without a second request.
    return Reply::ok(clockJson(call));
}

Json requestJson(const LoggedRequest &r)
{
    Json j = Json::object();
    j["seq"] = r.seq;
    j["method"] = r.method;
    j["target"] = r.target;
    j["path"] = r.path;
    // A header name that occurs more than once is merged into one comma-separated value in logged
    // order, so X-A: 1 then X-A: 2 reads back as "1, 2".
    Json headers = Json::object();
    for (const auto &[name, value] : r.headers) {
        if (headers.contains(name))
            headers[name] = headers[name].get<std::string>() + ", " + value;
        else
            headers[name] = value;
    }
    j["headers"] = std::move(headers);
    // The stored body is shorter than bodySize when only a prefix was kept; for example bodySize
    // 5000 with 4096 bytes stored counts as truncated.
    const bool truncated = r.body.size() < r.bodySize;
    // Three outcomes: a truncated body gives body null and no base64 at all; a complete UTF-8 body
    // goes out as text; a complete non-UTF-8 body gives body null plus its bytes in bodyBase64.
    // bodySize always reports the full original length.
    if (truncated || isValidUtf8(r.body)) {
        j["body"] = truncated ? Json(nullptr) : Json(r.body);
    } else {
        j["body"] = nullptr;
        j["bodyBase64"] = toBase64(r.body);
    }
    j["bodySize"] = r.bodySize;
    j["bodyTruncated"] = truncated;
    j["status"] = r.status;
    return j;
}

Reply readRequests(Call &call)
{
    // since defaults to 0 when absent; a present value that parseDecimal rejects ends the call
    // with a 400 naming the field instead of falling back to 0.
    int64_t since = 0;
    if (call.req.has_param("since")) {
        auto v = parseDecimal(call.req.get_param_value("since"));
        if (!v)
            throw ApiError(400, "invalid_request", Json{{"field", "since"}});
        since = *v;
    }
    Json list = Json::array();
    for (const auto &r : call.ctx.requests.since(since))
        list.push_back(requestJson(r));
    return Reply::ok(Json{{"requests", std::move(list)}});
}

Reply clearRequests(Call &call)
{
    call.ctx.requests.clear();
    return Reply::ok();
}

Json faultJson(const Fault &fault)
{
    Json j = Json::object();
    j["id"] = fault.id;
    // An empty method means the fault applies to any method and is shown as "*", the same spelling
    // addFault accepts for it.
    j["method"] = fault.method.empty() ? "*" : fault.method;
    j["path"] = fault.pathPrefix;
    j["status"] = fault.status;
    j["error"] = fault.error ? Json(*fault.error) : Json(nullptr);
    j["delayMs"] = fault.delayMs;
    j["hold"] = fault.hold;
    j["drop"] = fault.drop;
    j["afterHandling"] = fault.afterHandling;
    // The remaining counter goes out under the name count, the same name addFault reads it from.
    j["count"] = fault.remaining;
    return j;
}

Reply addFault(Call &call)
{
    const Json &body = call.body();
    JsonFields f = call.fields();
    Fault fault;
    // The method is upper-cased in ASCII so "put" and "PUT" are stored alike; "*" is stored as the
    // empty string, which faultJson turns back into "*".
    if (auto method = f.optionalText("method", 16, TextKind::printable)) {
        std::string upper = *method;
        for (char &c : upper) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        fault.method = upper == "*" ? "" : upper;
    }
    // The path is stored as pathPrefix and must begin with '/'.
    fault.pathPrefix = f.text("path", 1024, TextKind::printable);
    if (fault.pathPrefix[0] != '/')
        f.fail("path");
    if (f.has("status"))
        fault.status = static_cast<int>(f.integer("status", 100, 599));
    fault.error = f.optionalText("error", 128, TextKind::printable);
    fault.body = f.optionalText("body", 1 << 16, TextKind::any, 0);
    if (auto type = f.optionalText("contentType", 128, TextKind::line))
        fault.contentType = *type;
    // Each extra header needs a name of 1 to 64 letters, digits or hyphens and a string value with
    // no byte below 0x20, which keeps CR and LF out of the header line; any breach is flagged
    // against headers.
    if (f.has("headers")) {
        for (const auto &[name, value] : f.object("headers").items()) {
            if (!value.is_string() || name.empty() || name.size() > 64)
                f.fail("headers");
            for (char c : name) {
                bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
                if (!token)
                    f.fail("headers");
            }
            for (char c : value.get<std::string>()) {
                if (static_cast<unsigned char>(c) < 0x20)
                    f.fail("headers");
            }
            fault.headers.emplace_back(name, value.get<std::string>());
        }
    }
    // delayMs is capped at 600000 ms, ten minutes.
    if (f.has("delayMs"))
        fault.delayMs = f.integer("delayMs", 0, 600000);
    // hold, drop and afterHandling each default to false when missing or null.
    fault.hold = optionalBool(body, "hold", f).value_or(false);
    fault.drop = optionalBool(body, "drop", f).value_or(false);
    fault.afterHandling = optionalBool(body, "afterHandling", f).value_or(false);
    // count, when given, must be 1..1000000 and becomes the remaining counter.
    if (f.has("count"))
        fault.remaining = static_cast<int>(f.integer("count", 1, 1000000));
    // A fault must carry a status, a drop, a delay or a hold; one with none of these, for example
    // only afterHandling set, is flagged against status.
    if (fault.status == 0 && !fault.drop && fault.delayMs == 0 && !fault.hold)
        f.fail("status");
    // The id from the fault store is returned so the caller can find this fault again in
    // listFaults.
    int64_t id = call.ctx.faults.add(fault);
    return Reply::ok(Json{{"id", id}});
}

Reply listFaults(Call &call)
{
    Json list = Json::array();
    for (const auto &fault : call.ctx.faults.list())
        list.push_back(faultJson(fault));
    return Reply::ok(Json{{"faults", std::move(list)}});
}

Reply clearFaults(Call &call)
{
    call.ctx.faults.clear();
    return Reply::ok();
}

Reply readHolds(Call &call)
{
    return Reply::ok(Json{{"waiting", call.ctx.holds.waiting()}});
}

Reply releaseHolds(Call &call)
{
    call.ctx.holds.release();
    return Reply::ok();
}

Reply readPageSize(Call &call)
{
    return Reply::ok(Json{{"pageSize", call.ctx.pageSize.load()}});
}

Reply setPageSize(Call &call)
{
    // The new size must be 1..10000; the reply re-reads the stored value through readPageSize.
    call.ctx.pageSize.store(static_cast<int>(call.fields().integer("pageSize", 1, 10000)));
    return readPageSize(call);
}

Reply setMail(Call &call)
{
    JsonFields f = call.fields();
    // down is required: a missing or null value is flagged against down instead of defaulting.
    auto down = optionalBool(call.body(), "down", f);
    if (!down)
        f.fail("down");
    call.ctx.mailDown.store(*down);
    return Reply::ok(Json{{"down", *down}});
}

// Returns the server to its starting state: the database, outbox, request log, faults and rate
// limiter are emptied, holds are released, and the clock offset, page size (from the server
// options) and mail state go back to their defaults.
Reply reset(Call &call)
{
    clearAllData(call.db());
    call.ctx.outbox.clear();
    call.ctx.requests.clear();
    call.ctx.faults.clear();
    call.ctx.holds.release();
    call.ctx.limiter.clear();
    call.ctx.clock.setOffsetMs(0);
    call.ctx.pageSize.store(call.ctx.options.pageSize);
    call.ctx.mailDown.store(false);
    return Reply::ok();
}

} // namespace

// Each path is registered once per method, with reads on GET, clears on DELETE and changes on
// POST.
void addTestHookRoutes(Router &router)
{
    router.add("GET", "__test/outbox", readOutbox);
    router.add("DELETE", "__test/outbox", clearOutbox);
    router.add("GET", "__test/clock", readClock);
    router.add("POST", "__test/clock", setClock);
    router.add("GET", "__test/requests", readRequests);
    router.add("DELETE", "__test/requests", clearRequests);
    router.add("GET", "__test/faults", listFaults);
    router.add("POST", "__test/faults", addFault);
    router.add("DELETE", "__test/faults", clearFaults);
    router.add("GET", "__test/holds", readHolds);
    router.add("POST", "__test/holds/release", releaseHolds);
    router.add("GET", "__test/page-size", readPageSize);
    router.add("POST", "__test/page-size", setPageSize);
    router.add("POST", "__test/mail", setMail);
    router.add("POST", "__test/reset", reset);
}

} // namespace marlix::server
