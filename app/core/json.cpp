#include "json.h"

#include "core/base64_detail.h"
#include "core/text_scan.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

// Reading and writing are done here rather than by the library's own parser and serializer: the
// library's writer throws on invalid UTF-8, and both are byte-at-a-time, which made the texts
// around an envelope cost several times the cipher itself. The values stay the library's
// ordered_json, and the output is byte for byte what the library writes for valid values (the
// tests hold the two against each other).

namespace marlix {

namespace {

// ---- UTF-8 ------------------------------------------------------------------------------------

// Length of the well-formed sequence at p (lead byte >= 0x80), or 0 when it is not well formed;
// `valid` then receives how many bytes form a valid prefix (at least 1), the maximal subpart that
// one U+FFFD replaces.
inline std::size_t utf8SequenceLength(const unsigned char *p, const unsigned char *end, std::size_t &valid)
{
    const unsigned char b = p[0];
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        valid = 1;
        return 0;
    }
    const auto available = static_cast<std::size_t>(end - p);
    valid = 1;
    if (available < 2 || p[1] < lo || p[1] > hi)
        return 0;
    valid = 2;
    for (std::size_t i = 2; i < need; ++i) {
        if (available <= i || p[i] < 0x80 || p[i] > 0xBF)
            return 0;
        valid = i + 1;
    }
    return need;
}

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// Bytes in a word from the lowest address up, so the first byte found is the lowest one set.
static_assert(std::endian::native == std::endian::little);

inline std::uint64_t load64(const unsigned char *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The high bit of each zero byte; above the lowest one, other bytes may show too (borrows).
inline std::uint64_t zeroBytes(std::uint64_t w)
{
    return (w - ones) & ~w & highs;
}

inline bool hasZeroByte(std::uint64_t w)
{
    return zeroBytes(w) != 0;
}

// Whether any of the 8 bytes is a control character, '"', '\\' or non-ASCII.
inline bool needsAttention(std::uint64_t w)
{
    if (w & highs)
        return true;
    if (((w - ones * 0x20) & ~w & highs) != 0)
        return true;
    return hasZeroByte(w ^ (ones * '"')) || hasZeroByte(w ^ (ones * '\\'));
}

// ---- writing ----------------------------------------------------------------------------------

constexpr char hexDigits[] = "0123456789abcdef";

void writeEscape(std::string &out, unsigned char c)
{
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: {
        const char esc[6] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 15]};
        out.append(esc, 6);
    }
    }
}

// Strings holding invalid UTF-8: each bad sequence is written as U+FFFD.
void writeStringReplacing(std::string &out, std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    while (p < end) {
        const unsigned char *run = p;
        while (end - p >= 8 && !needsAttention(load64(p)))
            p += 8;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            ++p;
        out.append(reinterpret_cast<const char *>(run), static_cast<std::size_t>(p - run));
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            std::size_t valid = 0;
            const std::size_t n = utf8SequenceLength(p, end, valid);
            if (n) {
                out.append(reinterpret_cast<const char *>(p), n);
                p += n;
            } else {
                out += "\xEF\xBF\xBD";
                p += valid;
            }
            continue;
        }
        writeEscape(out, c);
        ++p;
    }
    out += '"';
}

// Whether the text can go between quotes as it stands: printable ASCII, no '"' or '\\'. Keys and
// most short values are such texts.
bool plainAscii(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t rest = text.size();
    for (; rest >= 8; p += 8, rest -= 8) {
        if (needsAttention(load64(p)))
            return false;
    }
    std::uint64_t last = ones * ' ';
    std::memcpy(&last, p, rest);
    return !needsAttention(last);
}

