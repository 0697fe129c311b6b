#pragma once

// Inner forms of the base64 codec: the same code with the vector path switched on or off (tests
// hold the two against each other), and an encoder that appends to a buffer being built.

#include <QByteArrayView>

#include <cstddef>
#include <string>
#include <string_view>

namespace marlix::detail {

std::string base64EncodeWith(QByteArrayView bytes, bool url, bool pad, bool allowVector);
void appendBase64(std::string &out, QByteArrayView bytes, bool url, bool pad, bool allowVector = true);
// The length of the encoded text of `size` bytes, and the encoder writing it to a buffer of that
// many bytes (returning the length).
std::size_t base64EncodedLength(std::size_t size, bool pad);
std::size_t base64EncodeTo(QByteArrayView bytes, char *out, bool url, bool pad, bool allowVector = true);
bool base64DecodeWith(std::string_view text, std::string &out, bool url, bool allowVector);
bool base64UrlDecodePaddedWith(std::string_view text, std::string &out, bool allowVector);
// Into a buffer of base64DecodedCapacity(text.size()) bytes: the bytes written, or npos.
std::size_t base64DecodeToWith(std::string_view text, char *out, bool url, bool allowVector);
std::size_t base64UrlDecodePaddedToWith(std::string_view text, char *out, bool allowVector);

} // namespace marlix::detail
