#pragma once

// The one JSON module of the system. Every stored or sent JSON text is read and written here.
//
// Written texts are compact (no white space between tokens), keep object keys in the order they
// were inserted, write optional values as null and non-ASCII characters as themselves.
// Integers and reals stay apart: 1 is an integer, 1.0 a real.
//
// Reading is strict: a text that is not valid UTF-8 (overlong forms, encoded surrogates, stray
// continuation bytes), holds an escaped lone surrogate, has data after the value, or nests deeper
// than maxJsonDepth is refused with JsonError. Invalid UTF-8 is thus stopped at the boundary.
// Writing never throws: a string that holds invalid UTF-8 can only have been built in code
// (parsed values are always valid); each invalid sequence of it is written as U+FFFD.

#include <nlohmann/json.hpp>

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marlix {

using Json = nlohmann::ordered_json;

// The text is not JSON (syntax, invalid UTF-8, too deep, trailing data).
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JSON value does not have the type or range its reader needs.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int maxJsonDepth = 512;

// Parses one JSON text; throws JsonError and nothing else.
Json parseJson(std::string_view text);
// Parses one JSON text that must be an object; throws JsonError otherwise.
Json parseJsonObject(std::string_view text);
// Reads one JSON value at the start of `text` (white space before it allowed) and sets `consumed`
// to the bytes it took; what follows is left to the caller. The whole of `text` must be valid
// UTF-8, as for parseJson. `depth` is the number of objects and arrays the value sits in, so that
// the nesting limit counts as in the whole text. Throws JsonError.
Json parseJsonPrefix(std::string_view text, std::size_t &consumed, int depth = 0);
// As parseJson, with none for any failure.
std::optional<Json> tryParseJson(std::string_view text);

// The compact text of a value (see above); never throws.
std::string dumpJson(const Json &value);
// At least the length of dumpJson's text of the value, whatever it must escape: a writer that
// reserves it never grows, so no partial copy of the text is left in freed memory.
std::size_t jsonTextBound(const Json &value);

// Whether the bytes are well-formed UTF-8 (RFC 3629: no overlongs, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// An integer value that fits a signed 64-bit number (reals never count as integers).
bool isJsonInteger(const Json &value);
// The integer value, or none when the value is not such an integer.
std::optional<std::int64_t> jsonInteger(const Json &value);
// Any number (integer or real) truncated toward zero; none when the value is not a number or the
// truncated value does not fit a signed 64-bit number.
std::optional<std::int64_t> jsonTruncatedNumber(const Json &value);

// Between QString and JSON text values (UTF-8).
inline Json jsonText(const QString &text)
{
    return Json(text.toStdString());
}
// The text of a string value; JsonTypeError when the value is not a string.
QString jsonQString(const Json &value);

// Reads one large JSON text a piece at a time, so that each element of a long array can be turned
// into its own structure and let go instead of building the whole tree first. The text is checked
// for UTF-8 once, when the cursor is made; the rules are parseJson's. Every step skips the white
// space before it and throws JsonError.
class JsonCursor {
public:
    explicit JsonCursor(std::string_view text);
    ~JsonCursor();
    JsonCursor(const JsonCursor &) = delete;
    JsonCursor &operator=(const JsonCursor &) = delete;

    // The next byte, or -1 at the end of the text.
    int peek();
    // The byte `c`; JsonError when another one comes.
    void expect(char c);
    // Takes `c` when it comes next.
    bool consume(char c);
    // A string and the ':' after it, as in an object.
    std::string key();
    // A string value: a view of the text itself when it holds no escape, else of `scratch`.
    std::string_view text(std::string &scratch);
    // One whole value; `depth` is the number of objects and arrays it sits in.
    Json value(int depth);
    // An object, member by member: `member` gets each key and must read its value.
    void object(const std::function<void(const std::string &key)> &member);
    // An array, element by element: `each` gets each element, read at `depth`.
    void array(int depth, const std::function<void(Json element)> &each);
    // Nothing but white space is left.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes one compact JSON text token by token, for texts too large or too hot to build as values
// first (item envelopes). The output is what dumpJson gives for the same value. Commas are placed
// by the writer; the caller only nests begin/end calls correctly.
class JsonWriter {
public:
    JsonWriter() = default;
    explicit JsonWriter(std::size_t reserve) { text_.reserve(reserve); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void value(const Json &value);
    void value(std::string_view text);
    void value(const char *text) { value(std::string_view(text)); }
    void value(const std::string &text) { value(std::string_view(text)); }
    void value(std::int64_t number);
    void boolValue(bool flag);
    void nullValue();
    // A text value holding the standard base64 of the bytes (no escaping needed).
    void base64Value(QByteArrayView bytes);

    // Bytes written so far.
    std::size_t size() const { return text_.size(); }
    const std::string &text() const { return text_; }
    std::string take() { return std::move(text_); }

private:
    void separate();

    std::string text_;
    bool first_ = true;  // no element written yet in the innermost container
    bool afterKey_ = false;
};

} // namespace marlix
