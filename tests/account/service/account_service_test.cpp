// The account service against the local note server in this process: what it sends (checked in
// the server's request log), what it leaves behind on success and on every kind of failure.

#include "core/local_note_server.h"
#include "service_test_support.h"
#include "support/run_task.h"

#include "account/service/account_service.h"

#include "core/app_crypto.h"
#include "core/async_utils.h"
#include "core/encryption_session.h"
#include "core/state_error.h"
#include "core/sync_engine.h"
#include "server/crypto.h"
#include "server/totp.h"
#include "shell/app_lock_status.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace marlix {
namespace {

using namespace std::chrono_literals;
using test::LocalNoteServer;
using test::runTask;

// Both have at least 10 characters with letters and digits, so they pass validateNewPassword.
const QString kPassword = QStringLiteral("correct horse 42");
const QString kOtherPassword = QStringLiteral("another secret 77");

// The in-memory store, with removals of stored data keys failing on request.
class KeyRemovalFailingStore final : public SecureStore {
public:
    QCoro::Task<std::optional<std::string>> read(std::string key) override { return inner.read(std::move(key)); }
    QCoro::Task<> write(std::string key, std::string value) override
    {
        return inner.write(std::move(key), std::move(value));
    }
    // remove is a plain function, not a coroutine, so the SecureStoreError leaves remove() itself
    // when it is called, not the awaited task. Only keys containing "dek_" fail, and only while
    // failKeyRemovals is set.
    QCoro::Task<> remove(std::string key) override
    {
        if (failKeyRemovals && key.find("dek_") != std::string::npos)
            throw SecureStoreError("cannot remove " + key);
        return inner.remove(std::move(key));
    }

    // This is public so that tests read and change the stored values directly, around the failing
    // removal.
    InMemorySecureStore inner;
    bool failKeyRemovals = false;
};

// The keys come in the object's own order. Json keeps insertion order, so this shows the order in
// which the client wrote the request body.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The server logs each request body as raw text, so it is parsed again here.
Json bodyOf(const Json &logged)
{
    return parseJson(logged.at("body").get<std::string>());
}

class AccountServiceTest : public ::testing::Test {
protected:
    // The app support folder points into the temporary folder before the holder is made, and
    // TearDown clears it again. The test starts locked, so unlocking can be seen through
    // appLockStatus.
    void SetUp() override
    {
        test::useEnglishOnMemoryStore();
        ASSERT_TRUE(folder_.isValid());
        setAppSupportFolder(std::filesystem::path(folder_.path().toStdString()) / "support");
        store_ = std::make_shared<KeyRemovalFailingStore>();
        // The later failure tests swap this for a 1 s client, so a 3000 ms server delay fails as a
        // network error.
        client_ = std::make_shared<NoteApiClient>(server_.baseUrl(), NoteApiClientOptions{3s});
        holder_ = std::make_unique<SessionHolder>(SessionHolderOptions{store_, std::chrono::hours(1)});
        // With the engine installed, a sign-in starts a sync run, which
        // SignOutSendsTheOldTokenAndSignInSendsNoCodeKey waits for.
        installSyncEngine(*holder_, client_);
        encryption_ = std::make_unique<EncryptionSession>(store_);
        markAppLocked();
    }

    void TearDown() override
    {
        // Any session left over is ended locally. The wait then runs the full 20 ms, because the
        // predicate is never true, so pending event work can finish before the folder is reset.
        if (holder_->user())
            runTask(holder_->signOutLocally(false));
        test::processEventsUntil([] { return false; }, 20ms);
        setAppSupportFolder(std::nullopt);
    }

    // A new service is made on each call, with the holder and encryption session shared. It also
    // reads client_ when it is made, so a swapped client applies to later services, while the sync
    // engine keeps the client from SetUp.
    AccountService service() { return AccountService(*holder_, AccountServiceOptions{encryption_.get(), client_}); }

    std::string uniqueEmail()
    {
        // The counter together with the time makes each address new to the server. The address is
        // all lower case, which the sign-up test relies on when it upper-cases it and expects
        // lower case in the request.
        return "user" + std::to_string(++emails_) + "-" + std::to_string(QDateTime::currentMSecsSinceEpoch())
            + "@example.com";
    }

    // A new account made through the service; gives its recovery key. Signed in afterwards.
    QString signUp(const std::string &email, const QString &password = kPassword)
    {
        auto account = service();
        // EXPECT rather than ASSERT, since the helper returns a value. Without a code, an empty
        // one is sent and finishSignUp fails.
        auto code = runTask(account.startSignUp(QString::fromStdString(email)));
        EXPECT_TRUE(code.has_value());
        return runTask(account.finishSignUp(code.value_or(QString()), QString::fromStdString(email), password));
    }

    // Another device's session of the account, made without the service.
    std::string signInElsewhere(const std::string &email, const QString &password = kPassword)
    {
        // This logs in straight against the server with the same derived auth secret. It adds one
        // server session for the account, which fills the device limit or is cut off by a recovery
        // later on.
        Json login = Json::object();
        login["email"] = email;
        login["authSecret"] = runTask(AppCrypto::deriveAuthSecret(QString::fromStdString(email), password));
        return server_.call("POST", "/v1/login", {}, login).at("token").get<std::string>();
    }

    // Signs out and waits until the server had the logout, so it does not show up later.
    void signOut()
    {
        // The logout goes out in the background. Waiting for the logged count to grow keeps it
        // from landing in a log that the test clears next.
        const auto before = server_.requests("POST", "/v1/logout").size();
        runTask(service().signOutAccount());
        ASSERT_TRUE(test::processEventsUntil([&] { return server_.requests("POST", "/v1/logout").size() > before; }));
    }

    std::vector<std::string> loggedPaths()
    {
        std::vector<std::string> paths;
        // This gives "METHOD path" entries in the order the server logged them.
        for (const auto &entry : server_.requests())
            paths.push_back(entry.at("method").get<std::string>() + " " + entry.at("path").get<std::string>());
        return paths;
    }

