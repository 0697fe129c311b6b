/*
 * Runs the account operations as coroutines: sign-in, sign-up, recovery, password and two-step
 * changes, listing and signing out devices, deleting the account and signing out. Each public
 * method first copies the session holder, encryption session and API client into a Context. Later
 * steps reach the holder and session through guarded pointers and throw StateError if either has
 * gone. Requests carry an auth secret derived from the e-mail and password, while the password is
 * used locally to wrap and unwrap the data key. Successful sign-in, sign-up and recovery all end
 * in beginSession, which starts the session, holds the key and stores its password-wrapped copy.
 */
#include "account/service/account_service.h"

#include "core/app_crypto.h"
#include "core/async_utils.h"
#include "core/note_record.h"
#include "core/sign_out_preparation.h"
#include "core/state_error.h"
#include "shell/app_lock_status.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <utility>

namespace marlix {

// These key-derivation settings go into the sign-up body, and the values are taken from
// AppCrypto's constants.
Json accountKdfObject()
{
    Json kdf = Json::object();
    kdf["alg"] = "argon2id";
    kdf["m"] = AppCrypto::kdfMemoryKiB;
    kdf["t"] = AppCrypto::kdfIterations;
    kdf["p"] = AppCrypto::kdfParallelism;
    return kdf;
}

std::string signUpLanguage()
{
    const auto language = languageNotifier().language();
    // Both Arabic variants map to "ar"; every other language maps to "en".
    return language == AppLanguage::ar || language == AppLanguage::arEg ? "ar" : "en";
}

namespace {

// What an operation needs after a wait, copied out of the service before the first one: the
// service itself may be gone by then (its screen closed), the holders are guarded pointers.
struct Context {
    // A QPointer becomes null once its object is destroyed, and session() and keys() test for
    // exactly that.
    QPointer<SessionHolder> holder;
    QPointer<EncryptionSession> encryption;
    std::shared_ptr<NoteApiClient> client;

    SessionHolder &session() const
    {
        if (!holder)
            throw StateError(kSignedOutMessage);
        return *holder;
    }

    EncryptionSession &keys() const
    {
        if (!encryption)
            throw StateError(kLockedMessage);
        return *encryption;
    }

