/*
 * Computes time-based one-time passwords: a Unix time is cut into 30-second steps, each step's
 * counter is HMAC-SHA1 signed with the secret and truncated to a decimal code, and matchTotp
 * checks a submitted 6-digit code against the steps around the current one.
 */
#include "server/totp.h"

#include "server/crypto.h"

#include <stdexcept>

namespace marlix::server {

int64_t totpStep(int64_t unixSeconds)
{
    // C++ division truncates toward zero, so negative times need one step less: -1 s gives -1/30 =
    // 0 with remainder -1, so the step becomes -1, while 59 s gives step 1.
    int64_t step = unixSeconds / kTotpStepSeconds;
    if (unixSeconds % kTotpStepSeconds != 0 && unixSeconds < 0)
        --step;
    return step;
}

std::string totpCodeForStep(std::string_view secret, int64_t step, int digits)
{
    if (digits < 1 || digits > 9)
        throw std::invalid_argument("TOTP digits must be 1..9");
    // The step is written as an 8-byte big-endian counter; a negative step becomes its
    // two's-complement bit pattern.
    auto counter = static_cast<uint64_t>(step);
    std::string message(8, '\0');
    for (int i = 7; i >= 0; --i) {
        message[static_cast<size_t>(i)] = static_cast<char>(counter & 0xFF);
        counter >>= 8;
    }
    const std::string mac = hmacSha1(secret, message);
    const auto byteAt = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(mac[i])); };
    // The low 4 bits of the last MAC byte pick an offset of 0..15, and the four bytes there, top
    // bit cleared, form a 31-bit number; with SHA-1's 20-byte MAC, offset + 3 is at most 18.
    const size_t offset = byteAt(mac.size() - 1) & 0x0F;
    const uint32_t binary = (byteAt(offset) & 0x7F) << 24 | byteAt(offset + 1) << 16 | byteAt(offset + 2) << 8
                            | byteAt(offset + 3);
    // 10^digits fits uint32_t because digits is at most 9; the remainder is left-padded, so 42
    // with 6 digits becomes "000042".
    uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    return std::string(static_cast<size_t>(digits) - code.size(), '0') + code;
}

std::string totpCode(std::string_view secret, int64_t unixSeconds, int digits)
{
    return totpCodeForStep(secret, totpStep(unixSeconds), digits);
}

std::optional<int64_t> matchTotp(std::string_view secret, std::string_view code, int64_t unixSeconds,
                                 int64_t lastUsedStep)
{
    // Only exactly six ASCII digits go further; anything else returns nullopt before any HMAC is
    // computed.
    if (code.size() != 6)
        return std::nullopt;
    for (char c : code) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const int64_t now = totpStep(unixSeconds);
    std::optional<int64_t> match;
    // Every candidate is computed and compared, so the time taken does not tell which matched.
    for (int64_t step = now - 1; step <= now + 1; ++step) {
        bool equal = constantTimeEquals(totpCodeForStep(secret, step), code);
        // Steps are tried in ascending order, so the oldest acceptable step wins: with now 100,
        // lastUsedStep 99 and a code valid for 100 and 101, 100 is returned.
        if (equal && step > lastUsedStep && !match)
            match = step;
    }
    return match;
}

} // namespace marlix::server