    // Nothing of a session: no user, no token (in memory or stored), no key, no user folder.
    void expectNoSession(const char *context)
    {
        EXPECT_FALSE(holder_->user().has_value()) << context;
        EXPECT_FALSE(holder_->token().has_value()) << context;
        EXPECT_FALSE(holder_->store()) << context;
        EXPECT_FALSE(encryption_->hasDataKey()) << context;
        EXPECT_EQ(store_->inner.values().count(kSessionTokenKey), 0u) << context;
        std::error_code ec;
        // The error_code form turns a filesystem failure into false instead of throwing.
        EXPECT_FALSE(std::filesystem::exists(holder_->sessionFile(), ec)) << context;
        bool anyUserFolder = false;
        // Only directories count as user folders; files left in the cloud folder do not.
        if (std::filesystem::exists(holder_->cloudFolder(), ec))
            for (const auto &entry : std::filesystem::directory_iterator(holder_->cloudFolder()))
                anyUserFolder = anyUserFolder || entry.is_directory();
        EXPECT_FALSE(anyUserFolder) << context;
    }

    // Members are made in the order declared and destroyed in reverse. So the server and the
    // temporary folder outlive the client, the holder and the encryption session that use them.
    QTemporaryDir folder_;
    LocalNoteServer server_;
    std::shared_ptr<KeyRemovalFailingStore> store_;
    std::shared_ptr<NoteApiClient> client_;
    std::unique_ptr<SessionHolder> holder_;
    std::unique_ptr<EncryptionSession> encryption_;
    int emails_ = 0;
};

TEST_F(AccountServiceTest, SignUpSendsItsKeysInOrderAndSignsInWithItsOwnUserId)
{
    const std::string email = uniqueEmail();
    auto account = service();
    // The spaces and upper case are sent on purpose: the logged request shows the email trimmed
    // and in lower case.
    auto devCode = runTask(account.startSignUp(QStringLiteral("  ") + QString::fromStdString(email).toUpper()));
    ASSERT_TRUE(devCode.has_value());
    EXPECT_EQ(devCode->size(), 6);
    const QString recovery = runTask(account.finishSignUp(*devCode, QString::fromStdString(email), kPassword));

    // This is eight groups of four upper-case hex digits joined by dashes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{4}-){7}[0-9A-F]{4}$")).match(recovery).hasMatch());

    auto starts = server_.requests("POST", "/v1/signup/start");
    ASSERT_EQ(starts.size(), 1u);
    // Comparing the exact text checks the key order email, then lang, and that there is no other
    // key.
    EXPECT_EQ(starts[0].at("body").get<std::string>(), R"({"email":")" + email + R"(","lang":"en"})");

    auto finishes = server_.requests("POST", "/v1/signup/finish");
    ASSERT_EQ(finishes.size(), 1u);
    const Json finish = bodyOf(finishes[0]);
    EXPECT_EQ(keysOf(finish), (std::vector<std::string>{"email", "code", "uid", "authSecret", "recoveryProof", "kdf",
                                                        "byMaster", "byRecovery"}));
    EXPECT_EQ(finish.at("email"), email);
    EXPECT_EQ(finish.at("code"), devCode->toStdString());
    EXPECT_EQ(dumpJson(finish.at("kdf")), R"({"alg":"argon2id","m":19456,"t":2,"p":1})");
    const std::string uid = finish.at("uid").get<std::string>();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{28}$")).match(QString::fromStdString(uid)).hasMatch());

    // Signed in under the id the app made, with the key held and its wrapped copy stored.
    ASSERT_TRUE(holder_->user().has_value());
    EXPECT_EQ(holder_->user()->uid, uid);
    EXPECT_EQ(holder_->user()->email, email);
    EXPECT_TRUE(encryption_->hasDataKey());
    // The stored locked copy is exactly the byMaster sent to the server, and the stored token is
    // the one in memory.
    EXPECT_EQ(store_->inner.values().at(lockedDataKeyStorageKey(uid)), finish.at("byMaster").get<std::string>());
    EXPECT_EQ(store_->inner.values().at(kSessionTokenKey), holder_->token().value());

    // The wrapped copies hold the key that is in memory: one by the password, one by the key.
    const auto key = encryption_->requireDataKey();
    auto byMaster = runTask(AppCrypto::unwrapDataKey(finish.at("byMaster").get<std::string>(), kPassword));
    // The displayed recovery key is normalized before unwrapping, as the recovery flow does with
    // typed keys.
    auto byRecovery = runTask(AppCrypto::unwrapDataKey(finish.at("byRecovery").get<std::string>(),
                                                       AppCrypto::normalizeRecoveryKey(recovery)));
    // The asserts keep the dereferences below from touching an empty optional.
    ASSERT_TRUE(byMaster && byRecovery);
    EXPECT_TRUE(*byMaster == key);
    EXPECT_TRUE(*byRecovery == key);
    EXPECT_EQ(finish.at("recoveryProof"), AppCrypto::recoveryProofNow(key));

    // The new store is empty: no sync run was started. The logout below is the next request.
    runTask(account.signOutAccount());
    ASSERT_TRUE(test::processEventsUntil([&] { return !server_.requests("POST", "/v1/logout").empty(); }));
    // Only these three requests appear, so finishing the sign-up started no sync run before the
    // logout.
    EXPECT_EQ(loggedPaths(), (std::vector<std::string>{"POST /v1/signup/start", "POST /v1/signup/finish",
                                                       "POST /v1/logout"}));
}

TEST_F(AccountServiceTest, SignOutSendsTheOldTokenAndSignInSendsNoCodeKey)
{
    const std::string email = uniqueEmail();
    signUp(email);
    const std::string uid = holder_->user()->uid;
    const std::string token = holder_->token().value();

    // The sign-out clears the session and the stored locked key at once. The logout request
    // follows asynchronously, carrying the token that the session had.
    runTask(service().signOutAccount());
    expectNoSession("after sign-out");
    EXPECT_EQ(store_->inner.values().count(lockedDataKeyStorageKey(uid)), 0u);
    ASSERT_TRUE(test::processEventsUntil([&] { return !server_.requests("POST", "/v1/logout").empty(); }));
    const auto logout = server_.requests("POST", "/v1/logout").at(0);
    EXPECT_EQ(logout.at("headers").at("authorization"), "Bearer " + token);
    EXPECT_EQ(logout.at("status"), 200);

    server_.clearRequests();
    // The spaces around the email are trimmed: the logged email and the auth secret both match the
    // bare address.
    runTask(service().signIn(QStringLiteral(" ") + QString::fromStdString(email) + QStringLiteral(" "), kPassword));
    const auto logins = server_.requests("POST", "/v1/login");
    ASSERT_EQ(logins.size(), 1u);
    const Json login = bodyOf(logins[0]);
    EXPECT_EQ(keysOf(login), (std::vector<std::string>{"email", "authSecret"}));
    EXPECT_EQ(login.at("email"), email);
    EXPECT_EQ(login.at("authSecret"), runTask(AppCrypto::deriveAuthSecret(QString::fromStdString(email), kPassword)));

    ASSERT_TRUE(holder_->user().has_value());
    EXPECT_EQ(holder_->user()->uid, uid);
    EXPECT_TRUE(encryption_->hasDataKey());
    // Signing in again stores the locked copy that the sign-out removed.
    EXPECT_TRUE(store_->inner.values().count(lockedDataKeyStorageKey(uid)));
    // A sign-in starts a sync run with the new token.
    ASSERT_TRUE(test::processEventsUntil([&] { return !server_.requests("GET", "/v1/sync").empty(); }));
    EXPECT_EQ(server_.requests("GET", "/v1/sync").at(0).at("headers").at("authorization"),
              "Bearer " + holder_->token().value());
}

TEST_F(AccountServiceTest, SignOutEndsTheLocalSessionWhenStoredKeysCannotBeRemoved)
{
    signUp(uniqueEmail());
    const std::string token = holder_->token().value();
    // From here on, removing any stored "dek_" key throws. Even so, the sign-out must end the
    // local session and still send the logout.
    store_->failKeyRemovals = true;
    runTask(service().signOutAccount());
    expectNoSession("after a sign-out whose key removal failed");
    ASSERT_TRUE(test::processEventsUntil([&] { return !server_.requests("POST", "/v1/logout").empty(); }));
    EXPECT_EQ(server_.requests("POST", "/v1/logout").at(0).at("headers").at("authorization"), "Bearer " + token);

    // Nobody signed in: nothing is sent.
    server_.clearRequests();
    runTask(service().signOutAccount());
    // This waits the full 50 ms, so a background logout would have time to show up in the log.
    test::processEventsUntil([] { return false; }, 50ms);
    EXPECT_TRUE(loggedPaths().empty());
}

TEST_F(AccountServiceTest, TwoStepSignInSendsTheCodeKeyOnlyWhenGiven)
{
    const std::string email = uniqueEmail();
    signUp(email);
    auto account = service();
    EXPECT_FALSE(runTask(account.loadTwoStepFlag()));
    // The returned secret is base32. The server's own helpers decode it and make the current code,
    // standing in for an authenticator app.
    const auto setup = runTask(account.startTwoStepSetup(kPassword));
    EXPECT_TRUE(setup.uri.startsWith(QStringLiteral("otpauth://totp/")));
    const auto secret = server::fromBase32(setup.secret.toStdString());
    ASSERT_TRUE(secret.has_value());
    const auto now = QDateTime::currentSecsSinceEpoch();
    const auto backupCodes = runTask(account.enableTwoStep(QString::fromStdString(server::totpCode(*secret, now))));
    ASSERT_EQ(backupCodes.size(), 10u);
    // Setup sends only the auth secret, and enable sends only the code.
    EXPECT_EQ(keysOf(bodyOf(server_.requests("POST", "/v1/mfa/setup").at(0))), (std::vector<std::string>{"authSecret"}));
    EXPECT_EQ(keysOf(bodyOf(server_.requests("POST", "/v1/mfa/enable").at(0))), (std::vector<std::string>{"code"}));
    EXPECT_TRUE(runTask(account.loadTwoStepFlag()));
    signOut();
    server_.clearRequests();

    // No code: the body has no "mfaCode" key at all, and nothing is signed in.
    EXPECT_THROW(runTask(service().signIn(QString::fromStdString(email), kPassword)), TwoStepRequired);
    expectNoSession("after two-step required");
    EXPECT_EQ(keysOf(bodyOf(server_.requests("POST", "/v1/login").at(0))),
              (std::vector<std::string>{"email", "authSecret"}));

    // An empty code is sent as it is, after the auth secret.
    server_.clearRequests();
    try {
        // An explicit empty QString is sent as an empty code, not left out. The server answers
        // wrong_mfa.
        runTask(service().signIn(QString::fromStdString(email), kPassword, QString()));
        ADD_FAILURE() << "an empty code signed in";
    } catch (const AccountError &error) {
        EXPECT_EQ(error.code(), "wrong_mfa");
        EXPECT_EQ(error.message(), QStringLiteral("That code is wrong or expired — try a fresh one from the app."));
    }
    expectNoSession("after a wrong code");
    const Json withEmptyCode = bodyOf(server_.requests("POST", "/v1/login").at(0));
    EXPECT_EQ(keysOf(withEmptyCode), (std::vector<std::string>{"email", "authSecret", "mfaCode"}));
    EXPECT_EQ(withEmptyCode.at("mfaCode"), "");

    // A backup code is taken in place of an app code.
    runTask(service().signIn(QString::fromStdString(email), kPassword, backupCodes[0]));
    ASSERT_TRUE(holder_->user().has_value());
    EXPECT_TRUE(encryption_->hasDataKey());

    // Turning it off again takes the password and a code.
    EXPECT_THROW(runTask(service().disableTwoStep(backupCodes[1], kOtherPassword)), AccountError);
    EXPECT_TRUE(runTask(service().loadTwoStepFlag()));
    server_.clearRequests();
    runTask(service().disableTwoStep(backupCodes[1], kPassword));
    EXPECT_EQ(keysOf(bodyOf(server_.requests("POST", "/v1/mfa/disable").at(0))),
              (std::vector<std::string>{"authSecret", "mfaCode"}));
    EXPECT_FALSE(runTask(service().loadTwoStepFlag()));
}

TEST_F(AccountServiceTest, WrongPasswordsSendNothingBeyondTheVault)
{
    const std::string email = uniqueEmail();
    signUp(email);
    const auto lockedBefore = store_->inner.values().at(lockedDataKeyStorageKey(holder_->user()->uid));

    server_.clearRequests();
    // The first argument is the new password and the second the current one, as the success case
    // in ChangedPasswordSignsInAndTheRecoveryKeyStillWorks shows. A wrong current password returns
    // false after only fetching the vault, with nothing sent to change it.
    EXPECT_FALSE(runTask(service().changePassword(kOtherPassword, QStringLiteral("not the password 1"))));
    EXPECT_EQ(loggedPaths(), (std::vector<std::string>{"GET /v1/vault"}));

    server_.clearRequests();
    EXPECT_FALSE(runTask(service().renewRecoveryKey(QStringLiteral("not the password 1"))).has_value());
    EXPECT_EQ(loggedPaths(), (std::vector<std::string>{"GET /v1/vault"}));

    server_.clearRequests();
    try {
        // verifyPassword goes to the server and gets a text of its own, "Wrong password.", unlike
        // the sign-in refusal below.
        runTask(service().verifyPassword(QStringLiteral("not the password 1")));
        ADD_FAILURE() << "a wrong password was verified";
    } catch (const AccountError &error) {
        EXPECT_EQ(error.code(), "wrong_credentials");
        EXPECT_EQ(error.message(), QStringLiteral("Wrong password."));
    }
    EXPECT_EQ(loggedPaths(), (std::vector<std::string>{"POST /v1/verify"}));
    EXPECT_EQ(keysOf(bodyOf(server_.requests("POST", "/v1/verify").at(0))), (std::vector<std::string>{"authSecret"}));
    runTask(service().verifyPassword(kPassword));

    // A wrong sign-in password is refused by the server; the session in place stays.
    const auto uid = holder_->user()->uid;
    try {
        runTask(service().signIn(QString::fromStdString(email), QStringLiteral("not the password 1")));
        ADD_FAILURE() << "a wrong password signed in";
    } catch (const AccountError &error) {
        EXPECT_EQ(error.code(), "wrong_credentials");
        EXPECT_EQ(error.message(), QStringLiteral("No account with those details, or they're wrong."));
    }
    // The failed sign-in leaves the session that was in place, and its stored locked copy,
    // untouched.
    EXPECT_EQ(holder_->user()->uid, uid);
    EXPECT_EQ(store_->inner.values().at(lockedDataKeyStorageKey(uid)), lockedBefore);
}

TEST_F(AccountServiceTest, VerifyPasswordWithoutAUserSendsNothing)
{
    // With nobody signed in, verifyPassword returns without sending anything and without throwing.
    // The other operations throw StateError before any request.
    runTask(service().verifyPassword(QStringLiteral("anything")));
    EXPECT_TRUE(loggedPaths().empty());
    // Operations that need a user fail at once.
    EXPECT_THROW(runTask(service().unlockVault(kPassword)), StateError);
    EXPECT_THROW(runTask(service().changePassword(kPassword, kOtherPassword)), StateError);
    EXPECT_THROW(runTask(service().renewRecoveryKey(kPassword)), StateError);
    EXPECT_THROW(runTask(service().deleteAccountOnServer(kPassword)), StateError);
    EXPECT_THROW(runTask(service().listDevices()), StateError);
    EXPECT_TRUE(loggedPaths().empty());
}

TEST_F(AccountServiceTest, CompleteSignInWithAKeyThatDoesNotOpenStoresNothing)
{
    auto key = runTask(AppCrypto::newDataKey());
    Json reply = Json::object();
    reply["token"] = "token-of-another";
    // Only the shape of the reply matters here: a 28-character uid, a token, and a byMaster
    // wrapped with another password.
    reply["uid"] = std::string(28, 'Q');
    reply["vault"] = Json::object();
    reply["vault"]["byMaster"] = runTask(AppCrypto::wrapDataKey(key, kOtherPassword));
    try {
        runTask(service().completeSignIn(reply, QStringLiteral("a@example.com"), kPassword));
        ADD_FAILURE() << "a key that does not open signed in";
    } catch (const AccountError &error) {
        // The failure is found locally when unwrapping, so there is no server code. Afterwards
        // nothing at all is stored, not even the token.
        EXPECT_EQ(error.code(), "");
        EXPECT_EQ(error.message(), QStringLiteral("Wrong password."));
    }
    expectNoSession("after a key that does not open");
    EXPECT_TRUE(store_->inner.values().empty());
}

TEST_F(AccountServiceTest, ChangedPasswordSignsInAndTheRecoveryKeyStillWorks)
{
    const std::string email = uniqueEmail();
    const QString recovery = signUp(email);
    const auto key = encryption_->requireDataKey();
    server_.clearRequests();
    EXPECT_TRUE(runTask(service().changePassword(kOtherPassword, kPassword)));
    const Json change = bodyOf(server_.requests("POST", "/v1/password").at(0));
    // The password change sends the old and new auth secrets and a new byMaster. The stored copy
    // is replaced by it, while the data key stays the same.
    EXPECT_EQ(keysOf(change), (std::vector<std::string>{"authSecret", "newAuthSecret", "byMaster"}));
    EXPECT_EQ(store_->inner.values().at(lockedDataKeyStorageKey(holder_->user()->uid)), change.at("byMaster").get<std::string>());
    EXPECT_TRUE(encryption_->requireDataKey() == key);

    signOut();
    EXPECT_THROW(runTask(service().signIn(QString::fromStdString(email), kPassword)), AccountError);
    runTask(service().signIn(QString::fromStdString(email), kOtherPassword));
    EXPECT_TRUE(encryption_->requireDataKey() == key);

    signOut();
    // The recovery key made at sign-up still recovers the same data key after the password change.
    runTask(service().recoverWithKey(QString::fromStdString(email), QStringLiteral("third password 3"), recovery));
    EXPECT_TRUE(encryption_->requireDataKey() == key);
}

TEST_F(AccountServiceTest, RecoveryOpensTheCopyLocallyAndSendsNothingForAWrongKey)
{
    const std::string email = uniqueEmail();
    const QString recovery = signUp(email);
    const auto key = encryption_->requireDataKey();
    // This opens a second server session, which the recovery must end.
    const std::string otherDevice = signInElsewhere(email);
    signOut();
    server_.clearRequests();

    // One digit changed: only the recovery copy is fetched.
    QString wrong = recovery;
    // The first character is switched between '0' and '1', so it changes while staying a hex
    // digit.
    wrong[0] = wrong[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    try {
        runTask(service().recoverWithKey(QString::fromStdString(email), kOtherPassword, wrong));
        ADD_FAILURE() << "a wrong recovery key opened the copy";
    } catch (const AccountError &error) {
        EXPECT_EQ(error.code(), "wrong_recovery_key");
        EXPECT_EQ(error.message(), QStringLiteral("That recovery key is wrong."));
    }
    // A wrong key is found when opening the fetched recovery copy, so the recovery start and
    // finish requests are never sent.
    EXPECT_EQ(loggedPaths(), (std::vector<std::string>{"POST /v1/recover/keys"}));
    expectNoSession("after a wrong recovery key");

    // Lower case with spaces instead of dashes opens it.
    server_.clearRequests();
    QString typed = recovery.toLower();
    // Lower case with spaces instead of dashes is normalized to the same key.
    typed.replace(QLatin1Char('-'), QLatin1Char(' '));
    runTask(service().recoverWithKey(QString::fromStdString(email), kOtherPassword, typed));
    EXPECT_TRUE(encryption_->requireDataKey() == key);
    const auto paths = loggedPaths();
    ASSERT_GE(paths.size(), 3u);
    // Only the first three requests are compared, because a sync run may follow.
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 3),
              (std::vector<std::string>{"POST /v1/recover/keys", "POST /v1/recover/start", "POST /v1/recover/finish"}));
    EXPECT_EQ(keysOf(bodyOf(server_.requests("POST", "/v1/recover/keys").at(0))), (std::vector<std::string>{"email"}));
    EXPECT_EQ(keysOf(bodyOf(server_.requests("POST", "/v1/recover/start").at(0))),
              (std::vector<std::string>{"email", "recoveryProof"}));
    const Json finish = bodyOf(server_.requests("POST", "/v1/recover/finish").at(0));
    EXPECT_EQ(keysOf(finish), (std::vector<std::string>{"recoverToken", "authSecret", "byMaster", "lang"}));
    EXPECT_EQ(finish.at("lang"), "en");
    EXPECT_EQ(store_->inner.values().at(lockedDataKeyStorageKey(holder_->user()->uid)), finish.at("byMaster").get<std::string>());

