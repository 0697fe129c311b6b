/*
 * Encodes and decodes the byte format laid out in the header. Writer appends values by walking the
 * variant recursively. Reader walks a byte buffer with a cursor and checks the room left before
 * each read; once any read fails, every later read fails too, so callers test only the final
 * result. The codec's call and reply functions chain several values through one Writer or Reader
 * and, when decoding, require that the bytes are used up exactly.
 */
#include "engine/standard_method_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace marlix::engine {

namespace {

// The type bytes of the format; any other byte makes the Reader fail.
enum Tag : std::uint8_t {
    tagNull = 0,
    tagTrue = 1,
    tagFalse = 2,
    tagInt32 = 3,
    tagInt64 = 4,
    tagDouble = 6,
    tagString = 7,
    tagBytes = 8,
    tagList = 12,
    tagMap = 13,
};

class Writer {
public:
    QByteArray bytes;

    void byte(std::uint8_t b) { bytes.append(static_cast<char>(b)); }

    // Copies the value's bytes and reverses them on big-endian hosts, so the output is
    // little-endian everywhere; for example, int32 1 becomes 01 00 00 00.
    template<typename T>
    void little(T value)
    {
        std::uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        if constexpr (std::endian::native == std::endian::big)
            std::reverse(raw, raw + sizeof(T));
        bytes.append(reinterpret_cast<const char *>(raw), sizeof(T));
    }

    // Examples: 253 is the single byte 253; 254 is 254 then FE 00; 70000 is 255 then 70 11 01 00.
    void size(std::size_t n)
    {
        if (n < 254) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= 0xffff) {
            byte(254);
            little(static_cast<std::uint16_t>(n));
        } else {
            byte(255);
            little(static_cast<std::uint32_t>(n));
        }
    }

    void raw(const void *data, std::size_t n) { bytes.append(static_cast<const char *>(data), qsizetype(n)); }

    // Lists and maps write their count, then each element by recursion; for maps, the key goes
    // before its value.
    void value(const EncodableValue &v)
    {
        std::visit(
            [this](const auto &x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    byte(tagNull);
                } else if constexpr (std::is_same_v<T, bool>) {
                    // Booleans carry no payload: the tag itself is the value.
                    byte(x ? tagTrue : tagFalse);
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    byte(tagInt32);
                    little(x);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    byte(tagInt64);
                    little(x);
                } else if constexpr (std::is_same_v<T, double>) {
                    byte(tagDouble);
                    little(x);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    byte(tagString);
                    size(x.size());
                    raw(x.data(), x.size());
                } else if constexpr (std::is_same_v<T, EncodableBytes>) {
                    byte(tagBytes);
                    size(x.size());
                    raw(x.data(), x.size());
                } else if constexpr (std::is_same_v<T, EncodableList>) {
                    byte(tagList);
                    size(x.size());
                    for (const auto &item : x)
                        value(item);
                } else if constexpr (std::is_same_v<T, EncodableMap>) {
                    byte(tagMap);
                    size(x.size());
                    for (const auto &[k, item] : x) {
                        value(k);
                        value(item);
                    }
                }
            },
            static_cast<const EncodableVariant &>(v));
    }
};

// Every read checks the bytes left first; a failed read poisons the reader.
class Reader {
public:
    // Keeps a raw pointer into the array's data, so the QByteArray must outlive the reader and
    // stay unchanged while it reads.
    explicit Reader(const QByteArray &bytes)
        : data_(reinterpret_cast<const std::uint8_t *>(bytes.constData())), size_(std::size_t(bytes.size()))
    {
    }

    bool ok() const { return ok_; }
    // Callers use this to reject bytes left over after the last expected value.
    bool atEnd() const { return pos_ == size_; }

    bool byte(std::uint8_t &out)
    {
        if (!need(1))
            return false;
        out = data_[pos_++];
        return true;
    }

