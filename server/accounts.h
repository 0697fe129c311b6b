#pragma once

// Accounts and sessions as the handlers of every family need them.

#include "server/router.h"

#include <optional>
#include <string>
#include <string_view>

namespace marlix::server {

inline constexpr int kMaxDevices = 3;
inline constexpr int kSwapsPerMonth = 5;

struct Account {
    std::string uid;
    std::string email;
    std::string salt;
    std::string authHash;
    std::string proofHash;
    std::string byMaster;
    std::string byRecovery;
    std::optional<std::string> mfaSecret;
    std::optional<std::string> mfaPending;
    int64_t mfaPendingUntil = 0;
    int64_t mfaLastStep = 0;
    std::string swapMonth;
    int64_t swapsUsed = 0;
};

std::optional<Account> findAccountByEmail(Database &db, const std::string &email);
std::optional<Account> findAccountByUid(Database &db, const std::string &uid);

// Trimmed of ASCII white space and ASCII upper case lowered; the client has already applied
// its own (Unicode) form, which this leaves unchanged.
std::string normalizeEmail(std::string_view email);
bool isValidEmail(std::string_view email);
// 28 letters and digits, as the client makes them (accepted: 1..128 of A-Z a-z 0-9).
bool isValidUid(std::string_view uid);

bool verifierMatches(const std::string &salt, const std::string &storedHash, std::string_view secret);

// The session of a token, when it exists and has been used within the idle limit; its
// lastSeen is refreshed (at most once a minute).
std::optional<Session> sessionForToken(Call &call, std::string_view token);

struct NewSession {
    Session session;
    std::string token;
};
NewSession createSession(Call &call, const std::string &uid);

int64_t liveSessionCount(Call &call, const std::string &uid);
// {"id","platform","since","lastSeen","current"}, oldest first.
Json sessionList(Call &call, const std::string &uid, const std::string &currentId);

// UTC "YYYY-MM" of the server clock: the month of the swap allowance.
std::string swapMonthOf(int64_t unixSeconds);
// Swaps left this month (the count restarts in a new month).
int64_t swapsLeft(const Account &account, int64_t nowSeconds);

// A random single-use token of `kind` ("swap", "recover") for uid, valid for ttlSeconds.
std::string issueOneTimeToken(Call &call, const std::string &kind, const std::string &uid, int64_t ttlSeconds,
                              const std::string &platform = "");
struct OneTimeToken {
    std::string uid;
    std::string platform;
};
// Takes (deletes) the token when it is of `kind` and not expired.
std::optional<OneTimeToken> takeOneTimeToken(Call &call, const std::string &kind, std::string_view token);

// Refuses with 429 "too_many_attempts" (and retry-after) while `key` is over its limit.
void requireNotLimited(Call &call, const std::string &key, int limit);
void recordAttempt(Call &call, const std::string &key, int limit);

} // namespace marlix::server
