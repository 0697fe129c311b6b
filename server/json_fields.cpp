#include "server/json_fields.h"

namespace marlix::server {

Json parseJsonObject(std::string_view body, const std::string &errorCode)
{
    Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        throw ApiError(400, errorCode);
    return parsed;
}

JsonFields::JsonFields(const Json &object, std::string errorCode) : object_(object), errorCode_(std::move(errorCode))
{
}

void JsonFields::fail(const char *key) const
{
    throw ApiError(400, errorCode_, Json{{"field", key}});
}

bool JsonFields::has(const char *key) const
{
    return object_.contains(key);
}

const Json &JsonFields::value(const char *key) const
{
    auto it = object_.find(key);
    if (it == object_.end())
        fail(key);
    return *it;
}

std::string JsonFields::text(const char *key, size_t maxBytes, TextKind kind, size_t minBytes) const
{
    auto out = optionalText(key, maxBytes, kind, minBytes);
    if (!out)
        fail(key);
    return *out;
}

std::optional<std::string> JsonFields::optionalText(const char *key, size_t maxBytes, TextKind kind,
                                                    size_t minBytes) const
{
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        fail(key);
    const auto &s = it->get_ref<const std::string &>();
    if (s.size() > maxBytes || s.size() < minBytes)
        fail(key);
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (kind == TextKind::printable && (b < 0x21 || b > 0x7E))
            fail(key);
        if (kind == TextKind::line && (b < 0x20 || b == 0x7F))
            fail(key);
    }
    return s;
}

int64_t JsonFields::integer(const char *key, int64_t min, int64_t max) const
{
    auto v = jsonInteger(value(key), min, max);
    if (!v)
        fail(key);
    return *v;
}

const Json &JsonFields::object(const char *key) const
{
    const Json &v = value(key);
    if (!v.is_object())
        fail(key);
    return v;
}

const Json &JsonFields::array(const char *key, size_t maxItems) const
{
    const Json &v = value(key);
    if (!v.is_array() || v.size() > maxItems)
        fail(key);
    return v;
}

std::optional<int64_t> jsonInteger(const Json &value, int64_t min, int64_t max)
{
    int64_t v;
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        v = static_cast<int64_t>(u);
    } else if (value.is_number_integer()) {
        v = value.get<int64_t>();
    } else {
        return std::nullopt;
    }
    if (v < min || v > max)
        return std::nullopt;
    return v;
}

bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t cp;
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (size_t k = 1; k < length; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        static constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::optional<int64_t> parseDecimal(std::string_view text, int64_t max)
{
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        int digit = c - '0';
        if (v > (max - digit) / 10)
            return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

} // namespace marlix::server