    template<typename T>
    bool little(T &out)
    {
        if (!need(sizeof(T)))
            return false;
        std::uint8_t raw[sizeof(T)];
        std::memcpy(raw, data_ + pos_, sizeof(T));
        // Mirrors Writer::little: the wire bytes are little-endian, so they are reversed only on
        // big-endian hosts.
        if constexpr (std::endian::native == std::endian::big)
            std::reverse(raw, raw + sizeof(T));
        std::memcpy(&out, raw, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

    // The reverse of Writer::size. A first byte of 255 reads a uint32, so one size field can claim
    // up to 0xffffffff; need() then checks that claim against the bytes actually left.
    bool size(std::size_t &out)
    {
        std::uint8_t first = 0;
        if (!byte(first))
            return false;
        if (first < 254) {
            out = first;
        } else if (first == 254) {
            std::uint16_t n = 0;
            if (!little(n))
                return false;
            out = n;
        } else {
            std::uint32_t n = 0;
            if (!little(n))
                return false;
            out = n;
        }
        return true;
    }

    bool value(EncodableValue &out, int depth)
    {
        // depth counts the containers entered, and top-level calls pass 0, so with maxDepth 256
        // the 257th nested level fails. fail() poisons the reader, so every enclosing call unwinds
        // with false.
        if (depth > StandardMethodCodec::maxDepth)
            return fail();
        std::uint8_t tag = 0;
        if (!byte(tag))
            return false;
        switch (tag) {
        case tagNull:
            out = EncodableValue();
            return true;
        case tagTrue:
            out = EncodableValue(true);
            return true;
        case tagFalse:
            out = EncodableValue(false);
            return true;
        case tagInt32: {
            std::int32_t v = 0;
            if (!little(v))
                return false;
            out = EncodableValue(v);
            return true;
        }
        case tagInt64: {
            std::int64_t v = 0;
            if (!little(v))
                return false;
            out = EncodableValue(v);
            return true;
        }
        case tagDouble: {
            double v = 0;
            if (!little(v))
                return false;
            out = EncodableValue(v);
            return true;
        }
        case tagString:
        case tagBytes: {
            std::size_t n = 0;
            // The size is checked against the bytes left before anything is copied, so a claim of
            // 1000 with 10 bytes left fails without allocating.
            if (!size(n) || !need(n))
                return false;
            const auto *start = data_ + pos_;
            pos_ += n;
            if (tag == tagString)
                out = EncodableValue(std::string(reinterpret_cast<const char *>(start), n));
            else
                out = EncodableValue(EncodableBytes(start, start + n));
            return true;
        }
        case tagList: {
            std::size_t n = 0;
            // Every element takes at least one byte, so a count beyond the bytes left is a lie.
            if (!size(n) || !need(n))
                return false;
            EncodableList list;
            // Nested lists share the bytes left, so each may claim all of them: room is taken
            // for a few elements at most and grows with those that arrive.
            list.reserve(std::min<std::size_t>(n, 256));
            for (std::size_t i = 0; i < n; ++i) {
                EncodableValue item;
                if (!value(item, depth + 1))
                    return false;
                list.push_back(std::move(item));
            }
            out = EncodableValue(std::move(list));
            return true;
        }
        case tagMap: {
            std::size_t n = 0;
            // Each pair takes at least two bytes, one tag for the key and one for the value.
            if (!size(n) || !need(n * 2))
                return false;
            EncodableMap map;
            for (std::size_t i = 0; i < n; ++i) {
                EncodableValue key;
                EncodableValue item;
                if (!value(key, depth + 1) || !value(item, depth + 1))
                    return false;
                // A key that appears twice keeps the last value read for it.
                map.insert_or_assign(std::move(key), std::move(item));
            }
            out = EncodableValue(std::move(map));
            return true;
        }
        // Unlisted tags, such as 5 or 9 to 11, fail the whole decode.
        default:
            return fail();
        }
    }

private:
    bool need(std::size_t n)
    {
        // pos_ never exceeds size_, so size_ - pos_ cannot wrap. The !ok_ test makes a poisoned
        // reader refuse every later read.
        if (!ok_ || n > size_ - pos_)
            return fail();
        return true;
    }
    bool fail()
    {
        ok_ = false;
        return false;
    }

    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace

MethodReply MethodReply::success(EncodableValue value)
{
    MethodReply r;
    r.kind = Kind::success;
    r.value = std::move(value);
    return r;
}

MethodReply MethodReply::error(std::string code, std::string message, EncodableValue details)
{
    MethodReply r;
    r.kind = Kind::error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

MethodReply MethodReply::notImplemented()
{
    return MethodReply{};
}

const StandardMethodCodec &StandardMethodCodec::instance()
{
    // Built once, on first use; the language makes this initialization thread-safe.
    static const StandardMethodCodec codec;
    return codec;
}

QByteArray StandardMethodCodec::encodeValue(const EncodableValue &value) const
{
    Writer w;
    w.value(value);
    return w.bytes;
}

std::optional<EncodableValue> StandardMethodCodec::decodeValue(const QByteArray &bytes) const
{
    Reader r(bytes);
    EncodableValue v;
    // Exactly one value is accepted; trailing bytes make the result empty.
    if (!r.value(v, 0) || !r.atEnd())
        return std::nullopt;
    return v;
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call) const
{
    Writer w;
    w.value(EncodableValue(call.method));
    w.value(call.arguments);
    return w.bytes;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const QByteArray &bytes) const
{
    Reader r(bytes);
    EncodableValue name;
    EncodableValue args;
    // The name and the arguments are two values back to back. For example, 07 03 'g' 'e' 't' 00 is
    // the call get with null arguments.
    if (!r.value(name, 0) || !r.value(args, 0) || !r.atEnd())
        return std::nullopt;
    const auto *method = name.getIf<std::string>();
    // A well-formed value that is not a string, such as an int32, is refused as a method name.
    if (!method)
        return std::nullopt;
    return MethodCall{*method, std::move(args)};
}

QByteArray StandardMethodCodec::encodeReply(const MethodReply &reply) const
{
    Writer w;
    switch (reply.kind) {
    // Not implemented is encoded as no bytes at all.
    case MethodReply::Kind::notImplemented:
        break;
    case MethodReply::Kind::success:
        w.byte(0);
        w.value(reply.value);
        break;
    case MethodReply::Kind::error:
        w.byte(1);
        w.value(EncodableValue(reply.errorCode));
        // An empty message is written as null; decodeReply turns null back into an empty string,
        // so the round trip keeps it.
        w.value(reply.errorMessage.empty() ? EncodableValue() : EncodableValue(reply.errorMessage));
        w.value(reply.errorDetails);
        break;
    }
    return w.bytes;
}

MethodReply StandardMethodCodec::decodeReply(const QByteArray &bytes) const
{
    // Empty bytes mean not implemented; this is also what invokeMethod queues when it has no
    // messenger.
    if (bytes.isEmpty())
        return MethodReply::notImplemented();
    Reader r(bytes);
    std::uint8_t kind = 0;
    // bytes is non-empty here, so this read always succeeds.
    r.byte(kind);
    if (kind == 0) {
        EncodableValue value;
        if (r.value(value, 0) && r.atEnd())
            return MethodReply::success(std::move(value));
    } else if (kind == 1) {
        EncodableValue code;
        EncodableValue message;
        EncodableValue details;
        if (r.value(code, 0) && r.value(message, 0) && r.value(details, 0) && r.atEnd()) {
            const auto *codeText = code.getIf<std::string>();
            const auto *messageText = message.getIf<std::string>();
            // The code must be a string, and the message must be a string or null; the details may
            // be any value.
            if (codeText && (messageText || message.isNull()))
                return MethodReply::error(*codeText, messageText ? *messageText : std::string(), std::move(details));
        }
    }
    // Any other first byte, leftover bytes, or a code or message of the wrong type ends up here.
    return MethodReply::error("malformed_reply", "The reply could not be decoded.");
}

} // namespace marlix::engine
