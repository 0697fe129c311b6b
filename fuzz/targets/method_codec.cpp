// The standard method codec: decoding values, method calls and reply envelopes of any bytes (every
// type, nesting, lengths), and re-encoding what was decoded. Bytes in the encoder's own form
// (shortest sizes, map keys in increasing order without repeats) re-encode to the same bytes; any
// accepted bytes re-encode to a form that is a fixed point of decode and encode. A small walker of
// the format, written apart from the codec, says which bytes are well formed and in that form.

#include "fuzz_support.h"

#include "engine/standard_method_codec.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace marlix::engine;
using namespace marlix::fuzz;

namespace {

const StandardMethodCodec &codec = StandardMethodCodec::instance();

QByteArray qbytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

class Walker {
public:
    Walker(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool value(int depth)
    {
        if (depth > StandardMethodCodec::maxDepth) {
            tooDeep = true;
            return false;
        }
        if (pos_ >= size_)
            return false;
        const std::uint8_t tag = data_[pos_++];
        switch (tag) {
        case 0: case 1: case 2: return true;
        case 3: return skip(4);
        case 4: case 6: return skip(8);
        case 7: case 8: {
            std::size_t n = 0;
            return size(n) && skip(n);
        }
        case 12: {
            std::size_t n = 0;
            if (!size(n))
                return false;
            for (std::size_t i = 0; i < n; ++i)
                if (!value(depth + 1))
                    return false;
            return true;
        }
        case 13: {
            std::size_t n = 0;
            if (!size(n))
                return false;
            std::optional<EncodableValue> previous;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t keyStart = pos_;
                if (!value(depth + 1))
                    return false;
                const auto key = codec.decodeValue(qbytes(data_ + keyStart, pos_ - keyStart));
                if (!key)
                    return false;
                if (const auto *d = key->getIf<double>(); d && std::isnan(*d))
                    canonical = false; // NaN keys have no order
                if (previous && !(*previous < *key))
                    canonical = false;
                previous = key;
                if (!value(depth + 1))
                    return false;
            }
            return true;
        }
        default:
            return false;
        }
    }

    bool atEnd() const { return pos_ == size_; }
    std::size_t position() const { return pos_; }

    bool canonical = true;
    bool tooDeep = false;

private:
    bool skip(std::size_t n)
    {
        if (n > size_ - pos_)
            return false;
        pos_ += n;
        return true;
    }

    bool size(std::size_t &out)
    {
        if (pos_ >= size_)
            return false;
        const std::uint8_t first = data_[pos_++];
        if (first < 254) {
            out = first;
            return true;
        }
        const std::size_t width = first == 254 ? 2 : 4;
        if (width > size_ - pos_)
            return false;
        std::uint32_t n = 0;
        std::memcpy(&n, data_ + pos_, width); // little-endian host
        pos_ += width;
        if ((width == 2 && n < 254) || (width == 4 && n <= 0xFFFF))
            canonical = false;
        out = n;
        return true;
    }

    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

void checkFixedPoint(const QByteArray &encoded, const char *what)
{
    const auto again = codec.decodeValue(encoded);
    check(again.has_value(), what, "the encoder's bytes do not decode");
    check(codec.encodeValue(*again) == encoded, what, "decode and encode is not a fixed point");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = qbytes(data, size);

    // One value.
    Walker walk(data, size);
    const bool wellFormed = walk.value(0) && walk.atEnd();
    const auto value = codec.decodeValue(bytes);
    if (!value) {
        check(!wellFormed, "a well-formed value was refused");
    } else {
        check(wellFormed, "a malformed value was accepted");
        const QByteArray encoded = codec.encodeValue(*value);
        checkFixedPoint(encoded, "value");
        if (walk.canonical)
            check(encoded == bytes, "value bytes in the encoder's form re-encode differently");
    }

    // A method call: a method name and one argument value.
    Walker callWalk(data, size);
    const bool callFormed = callWalk.value(0) && callWalk.value(0) && callWalk.atEnd();
    const auto call = codec.decodeMethodCall(bytes);
    if (call) {
        check(callFormed && size > 0 && data[0] == 7, "a malformed method call was accepted");
        const QByteArray encoded = codec.encodeMethodCall(*call);
        const auto again = codec.decodeMethodCall(encoded);
        check(again && again->method == call->method && codec.encodeMethodCall(*again) == encoded,
              "a method call does not survive encoding");
        if (callWalk.canonical)
            check(encoded == bytes, "method call bytes in the encoder's form re-encode differently");
    } else if (callFormed && data[0] == 7) {
        fail("a well-formed method call was refused");
    }

    // A reply envelope.
    const MethodReply reply = codec.decodeReply(bytes);
    if (!(reply.isError() && reply.errorCode == "malformed_reply" && reply.errorMessage == "The reply could not be decoded.")) {
        const QByteArray encoded = codec.encodeReply(reply);
        const MethodReply again = codec.decodeReply(encoded);
        check(again.kind == reply.kind && codec.encodeReply(again) == encoded, "a reply does not survive encoding");
        if (reply.isNotImplemented())
            check(size == 0, "bytes decoded as not implemented");
    }
    return 0;
}