    // The other device is signed out by the server; the new password signs in.
    int status = 0;
    // Recovery ends the account's other sessions: the token from signInElsewhere is now refused.
    server_.call("GET", "/v1/vault", otherDevice, nullptr, &status);
    EXPECT_EQ(status, 401);
    signOut();
    runTask(service().signIn(QString::fromStdString(email), kOtherPassword));
    EXPECT_TRUE(encryption_->requireDataKey() == key);
}

TEST_F(AccountServiceTest, RecoveryFromTheVaultPageSurvivesTheOldStoresSignedOut)
{
    const std::string email = uniqueEmail();
    const QString recovery = signUp(email);
    // The vault is locked, so the recovery runs while the app still holds the old store and token.
    encryption_->lockEncryptionSession();
    const auto oldStore = holder_->store();
    const auto oldToken = holder_->token().value();

    // A sync of the old store is still on its way while the recovery runs; the server ends the
    // old session meanwhile.
    server_.addFault(Json{{"method", "GET"}, {"path", "/v1/sync"}, {"delayMs", 1500}, {"count", 1}});
    detach(oldStore->syncNow());
    runTask(service().recoverWithKey(QString::fromStdString(email), kOtherPassword, recovery));
    const auto newToken = holder_->token().value();
    EXPECT_NE(newToken, oldToken);
    EXPECT_NE(holder_->store(), oldStore);
    EXPECT_TRUE(oldStore->isDisposed());

    // A nonzero logged status means the server has answered the delayed old-token sync.
    auto oldSyncAnswered = [&] {
        for (const auto &entry : server_.requests("GET", "/v1/sync"))
            if (entry.at("headers").at("authorization") == "Bearer " + oldToken && entry.at("status") != 0)
                return true;
        return false;
    };
    ASSERT_TRUE(test::processEventsUntil(oldSyncAnswered, 20s));
    // What the old store's engine does on "signed_out", at any later time.
    oldStore->reportServerSignedOut();
    holder_->onServerSignedOut(oldStore);
    test::processEventsUntil([] { return false; }, 200ms);

    ASSERT_TRUE(holder_->user().has_value());
    EXPECT_EQ(holder_->token(), newToken);
    EXPECT_TRUE(holder_->store());
    EXPECT_FALSE(holder_->store()->isDisposed());
    EXPECT_TRUE(encryption_->hasDataKey());
    EXPECT_EQ(store_->inner.values().at(kSessionTokenKey), newToken);
    int status = 0;
    server_.call("GET", "/v1/vault", oldToken, nullptr, &status);
    EXPECT_EQ(status, 401);
}

