#pragma once

// Inner forms of the base64 codec: the same code with the vector path switched on or off (tests
// hold the two against each other), and an encoder that appends to a buffer being built.

#include <QByteArrayView>

#include <string>
#include <string_view>

namespace marlix::detail {

std::string base64EncodeWith(QByteArrayView bytes, bool url, bool pad, bool allowVector);
void appendBase64(std::string &out, QByteArrayView bytes, bool url, bool pad, bool allowVector = true);
bool base64DecodeWith(std::string_view text, std::string &out, bool url, bool allowVector);
bool base64UrlDecodePaddedWith(std::string_view text, std::string &out, bool allowVector);

} // namespace marlix::detail