    // The signed-in user, else StateError "signed out".
    SignedInUser user() const
    {
        const auto &current = session().user();
        if (!current)
            throw StateError(kSignedOutMessage);
        return *current;
    }
};

const Json &requiredField(const Json &object, const char *name)
{
    // A missing key or a reply that is not an object throws. A key holding null passes here and is
    // rejected by the type check of requiredText or requiredObject.
    if (!object.is_object())
        throw ReplyTypeError("the reply is not an object");
    auto it = object.find(name);
    if (it == object.end())
        throw ReplyTypeError(std::string("the reply has no \"") + name + "\"");
    return *it;
}

std::string requiredText(const Json &object, const char *name)
{
    const auto &value = requiredField(object, name);
    if (!value.is_string())
        throw ReplyTypeError(std::string("\"") + name + "\" is not a text");
    return value.get<std::string>();
}

QString replyText(const Json &value, const char *what)
{
    if (!value.is_string())
        throw ReplyTypeError(std::string(what) + " is not a text");
    return QString::fromStdString(value.get<std::string>());
}

const Json &requiredObject(const Json &object, const char *name)
{
    const auto &value = requiredField(object, name);
    if (!value.is_object())
        throw ReplyTypeError(std::string("\"") + name + "\" is not an object");
    return value;
}

// reply["vault"]["byMaster"].
std::string byMasterOf(const Json &reply)
{
    // Example: {"vault":{"byMaster":"..."}} yields the inner text. A "vault" that is not an
    // object, or has no "byMaster", throws ReplyTypeError.
    return requiredText(requiredObject(reply, "vault"), "byMaster");
}

std::string text(const QString &value)
{
    return value.toStdString();
}

// One request, mapped.
QCoro::Task<Json> send(std::shared_ptr<NoteApiClient> client, QString method, QString path,
                       std::optional<std::string> token = std::nullopt, std::optional<Json> body = std::nullopt)
{
    // The client is taken as a shared_ptr by value, so it stays alive for the whole wait even if
    // the service is destroyed.
    co_return co_await runAccountCall(client->sendRequest(std::move(method), std::move(path), std::move(token),
                                                          std::move(body)));
}

// The signed-in user's e-mail with the password, for requests with a token.
QCoro::Task<SecretString> userAuthSecret(Context context, QString password)
{
    // Throws StateError before any derivation when no user is signed in.
    const auto user = context.user();
    co_return co_await AppCrypto::deriveAuthSecret(QString::fromStdString(user.email), std::move(password));
}

// Starts the session for a reply the server gave, holds the key and keeps its wrapped copy.
QCoro::Task<> beginSession(Context context, QString email, std::string token, std::string uid, SecretBytes key,
                           std::string byMaster)
{
    // The order matters: the session must exist before the key is held, and the stored copy is
    // keyed by the same uid the session was started with.
    co_await context.session().startSession(text(email), std::move(token), uid);
    co_await context.keys().setDataKey(std::move(key));
    co_await context.keys().storeLockedDataKey(uid, std::move(byMaster));
}

void startSync(const Context &context)
{
    auto store = requireSessionItemStore(context.session());
    // The sync is detached rather than awaited, so the operation completes without waiting for it.
    detach(store->syncNow());
}

// finishSignUp's request: the derivations and the POST, all inside one mapped call.
QCoro::Task<Json> signUpFinishRequest(std::shared_ptr<NoteApiClient> client, QString email, QString code,
                                      std::string uid, QString password, SecretBytes key, QString recovery,
                                      std::string byMaster)
{
    auto authSecret = co_await AppCrypto::deriveAuthSecret(email, password);
    auto proof = co_await AppCrypto::recoveryProof(key);
    // The recovery key is normalized before wrapping, the same normalization recoverWithKey and
    // renewRecoveryKey apply, so wrapping and unwrapping use one form of the key.
    auto byRecovery = co_await AppCrypto::wrapDataKey(key, AppCrypto::normalizeRecoveryKey(recovery));
    Json body = Json::object();
    body["email"] = text(email);
    body["code"] = text(code);
    body["uid"] = std::move(uid);
    // The secret's bytes are copied one for one into a JSON string; every request in this file
    // builds authSecret the same way.
    body["authSecret"] = std::string(authSecret.begin(), authSecret.end());
    body["recoveryProof"] = std::move(proof);
    body["kdf"] = accountKdfObject();
    body["byMaster"] = std::move(byMaster);
    body["byRecovery"] = std::move(byRecovery);
    co_return co_await client->sendRequest("POST", "signup/finish", std::nullopt, std::move(body));
}

// recoverWithKey's start and finish: the proof, POST recover/start, the new auth secret and
// POST recover/finish.
QCoro::Task<Json> recoveryRequests(std::shared_ptr<NoteApiClient> client, QString email, QString newPassword,
                                   SecretBytes key, std::string byMaster)
{
    auto proof = co_await AppCrypto::recoveryProof(key);
    Json start = Json::object();
    start["email"] = text(email);
    start["recoveryProof"] = std::move(proof);
    auto started = co_await client->sendRequest("POST", "recover/start", std::nullopt, std::move(start));
    // A reply without a text "recoverToken" throws here, and recover/finish is never sent.
    auto recoverToken = requiredText(started, "recoverToken");

    auto authSecret = co_await AppCrypto::deriveAuthSecret(email, newPassword);
    Json finish = Json::object();
    finish["recoverToken"] = std::move(recoverToken);
    finish["authSecret"] = std::string(authSecret.begin(), authSecret.end());
    finish["byMaster"] = std::move(byMaster);
    finish["lang"] = signUpLanguage();
    co_return co_await client->sendRequest("POST", "recover/finish", std::nullopt, std::move(finish));
}

QCoro::Task<> completeSignInWith(Context context, Json reply, QString email, QString password)
{
    // Every field is checked before anything changes, so a malformed reply leaves no half session.
    auto byMaster = byMasterOf(reply);
    auto token = requiredText(reply, "token");
    auto uid = requiredText(reply, "uid");
    auto key = co_await AppCrypto::unwrapDataKey(byMaster, std::move(password));
    // The server accepted the auth secret, but the password did not open the key. No session
    // starts, and the empty code marks this case.
    if (!key)
        throw AccountError(currentTexts().wrongPassword(), "");
    co_await beginSession(context, std::move(email), std::move(token), std::move(uid), std::move(*key),
                          std::move(byMaster));
    // Sync starts only once the session and key are in place.
    startSync(context);
}

// The password-wrapped key from the server.
QCoro::Task<std::string> fetchByMaster(Context context)
{
    auto token = context.session().requireToken();
    auto reply = co_await send(context.client, "GET", "vault", std::move(token));
    co_return byMasterOf(reply);
}

QCoro::Task<> logoutQuietly(std::shared_ptr<NoteApiClient> client, std::string token)
{
    // This call is not passed through runAccountCall. Its result is not used, and the caller
    // detaches it.
    co_await client->sendRequest("POST", "logout", std::move(token));
}

} // namespace

// Expands to a Context built from the service's members. Each method builds it at its start,
// before the first wait.
#define MARLIX_ACCOUNT_CONTEXT Context{holder_, encryption_, client_}

AccountService::AccountService(SessionHolder &holder, AccountServiceOptions options)
    : holder_(&holder), encryption_(options.encryption ? options.encryption : &encryptionSession()),
      client_(options.client ? std::move(options.client) : noteApiClient())
{
}

QCoro::Task<> AccountService::signIn(QString email, QString password, std::optional<QString> twoStepCode)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    // The same normalized e-mail feeds the auth secret, the body and the session, so all three
    // agree.
    const QString e = normalizeEmail(email);
    auto authSecret = co_await AppCrypto::deriveAuthSecret(e, password);
    Json body = Json::object();
    body["email"] = text(e);
    body["authSecret"] = std::string(authSecret.begin(), authSecret.end());
    // "mfaCode" is added only when a two-step code was given.
    if (twoStepCode)
        body["mfaCode"] = text(*twoStepCode);
    auto reply = co_await send(context.client, "POST", "login", std::nullopt, std::move(body));
    co_await completeSignInWith(context, std::move(reply), e, std::move(password));
}

