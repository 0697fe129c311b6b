#include "engine/standard_method_codec.h"

#include <gtest/gtest.h>

#include <limits>

using namespace marlix::engine;

namespace {

const StandardMethodCodec &codec = StandardMethodCodec::instance();

EncodableValue roundTrip(const EncodableValue &value)
{
    auto decoded = codec.decodeValue(codec.encodeValue(value));
    EXPECT_TRUE(decoded.has_value());
    return decoded.value_or(EncodableValue());
}

EncodableValue nested(int depth)
{
    EncodableValue value(std::int32_t(7));
    for (int i = 0; i < depth; ++i)
        value = EncodableValue(EncodableList{value});
    return value;
}

} // namespace

TEST(StandardMethodCodec, ValuesSurviveARoundTrip)
{
    EncodableMap map;
    map[EncodableValue("ключ")] = EncodableValue(EncodableList{EncodableValue(true), EncodableValue()});
    map[EncodableValue(std::int32_t(3))] = EncodableValue(2.5);
    map[EncodableValue(EncodableList{EncodableValue("a")})] = EncodableValue(EncodableMap{});

    struct Row {
        const char *name;
        EncodableValue value;
    };
    const std::vector<Row> rows = {
        {"null", EncodableValue()},
        {"true", EncodableValue(true)},
        {"false", EncodableValue(false)},
        {"int32 min", EncodableValue(std::numeric_limits<std::int32_t>::min())},
        {"int32 max", EncodableValue(std::numeric_limits<std::int32_t>::max())},
        {"int64 min", EncodableValue(std::numeric_limits<std::int64_t>::min())},
        {"int64 max", EncodableValue(std::numeric_limits<std::int64_t>::max())},
        {"double negative zero", EncodableValue(-0.0)},
        {"double infinity", EncodableValue(std::numeric_limits<double>::infinity())},
        {"double smallest", EncodableValue(std::numeric_limits<double>::denorm_min())},
        {"empty string", EncodableValue(std::string())},
        {"non-ASCII string", EncodableValue("مرحبا — Grüße 😀")},
        {"embedded NUL", EncodableValue(std::string("a\0b", 3))},
        {"253-byte string (one-byte size)", EncodableValue(std::string(253, 'x'))},
        {"254-byte string (two-byte size)", EncodableValue(std::string(254, 'x'))},
        {"65535-byte string", EncodableValue(std::string(65535, 'y'))},
        {"65536-byte string (four-byte size)", EncodableValue(std::string(65536, 'z'))},
        {"empty bytes", EncodableValue(EncodableBytes{})},
        {"large bytes", EncodableValue(EncodableBytes(3 * 1024 * 1024 + 5, 0xab))},
        {"list", EncodableValue(EncodableList{EncodableValue(1), EncodableValue("two"), EncodableValue()})},
        {"map with mixed keys", EncodableValue(map)},
        {"deep nesting", nested(StandardMethodCodec::maxDepth)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(roundTrip(row.value), row.value);
    }
}

TEST(StandardMethodCodec, KeepsIntegerWidthsAndDoublesApart)
{
    EXPECT_TRUE(roundTrip(EncodableValue(std::int32_t(5))).is<std::int32_t>());
    EXPECT_TRUE(roundTrip(EncodableValue(std::int64_t(5))).is<std::int64_t>());
    EXPECT_TRUE(roundTrip(EncodableValue(5.0)).is<double>());
}

TEST(StandardMethodCodec, RefusesMalformedValues)
{
    struct Row {
        const char *name;
        QByteArray bytes;
    };
    const std::vector<Row> rows = {
        {"empty", QByteArray()},
        {"unknown tag", QByteArray("\x63", 1)},
        {"truncated int32", QByteArray("\x03\x01\x02", 3)},
        {"truncated int64", QByteArray("\x04\x01\x02\x03\x04", 5)},
        {"truncated double", QByteArray("\x06\x01", 2)},
        {"string longer than the bytes", QByteArray("\x07\x05" "abc", 5)},
        {"missing two-byte size", QByteArray("\x07\xfe\x01", 3)},
        {"huge four-byte size", QByteArray("\x08\xff\xff\xff\xff\x7f", 6)},
        {"list count beyond the bytes", QByteArray("\x0c\xff\x00\x00\x00\x10", 6)},
        {"map missing a value", QByteArray("\x0d\x01\x00", 3)},
        {"trailing bytes", QByteArray("\x00\x00", 2)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(codec.decodeValue(row.bytes).has_value());
    }
}

TEST(StandardMethodCodec, RefusesNestingBeyondTheLimitWithoutRecursingForEver)
{
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i)
        bytes.append("\x0c\x01", 2);
    bytes.append('\x00');
    EXPECT_FALSE(codec.decodeValue(bytes).has_value());
    EXPECT_FALSE(codec.decodeValue(codec.encodeValue(nested(StandardMethodCodec::maxDepth + 1))).has_value());
}

TEST(StandardMethodCodec, MethodCallsAndReplies)
{
    MethodCall call{"setSecure", EncodableValue(EncodableMap{{EncodableValue("secure"), EncodableValue(false)}})};
    auto decoded = codec.decodeMethodCall(codec.encodeMethodCall(call));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->method, "setSecure");
    EXPECT_EQ(decoded->arguments, call.arguments);

    // A call whose name is not a string is malformed.
    EXPECT_FALSE(codec.decodeMethodCall(codec.encodeValue(EncodableValue(1)) + codec.encodeValue({})).has_value());

    auto success = codec.decodeReply(codec.encodeReply(MethodReply::success(EncodableValue("ok"))));
    EXPECT_TRUE(success.isSuccess());
    EXPECT_EQ(success.value, EncodableValue("ok"));

    auto error = codec.decodeReply(
        codec.encodeReply(MethodReply::error("denied", "Not allowed", EncodableValue(std::int32_t(4)))));
    ASSERT_TRUE(error.isError());
    EXPECT_EQ(error.errorCode, "denied");
    EXPECT_EQ(error.errorMessage, "Not allowed");
    EXPECT_EQ(error.errorDetails, EncodableValue(std::int32_t(4)));

    EXPECT_TRUE(codec.decodeReply(codec.encodeReply(MethodReply::notImplemented())).isNotImplemented());

    for (const QByteArray &bad : {QByteArray("\x02", 1), QByteArray("\x00", 1), QByteArray("\x01\x00\x00\x00", 4)}) {
        auto reply = codec.decodeReply(bad);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.errorCode, "malformed_reply");
    }
}