void writeString(std::string &out, std::string_view text)
{
    // Short texts in one pass; long ones checked once, then copied between the bytes to escape.
    if (text.size() < 64) {
        if (plainAscii(text)) {
            out += '"';
            out.append(text);
            out += '"';
        } else {
            writeStringReplacing(out, text);
        }
        return;
    }
    if (!detail::validUtf8(text.data(), text.size())) {
        writeStringReplacing(out, text);
        return;
    }
    // The bytes to escape are found many at a time: bodies can hold one every few dozen bytes.
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::uint32_t specials[128];
    std::size_t run = 0;
    for (std::size_t base = 0; base < text.size();) {
        std::size_t scanned = 0;
        const std::size_t count =
            detail::findJsonSpecials(text.data() + base, text.size() - base, specials, std::size(specials), scanned);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t at = base + specials[k];
            out.append(text.data() + run, at - run);
            writeEscape(out, static_cast<unsigned char>(text[at]));
            run = at + 1;
        }
        base += scanned;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

template<typename Int>
void writeInteger(std::string &out, Int value)
{
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<std::size_t>(result.ptr - buf));
}

// The length of the value's text when every byte of a string or key takes `perByte` bytes and
// every number or literal `scalar`.
std::size_t scaledLength(const Json &value, std::size_t perByte, std::size_t scalar)
{
    switch (value.type()) {
    case Json::value_t::string:
        return value.get_ref<const Json::string_t &>().size() * perByte + 2;
    case Json::value_t::array: {
        std::size_t total = 2;
        for (const auto &element : value.get_ref<const Json::array_t &>())
            total += scaledLength(element, perByte, scalar) + 1;
        return total;
    }
    case Json::value_t::object: {
        std::size_t total = 2;
        for (const auto &[key, element] : value.get_ref<const Json::object_t &>())
            total += key.size() * perByte + 4 + scaledLength(element, perByte, scalar);
        return total;
    }
    default:
        return scalar;
    }
}

// About the length of the value's text (exact for plain strings and containers of them), so the
// output grows once instead of doubling through a large body.
std::size_t estimatedLength(const Json &value)
{
    return scaledLength(value, 1, 8);
}

void writeValue(std::string &out, const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get_ref<const Json::boolean_t &>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        writeInteger(out, value.get_ref<const Json::number_integer_t &>());
        return;
    case Json::value_t::number_unsigned:
        writeInteger(out, value.get_ref<const Json::number_unsigned_t &>());
        return;
    case Json::value_t::number_float:
    case Json::value_t::binary:
        // The library's shortest round-trip form of a real ("1.0", "1e+21"); it cannot throw here.
        out += value.dump();
        return;
    case Json::value_t::string:
        writeString(out, value.get_ref<const Json::string_t &>());
        return;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &element : value.get_ref<const Json::array_t &>()) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, element);
        }
        out += ']';
        return;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto &[key, element] : value.get_ref<const Json::object_t &>()) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            writeValue(out, element);
        }
        out += '}';
        return;
    }
    }
}

// ---- reading ----------------------------------------------------------------------------------

class Parser {
public:
    explicit Parser(std::string_view text)
        : begin_(reinterpret_cast<const unsigned char *>(text.data())), p_(begin_), end_(begin_ + text.size())
    {
    }

    Json parseDocument()
    {
        // One pass over every byte: outside strings only ASCII can be valid JSON, so this is the
        // same as checking each string, and a sequence cut by a quote fails here as well.
        if (!detail::validUtf8(reinterpret_cast<const char *>(begin_), static_cast<std::size_t>(end_ - begin_)))
            fail("invalid UTF-8");
        // A leading byte-order mark is passed over, as the library does.
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
            p_ += 3;
        Json value = parseValue(0);
        skipSpace();
        if (p_ != end_)
            fail("unexpected data after the value");
        return value;
    }

    // One value at the start of the text, with no byte-order mark; the rest is the caller's.
    Json parsePrefix(std::size_t &consumed, int depth)
    {
        if (!detail::validUtf8(reinterpret_cast<const char *>(begin_), static_cast<std::size_t>(end_ - begin_)))
            fail("invalid UTF-8");
        Json value = parseValue(depth);
        consumed = static_cast<std::size_t>(p_ - begin_);
        return value;
    }

    // Steps of JsonCursor; the text was checked for UTF-8 when the cursor was made.
    void skipByteOrderMark()
    {
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
            p_ += 3;
    }

    int peekByte()
    {
        skipSpace();
        return p_ < end_ ? int(*p_) : -1;
    }

