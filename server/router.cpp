#include "server/router.h"

#include "server/accounts.h"

namespace marlix::server {

Call::Call(ServiceContext &context, const httplib::Request &request, const Route &route,
           std::vector<std::string> captured)
    : ctx(context),
      req(request),
      params(std::move(captured)),
      nowMs(context.clock.nowMs()),
      nowSeconds(context.clock.nowSeconds()),
      route_(route)
{
}

const std::string &Call::errorCode() const
{
    return route_.errorCode;
}

namespace {
thread_local std::uint64_t tlJsonBodyReads = 0;
}

std::uint64_t jsonBodyReadsOnThisThread()
{
    return tlJsonBodyReads;
}

const Json &Call::body()
{
    ++tlJsonBodyReads;
    if (!body_)
        body_ = parseJsonObject(req.body, route_.errorCode);
    return *body_;
}

const Session &Call::session()
{
    if (session_)
        return *session_;
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view scheme = "bearer ";
    std::optional<Session> found;
    if (header.size() > scheme.size() && header.size() <= 512) {
        bool schemeMatches = true;
        for (size_t i = 0; i < scheme.size(); ++i) {
            char c = header[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i])
                schemeMatches = false;
        }
        if (schemeMatches)
            found = sessionForToken(*this, std::string_view(header).substr(scheme.size()));
    }
    if (!found)
        throw ApiError(401, "signed_out");
    session_ = std::move(found);
    return *session_;
}

std::string Call::platform() const
{
    std::string value = req.get_header_value("x-marlix-platform");
    if (value.size() > 32)
        return "";
    for (char c : value) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
                  || c == '-';
        if (!ok)
            return "";
    }
    return value;
}

void Router::add(std::string method, const std::string &pattern, Handler handler, size_t maxBody,
                 std::string errorCode)
{
    Route route;
    route.method = std::move(method);
    size_t start = 0;
    while (start <= pattern.size()) {
        size_t slash = pattern.find('/', start);
        if (slash == std::string::npos)
            slash = pattern.size();
        route.pattern.push_back(pattern.substr(start, slash - start));
        start = slash + 1;
    }
    route.handler = std::move(handler);
    route.maxBody = maxBody;
    route.errorCode = std::move(errorCode);
    routes_.push_back(std::move(route));
}

Router::Match Router::match(const std::string &method, const std::vector<std::string> &segments) const
{
    Match out;
    for (const Route &route : routes_) {
        if (route.pattern.size() != segments.size())
            continue;
        std::vector<std::string> params;
        bool fits = true;
        for (size_t i = 0; i < segments.size() && fits; ++i) {
            if (route.pattern[i] == "*") {
                fits = !segments[i].empty(); // "/v1/files/" names no blob
                params.push_back(segments[i]);
            } else
                fits = route.pattern[i] == segments[i];
        }
        if (!fits)
            continue;
        out.pathKnown = true;
        // HEAD is answered like GET (httplib sends the head only).
        if (route.method == method || (method == "HEAD" && route.method == "GET")) {
            out.route = &route;
            out.params = std::move(params);
            return out;
        }
    }
    return out;
}

std::optional<std::vector<std::string>> pathSegments(const std::string &target)
{
    std::string path = target.substr(0, target.find_first_of("?#"));
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    std::vector<std::string> segments;
    size_t start = 1;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string raw = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        std::string decoded;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '%') {
                decoded += raw[i];
                continue;
            }
            if (i + 2 >= raw.size())
                return std::nullopt;
            auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                if (c >= 'A' && c <= 'F')
                    return c - 'A' + 10;
                return -1;
            };
            int hi = hex(raw[i + 1]);
            int lo = hex(raw[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            decoded += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        segments.push_back(std::move(decoded));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return segments;
}

} // namespace marlix::server