QCoro::Task<> AccountService::completeSignIn(Json loginReply, QString normalizedEmail, QString password)
{
    co_await completeSignInWith(MARLIX_ACCOUNT_CONTEXT, std::move(loginReply), std::move(normalizedEmail),
                                std::move(password));
}

QCoro::Task<> AccountService::replaceDevice(QString email, QString password, std::string deviceId,
                                            std::string swapToken)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    Json body = Json::object();
    body["swapToken"] = std::move(swapToken);
    body["remove"] = std::move(deviceId);
    // Sent without a session token; the body holds only the swap token and the device to remove.
    // The reply is then handled exactly like a login reply, with the key unwrapped by the
    // password.
    auto reply = co_await send(context.client, "POST", "devices/replace", std::nullopt, std::move(body));
    co_await completeSignInWith(context, std::move(reply), normalizeEmail(email), std::move(password));
}

QCoro::Task<std::optional<QString>> AccountService::startSignUp(QString email)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    Json body = Json::object();
    body["email"] = text(normalizeEmail(email));
    body["lang"] = signUpLanguage();
    auto reply = co_await send(context.client, "POST", "signup/start", std::nullopt, std::move(body));
    // An absent or null "devCode" gives no code. A present value that is not text throws
    // ReplyTypeError.
    auto devCode = reply.find("devCode");
    if (devCode == reply.end() || devCode->is_null())
        co_return std::nullopt;
    co_return replyText(*devCode, "\"devCode\"");
}