    bool consumeByte(char c)
    {
        skipSpace();
        if (p_ < end_ && *p_ == static_cast<unsigned char>(c)) {
            ++p_;
            return true;
        }
        return false;
    }

    void expectByte(char c)
    {
        if (!consumeByte(c)) {
            const char what[] = {'e', 'x', 'p', 'e', 'c', 't', 'e', 'd', ' ', '\'', c, '\'', 0};
            fail(what);
        }
    }

    std::string_view readText(std::string &scratch)
    {
        skipSpace();
        if (p_ >= end_ || *p_ != '"')
            fail("expected a text");
        std::string_view plain;
        if (plainString(plain))
            return plain;
        scratch.clear();
        parseString(scratch);
        return scratch;
    }

    Json readValue(int depth) { return parseValue(depth); }

    void finishText()
    {
        skipSpace();
        if (p_ != end_)
            fail("unexpected data after the value");
    }

private:
    [[noreturn]] void fail(const char *what) const
    {
        throw JsonError(std::string("invalid JSON at byte ") + std::to_string(p_ - begin_) + ": " + what);
    }

    void skipSpace()
    {
        if (p_ < end_ && *p_ > ' ')
            return;
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    void expectLiteral(const char *word, std::size_t length)
    {
        if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
            fail("invalid literal");
        p_ += length;
    }

    Json parseValue(int depth)
    {
        skipSpace();
        if (p_ >= end_)
            fail("unexpected end of text");
        switch (*p_) {
        case '{':
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"': {
            std::string_view plain;
            if (plainString(plain))
                return Json(plain);
            std::string text;
            parseString(text);
            return Json(std::move(text));
        }
        case 't':
            expectLiteral("true", 4);
            return Json(true);
        case 'f':
            expectLiteral("false", 5);
            return Json(false);
        case 'n':
            expectLiteral("null", 4);
            return Json(nullptr);
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))
                return parseNumber();
            fail("unexpected character");
        }
    }

    Json parseObject(int depth)
    {
        if (depth > maxJsonDepth)
            fail("nesting too deep");
        ++p_; // '{'
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return Json(Json::value_t::object);
        }
        // Members are gathered with movable keys on one stack shared by every object of the text:
        // the object's own vector holds const keys, so each of its reallocations would copy every
        // value read so far, bodies included. Nested objects push and pop above this one's part.
        if (fields_.capacity() == 0)
            fields_.reserve(16);
        const std::size_t base = fields_.size();
        // Duplicate keys: the last value wins, at the place of the first (as the library does).
        // Small objects compare a short signature of each key before the key itself, and only
        // when a one-word filter of the signatures seen says it may be there; large ones look
        // their keys up in a side table so that reading stays linear.
        std::uint64_t seen = 0;
        std::optional<std::unordered_map<std::string, std::size_t>> index;
        while (true) {
            skipSpace();
            if (p_ >= end_ || *p_ != '"')
                fail("expected a key");
            // Keys without escapes are taken as they stand in the text.
            std::string escapedKey;
            std::string_view key;
            if (!plainString(key)) {
                parseString(escapedKey);
                key = escapedKey;
            }
            skipSpace();
            if (p_ >= end_ || *p_ != ':')
                fail("expected ':'");
            ++p_;
            Json element = parseValue(depth);
            const std::uint32_t signature = signatureOf(key);
            const std::size_t count = fields_.size() - base;
            std::size_t found = fields_.size();
            if (count < 16) {
                const std::uint64_t bit = std::uint64_t{1} << ((signature * 0x9E3779B1u) >> 26);
                if (seen & bit) {
                    for (std::size_t i = base; i < fields_.size(); ++i) {
                        if (fields_[i].signature == signature && fields_[i].key == key) {
                            found = i;
                            break;
                        }
                    }
                }
                seen |= bit;
            } else {
                if (!index) {
                    index.emplace();
                    for (std::size_t i = base; i < fields_.size(); ++i)
                        index->emplace(fields_[i].key, i);
                }
                auto it = index->find(std::string(key));
                if (it != index->end())
                    found = it->second;
                else
                    index->emplace(std::string(key), fields_.size());
            }
            if (found < fields_.size())
                fields_[found].value = std::move(element);
            else
                fields_.emplace_back(std::string(key), std::move(element), signature);
            skipSpace();
            if (p_ >= end_)
                fail("unexpected end of text in an object");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                break;
            }
            fail("expected ',' or '}'");
        }
        Json result(Json::value_t::object);
        auto &members = result.get_ref<Json::object_t &>();
        members.reserve(fields_.size() - base);
        for (std::size_t i = base; i < fields_.size(); ++i)
            members.emplace_back(std::move(fields_[i].key), std::move(fields_[i].value));
        fields_.resize(base);
        return result;
    }

    // Length, first and last byte: enough to tell most keys of one object apart without
    // comparing them.
    static std::uint32_t signatureOf(std::string_view key)
    {
        if (key.empty())
            return 0;
        return static_cast<std::uint32_t>(key.size() & 0xFFFF)
            | (static_cast<std::uint32_t>(static_cast<unsigned char>(key.front())) << 16)
            | (static_cast<std::uint32_t>(static_cast<unsigned char>(key.back())) << 24);
    }

    Json parseArray(int depth)
    {
        if (depth > maxJsonDepth)
            fail("nesting too deep");
        ++p_; // '['
        Json result(Json::value_t::array);
        auto &elements = result.get_ref<Json::array_t &>();
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return result;
        }
        while (true) {
            elements.push_back(parseValue(depth));
            skipSpace();
            if (p_ >= end_)
                fail("unexpected end of text in an array");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return result;
            }
            fail("expected ',' or ']'");
        }
    }

    unsigned readHex4()
    {
        if (end_ - p_ < 4)
            fail("truncated \\u escape");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = p_[i];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                fail("invalid \\u escape");
            value = value * 16 + digit;
        }
        p_ += 4;
        return value;
    }

    static void appendCodePoint(std::string &out, unsigned cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Index of the first '"', '\\' or control character from q on. Keys and most values are
    // short, so their first 16 bytes are looked at here, 8 at a time, before the vector scan.
    std::size_t findSpecial(const unsigned char *q) const
    {
        std::size_t offset = 0;
        const auto available = static_cast<std::size_t>(end_ - q);
        for (; offset < 16 && available >= offset + 8; offset += 8) {
            const std::uint64_t w = load64(q + offset);
            // Per byte, the high bit is set for each special one; above the first hit it may be
            // set for others too (borrows), so only the lowest counts.
            const std::uint64_t hits = ((w - ones * 0x20) & ~w & highs) | zeroBytes(w ^ (ones * '"'))
                                     | zeroBytes(w ^ (ones * '\\'));
            if (hits)
                return offset + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
        }
        return offset + detail::findJsonSpecial(reinterpret_cast<const char *>(q + offset), available - offset);
    }

    // A string without escapes, as it stands in the text: true, with p_ past its closing quote.
    // False, with p_ unchanged, for any other.
    bool plainString(std::string_view &text)
    {
        const unsigned char *start = p_ + 1;
        const std::size_t length = findSpecial(start);
        if (length >= static_cast<std::size_t>(end_ - start) || start[length] != '"')
            return false;
        text = std::string_view(reinterpret_cast<const char *>(start), length);
        p_ = start + length + 1;
        return true;
    }

    void parseString(std::string &out)
    {
        ++p_; // opening quote
        // The whole text was checked for UTF-8 before parsing began.
        const std::size_t length = findSpecial(p_);
        if (length < static_cast<std::size_t>(end_ - p_) && p_[length] == '"') {
            out.append(reinterpret_cast<const char *>(p_), length);
            p_ += length + 1;
            return;
        }
        // With escapes: the bytes to look at are found many at a time, looking further ahead the
        // longer the string turns out to be; those inside an escape already read are passed over.
        // Small batches, as those beyond the closing quote are looked at for nothing.
        std::uint32_t specials[32];
        std::size_t lookahead = 64;
        const unsigned char *scan = p_ + length;
        bool roomGiven = false;
        while (true) {
            if (scan >= end_) {
                p_ = end_;
                fail("unterminated string");
            }
            const auto window = std::min(static_cast<std::size_t>(end_ - scan), lookahead);
            lookahead = std::min<std::size_t>(2 * lookahead, 16384);
            std::size_t scanned = 0;
            const std::size_t count = detail::findJsonSpecials(reinterpret_cast<const char *>(scan), window, specials,
                                                               std::size(specials), scanned);
            for (std::size_t k = 0; k < count; ++k) {
                const unsigned char *at = scan + specials[k];
                if (at < p_)
                    continue;
                out.append(reinterpret_cast<const char *>(p_), static_cast<std::size_t>(at - p_));
                p_ = at;
                if (readSpecial(out)) {
                    if (roomGiven && out.capacity() - out.size() > out.size() / 4 + 4096)
                        out.shrink_to_fit();
                    return;
                }
            }
            scan += scanned;
            // A long text (a note's body): the rest of the input bounds what is left of it, so it
            // gets that room once instead of growing by doubling; room left over is handed back.
            if (!roomGiven && out.size() > 4096) {
                out.reserve(out.size() + std::min(static_cast<std::size_t>(end_ - p_), std::size_t{16} << 20));
                roomGiven = true;
            }
        }
    }

    // At a '"', '\\' or control character inside a string: true, past it, at the closing quote;
    // false after an escape, decoded into `out`.
    bool readSpecial(std::string &out)
    {
        const unsigned char c = *p_;
        if (c == '"') {
            ++p_;
            return true;
        }
        if (c < 0x20)
            fail("control character in a string");
        // backslash
        ++p_;
        if (p_ >= end_)
            fail("unterminated escape");
        const unsigned char e = *p_++;
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            unsigned cp = readHex4();
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                fail("lone low surrogate");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                    fail("lone high surrogate");
                p_ += 2;
                const unsigned low = readHex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    fail("lone high surrogate");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendCodePoint(out, cp);
            break;
        }
        default:
            fail("invalid escape");
        }
        return false;
    }

    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    Json parseNumber()
    {
        const unsigned char *start = p_;
        const bool negative = *p_ == '-';
        if (negative)
            ++p_;
        if (p_ >= end_)
            fail("truncated number");
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        } else {
            fail("invalid number");
        }
        bool real = false;
        if (p_ < end_ && *p_ == '.') {
            real = true;
            ++p_;
            if (p_ >= end_ || !isDigit(*p_))
                fail("invalid number");
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            real = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ >= end_ || !isDigit(*p_))
                fail("invalid number");
            while (p_ < end_ && isDigit(*p_))
                ++p_;
        }
        const char *first = reinterpret_cast<const char *>(start);
        const char *last = reinterpret_cast<const char *>(p_);
        if (!real) {
            // As the library: non-negative integers are unsigned, negative ones signed; beyond
            // 64 bits they become reals.
            if (negative) {
                std::int64_t v = 0;
                const auto r = std::from_chars(first, last, v);
                if (r.ec == std::errc() && r.ptr == last)
                    return Json(v);
            } else {
                std::uint64_t v = 0;
                const auto r = std::from_chars(first, last, v);
                if (r.ec == std::errc() && r.ptr == last)
                    return Json(v);
            }
        }
        double v = 0;
        const auto r = std::from_chars(first, last, v);
        // Numbers beyond the range of a double (in either direction) are refused rather than
        // silently turned into infinity or zero.
        if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
            fail("number out of range");
        return Json(v);
    }

    const unsigned char *begin_;
    const unsigned char *p_;
    const unsigned char *end_;
    struct Field {
        std::string key;
        Json value;
        std::uint32_t signature;
    };
    std::vector<Field> fields_;
};

} // namespace