TEST_F(AccountServiceTest, UnlockVaultUsesTheStoredCopyOnlyWithoutANetwork)
{
    signUp(uniqueEmail());
    const auto uid = holder_->user()->uid;
    const auto key = encryption_->requireDataKey();
    encryption_->lockEncryptionSession();

    // A wrong password returns false and leaves the key missing and the app locked. The right one
    // holds the key and marks the app unlocked.
    EXPECT_FALSE(runTask(service().unlockVault(kOtherPassword)));
    EXPECT_FALSE(encryption_->hasDataKey());
    EXPECT_FALSE(appLockStatus().isUnlocked());
    EXPECT_TRUE(runTask(service().unlockVault(kPassword)));
    EXPECT_TRUE(encryption_->requireDataKey() == key);
    EXPECT_TRUE(appLockStatus().isUnlocked());

    // Dropped connections: the stored copy opens with the right password only.
    encryption_->lockEncryptionSession();
    markAppLocked();
    // Ten dropped connections cover the request and any resend. In that case the stored copy is
    // opened locally with the right password only.
    server_.addFault(Json{{"method", "GET"}, {"path", "/v1/vault"}, {"drop", true}, {"count", 10}});
    EXPECT_FALSE(runTask(service().unlockVault(kOtherPassword)));
    EXPECT_TRUE(runTask(service().unlockVault(kPassword)));
    EXPECT_TRUE(encryption_->requireDataKey() == key);

    // Without a stored copy the network failure reaches the caller.
    encryption_->lockEncryptionSession();
    // The value is erased straight from the inner map, not through remove, so no key removal is
    // involved.
    store_->inner.values().erase(lockedDataKeyStorageKey(uid));
    try {
        runTask(service().unlockVault(kPassword));
        ADD_FAILURE() << "unlocked without a network and without a stored copy";
    } catch (const AccountError &error) {
        EXPECT_EQ(error.code(), "network");
        EXPECT_EQ(error.message(), QStringLiteral("No internet connection, try again."));
    }
    EXPECT_FALSE(encryption_->hasDataKey());

    // Any other failure does not fall back to the stored copy.
    server_.clearFaults();
    // The copy is put back, so the test can show that a server error does not fall back to it.
    runTask(encryption_->storeLockedDataKey(uid, runTask(AppCrypto::wrapDataKey(key, kPassword))));
    server_.addFault(Json{{"method", "GET"}, {"path", "/v1/vault"}, {"status", 500}, {"error", "server"}});
    try {
        runTask(service().unlockVault(kPassword));
        ADD_FAILURE() << "a server error fell back to the stored copy";
    } catch (const AccountError &error) {
        EXPECT_EQ(error.code(), "server");
    }
    EXPECT_FALSE(encryption_->hasDataKey());
    // With the server back the copy it gives is stored again.
    server_.clearFaults();
    // Once the server answers, unlocking works and the locked copy is stored again.
    EXPECT_TRUE(runTask(service().unlockVault(kPassword)));
    EXPECT_NE(store_->inner.values().at(lockedDataKeyStorageKey(uid)), "");
}