QCoro::Task<QString> AccountService::finishSignUp(QString code, QString email, QString password)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    const QString e = normalizeEmail(email);
    // The key, recovery key, uid and password wrap are all made before any request. If the request
    // fails, they are simply dropped.
    auto key = co_await AppCrypto::newDataKey();
    const QString recovery = AppCrypto::newRecoveryKey();
    const std::string uid = generateUserId();
    auto byMaster = co_await AppCrypto::wrapDataKey(key, password);

    auto reply = co_await runAccountCall(
        signUpFinishRequest(context.client, e, std::move(code), uid, std::move(password), key, recovery, byMaster));
    auto token = requiredText(reply, "token");
    // Our own uid, not one from the reply: it is the one the account was made with.
    co_await beginSession(context, e, std::move(token), uid, std::move(key), std::move(byMaster));
    // The recovery key is returned as generated, not normalized.
    co_return recovery;
}

QCoro::Task<> AccountService::recoverWithKey(QString email, QString newPassword, QString recoveryKey)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    const QString e = normalizeEmail(email);
    Json keysBody = Json::object();
    keysBody["email"] = text(e);
    auto keysReply = co_await send(context.client, "POST", "recover/keys", std::nullopt, std::move(keysBody));
    auto byRecovery = requiredText(keysReply, "byRecovery");

    auto key = co_await AppCrypto::unwrapDataKey(std::move(byRecovery), AppCrypto::normalizeRecoveryKey(recoveryKey));
    // A wrong recovery key fails here, before any recover/start or recover/finish request is made.
    if (!key)
        throw AccountError(currentTexts().recoveryKeyWrong(), "wrong_recovery_key");
    // The new password wrap is made locally before the server hears of the recovery, and it is
    // sent in recover/finish.
    auto byMaster = co_await AppCrypto::wrapDataKey(*key, newPassword);

    auto reply = co_await runAccountCall(recoveryRequests(context.client, e, std::move(newPassword), *key, byMaster));
    auto uid = requiredText(reply, "uid");
    auto token = requiredText(reply, "token");
    // The server has ended every session of the account, also that of a store still open here
    // (recovery from the vault page). That store stops now, so a "signed_out" its sync receives
    // later cannot end the session started below.
    if (auto oldStore = context.session().store())
        oldStore->disposeItemStore();
    // beginSession stores the new wrap under the uid from the reply.
    co_await beginSession(context, e, std::move(token), std::move(uid), std::move(*key), std::move(byMaster));
    startSync(context);
}

QCoro::Task<> AccountService::verifyPassword(QString password)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    // When signed out, this returns without error and without sending anything.
    if (!context.session().user())
        co_return;
    auto authSecret = co_await userAuthSecret(context, std::move(password));
    Json body = Json::object();
    body["authSecret"] = std::string(authSecret.begin(), authSecret.end());
    try {
        co_await send(context.client, "POST", "verify", context.session().requireToken(), std::move(body));
    } catch (const AccountError &error) {
        // Only wrong_credentials is rewritten, to the wrong-password text with the same code.
        // Every other error is rethrown unchanged.
        if (error.code() == "wrong_credentials")
            throw AccountError(currentTexts().wrongPassword(), error.code());
        throw;
    }
}

QCoro::Task<bool> AccountService::changePassword(QString newPassword, QString currentPassword)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    const auto user = context.user();
    // The wrapped key comes from the server, not the local copy, so a network failure stops the
    // change.
    auto byMaster = co_await fetchByMaster(context);
    auto key = co_await AppCrypto::unwrapDataKey(std::move(byMaster), currentPassword);
    // False means the current password did not open the key; nothing has been sent at this point.
    if (!key)
        co_return false;
    auto newWrap = co_await AppCrypto::wrapDataKey(std::move(*key), newPassword);

    const QString email = QString::fromStdString(user.email);
    auto authSecret = co_await AppCrypto::deriveAuthSecret(email, std::move(currentPassword));
    auto newAuthSecret = co_await AppCrypto::deriveAuthSecret(email, std::move(newPassword));
    Json body = Json::object();
    body["authSecret"] = std::string(authSecret.begin(), authSecret.end());
    body["newAuthSecret"] = std::string(newAuthSecret.begin(), newAuthSecret.end());
    body["byMaster"] = newWrap;
    co_await send(context.client, "POST", "password", context.session().requireToken(), std::move(body));
    // The local stored copy is replaced only after the server accepts. If the request throws, the
    // old stored copy stays.
    co_await context.keys().storeLockedDataKey(user.uid, std::move(newWrap));
    co_return true;
}