Json parseJson(std::string_view text)
{
    return Parser(text).parseDocument();
}

Json parseJsonPrefix(std::string_view text, std::size_t &consumed, int depth)
{
    return Parser(text).parsePrefix(consumed, depth);
}

struct JsonCursor::State {
    explicit State(std::string_view text) : parser(text) {}
    Parser parser;
};

JsonCursor::JsonCursor(std::string_view text) : state_(std::make_unique<State>(text))
{
    if (!detail::validUtf8(text.data(), text.size()))
        throw JsonError("invalid JSON at byte 0: invalid UTF-8");
    // As parseJson: a leading byte-order mark is passed over.
    state_->parser.skipByteOrderMark();
}

JsonCursor::~JsonCursor() = default;

int JsonCursor::peek()
{
    return state_->parser.peekByte();
}

void JsonCursor::expect(char c)
{
    state_->parser.expectByte(c);
}

bool JsonCursor::consume(char c)
{
    return state_->parser.consumeByte(c);
}

std::string JsonCursor::key()
{
    std::string scratch;
    std::string key(state_->parser.readText(scratch));
    state_->parser.expectByte(':');
    return key;
}

std::string_view JsonCursor::text(std::string &scratch)
{
    return state_->parser.readText(scratch);
}

Json JsonCursor::value(int depth)
{
    return state_->parser.readValue(depth);
}