TEST_F(AccountServiceTest, BadAnswersToSignInLeaveNothingHalfSignedIn)
{
    const std::string email = uniqueEmail();
    signUp(email);
    signOut();
    // Stored values are cleared, so each case can check that nothing at all was written.
    store_->inner.values().clear();
    // With the 1 s client, the 3000 ms delay below counts as a network failure.
    client_ = std::make_shared<NoteApiClient>(server_.baseUrl(), NoteApiClientOptions{1s});

    enum class Expect { network, server, twoStep, shape };
    struct Case {
        const char *name;
        Json fault;
        Expect expect;
    };
    // Dropped and slow answers give "network". Error statuses and statuses the client does not
    // expect give "server". mfa_required gives TwoStepRequired even with status 500. A 200 answer
    // in the wrong shape leaves as ReplyTypeError.
    const Case cases[] = {
        {"dropped", Json{{"drop", true}}, Expect::network},
        {"slow", Json{{"delayMs", 3000}}, Expect::network},
        {"not JSON with an error status", Json{{"status", 502}, {"body", "<html>bad gateway</html>"}, {"contentType", "text/html"}},
         Expect::server},
        {"unexpected status without a body", Json{{"status", 302}}, Expect::server},
        {"two-step code at an odd status", Json{{"status", 500}, {"error", "mfa_required"}}, Expect::twoStep},
        {"not JSON with 200", Json{{"status", 200}, {"body", "garbage"}}, Expect::shape},
        {"token not a text", Json{{"status", 200}, {"body", R"({"token":5,"uid":"x","vault":{"byMaster":"y"}})"}},
         Expect::shape},
        {"vault not an object", Json{{"status", 200}, {"body", R"({"token":"t","uid":"x","vault":"y"})"}}, Expect::shape},
    };
    for (const auto &c : cases) {
        Json fault = c.fault;
        fault["method"] = "POST";
        fault["path"] = "/v1/login";
        // Qt sends a request again once when a kept-alive connection closes under it.
        fault["count"] = 5;
        server_.clearFaults();
        server_.addFault(fault);
        try {
            runTask(service().signIn(QString::fromStdString(email), kPassword));
            ADD_FAILURE() << c.name << ": signed in";
        } catch (const AccountError &error) {
            if (c.expect == Expect::network) {
                EXPECT_EQ(error.code(), "network") << c.name;
                EXPECT_EQ(error.message(), QStringLiteral("No internet connection, try again.")) << c.name;
            } else {
                // Every other AccountError has to be a case that expects "server". The actual code
                // is printed when it is not.
                EXPECT_EQ(c.expect, Expect::server) << c.name << " gave " << error.code();
                EXPECT_EQ(error.code(), "server") << c.name;
                EXPECT_EQ(error.message(), QStringLiteral("Something went wrong — check your connection and try again."))
                    << c.name;
            }
        } catch (const TwoStepRequired &) {
            EXPECT_EQ(c.expect, Expect::twoStep) << c.name;
        } catch (const ReplyTypeError &) {
            EXPECT_EQ(c.expect, Expect::shape) << c.name;
        } catch (const std::exception &error) {
            ADD_FAILURE() << c.name << ": unexpected " << error.what();
        }
        expectNoSession(c.name);
        EXPECT_TRUE(store_->inner.values().empty()) << c.name;
    }
    server_.clearFaults();
    // With the faults cleared, a normal sign-in works, so none of the failures left anything
    // behind that blocks it.
    runTask(service().signIn(QString::fromStdString(email), kPassword));
    EXPECT_TRUE(holder_->user().has_value());
}

