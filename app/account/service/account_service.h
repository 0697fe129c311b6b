#pragma once

// The one place where the app talks to the note API server about the account. The service has no
// state of its own: it works on a SessionHolder (the signed-in user, token and item store) and an
// EncryptionSession (the data key). Every request goes through runAccountCall, so a caller sees
// AccountError, TwoStepRequired or DeviceLimitReached for anything the server or the network did;
// a reply of the wrong shape is a ReplyTypeError and a missing session a StateError "signed out".
//
// A service may be dropped while one of its operations runs: operations keep what they need
// after a wait themselves, never the service.

#include "account/service/account_errors.h"
#include "account/service/password_rules.h"
#include "account/service/run_account_call.h"

#include "core/encryption_session.h"
#include "core/json.h"
#include "core/note_api_client.h"
#include "core/session_holder.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marlix {

// What the two-step setup shows once: the key to type by hand and the otpauth address.
struct TwoStepSetupData {
    QString secret;
    QString uri;

    bool operator==(const TwoStepSetupData &) const = default;
};

// The password key derivation's parameters as announced at sign-up:
// {"alg":"argon2id","m":19456,"t":2,"p":1}.
Json accountKdfObject();

// "ar" for both Arabic languages, "en" for every other app language.
std::string signUpLanguage();

struct AccountServiceOptions {
    // None: the process-wide encryptionSession().
    EncryptionSession *encryption = nullptr;
    // None: the app's noteApiClient().
    std::shared_ptr<NoteApiClient> client;
};

class AccountService {
public:
    explicit AccountService(SessionHolder &holder = marlix::sessionHolder(), AccountServiceOptions options = {});

    SessionHolder *holder() const { return holder_; }

    // POST login ("mfaCode" only when a code is given, "" included), then completeSignIn.
    QCoro::Task<> signIn(QString email, QString password, std::optional<QString> twoStepCode = std::nullopt);

    // After the server accepted a sign-in: open the data key with the password (AccountError
    // "Wrong password." with code "" when it does not open, and nothing is stored), start the
    // session, hold the key, store the wrapped copy, start a sync run.
    QCoro::Task<> completeSignIn(Json loginReply, QString normalizedEmail, QString password);

    // Signs out another device with the swap token of a DeviceLimitReached, and signs this one in.
    QCoro::Task<> replaceDevice(QString email, QString password, std::string deviceId, std::string swapToken);

    // Sends the e-mail code; the server's "devCode" when it gives one.
    QCoro::Task<std::optional<QString>> startSignUp(QString email);

    // Makes the account with the e-mail code and signs in; gives the new recovery key (8 groups of
    // 4). Nothing is stored or opened when the server refuses.
    QCoro::Task<QString> finishSignUp(QString code, QString email, QString password);

    // A forgotten password: opens the server's recovery copy with the typed key (AccountError
    // "wrong_recovery_key" when it does not open; nothing more is sent), sets the new password and
    // signs in. The server signs out every other device.
    QCoro::Task<> recoverWithKey(QString email, QString newPassword, QString recoveryKey);

    // Succeeds when the server accepts the password (at once, without a request, when nobody is
    // signed in); AccountError "Wrong password." with code "wrong_credentials" otherwise.
    QCoro::Task<> verifyPassword(QString password);

    // False when the current password does not open the data key (nothing is sent then).
    QCoro::Task<bool> changePassword(QString newPassword, QString currentPassword);

    // True when the password opened the data key (which is then held and the app marked unlocked);
    // false for a wrong password. Without a network the stored wrapped copy is tried.
    QCoro::Task<bool> unlockVault(QString password);

    QCoro::Task<bool> loadTwoStepFlag();
    QCoro::Task<TwoStepSetupData> startTwoStepSetup(QString password);
    // The backup codes, in the server's order.
    QCoro::Task<std::vector<QString>> enableTwoStep(QString code);
    QCoro::Task<> disableTwoStep(QString code, QString password);

    // The new recovery key, or none when the password is wrong (nothing is sent then).
    QCoro::Task<std::optional<QString>> renewRecoveryKey(QString password);

    // In the server's order.
    QCoro::Task<std::vector<DeviceRecord>> listDevices();
    QCoro::Task<> signOutDevice(std::string deviceId);

    // Deletes the account on the server, then the stored keys and the local session and items.
    QCoro::Task<> deleteAccountOnServer(QString password);

    // Tells the server without waiting, then forgets the stored keys and ends the local session
    // with its items wiped. Never fails.
    QCoro::Task<> signOutAccount();

private:
    QPointer<SessionHolder> holder_;
    QPointer<EncryptionSession> encryption_;
    std::shared_ptr<NoteApiClient> client_;
};

} // namespace marlix