void JsonCursor::object(const std::function<void(const std::string &key)> &member)
{
    expect('{');
    if (consume('}'))
        return;
    do
        member(key());
    while (consume(','));
    expect('}');
}

void JsonCursor::array(int depth, const std::function<void(Json element)> &each)
{
    expect('[');
    if (consume(']'))
        return;
    do
        each(value(depth));
    while (consume(','));
    expect(']');
}

void JsonCursor::finish()
{
    state_->parser.finishText();
}

Json parseJsonObject(std::string_view text)
{
    Json value = parseJson(text);
    if (!value.is_object())
        throw JsonError("invalid JSON: not an object");
    return value;
}

std::optional<Json> tryParseJson(std::string_view text)
{
    try {
        return parseJson(text);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

std::string dumpJson(const Json &value)
{
    std::string out;
    out.reserve(estimatedLength(value));
    writeValue(out, value);
    return out;
}

std::size_t jsonTextBound(const Json &value)
{
    // An escape is at most six bytes for one (a control byte as \u00XX), a byte of broken UTF-8
    // becomes three; 32 bytes hold any number as the shortest text that reads back.
    return scaledLength(value, 6, 32);
}

bool isValidUtf8(std::string_view bytes)
{
    return detail::validUtf8(bytes.data(), bytes.size());
}

bool isJsonInteger(const Json &value)
{
    return jsonInteger(value).has_value();
}

std::optional<std::int64_t> jsonInteger(const Json &value)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

std::optional<std::int64_t> jsonTruncatedNumber(const Json &value)
{
    if (value.is_number_float()) {
        const double v = std::trunc(value.get<double>());
        // [-2^63, 2^63): both bounds are exact doubles; NaN fails both comparisons.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    return jsonInteger(value);
}

QString jsonQString(const Json &value)
{
    if (!value.is_string())
        throw JsonTypeError("expected a text");
    const auto &text = value.get_ref<const Json::string_t &>();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// ---- JsonWriter -----------------------------------------------------------------------------------

void JsonWriter::separate()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_)
        text_ += ',';
    first_ = false;
}

void JsonWriter::beginObject()
{
    separate();
    text_ += '{';
    first_ = true;
}

void JsonWriter::endObject()
{
    text_ += '}';
    first_ = false;
}

void JsonWriter::beginArray()
{
    separate();
    text_ += '[';
    first_ = true;
}

void JsonWriter::endArray()
{
    text_ += ']';
    first_ = false;
}

void JsonWriter::key(std::string_view name)
{
    separate();
    writeString(text_, name);
    text_ += ':';
    afterKey_ = true;
}

void JsonWriter::value(const Json &value)
{
    separate();
    text_.reserve(text_.size() + estimatedLength(value) + 64);
    writeValue(text_, value);
}

void JsonWriter::value(std::string_view text)
{
    separate();
    writeString(text_, text);
}

void JsonWriter::value(std::int64_t number)
{
    separate();
    writeInteger(text_, number);
}

void JsonWriter::boolValue(bool flag)
{
    separate();
    text_ += flag ? "true" : "false";
}

void JsonWriter::nullValue()
{
    separate();
    text_ += "null";
}

void JsonWriter::base64Value(QByteArrayView bytes)
{
    separate();
    text_ += '"';
    detail::appendBase64(text_, bytes, false, true);
    text_ += '"';
}

} // namespace marlix
