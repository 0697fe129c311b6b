// Both base64 decoders (standard with fill, URL-safe with the fill put back) against OpenSSL's
// decoder, with our strictness on top: a text decodes exactly when it is the canonical encoding
// of some bytes, i.e. when OpenSSL decodes it and encodes the result back to the same text. The
// scalar and vector paths, and the buffer and string forms, must all agree with that; encoding
// must give OpenSSL's text.

#include "fuzz_support.h"

#include "core/base64.h"
#include "core/base64_detail.h"

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

using namespace marlix::fuzz;

namespace {

std::string opensslEncode(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The bytes of a standard, padded text when it is canonical; none otherwise.
std::optional<std::string> strictReference(std::string_view text)
{
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the fill as zero bytes.
    std::size_t length = static_cast<std::size_t>(n);
    if (text.size() >= 1 && text.back() == '=')
        --length;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --length;
    if (length > static_cast<std::size_t>(n))
        return std::nullopt;
    out.resize(length);
    if (opensslEncode(out) != text)
        return std::nullopt;
    return out;
}

// The same for the URL-safe reader: the fill is put back, then the alphabet is mapped.
std::optional<std::string> strictUrlReference(std::string_view text)
{
    if (text.find_first_of("+/") != std::string_view::npos)
        return std::nullopt;
    std::string padded(text);
    if (padded.size() % 4 == 1)
        return std::nullopt;
    while (padded.size() % 4 != 0)
        padded += '=';
    for (char &c : padded) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    return strictReference(padded);
}

std::string show(const std::optional<std::string> &bytes)
{
    return bytes ? "decoded " + std::to_string(bytes->size()) + " bytes" : "refused";
}

void compare(const char *which, const std::optional<std::string> &got, const std::optional<std::string> &expected)
{
    if (got.has_value() != expected.has_value() || (got && *got != *expected))
        fail(which, "got " + show(got) + ", expected " + show(expected));
}

std::optional<std::string> viaString(bool ok, std::string &out)
{
    return ok ? std::optional<std::string>(out) : std::nullopt;
}

std::optional<std::string> viaBuffer(std::string_view text, bool url)
{
    std::vector<char> buffer(marlix::base64DecodedCapacity(text.size()));
    const auto n = url ? marlix::base64UrlDecodePaddedTo(text, buffer.data()) : marlix::base64DecodeTo(text, buffer.data());
    return n ? std::optional<std::string>(std::string(buffer.data(), *n)) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = bytesOf(data, size);

    const auto expected = strictReference(text);
    std::string out;
    compare("base64Decode (vector)", viaString(marlix::detail::base64DecodeWith(text, out, false, true), out), expected);
    compare("base64Decode (scalar)", viaString(marlix::detail::base64DecodeWith(text, out, false, false), out), expected);
    compare("base64DecodeTo", viaBuffer(text, false), expected);
    const auto whole = marlix::base64Decode(text);
    compare("base64Decode (QByteArray)", whole ? std::optional<std::string>(whole->toStdString()) : std::nullopt, expected);

    const auto expectedUrl = strictUrlReference(text);
    compare("base64UrlDecodePadded (vector)",
            viaString(marlix::detail::base64UrlDecodePaddedWith(text, out, true), out), expectedUrl);
    compare("base64UrlDecodePadded (scalar)",
            viaString(marlix::detail::base64UrlDecodePaddedWith(text, out, false), out), expectedUrl);
    compare("base64UrlDecodePaddedTo", viaBuffer(text, true), expectedUrl);

    // Encoding the input as bytes: OpenSSL's text, and the URL-safe form without fill.
    const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
    const std::string standard = opensslEncode(text);
    check(marlix::base64Encode(bytes) == standard, "base64Encode differs from OpenSSL");
    check(marlix::detail::base64EncodeWith(bytes, false, true, false) == standard, "scalar encoder differs");
    std::string url = standard;
    while (!url.empty() && url.back() == '=')
        url.pop_back();
    for (char &c : url) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    check(marlix::base64UrlNoPad(bytes) == url, "base64UrlNoPad differs from OpenSSL's text");
    const auto back = marlix::base64UrlDecodePadded(url);
    check(back && back->toStdString() == text, "URL-safe text does not decode back");
    return 0;
}
