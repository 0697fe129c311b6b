#pragma once

// The few primitives the server needs: random bytes, digests, constant-time comparison and
// the text forms of bytes (hex, base32, base64). Bytes travel as std::string.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlix::server {

// Cryptographically secure random bytes (OpenSSL RAND_bytes); throws when the source fails.
std::string randomBytes(size_t count);

// A uniformly drawn number in 0..bound-1.
uint32_t randomBelow(uint32_t bound);

std::string sha256(std::string_view data);
std::string hmacSha1(std::string_view key, std::string_view data);

// Equal length and equal bytes, in time that depends only on the length.
bool constantTimeEquals(std::string_view a, std::string_view b);

std::string toHex(std::string_view bytes);

// RFC 4648 base32, upper case, without "=" padding (the form authenticator apps take).
std::string toBase32(std::string_view bytes);
// Accepts upper or lower case, ignores padding and spaces; none on any other character.
std::optional<std::string> fromBase32(std::string_view text);

// URL-safe base64 without padding (tokens) and standard padded base64 (logged bodies).
std::string toBase64Url(std::string_view bytes);
std::string toBase64(std::string_view bytes);

// A new opaque secret handed to a client: 32 random bytes, URL-safe base64 (43 characters).
std::string newToken();

// The stored form of a token: its SHA-256 digest. Tokens are random, so no salt is needed.
std::string tokenDigest(std::string_view token);

// The stored form of a verifier (auth secret, recovery proof, codes): SHA-256 over a fixed
// label, the per-account salt and the secret.
std::string verifierDigest(std::string_view salt, std::string_view secret);

} // namespace marlix::server
