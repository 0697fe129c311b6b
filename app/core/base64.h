#pragma once

// The two base64 forms of the system: standard base64 with "=" fill for byte fields inside JSON,
// and URL-safe base64 without fill for texts built from bytes as a whole (envelopes, wrapped keys,
// auth secrets, recovery proofs). Decoders are strict: any character outside the alphabet (white
// space included), misplaced fill, an impossible length or non-zero unused bits give none.

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marlix {

// Standard alphabet, padded with "=" to a multiple of 4.
std::string base64Encode(QByteArrayView bytes);
std::optional<QByteArray> base64Decode(std::string_view text);

// URL-safe alphabet ("-" and "_"), every "=" left out.
std::string base64UrlNoPad(QByteArrayView bytes);
// Puts the "=" fill back until the length is a multiple of 4, then decodes URL-safe base64;
// so texts with and without their fill both decode.
std::optional<QByteArray> base64UrlDecodePadded(std::string_view text);

// The same decoders writing into a caller's string (cleared first); false on any failure.
bool base64DecodeInto(std::string_view text, std::string &out);
bool base64UrlDecodePaddedInto(std::string_view text, std::string &out);

// Room that either decoder needs for a text of this length.
constexpr std::size_t base64DecodedCapacity(std::size_t textLength)
{
    return textLength / 4 * 3 + 3;
}
// The same decoders writing into a buffer with base64DecodedCapacity(text.size()) bytes of room:
// the number of bytes written, or none on any failure (the buffer then holds anything).
std::optional<std::size_t> base64DecodeTo(std::string_view text, char *out);
std::optional<std::size_t> base64UrlDecodePaddedTo(std::string_view text, char *out);

} // namespace marlix