QCoro::Task<bool> AccountService::unlockVault(QString password)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    const auto user = context.user();
    std::optional<std::string> wrapped;
    std::optional<AccountError> networkFailure;
    try {
        // Only a "network" failure falls back to the locally stored wrapped key; every other error
        // propagates.
        wrapped = co_await fetchByMaster(context);
    } catch (const AccountError &error) {
        if (error.code() != "network")
            throw;
        networkFailure = error;
    }
    if (!wrapped) {
        wrapped = co_await context.keys().loadLockedDataKey(user.uid);
        if (!wrapped)
            throw *networkFailure;
    }
    auto key = co_await AppCrypto::unwrapDataKey(*wrapped, std::move(password));
    if (!key)
        co_return false;
    // The same user must still be signed in: a key opened for a session that ended meanwhile
    // must not be held for whoever came next.
    if (context.user() != user)
        throw StateError(kSignedOutMessage);
    // The unlocked mark, the held key and the stored copy are set in that order, all after the
    // user check.
    markAppUnlocked();
    co_await context.keys().setDataKey(std::move(*key));
    // Storing again refreshes the local copy with the one actually used, which may be the
    // server's.
    co_await context.keys().storeLockedDataKey(user.uid, std::move(*wrapped));
    co_return true;
}

QCoro::Task<bool> AccountService::loadTwoStepFlag()
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    auto reply = co_await send(context.client, "GET", "vault", context.session().requireToken());
    auto mfa = reply.find("mfa");
    // An absent flag, or one that is not a boolean, counts as off.
    co_return mfa != reply.end() && mfa->is_boolean() && mfa->get<bool>();
}

QCoro::Task<TwoStepSetupData> AccountService::startTwoStepSetup(QString password)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    auto authSecret = co_await userAuthSecret(context, std::move(password));
    Json body = Json::object();
    body["authSecret"] = std::string(authSecret.begin(), authSecret.end());
    auto reply = co_await send(context.client, "POST", "mfa/setup", context.session().requireToken(), std::move(body));
    // Both "secret" and "uri" must be text, or the call throws.
    co_return TwoStepSetupData{QString::fromStdString(requiredText(reply, "secret")),
                               QString::fromStdString(requiredText(reply, "uri"))};
}

QCoro::Task<std::vector<QString>> AccountService::enableTwoStep(QString code)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    Json body = Json::object();
    body["code"] = text(code);
    auto reply = co_await send(context.client, "POST", "mfa/enable", context.session().requireToken(), std::move(body));
    const auto &list = requiredField(reply, "backupCodes");
    // Any element that is not text throws for the whole list.
    if (!list.is_array())
        throw ReplyTypeError("\"backupCodes\" is not a list");
    std::vector<QString> codes;
    for (const auto &element : list)
        codes.push_back(replyText(element, "a backup code"));
    co_return codes;
}

QCoro::Task<> AccountService::disableTwoStep(QString code, QString password)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    auto authSecret = co_await userAuthSecret(context, std::move(password));
    Json body = Json::object();
    body["authSecret"] = std::string(authSecret.begin(), authSecret.end());
    body["mfaCode"] = text(code);
    co_await send(context.client, "POST", "mfa/disable", context.session().requireToken(), std::move(body));
}

