/*
 * Tests the project's own JSON reader and writer (parseJson, dumpJson, parseJsonPrefix,
 * JsonCursor, JsonWriter) against the Json type's own parse and dump, which serve as the
 * reference. Shared corpora and fixed-seed random documents check that values, key order,
 * duplicate-key handling and output text match exactly. Other tests pin down the project's
 * stricter rules: malformed text, a nesting limit, UTF-8 validation, integers kept apart from
 * reals, replacement of bad bytes when writing, and conversions to Qt strings.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using marlix::Json;
using marlix::JsonError;

namespace {

// Valid texts of every kind the system writes; our writer and reader must agree with the
// library's own on each of them.
const std::vector<std::string> &validCorpus()
{
    static const std::vector<std::string> corpus = {
        R"({})",
        R"([])",
        R"(null)",
        R"(true)",
        R"(0)",
        R"(-0)",
        R"(-9223372036854775808)",
        R"(18446744073709551615)",
        R"(18446744073709551616)",
        R"(1.0)",
        R"(-2.5e-7)",
        R"(1e300)",
        R"(0.1)",
        R"("")",
        R"("plain ascii text that is longer than one machine word")",
        "\"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xF0\x9F\x98\x80 caf\xC3\xA9\"",
        R"("quote \" backslash \\ slash \/ controls \b\f\n\r\t \u0001 \u001f \u007f")",
        R"("escaped \u00e9 \u0645 \ud83d\ude00")",
        R"({"b":1,"a":[1,2,{"z":null,"y":false}],"c":"x"})",
        R"({"title":"T","body":"line one\nline two","tagIds":["a","b"],"reminderAt":null})",
    };
    return corpus;
}

// Checks equality, value type (so 1.0 stays a real) and the exact text written for each corpus
// entry.
TEST(Json, WriterAndReaderAgreeWithTheLibrary)
{
    for (const std::string &text : validCorpus()) {
        SCOPED_TRACE(text);
        const Json ours = marlix::parseJson(text);
        const Json theirs = Json::parse(text);
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(ours.type(), theirs.type());
        EXPECT_EQ(marlix::dumpJson(ours), theirs.dump());
    }
}

TEST(Json, WriterMatchesTheLibraryOnBuiltValues)
{
    // The fixed seed makes every round repeat exactly when a failure is investigated.
    std::mt19937 rng(7);
    // Random strings over an alphabet of characters that need escaping, multibyte letters and
    // plain ASCII, so every branch of the string writer meets every other.
    const std::vector<std::string> pieces = {"a", "Z", " ", "\"", "\\", "\n", "\x01", "\x1f", "\x7f",
                                             "\xC3\xA9", "\xD9\x85", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "/"};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int count = static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i)
            text += pieces[rng() % pieces.size()];
        Json value = Json::object();
        value["k" + std::to_string(round)] = text;
        // rng() gives 0 to 4294967295, so subtracting 2147483648 spreads the integer over the
        // signed 32-bit range, from -2147483648 to 2147483647.
        value["list"] = Json::array({text, static_cast<std::int64_t>(rng()) - 2147483648LL, round % 2 == 0});
        ASSERT_EQ(marlix::dumpJson(value), value.dump()) << text;
        // Reading back what was written must give the same value, so the writer's escaping
        // round-trips.
        ASSERT_EQ(marlix::parseJson(marlix::dumpJson(value)), value);
    }
}

TEST(Json, CompactOrderedNullsAndRawNonAscii)
{
    Json value = Json::object();
    value["zeta"] = 1;
    value["alpha"] = nullptr;
    value["name"] = "\xD9\x86\xD9\x88\xD8\xAA";
    EXPECT_EQ(marlix::dumpJson(value), "{\"zeta\":1,\"alpha\":null,\"name\":\"\xD9\x86\xD9\x88\xD8\xAA\"}");
}

TEST(Json, IntegersAndRealsStayApart)
{
    const Json integer = marlix::parseJson("5");
    const Json real = marlix::parseJson("5.0");
    EXPECT_TRUE(marlix::isJsonInteger(integer));
    EXPECT_FALSE(marlix::isJsonInteger(real));
    EXPECT_EQ(marlix::dumpJson(real), "5.0");
    EXPECT_EQ(marlix::jsonInteger(marlix::parseJson("-12")), -12);
    // Above the signed 64-bit range the library keeps an unsigned value: not an integer for us.
    EXPECT_EQ(marlix::jsonInteger(marlix::parseJson("9223372036854775808")), std::nullopt);
    EXPECT_EQ(marlix::jsonInteger(marlix::parseJson("true")), std::nullopt);

    // jsonTruncatedNumber cuts toward zero, so -2.7 gives -2 and 2.9 gives 2. 9.3e18 is above
    // INT64_MAX (about 9.22e18) and gives nothing at either sign, as does a string.
    EXPECT_EQ(marlix::jsonTruncatedNumber(marlix::parseJson("-2.7")), -2);
    EXPECT_EQ(marlix::jsonTruncatedNumber(marlix::parseJson("2.9")), 2);
    EXPECT_EQ(marlix::jsonTruncatedNumber(marlix::parseJson("9223372036854775807")), INT64_MAX);
    EXPECT_EQ(marlix::jsonTruncatedNumber(marlix::parseJson("9.3e18")), std::nullopt);
    EXPECT_EQ(marlix::jsonTruncatedNumber(marlix::parseJson("-9.3e18")), std::nullopt);
    EXPECT_EQ(marlix::jsonTruncatedNumber(marlix::parseJson("\"1\"")), std::nullopt);
}

TEST(Json, MalformedTextsAreRefused)
{
    struct Case {
        const char *what;
        std::string text;
    };
    // "nul inside" is built with an explicit length of 8 so the zero byte after the object stays
    // in the string; the plain char-pointer constructor would stop at it. "huge real" and
    // "vanishing real" leave the double range and must be refused rather than read as infinity or
    // zero.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"only space", "  "},
        {"trailing data", "{} x"},
        {"two values", "1 2"},
        {"unterminated string", "\"abc"},
        {"unterminated object", "{\"a\":1"},
        {"missing value", "{\"a\":}"},
        {"trailing comma", "[1,]"},
        {"single quotes", "{'a':1}"},
        {"leading zero", "01"},
        {"bare dot", "1."},
        {"plus sign", "+1"},
        {"huge real", "1e400"},
        {"vanishing real", "1e-400"},
        {"raw control character", "\"a\tb\""},
        {"raw newline", "\"a\nb\""},
        {"bad escape", "\"\\x\""},
        {"short \\u", "\"\\u12\""},
        {"lone high surrogate", "\"\\ud800\""},
        {"high surrogate then letter", "\"\\ud800\\u0041\""},
        {"lone low surrogate", "\"\\udc00\""},
        {"overlong slash", "\"\xC0\xAF\""},
        {"overlong three bytes", "\"\xE0\x80\xAF\""},
        {"encoded surrogate", "\"\xED\xA0\x80\""},
        {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\""},
        {"invalid lead byte", "\"\xFF\""},
        {"stray continuation", "\"\x80\""},
        {"truncated sequence at end", "\"\xE2\x82"},
        {"truncated sequence before quote", "\"\xE2\x82\""},
        {"invalid byte outside a string", "[1,\xC3\xA9]"},
        {"nul inside", std::string("{\"a\":1}\0", 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both entry points must agree: the throwing one raises JsonError and the non-throwing one
        // returns nothing.
        EXPECT_THROW(marlix::parseJson(c.text), JsonError);
        EXPECT_EQ(marlix::tryParseJson(c.text), std::nullopt);
    }
}

TEST(Json, NestingIsBounded)
{
    // Exactly maxJsonDepth nested arrays are accepted, and one more is refused.
    const std::string ok = std::string(marlix::maxJsonDepth, '[') + std::string(marlix::maxJsonDepth, ']');
    EXPECT_NO_THROW(marlix::parseJson(ok));
    const std::string deep = std::string(marlix::maxJsonDepth + 1, '[') + std::string(marlix::maxJsonDepth + 1, ']');
    EXPECT_THROW(marlix::parseJson(deep), JsonError);
    // Far deeper than any stack would take: refused, not a crash.
    EXPECT_THROW(marlix::parseJson(std::string(1'000'000, '[')), JsonError);
}

// consumed counts the bytes read, leading whitespace included: " \n\"text\"" gives 2 + 6 = 8, and
// "12," stops at 2 before the comma. depth counts the containers already open around the value, so
// at depth 1 only maxJsonDepth - 1 nested arrays fit. A consumed of 0 in the table marks a
// refusal. The leading bytes that parseJson passes over are refused here.
TEST(Json, PrefixReadsOneValueAndSaysWhereItEnds)
{
    struct Case {
        std::string text;
        int depth;
        std::size_t consumed; // 0: refused
        const char *value;
    };
    const std::vector<Case> cases = {
        {R"({"a":[1,"x"]},"rest":2)", 0, 13, R"({"a":[1,"x"]})"},
        {" \n\"text\"  tail", 0, 8, R"("text")"},
        {"12,", 0, 2, "12"},
        {"[]", 0, 2, "[]"},
        // The whole text must be valid UTF-8, the part after the value included.
        {"1,\"\xC3(\"", 0, 0, nullptr},
        {"\xEF\xBB\xBF" "1", 0, 0, nullptr},
        {"", 0, 0, nullptr},
        // The nesting limit counts the containers around the value.
        {std::string(marlix::maxJsonDepth - 1, '[') + std::string(marlix::maxJsonDepth - 1, ']'), 1,
         static_cast<std::size_t>(2 * (marlix::maxJsonDepth - 1)), nullptr},
        {std::string(marlix::maxJsonDepth, '[') + std::string(marlix::maxJsonDepth, ']'), 1, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        std::size_t consumed = 0;
        if (c.consumed == 0) {
            EXPECT_THROW(marlix::parseJsonPrefix(c.text, consumed, c.depth), JsonError);
            continue;
        }
        const Json value = marlix::parseJsonPrefix(c.text, consumed, c.depth);
        EXPECT_EQ(consumed, c.consumed);
        if (c.value)
            EXPECT_EQ(marlix::dumpJson(value), c.value);
    }
}

// A document read piece by piece gives what parseJson gives, with the same refusals.
TEST(Json, CursorReadsADocumentPieceByPiece)
{
    // Reads an object key by key: the callback must consume each value itself, as an array element
    // by element, as text when peek sees a quote, or as a whole value. finish then refuses
    // anything left after the object.
    auto readAll = [](std::string_view text) {
        marlix::JsonCursor in(text);
        Json out = Json::object();
        in.object([&](const std::string &key) {
            if (key == "list") {
                Json list = Json::array();
                in.array(2, [&](Json element) { list.push_back(std::move(element)); });
                out[key] = std::move(list);
            } else if (in.peek() == '"') {
                std::string scratch;
                // Copied into an owned string while scratch is still alive.
                out[key] = std::string(in.text(scratch));
            } else {
                out[key] = in.value(1);
            }
        });
        in.finish();
        return out;
    };
    for (const std::string text : {R"({"a":1,"list":[{"x":[true,null]},"s",-2.5],"t":"plain"})",
                                   " {\n \"t\" : \"esc\\\"aped\\/\\u00e9\" , \"list\" : [ ] }\t",
                                   R"({})", R"({"t":"\ud83d\ude00","n":{}})", "\xEF\xBB\xBF{\"a\":1}"}) {
        SCOPED_TRACE(text);
        // Compared as dumped text, so key order and value types must match too.
        EXPECT_EQ(marlix::dumpJson(readAll(text)), marlix::dumpJson(marlix::parseJson(text)));
    }
    // Trailing data, a missing colon, a trailing comma, bad UTF-8, a missing comma between
    // elements, a lone escaped half of a pair and cut-off input must be refused by the cursor and
    // by parseJson alike.
    for (const std::string text : {R"({"a":1} x)", R"({"a" 1})", R"({"a":1,})", "{\"t\":\"\xC3(\"}", R"({"list":[1 2]})",
                                   R"({"t":"\ud83d"})", R"({"a":)", R"({)"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(readAll(text), JsonError);
        EXPECT_THROW(marlix::parseJson(text), JsonError);
    }
}

// Strings whose first character to unescape, or closing quote, lies anywhere around the short
// scan at the start of each string, as values and as keys.
TEST(Json, StringsWithSpecialsAtEveryOffset)
{
    const std::vector<std::string> specials = {"", "\\\"", "\\\\", "\\n", "\\u0001", "\\/", "\xC3\xA9", "\xF0\x9F\x93\x9D"};
    for (std::size_t offset = 0; offset <= 40; ++offset) {
        for (const std::string &special : specials) {
            const std::string text = std::string(offset, 'a') + special + "bc";
            const std::string value = "[\"" + text + "\",\"" + text + "\"]";
            const std::string object = "{\"" + text + "\":1,\"z\":\"" + text + "\"}";
            for (const std::string &document : {value, object}) {
                SCOPED_TRACE(document);
                ASSERT_EQ(marlix::dumpJson(marlix::parseJson(document)), Json::parse(document).dump());
            }
        }
    }
}

// Long texts with escapes, before a long rest of the document: read exactly, and without holding
// on to room for the rest of the document.
TEST(Json, LongEscapedStringsBeforeALongRest)
{
    std::string text;
    // Each unescaped line is 9 to 11 bytes ("line ", two quotes, the number, a newline), so 400
    // lines give 90 + 900 + 3300 = 4290 bytes, above the 4096 checked below.
    for (int i = 0; i < 400; ++i)
        text += "line \\\"" + std::to_string(i) + "\\\"\\n";
    const std::string rest(1 << 20, 'x');
    const std::string document = "[\"" + text + "\",\"" + rest + "\",\"" + text + "\"]";
    const Json ours = marlix::parseJson(document);
    ASSERT_EQ(ours, Json::parse(document));
    for (std::size_t at : {0, 2}) {
        const auto &value = ours.at(at).get_ref<const std::string &>();
        EXPECT_GT(value.size(), 4096u);
        // The capacity bound fails if reading the string reserved room for the 1 MiB that follows
        // it.
        EXPECT_LT(value.capacity(), 2 * value.size() + 8192);
    }
}

TEST(Json, ParseObjectRequiresAnObject)
{
    EXPECT_NO_THROW(marlix::parseJsonObject("{\"a\":1}"));
    EXPECT_THROW(marlix::parseJsonObject("[1]"), JsonError);
    EXPECT_THROW(marlix::parseJsonObject("\"x\""), JsonError);
}

TEST(Json, DuplicateKeysLastValueWinsAtFirstPlace)
{
    // A repeated key takes the later value but keeps its first place, so "a" stays ahead of "b"
    // with the value 3.
    EXPECT_EQ(marlix::dumpJson(marlix::parseJson(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
    // Keys of the same length and the same first and last letters are still told apart.
    EXPECT_EQ(marlix::dumpJson(marlix::parseJson(R"({"axb":1,"ayb":2,"":3,"axb":4,"ayb":5,"":6,"a\u0078b":7})")),
              R"({"axb":7,"ayb":5,"":6})");
    // The same past the size where lookups go through a side table.
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k3\":\"again\",\"k39\":null,\"last\":1}";
    const Json value = marlix::parseJson(text);
    EXPECT_EQ(value.size(), 41u);
    EXPECT_EQ(value.at("k3"), "again");
    EXPECT_TRUE(value.at("k39").is_null());
    EXPECT_EQ(value.begin().key(), "k0");
    EXPECT_EQ(std::next(value.begin(), 3).key(), "k3");
    EXPECT_EQ(std::prev(value.end()).key(), "last");
}

// Random nested documents with repeated keys, small and large objects: read exactly as the library
// reads them (values, key order, which duplicate wins).
std::string randomDocument(std::mt19937 &rng, int depth)
{
    // Beyond depth 4 only scalar kinds are drawn, so the recursion always ends. Kinds are an
    // integer from -1000 to 999, a string, null or 2.5, an array of up to 4 elements, or an
    // object.
    const int kind = depth > 4 ? static_cast<int>(rng() % 3) : static_cast<int>(rng() % 5);
    switch (kind) {
    case 0: return std::to_string(static_cast<int>(rng() % 2000) - 1000);
    case 1: return rng() % 2 ? "\"t\\n\u00e9\"" : "\"" + std::string(rng() % 40, 'v') + "\"";
    case 2: return rng() % 2 ? "null" : "2.5";
    case 3: {
        std::string text = "[";
        const int count = static_cast<int>(rng() % 5);
        for (int i = 0; i < count; ++i)
            text += (i ? "," : "") + randomDocument(rng, depth + 1);
        return text + "]";
    }
    default: {
        std::string text = "{";
        // One object in four may have up to 39 members, the rest up to 5, so both small and large
        // objects are covered.
        const int count = static_cast<int>(rng() % (rng() % 4 == 0 ? 40 : 6));
        for (int i = 0; i < count; ++i) {
            // Few distinct keys, so repeats are common, in large objects as well.
            text += (i ? ",\"k" : "\"k") + std::to_string(rng() % (count / 2 + 2)) + "\":" + randomDocument(rng, depth + 1);
        }
        return text + "}";
    }
    }
}

// A fixed seed of 21 makes the 500 documents the same on every run.
TEST(Json, NestedDocumentsWithRepeatedKeysReadAsTheLibraryReadsThem)
{
    std::mt19937 rng(21);
    for (int round = 0; round < 500; ++round) {
        const std::string text = randomDocument(rng, 0);
        const Json ours = marlix::parseJson(text);
        const Json theirs = Json::parse(text);
        ASSERT_EQ(marlix::dumpJson(ours), theirs.dump()) << text;
    }
}

TEST(Json, ByteOrderMarkIsPassedOver)
{
    EXPECT_EQ(marlix::parseJson("\xEF\xBB\xBF{\"a\":1}"), Json::parse("{\"a\":1}"));
}

TEST(Json, WritingInvalidUtf8NeverThrowsAndReplacesIt)
{
    // Only code can put such bytes into a value; the writer turns each bad sequence into U+FFFD.
    Json value = Json::object();
    value["t"] = std::string("a\xC3(b\xED\xA0\x80z\xF0\x9F\x98");
    std::string text;
    ASSERT_NO_THROW(text = marlix::dumpJson(value));
    // In the expected text the first bad sequence becomes one replacement, the second three, and
    // the cut-off sequence at the end one; the bytes around them are kept.
    EXPECT_EQ(text, "{\"t\":\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD\"}");
    EXPECT_TRUE(marlix::isValidUtf8(text));
    EXPECT_NO_THROW(marlix::parseJson(text));
}

TEST(Json, Utf8Validation)
{
    EXPECT_TRUE(marlix::isValidUtf8(""));
    EXPECT_TRUE(marlix::isValidUtf8("plain ASCII beyond eight bytes"));
    EXPECT_TRUE(marlix::isValidUtf8("\xF4\x8F\xBF\xBF \xEF\xBF\xBF \xE2\x82\xAC"));
    // The bad sequence comes after eight plain bytes, so it is checked after a full run of ASCII
    // as well as at the start.
    EXPECT_FALSE(marlix::isValidUtf8("abcdefgh\xC0\x80"));
    EXPECT_FALSE(marlix::isValidUtf8("\xED\xBF\xBF"));
    EXPECT_FALSE(marlix::isValidUtf8("\xF0\x80\x80\x80"));
    EXPECT_FALSE(marlix::isValidUtf8("abc\xE2\x82"));
}

// Writes the same document as the value built below, call by call: every begin has its end, and
// inside an object a key comes before each value. A Json value passed to value() is written whole,
// and base64Value of "hi!" gives "aGkh".
TEST(Json, StreamingWriterMatchesDump)
{
    Json nested = Json::object();
    nested["x"] = Json::array({1, "two", nullptr});
    marlix::JsonWriter writer;
    writer.beginObject();
    writer.key("n");
    writer.value(std::int64_t{-3});
    writer.key("s");
    writer.value("q\"uote");
    writer.key("list");
    writer.beginArray();
    writer.boolValue(true);
    writer.nullValue();
    writer.beginObject();
    writer.endObject();
    writer.endArray();
    writer.key("nested");
    writer.value(nested);
    writer.key("bytes");
    writer.base64Value(QByteArrayView("hi!"));
    writer.endObject();

    Json same = Json::object();
    same["n"] = -3;
    same["s"] = "q\"uote";
    same["list"] = Json::array({true, nullptr, Json::object()});
    same["nested"] = nested;
    same["bytes"] = "aGkh";
    EXPECT_EQ(writer.text(), marlix::dumpJson(same));
}

TEST(Json, TextValuesConvert)
{
    EXPECT_EQ(marlix::jsonQString(marlix::parseJson("\"\\u0645x\"")), QString::fromUtf8("\xD9\x85x"));
    // A number is not text, so the conversion throws JsonTypeError instead of returning an empty
    // string.
    EXPECT_THROW(marlix::jsonQString(Json(3)), marlix::JsonTypeError);
}

} // namespace
