#include "server/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace marlix::server {

namespace {

constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kVerifierLabel{"marlix-note-server/verifier\0", 28};

std::string toBase64With(std::string_view bytes, const char *alphabet, bool pad)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t v = at(i) << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        if (pad)
            out += "==";
    } else if (rest == 2) {
        uint32_t v = at(i) << 16 | at(i + 1) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        if (pad)
            out += '=';
    }
    return out;
}

} // namespace

std::string randomBytes(size_t count)
{
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("secure random source failed");
    return out;
}

uint32_t randomBelow(uint32_t bound)
{
    if (bound == 0)
        throw std::invalid_argument("randomBelow: empty range");
    // Reject the top partial range so every value is equally likely.
    const uint64_t range = uint64_t{1} << 32;
    const uint64_t limit = range - range % bound;
    for (;;) {
        std::string raw = randomBytes(4);
        uint32_t v = 0;
        for (char c : raw)
            v = v << 8 | static_cast<unsigned char>(c);
        if (v < limit)
            return v % bound;
    }
}

std::string sha256(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return std::string(reinterpret_cast<char *>(digest), length);
}

std::string hmacSha1(std::string_view key, std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest, &length))
        throw std::runtime_error("HMAC-SHA1 failed");
    return std::string(reinterpret_cast<char *>(digest), length);
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string toBase32(std::string_view bytes)
{
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : bytes) {
        buffer = buffer << 8 | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 5) {
            out += kBase32Alphabet[buffer >> (bits - 5) & 31];
            bits -= 5;
        }
    }
    if (bits > 0)
        out += kBase32Alphabet[buffer << (5 - bits) & 31];
    return out;
}

std::optional<std::string> fromBase32(std::string_view text)
{
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=' || c == ' ')
            continue;
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a';
        else if (c >= '2' && c <= '7')
            v = c - '2' + 26;
        else
            return std::nullopt;
        buffer = buffer << 5 | static_cast<uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>(buffer >> (bits - 8) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

std::string toBase64Url(std::string_view bytes)
{
    return toBase64With(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

std::string toBase64(std::string_view bytes)
{
    return toBase64With(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

std::string newToken()
{
    return toBase64Url(randomBytes(32));
}

std::string tokenDigest(std::string_view token)
{
    return sha256(token);
}

std::string verifierDigest(std::string_view salt, std::string_view secret)
{
    std::string input;
    input.reserve(kVerifierLabel.size() + 1 + salt.size() + secret.size());
    input.append(kVerifierLabel);
    input += static_cast<char>(salt.size());
    input.append(salt);
    input.append(secret);
    return sha256(input);
}

} // namespace marlix::server