TEST_F(AccountServiceTest, FailedSignUpOpensNoStore)
{
    const std::string email = uniqueEmail();
    // The code is taken once, and the loop below only breaks the finish step.
    auto devCode = runTask(service().startSignUp(QString::fromStdString(email))).value();
    client_ = std::make_shared<NoteApiClient>(server_.baseUrl(), NoteApiClientOptions{1s});
    const Json faults[] = {
        Json{{"drop", true}},
        Json{{"delayMs", 3000}},
        Json{{"status", 500}, {"body", "oops"}},
        Json{{"status", 200}, {"body", R"({"uid":"ignored"})"}},
        // The server made the account but the answer was lost on the way.
        Json{{"drop", true}, {"afterHandling", true}},
    };
    for (auto fault : faults) {
        fault["method"] = "POST";
        fault["path"] = "/v1/signup/finish";
        fault["count"] = 5;
        server_.clearFaults();
        server_.addFault(fault);
        EXPECT_ANY_THROW(runTask(service().finishSignUp(devCode, QString::fromStdString(email), kPassword)))
            << dumpJson(fault);
        expectNoSession(dumpJson(fault).c_str());
        EXPECT_TRUE(store_->inner.values().empty()) << dumpJson(fault);
    }
    // A wrong code from the server itself.
    server_.clearFaults();
    try {
        // This address never started a sign-up, and the code differs from the one issued, so the
        // server answers "expired".
        runTask(service().finishSignUp(QStringLiteral("000000") == devCode ? QStringLiteral("111111")
                                                                              : QStringLiteral("000000"),
                                       QString::fromStdString(uniqueEmail()), kPassword));
        ADD_FAILURE() << "signed up without a code";
    } catch (const AccountError &error) {
        EXPECT_EQ(error.code(), "expired");
        EXPECT_EQ(error.message(), QStringLiteral("That took too long. Please sign in again."));
    }
    expectNoSession("after an expired sign-up");
}

