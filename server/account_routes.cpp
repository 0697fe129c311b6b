// Sign-up, sign-in with the device limit, two-step verification, recovery, password and
// recovery-key changes, sessions and account deletion.

#include "server/accounts.h"
#include "server/crypto.h"
#include "server/routes.h"
#include "server/totp.h"

namespace marlix::server {

namespace {

constexpr int64_t kSignUpCodeSeconds = 15 * 60;
constexpr int64_t kRecoverTokenSeconds = 10 * 60;
constexpr int64_t kSwapTokenSeconds = 10 * 60;
constexpr int64_t kMfaSetupSeconds = 15 * 60;
constexpr int kBackupCodeCount = 10;

// Bounds of the request fields. The client's values are far below them: auth secrets and
// proofs are 43 characters, wrapped keys a few hundred.
constexpr size_t kEmailMax = 320;
constexpr size_t kSecretMax = 256;
constexpr size_t kWrapMax = 8192;
constexpr size_t kCodeMax = 64;
constexpr size_t kLangMax = 16;
constexpr size_t kKdfMax = 1024;

std::string emailField(JsonFields &f)
{
    return normalizeEmail(f.text("email", kEmailMax, TextKind::line, 0));
}

std::string percentEncode(const std::string &text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-'
                          || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

std::string newEmailCode()
{
    std::string code = std::to_string(randomBelow(1000000));
    return std::string(6 - code.size(), '0') + code;
}

std::string normalizedBackupCode(std::string_view code)
{
    std::string out;
    for (char c : code) {
        if (c == '-' || c == ' ')
            continue;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        out += c;
    }
    return out;
}

std::string backupDigest(const Account &account, std::string_view normalizedCode)
{
    return verifierDigest(account.salt, "backup:" + std::string(normalizedCode));
}

std::vector<std::string> newBackupCodes()
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::vector<std::string> codes;
    for (int i = 0; i < kBackupCodeCount; ++i) {
        std::string code;
        for (int k = 0; k < 10; ++k) {
            if (k == 5)
                code += '-';
            code += alphabet[randomBelow(32)];
        }
        codes.push_back(std::move(code));
    }
    return codes;
}

// A TOTP code of the account's secret (within one step, never a step already used) or an
// unused backup code; either is used up when it matches.
bool acceptSecondFactor(Call &call, const Account &account, const std::string &code)
{
    if (!account.mfaSecret)
        return false;
    if (auto step = matchTotp(*account.mfaSecret, code, call.nowSeconds, account.mfaLastStep)) {
        call.db().query("UPDATE accounts SET mfa_last_step = ? WHERE uid = ?", *step, account.uid).run();
        return true;
    }
    std::string normalized = normalizedBackupCode(code);
    if (normalized.size() != 10)
        return false;
    call.db()
        .query("DELETE FROM backup_codes WHERE uid = ? AND code_hash = ?", account.uid,
               Blob{backupDigest(account, normalized)})
        .run();
    return call.db().changes() == 1;
}

Json signInReply(const NewSession &session, const Account &account)
{
    Json reply = Json::object();
    reply["token"] = session.token;
    reply["uid"] = account.uid;
    reply["vault"] = Json{{"byMaster", account.byMaster}};
    return reply;
}

[[noreturn]] void deviceLimit(Call &call, const Account &account, bool offerSwap)
{
    const int64_t left = swapsLeft(account, call.nowSeconds);
    Json extra = Json::object();
    extra["devices"] = sessionList(call, account.uid, "");
    if (offerSwap && left > 0)
        extra["swapToken"] = issueOneTimeToken(call, "swap", account.uid, kSwapTokenSeconds, call.platform());
    extra["swapsLeft"] = left;
    extra["maxDevices"] = kMaxDevices;
    // The swap token (and a two-step code used on the way) stay recorded.
    throw ApiError(403, "device_limit", std::move(extra)).keepingChanges();
}

// The signed-in account, after its password (auth secret) has been checked.
Account requirePassword(Call &call, const std::string &secret)
{
    const Session &session = call.session();
    const std::string key = "password:" + session.uid;
    const int limit = call.ctx.options.rateLimits.passwordFailures;
    requireNotLimited(call, key, limit);
    auto account = findAccountByUid(call.db(), session.uid);
    if (!account)
        throw ApiError(401, "signed_out");
    if (!verifierMatches(account->salt, account->authHash, secret)) {
        recordAttempt(call, key, limit);
        throw ApiError(401, "wrong_credentials");
    }
    return *account;
}

Reply signIn(Call &call)
{
    JsonFields f = call.fields();
    const std::string email = emailField(f);
    const std::string secret = f.text("authSecret", kSecretMax, TextKind::printable);
    std::optional<std::string> mfaCode;
    if (f.has("mfaCode")) {
        mfaCode = f.optionalText("mfaCode", kCodeMax, TextKind::line);
        if (!mfaCode)
            f.fail("mfaCode");
    }

    const auto &limits = call.ctx.options.rateLimits;
    const std::string emailKey = "signin:" + email;
    const std::string addressKey = "signin-address:" + call.req.remote_addr;
    requireNotLimited(call, emailKey, limits.signInFailures);
    requireNotLimited(call, addressKey, limits.signInFailuresPerAddress);
    auto refuse = [&](const char *code) {
        recordAttempt(call, emailKey, limits.signInFailures);
        recordAttempt(call, addressKey, limits.signInFailuresPerAddress);
        throw ApiError(401, code);
    };

    auto account = findAccountByEmail(call.db(), email);
    if (!account) {
        // The same work as for a real account, so timing does not tell which e-mails exist.
        verifierMatches(std::string(16, '\0'), std::string(32, '\0'), secret);
        refuse("wrong_credentials");
    }
    if (!verifierMatches(account->salt, account->authHash, secret))
        refuse("wrong_credentials");
    if (account->mfaSecret) {
        if (!mfaCode)
            throw ApiError(401, "mfa_required");
        if (!acceptSecondFactor(call, *account, *mfaCode))
            refuse("wrong_mfa");
    }
    // Only a caller who passed every factor learns the devices or gets a swap token.
    if (liveSessionCount(call, account->uid) >= kMaxDevices)
        deviceLimit(call, *account, true);
    call.ctx.limiter.forget(emailKey);
    return Reply::ok(signInReply(createSession(call, account->uid), *account));
}

Reply replaceDevice(Call &call)
{
    JsonFields f = call.fields();
    const std::string swapToken = f.text("swapToken", kSecretMax, TextKind::printable);
    const std::string remove = f.text("remove", 128, TextKind::printable);

    auto token = takeOneTimeToken(call, "swap", swapToken);
    if (!token)
        throw ApiError(410, "expired");
    auto account = findAccountByUid(call.db(), token->uid);
    if (!account)
        throw ApiError(410, "expired");
    if (swapsLeft(*account, call.nowSeconds) <= 0)
        deviceLimit(call, *account, false);
    call.db().query("DELETE FROM sessions WHERE id = ? AND uid = ?", remove, account->uid).run();
    if (call.db().changes() != 1)
        throw ApiError(404, "not_found");

    const std::string month = swapMonthOf(call.nowSeconds);
    const int64_t used = (account->swapMonth == month ? account->swapsUsed : 0) + 1;
    call.db()
        .query("UPDATE accounts SET swap_month = ?, swaps_used = ? WHERE uid = ?", month, used, account->uid)
        .run();
    return Reply::ok(signInReply(createSession(call, account->uid), *account));
}

Reply startSignUp(Call &call)
{
    JsonFields f = call.fields();
    const std::string email = emailField(f);
    const std::string lang = f.text("lang", kLangMax, TextKind::printable);
    if (!isValidEmail(email))
        throw ApiError(400, "invalid_email");
    if (findAccountByEmail(call.db(), email))
        throw ApiError(409, "email_in_use");

    const auto &limits = call.ctx.options.rateLimits;
    const std::string resendKey = "signup-resend:" + email;
    const std::string hourKey = "signup-hour:" + email;
    const RateRule resendRule{1, int64_t{limits.signUpResendSeconds} * 1000};
    const RateRule hourRule{limits.signUpMailsPerHour, 3600 * 1000};
    int64_t wait = std::max(call.ctx.limiter.blockedForSeconds(resendKey, resendRule, call.nowMs),
                            call.ctx.limiter.blockedForSeconds(hourKey, hourRule, call.nowMs));
    if (wait > 0)
        throw ApiError(429, "too_many_attempts").withRetryAfter(static_cast<int>(wait));
    if (call.ctx.mailDown.load())
        throw ApiError(503, "mail_unavailable");

    const std::string code = newEmailCode();
    const std::string salt = randomBytes(16);
    call.db()
        .query("INSERT OR REPLACE INTO pending_signups (email, salt, code_hash, lang, expires_at, attempts, sent_at) "
               "VALUES (?, ?, ?, ?, ?, 0, ?)",
               email, Blob{salt}, Blob{verifierDigest(salt, code)}, lang, call.nowSeconds + kSignUpCodeSeconds,
               call.nowSeconds)
        .run();
    call.ctx.limiter.record(resendKey, resendRule, call.nowMs);
    call.ctx.limiter.record(hourKey, hourRule, call.nowMs);
    call.ctx.outbox.add(OutboxMessage{email, "signup_code", lang, code, call.nowSeconds});

    Json reply = Json::object();
    if (call.ctx.options.devCodes)
        reply["devCode"] = code;
    return Reply::ok(std::move(reply));
}

Reply finishSignUp(Call &call)
{
    JsonFields f = call.fields();
    const std::string email = emailField(f);
    const std::string code = f.text("code", kCodeMax, TextKind::line, 0);
    const std::string uid = f.text("uid", 128, TextKind::printable);
    if (!isValidUid(uid))
        f.fail("uid");
    const std::string authSecret = f.text("authSecret", kSecretMax, TextKind::printable);
    const std::string recoveryProof = f.text("recoveryProof", kSecretMax, TextKind::printable);
    const std::string kdf = f.object("kdf").dump();
    if (kdf.size() > kKdfMax)
        f.fail("kdf");
    const std::string byMaster = f.text("byMaster", kWrapMax, TextKind::printable);
    const std::string byRecovery = f.text("byRecovery", kWrapMax, TextKind::printable);

    std::string salt;
    std::string codeHash;
    int64_t expiresAt = 0;
    int64_t attempts = 0;
    {
        Query pending = call.db().query(
            "SELECT salt, code_hash, expires_at, attempts FROM pending_signups WHERE email = ?", email);
        if (!pending.step())
            throw ApiError(410, "expired");
        salt = pending.blob(0);
        codeHash = pending.blob(1);
        expiresAt = pending.integer(2);
        attempts = pending.integer(3);
    }

    const int limit = call.ctx.options.rateLimits.signUpCodeAttempts;
    if (attempts >= limit) {
        call.db().query("DELETE FROM pending_signups WHERE email = ?", email).run();
        throw ApiError(429, "too_many_attempts").keepingChanges();
    }
    if (expiresAt < call.nowSeconds)
        throw ApiError(400, "wrong_code");
    if (!verifierMatches(salt, codeHash, code)) {
        if (attempts + 1 >= limit)
            call.db().query("DELETE FROM pending_signups WHERE email = ?", email).run();
        else
            call.db().query("UPDATE pending_signups SET attempts = attempts + 1 WHERE email = ?", email).run();
        throw ApiError(400, "wrong_code").keepingChanges();
    }
    if (findAccountByEmail(call.db(), email))
        throw ApiError(409, "email_in_use");
    if (findAccountByUid(call.db(), uid))
        throw ApiError(409, "uid_in_use");

    const std::string accountSalt = randomBytes(16);
    call.db()
        .query("INSERT INTO accounts (uid, email, salt, auth_hash, proof_hash, kdf, by_master, by_recovery, created_at) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               uid, email, Blob{accountSalt}, Blob{verifierDigest(accountSalt, authSecret)},
               Blob{verifierDigest(accountSalt, recoveryProof)}, kdf, byMaster, byRecovery, call.nowSeconds)
        .run();
    call.db().query("DELETE FROM pending_signups WHERE email = ?", email).run();
    NewSession session = createSession(call, uid);
    Json reply = Json::object();
    reply["token"] = session.token;
    reply["uid"] = uid;
    return Reply::ok(std::move(reply));
}

Reply recoveryKeys(Call &call)
{
    JsonFields f = call.fields();
    const std::string email = emailField(f);
    // Every request counts: the answer tells whether the e-mail has an account.
    const std::string key = "recover:" + email;
    const int limit = call.ctx.options.rateLimits.recoveryRequests;
    requireNotLimited(call, key, limit);
    recordAttempt(call, key, limit);
    auto account = findAccountByEmail(call.db(), email);
    if (!account)
        throw ApiError(401, "wrong_credentials");
    return Reply::ok(Json{{"byRecovery", account->byRecovery}});
}

Reply startRecovery(Call &call)
{
    JsonFields f = call.fields();
    const std::string email = emailField(f);
    const std::string proof = f.text("recoveryProof", kSecretMax, TextKind::printable);
    const std::string key = "recover:" + email;
    const int limit = call.ctx.options.rateLimits.recoveryRequests;
    requireNotLimited(call, key, limit);
    auto account = findAccountByEmail(call.db(), email);
    bool matches = account ? verifierMatches(account->salt, account->proofHash, proof)
                           : verifierMatches(std::string(16, '\0'), std::string(32, '\0'), proof);
    if (!matches) {
        recordAttempt(call, key, limit);
        throw ApiError(401, "wrong_credentials");
    }
    return Reply::ok(
        Json{{"recoverToken", issueOneTimeToken(call, "recover", account->uid, kRecoverTokenSeconds)}});
}

Reply finishRecovery(Call &call)
{
    JsonFields f = call.fields();
    const std::string recoverToken = f.text("recoverToken", kSecretMax, TextKind::printable);
    const std::string authSecret = f.text("authSecret", kSecretMax, TextKind::printable);
    const std::string byMaster = f.text("byMaster", kWrapMax, TextKind::printable);
    const std::string lang = f.text("lang", kLangMax, TextKind::printable);

    auto token = takeOneTimeToken(call, "recover", recoverToken);
    if (!token)
        throw ApiError(410, "expired");
    auto account = findAccountByUid(call.db(), token->uid);
    if (!account)
        throw ApiError(410, "expired");
    call.db()
        .query("UPDATE accounts SET auth_hash = ?, by_master = ? WHERE uid = ?",
               Blob{verifierDigest(account->salt, authSecret)}, byMaster, account->uid)
        .run();
    // Recovery signs out every device: whoever held the old password is out too. It is also
    // the way past the device limit, so neither that limit nor two-step applies here.
    call.db().query("DELETE FROM sessions WHERE uid = ?", account->uid).run();
    call.db().query("DELETE FROM one_time_tokens WHERE uid = ?", account->uid).run();
    call.ctx.limiter.forget("signin:" + account->email);
    NewSession session = createSession(call, account->uid);
    call.ctx.outbox.add(OutboxMessage{account->email, "recovery_notice", lang, std::nullopt, call.nowSeconds});
    Json reply = Json::object();
    reply["uid"] = account->uid;
    reply["token"] = session.token;
    return Reply::ok(std::move(reply));
}

Reply verifyPassword(Call &call)
{
    JsonFields f = call.fields();
    requirePassword(call, f.text("authSecret", kSecretMax, TextKind::printable));
    return Reply::ok();
}

Reply vault(Call &call)
{
    const Session &session = call.session();
    auto account = findAccountByUid(call.db(), session.uid);
    if (!account)
        throw ApiError(401, "signed_out");
    Json reply = Json::object();
    reply["vault"] = Json{{"byMaster", account->byMaster}};
    reply["mfa"] = account->mfaSecret.has_value();
    return Reply::ok(std::move(reply));
}

Reply changePassword(Call &call)
{
    JsonFields f = call.fields();
    const std::string current = f.text("authSecret", kSecretMax, TextKind::printable);
    const std::string next = f.text("newAuthSecret", kSecretMax, TextKind::printable);
    const std::string byMaster = f.text("byMaster", kWrapMax, TextKind::printable);
    Account account = requirePassword(call, current);
    call.db()
        .query("UPDATE accounts SET auth_hash = ?, by_master = ? WHERE uid = ?",
               Blob{verifierDigest(account.salt, next)}, byMaster, account.uid)
        .run();
    // The other devices are signed out; this one keeps its token.
    call.db().query("DELETE FROM sessions WHERE uid = ? AND id <> ?", account.uid, call.session().id).run();
    call.db().query("DELETE FROM one_time_tokens WHERE uid = ?", account.uid).run();
    return Reply::ok();
}

Reply setUpTwoStep(Call &call)
{
    JsonFields f = call.fields();
    Account account = requirePassword(call, f.text("authSecret", kSecretMax, TextKind::printable));
    if (account.mfaSecret)
        throw ApiError(409, "mfa_enabled");
    const std::string secret = randomBytes(20);
    call.db()
        .query("UPDATE accounts SET mfa_pending = ?, mfa_pending_until = ? WHERE uid = ?", Blob{secret},
               call.nowSeconds + kMfaSetupSeconds, account.uid)
        .run();
    const std::string text = toBase32(secret);
    Json reply = Json::object();
    reply["secret"] = text;
    reply["uri"] = "otpauth://totp/Marlix%20Note:" + percentEncode(account.email) + "?secret=" + text
                   + "&issuer=Marlix%20Note&algorithm=SHA1&digits=6&period=30";
    return Reply::ok(std::move(reply));
}

Reply enableTwoStep(Call &call)
{
    JsonFields f = call.fields();
    const std::string code = f.text("code", kCodeMax, TextKind::line, 0);
    const Session &session = call.session();
    const std::string key = "mfa:" + session.uid;
    const int limit = call.ctx.options.rateLimits.mfaFailures;
    requireNotLimited(call, key, limit);
    auto account = findAccountByUid(call.db(), session.uid);
    if (!account)
        throw ApiError(401, "signed_out");
    if (account->mfaSecret)
        throw ApiError(409, "mfa_enabled");
    if (!account->mfaPending || account->mfaPendingUntil < call.nowSeconds)
        throw ApiError(410, "expired");
    auto step = matchTotp(*account->mfaPending, code, call.nowSeconds, account->mfaLastStep);
    if (!step) {
        recordAttempt(call, key, limit);
        throw ApiError(401, "wrong_mfa");
    }
    call.db()
        .query("UPDATE accounts SET mfa_secret = mfa_pending, mfa_pending = NULL, mfa_pending_until = 0, "
               "mfa_last_step = ? WHERE uid = ?",
               *step, account->uid)
        .run();
    call.db().query("DELETE FROM backup_codes WHERE uid = ?", account->uid).run();
    Json codes = Json::array();
    for (const std::string &backup : newBackupCodes()) {
        call.db()
            .query("INSERT OR IGNORE INTO backup_codes (uid, code_hash) VALUES (?, ?)", account->uid,
                   Blob{backupDigest(*account, normalizedBackupCode(backup))})
            .run();
        codes.push_back(backup);
    }
    return Reply::ok(Json{{"backupCodes", std::move(codes)}});
}

Reply disableTwoStep(Call &call)
{
    JsonFields f = call.fields();
    const std::string secret = f.text("authSecret", kSecretMax, TextKind::printable);
    const std::string code = f.text("mfaCode", kCodeMax, TextKind::line, 0);
    Account account = requirePassword(call, secret);
    if (!account.mfaSecret)
        return Reply::ok();
    const std::string key = "mfa:" + account.uid;
    const int limit = call.ctx.options.rateLimits.mfaFailures;
    requireNotLimited(call, key, limit);
    if (!acceptSecondFactor(call, account, code)) {
        recordAttempt(call, key, limit);
        throw ApiError(401, "wrong_mfa");
    }
    call.db()
        .query("UPDATE accounts SET mfa_secret = NULL, mfa_pending = NULL, mfa_pending_until = 0, mfa_last_step = 0 "
               "WHERE uid = ?",
               account.uid)
        .run();
    call.db().query("DELETE FROM backup_codes WHERE uid = ?", account.uid).run();
    return Reply::ok();
}

Reply renewRecoveryKey(Call &call)
{
    JsonFields f = call.fields();
    const std::string secret = f.text("authSecret", kSecretMax, TextKind::printable);
    const std::string proof = f.text("recoveryProof", kSecretMax, TextKind::printable);
    const std::string byRecovery = f.text("byRecovery", kWrapMax, TextKind::printable);
    Account account = requirePassword(call, secret);
    call.db()
        .query("UPDATE accounts SET proof_hash = ?, by_recovery = ? WHERE uid = ?",
               Blob{verifierDigest(account.salt, proof)}, byRecovery, account.uid)
        .run();
    return Reply::ok();
}

Reply listSessions(Call &call)
{
    const Session &session = call.session();
    return Reply::ok(Json{{"sessions", sessionList(call, session.uid, session.id)}});
}

Reply signOutSession(Call &call)
{
    const Session &session = call.session();
    call.db().query("DELETE FROM sessions WHERE id = ? AND uid = ?", call.params.at(0), session.uid).run();
    if (call.db().changes() != 1)
        throw ApiError(404, "not_found");
    return Reply::ok();
}

Reply deleteAccount(Call &call)
{
    JsonFields f = call.fields();
    Account account = requirePassword(call, f.text("authSecret", kSecretMax, TextKind::printable));
    // Items, sessions, codes, tokens, files and uploads go with the account (foreign keys).
    call.db().query("DELETE FROM accounts WHERE uid = ?", account.uid).run();
    call.db().query("DELETE FROM pending_signups WHERE email = ?", account.email).run();
    return Reply::ok();
}

Reply logout(Call &call)
{
    const Session &session = call.session();
    call.db().query("DELETE FROM sessions WHERE id = ?", session.id).run();
    return Reply::ok();
}

} // namespace

void addAccountRoutes(Router &router)
{
    router.add("POST", "v1/login", signIn);
    router.add("POST", "v1/devices/replace", replaceDevice);
    router.add("POST", "v1/signup/start", startSignUp);
    router.add("POST", "v1/signup/finish", finishSignUp);
    router.add("POST", "v1/recover/keys", recoveryKeys);
    router.add("POST", "v1/recover/start", startRecovery);
    router.add("POST", "v1/recover/finish", finishRecovery);
    router.add("POST", "v1/verify", verifyPassword);
    router.add("GET", "v1/vault", vault);
    router.add("POST", "v1/password", changePassword);
    router.add("POST", "v1/mfa/setup", setUpTwoStep);
    router.add("POST", "v1/mfa/enable", enableTwoStep);
    router.add("POST", "v1/mfa/disable", disableTwoStep);
    router.add("POST", "v1/recovery-key", renewRecoveryKey);
    router.add("GET", "v1/sessions", listSessions);
    router.add("DELETE", "v1/sessions/*", signOutSession);
    router.add("POST", "v1/account/delete", deleteAccount);
    router.add("POST", "v1/logout", logout);
}

} // namespace marlix::server
