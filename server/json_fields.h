#pragma once

// Reading a request's JSON object with every key checked: presence, type and size. A failed
// check throws ApiError(400, <code>, {"field": key}) before anything is stored.

#include "server/api_error.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace marlix::server {

enum class TextKind {
    any,       // any UTF-8 text (the parser has checked the encoding)
    printable, // ASCII 0x21..0x7E only: secrets, proofs, tokens, codes
    line,      // no control characters: e-mail addresses, languages
};

// Parses a request body; a body that is not a JSON object throws ApiError(400, code).
Json parseJsonObject(std::string_view body, const std::string &errorCode = "invalid_request");

class JsonFields {
public:
    explicit JsonFields(const Json &object, std::string errorCode = "invalid_request");

    bool has(const char *key) const;

    std::string text(const char *key, size_t maxBytes, TextKind kind = TextKind::any, size_t minBytes = 1) const;
    std::optional<std::string> optionalText(const char *key, size_t maxBytes, TextKind kind = TextKind::any,
                                            size_t minBytes = 0) const;
    int64_t integer(const char *key, int64_t min = std::numeric_limits<int64_t>::min(),
                    int64_t max = std::numeric_limits<int64_t>::max()) const;
    const Json &object(const char *key) const;
    const Json &array(const char *key, size_t maxItems) const;

    [[noreturn]] void fail(const char *key) const;

private:
    const Json &value(const char *key) const;

    const Json &object_;
    std::string errorCode_;
};

// A JSON integer (signed, or unsigned within int64) within [min, max]; none for any other value.
std::optional<int64_t> jsonInteger(const Json &value, int64_t min = std::numeric_limits<int64_t>::min(),
                                   int64_t max = std::numeric_limits<int64_t>::max());

bool isValidUtf8(std::string_view text);

// Strict decimal: digits only, no sign, no leading "+" or spaces, within [0, max].
std::optional<int64_t> parseDecimal(std::string_view text, int64_t max = std::numeric_limits<int64_t>::max());

} // namespace marlix::server
