#pragma once

// The standard method codec: method calls and reply envelopes as bytes.
//
// Value format (little-endian): one type byte, then
//   0 null | 1 true | 2 false | 3 int32 (4 bytes) | 4 int64 (8 bytes) | 6 double (8 bytes)
//   7 string: size, UTF-8 bytes | 8 bytes: size, bytes | 12 list: size, values
//   13 map: size, key/value pairs
// A size is one byte below 254; 254 means a uint16 follows, 255 a uint32.
// Call: method name value (a string), arguments value.
// Reply: 0 + result value (success) | 1 + code string, message (string or null), details value
// (error) | no bytes at all (not implemented).

#include "engine/encodable_value.h"

#include <QByteArray>

#include <optional>
#include <string>

namespace marlix::engine {

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

struct MethodReply {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    EncodableValue value;    // success
    std::string errorCode;   // error
    std::string errorMessage;
    EncodableValue errorDetails;

    static MethodReply success(EncodableValue value = {});
    static MethodReply error(std::string code, std::string message = {}, EncodableValue details = {});
    static MethodReply notImplemented();

    bool isSuccess() const { return kind == Kind::success; }
    bool isError() const { return kind == Kind::error; }
    bool isNotImplemented() const { return kind == Kind::notImplemented; }
};

class StandardMethodCodec {
public:
    static const StandardMethodCodec &instance();

    QByteArray encodeValue(const EncodableValue &value) const;
    // None when the bytes are not exactly one well-formed value.
    std::optional<EncodableValue> decodeValue(const QByteArray &bytes) const;

    QByteArray encodeMethodCall(const MethodCall &call) const;
    std::optional<MethodCall> decodeMethodCall(const QByteArray &bytes) const;

    QByteArray encodeReply(const MethodReply &reply) const;
    // A malformed envelope decodes as an error reply with the code "malformed_reply".
    MethodReply decodeReply(const QByteArray &bytes) const;

    // Deeper nesting than this is refused on decoding, so hostile input cannot exhaust the stack.
    static constexpr int maxDepth = 256;
};

} // namespace marlix::engine