QCoro::Task<std::optional<QString>> AccountService::renewRecoveryKey(QString password)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    // The result is discarded; the call only throws StateError when no one is signed in, before
    // any request.
    context.user();
    auto byMaster = co_await fetchByMaster(context);
    auto key = co_await AppCrypto::unwrapDataKey(std::move(byMaster), password);
    if (!key)
        co_return std::nullopt;
    const QString recovery = AppCrypto::newRecoveryKey();
    const QString normalized = AppCrypto::normalizeRecoveryKey(recovery);
    auto byRecovery = co_await AppCrypto::wrapDataKey(*key, normalized);
    // A copy that does not open again would lock the user out of recovery for good.
    auto reopened = co_await AppCrypto::unwrapDataKey(byRecovery, normalized);
    // Both failure cases throw before anything is sent, so the server keeps its old recovery copy.
    if (!reopened || !(*reopened == *key))
        throw StateError("recovery copy does not open");

    auto authSecret = co_await userAuthSecret(context, std::move(password));
    auto proof = co_await AppCrypto::recoveryProof(*key);
    Json body = Json::object();
    body["authSecret"] = std::string(authSecret.begin(), authSecret.end());
    body["recoveryProof"] = std::move(proof);
    body["byRecovery"] = std::move(byRecovery);
    co_await send(context.client, "POST", "recovery-key", context.session().requireToken(), std::move(body));
    // The key shown to the user is the unnormalized form; the wrap used the normalized one.
    co_return recovery;
}

QCoro::Task<std::vector<DeviceRecord>> AccountService::listDevices()
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    auto reply = co_await send(context.client, "GET", "sessions", context.session().requireToken());
    std::vector<DeviceRecord> devices;
    auto list = reply.find("sessions");
    // An absent "sessions" gives an empty list. A null one fails the array check and throws.
    if (list == reply.end())
        co_return devices;
    if (!list->is_array())
        throw ReplyTypeError("\"sessions\" is not a list");
    for (const auto &element : *list)
        devices.push_back(parseDeviceRecord(element));
    co_return devices;
}

QCoro::Task<> AccountService::signOutDevice(std::string deviceId)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    auto token = context.session().requireToken();
    co_await send(context.client, "DELETE", "sessions/" + encodePathSegment(deviceId), std::move(token));
}

QCoro::Task<> AccountService::deleteAccountOnServer(QString password)
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    const auto user = context.user();
    auto authSecret = co_await userAuthSecret(context, std::move(password));
    Json body = Json::object();
    body["authSecret"] = std::string(authSecret.begin(), authSecret.end());
    co_await send(context.client, "POST", "account/delete", context.session().requireToken(), std::move(body));
    // The account is gone: the local session ends even when a stored key cannot be removed.
    try {
        // A failure to remove stored keys is swallowed so that the local sign-out below still
        // runs.
        co_await context.keys().forgetStoredKeys(user.uid);
    } catch (...) {
    }
    co_await context.session().signOutLocally(true);
}

QCoro::Task<> AccountService::signOutAccount()
{
    Context context = MARLIX_ACCOUNT_CONTEXT;
    // Without a holder or a signed-in user there is nothing to sign out.
    if (!context.holder || !context.holder->user())
        co_return;
    // Uploads still running end while the token is still good for deleting what they leave.
    co_await prepareSignOut();
    // Checked again because prepareSignOut waited, and the holder or user may have gone meanwhile.
    if (!context.holder || !context.holder->user())
        co_return;
    const auto user = *context.holder->user();
    // The token is taken now: the local sign-out below clears it before the request is sent.
    if (auto token = context.holder->token())
        detach(logoutQuietly(context.client, *token));
    try {
        co_await context.keys().forgetStoredKeys(user.uid);
    } catch (...) {
    }
    // Checked again after the wait on forgetStoredKeys, since the holder may have been destroyed
    // during it.
    if (context.holder)
        co_await context.holder->signOutLocally(true);
}

#undef MARLIX_ACCOUNT_CONTEXT

} // namespace marlix