TEST_F(AccountServiceTest, SignUpStartRefusalsReachTheCallerWithTheirTexts)
{
    const std::string taken = uniqueEmail();
    signUp(taken);
    signOut();
    const std::string fresh = uniqueEmail();
    // This is the first start for fresh, so its case below is a second start right after it.
    runTask(service().startSignUp(QString::fromStdString(fresh)));

    struct Case {
        const char *name;
        std::string email;
        bool mailDown;
        const char *code;
        const char *message;
    };
    const Case cases[] = {
        {"no at sign", "not-an-address", false, "invalid_email", "That email address isn't valid."},
        {"already registered", taken, false, "email_in_use", "That email is already registered to an account."},
        {"sent again at once", fresh, false, "too_many_attempts", "Too many attempts. Wait a little and try again."},
        {"mail down", uniqueEmail(), true, "mail_unavailable",
         "The e-mail could not be sent just now. Try again in a moment."},
    };
    for (const auto &c : cases) {
        // The test endpoint switches mail off only for the "mail down" case, and the line after
        // the loop switches it back on.
        server_.call("POST", "/__test/mail", {}, Json{{"down", c.mailDown}});
        try {
            runTask(service().startSignUp(QString::fromStdString(c.email)));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const AccountError &error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message)) << c.name;
        }
    }
    server_.call("POST", "/__test/mail", {}, Json{{"down", false}});
    expectNoSession("after refused sign-up starts");
}

TEST_F(AccountServiceTest, RepliesOfTheWrongShapeAreTypeErrors)
{
    signUp(uniqueEmail());
    struct Case {
        const char *name;
        const char *method;
        const char *path;
        const char *body;
        // The run takes the service by reference. The service made in the loop lives until runTask
        // has finished with it.
        std::function<QCoro::Task<>(AccountService &)> run;
    };
    const Case cases[] = {
        {"devCode not a text", "POST", "/v1/signup/start", R"({"devCode":123456})",
         [](AccountService &a) -> QCoro::Task<> { co_await a.startSignUp(QStringLiteral("x@example.com")); }},
        {"backup codes not a list", "POST", "/v1/mfa/enable", R"({"backupCodes":"abc"})",
         [](AccountService &a) -> QCoro::Task<> { co_await a.enableTwoStep(QStringLiteral("123456")); }},
        {"a backup code not a text", "POST", "/v1/mfa/enable", R"({"backupCodes":["a",1]})",
         [](AccountService &a) -> QCoro::Task<> { co_await a.enableTwoStep(QStringLiteral("123456")); }},
        {"setup without uri", "POST", "/v1/mfa/setup", R"({"secret":"ABC"})",
         [](AccountService &a) -> QCoro::Task<> { co_await a.startTwoStepSetup(kPassword); }},
        {"sessions not a list", "GET", "/v1/sessions", R"({"sessions":{}})",
         [](AccountService &a) -> QCoro::Task<> { co_await a.listDevices(); }},
        {"a session without id", "GET", "/v1/sessions", R"({"sessions":[{"platform":"windows"}]})",
         [](AccountService &a) -> QCoro::Task<> { co_await a.listDevices(); }},
        {"vault without byMaster", "GET", "/v1/vault", R"({"vault":{}})",
         [](AccountService &a) -> QCoro::Task<> { co_await a.unlockVault(kPassword); }},
    };
    for (const auto &c : cases) {
        server_.clearFaults();
        // Each fault replaces one endpoint's answer with a 200 of the given body.
        server_.addFault(Json{{"method", c.method}, {"path", c.path}, {"status", 200}, {"body", c.body}});
        auto account = service();
        EXPECT_THROW(runTask(c.run(account)), ReplyTypeError) << c.name;
    }
    // Absent lists are empty, and the session stays as it was.
    server_.clearFaults();
    // An empty object means no sessions, which gives an empty list and no error. The session stays
    // signed in with its key.
    server_.addFault(Json{{"method", "GET"}, {"path", "/v1/sessions"}, {"status", 200}, {"body", "{}"}});
    EXPECT_TRUE(runTask(service().listDevices()).empty());
    EXPECT_TRUE(holder_->user().has_value());
    EXPECT_TRUE(encryption_->hasDataKey());
}

