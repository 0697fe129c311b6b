#pragma once

// Time-based one-time passwords (RFC 6238 over RFC 4226): HMAC-SHA1, 30-second steps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlix::server {

inline constexpr int64_t kTotpStepSeconds = 30;

// The step that holds `unixSeconds` (floor division, also before 1970).
int64_t totpStep(int64_t unixSeconds);

// The code of one step, `digits` long with leading zeros (6 for authenticator apps; the RFC's
// test vectors use 8).
std::string totpCodeForStep(std::string_view secret, int64_t step, int digits = 6);
std::string totpCode(std::string_view secret, int64_t unixSeconds, int digits = 6);

// The step whose 6-digit code equals `code`, looking one step back and one ahead of `now`
// and only at steps after `lastUsedStep`, so an accepted code never works twice.
std::optional<int64_t> matchTotp(std::string_view secret, std::string_view code, int64_t unixSeconds,
                                 int64_t lastUsedStep);

} // namespace marlix::server