TEST_F(AccountServiceTest, DeviceLimitCarriesTheDevicesAndReplaceSignsIn)
{
    const std::string email = uniqueEmail();
    signUp(email);
    signInElsewhere(email);
    signInElsewhere(email);
    // The stored keys are removed and the session ends only locally. The server keeps this
    // device's session and the two made above, three in all, so the next sign-in hits the limit.
    runTask(encryption_->forgetStoredKeys(holder_->user()->uid));
    runTask(holder_->signOutLocally(true));
    server_.clearRequests();

    std::optional<DeviceLimitReached> limit;
    try {
        runTask(service().signIn(QString::fromStdString(email), kPassword));
    } catch (const DeviceLimitReached &error) {
        // The exception is copied out, so its devices and swap token can be used after the catch.
        limit = error;
    }
    ASSERT_TRUE(limit.has_value());
    expectNoSession("at the device limit");
    ASSERT_EQ(limit->devices().size(), 3u);
    EXPECT_EQ(limit->maxDevices(), 3);
    // swapsLeft is 5 and maxDevices 3 as this server sends them. The listed devices were all made
    // here, so none of them is the current one.
    EXPECT_EQ(limit->swapsLeft(), 5);
    ASSERT_TRUE(limit->swapToken().has_value());
    for (const auto &device : limit->devices()) {
        EXPECT_EQ(device.platform, "windows");
        EXPECT_FALSE(device.current);
        EXPECT_GT(device.since.toSecsSinceEpoch(), 0);
    }

    const std::string removed = limit->devices()[1].id;
    server_.clearRequests();
    // The swap token lets the new device in by removing the chosen one. The body has exactly
    // swapToken and remove.
    runTask(service().replaceDevice(QString::fromStdString(email), kPassword, removed, *limit->swapToken()));
    EXPECT_EQ(keysOf(bodyOf(server_.requests("POST", "/v1/devices/replace").at(0))),
              (std::vector<std::string>{"swapToken", "remove"}));
    ASSERT_TRUE(holder_->user().has_value());
    EXPECT_TRUE(encryption_->hasDataKey());

    auto devices = runTask(service().listDevices());
    ASSERT_EQ(devices.size(), 3u);
    // The replaced device is gone and this device's new session is the only current one, so there
    // are still three.
    EXPECT_EQ(std::count_if(devices.begin(), devices.end(), [](const DeviceRecord &d) { return d.current; }), 1);
    EXPECT_TRUE(std::none_of(devices.begin(), devices.end(), [&](const DeviceRecord &d) { return d.id == removed; }));

    // Signing out another device leaves two.
    const auto other = std::find_if(devices.begin(), devices.end(), [](const DeviceRecord &d) { return !d.current; });
    runTask(service().signOutDevice(other->id));
    EXPECT_EQ(runTask(service().listDevices()).size(), 2u);
    try {
        runTask(service().signOutDevice("no-such-device"));
        ADD_FAILURE() << "an unknown device was signed out";
    } catch (const AccountError &error) {
        EXPECT_EQ(error.code(), "not_found");
    }
}

TEST_F(AccountServiceTest, RenewedRecoveryKeyReplacesTheOldOne)
{
    const std::string email = uniqueEmail();
    const QString oldKey = signUp(email);
    server_.clearRequests();
    // Renewing sends a new proof and a new byRecovery, and the old recovery key stops working.
    const auto renewed = runTask(service().renewRecoveryKey(kPassword));
    ASSERT_TRUE(renewed.has_value());
    EXPECT_NE(*renewed, oldKey);
    EXPECT_EQ(keysOf(bodyOf(server_.requests("POST", "/v1/recovery-key").at(0))),
              (std::vector<std::string>{"authSecret", "recoveryProof", "byRecovery"}));
    signOut();

    EXPECT_THROW(runTask(service().recoverWithKey(QString::fromStdString(email), kOtherPassword, oldKey)),
                 AccountError);
    runTask(service().recoverWithKey(QString::fromStdString(email), kOtherPassword, *renewed));
    EXPECT_TRUE(encryption_->hasDataKey());
}

TEST_F(AccountServiceTest, DeletingTheAccountSignsOutEvenWhenKeysCannotBeRemoved)
{
    const std::string email = uniqueEmail();
    signUp(email);
    // With a wrong password nothing is deleted and the session stays.
    EXPECT_THROW(runTask(service().deleteAccountOnServer(kOtherPassword)), AccountError);
    EXPECT_TRUE(holder_->user().has_value());

    // As with sign-out, failing key removals must not keep the local session alive after the
    // account is deleted.
    store_->failKeyRemovals = true;
    runTask(service().deleteAccountOnServer(kPassword));
    expectNoSession("after deleting the account");
    try {
        runTask(service().signIn(QString::fromStdString(email), kPassword));
        ADD_FAILURE() << "a deleted account signed in";
    } catch (const AccountError &error) {
        EXPECT_EQ(error.code(), "wrong_credentials");
    }
}

TEST_F(AccountServiceTest, ARequestWithoutATokenFailsSignedOut)
{
    signUp(uniqueEmail());
    // The service is made while signed in and signed out locally afterwards. Its calls then throw
    // StateError "signed out" without sending anything, so it does not go on using the earlier
    // token.
    auto account = service();
    runTask(holder_->signOutLocally(false));
    server_.clearRequests();
    for (auto *name : {"flag", "enable", "devices", "sign out device"}) {
        try {
            if (std::string(name) == "flag")
                runTask(account.loadTwoStepFlag());
            else if (std::string(name) == "enable")
                runTask(account.enableTwoStep(QStringLiteral("123456")));
            else if (std::string(name) == "devices")
                runTask(account.listDevices());
            else
                runTask(account.signOutDevice("x"));
            ADD_FAILURE() << name << " ran signed out";
        } catch (const StateError &error) {
            EXPECT_STREQ(error.what(), "signed out") << name;
        }
    }
    EXPECT_TRUE(loggedPaths().empty());
}

} // namespace
} // namespace marlix
