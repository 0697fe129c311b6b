#pragma once

// The process-wide session: who is signed in, the note API token, and the user's item store with
// its periodic sync. The session is kept in "<app support>/cloud/session.json" and the token in
// the secure store.

#include "core/item_store.h"
#include "core/secure_store.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace marlix {

inline constexpr const char *kSessionTokenKey = "marlix_session_token";

struct SignedInUser {
    std::string uid;
    std::string email;

    bool operator==(const SignedInUser &) const = default;
};

// The application-support folder: QStandardPaths::AppDataLocation unless set (tests point it
// at a temporary folder). Setting it makes holders compute their cloud folder again.
std::filesystem::path appSupportFolder();
void setAppSupportFolder(std::optional<std::filesystem::path> folder);

// Links a newly made store to the server with the session's token (the sync layer installs it).
using SyncEngineFactory =
    std::function<std::shared_ptr<ItemSyncEngine>(const std::shared_ptr<ItemStore> &store, const std::string &token)>;

struct SessionHolderOptions {
    std::shared_ptr<SecureStore> secureStore; // none: the process-wide secureStore() at each call
    std::chrono::milliseconds syncInterval = std::chrono::seconds(60);
};

class SessionHolder : public QObject {
    Q_OBJECT
public:
    explicit SessionHolder(SessionHolderOptions options = {}, QObject *parent = nullptr);
    ~SessionHolder() override;

    const std::optional<SignedInUser> &user() const { return user_; }
    const std::optional<std::string> &token() const { return token_; }
    std::shared_ptr<ItemStore> store() const { return store_; }
    bool isSyncTimerActive() const;
    std::chrono::milliseconds syncInterval() const { return options_.syncInterval; }

    void setSyncEngineFactory(SyncEngineFactory factory) { engineFactory_ = std::move(factory); }

    // Start-up: never fails; any failure leaves the user signed out. Does not notify.
    QCoro::Task<> loadSession();
    // Opens (and loads) the user's store and starts the periodic sync; on failure nothing
    // changes. The user id must be a safe folder name (UnsafeIdError otherwise). Does not notify.
    QCoro::Task<> openUserStore(SignedInUser user, std::string token);
    // After a sign-in, sign-up or recovery: open the store, save the session, notify.
    QCoro::Task<> startSession(std::string email, std::string token, std::string uid);
    // Token to the secure store (or, when that fails, into the file) and the session file. A
    // session that ends during the token write is not written back.
    QCoro::Task<> saveSession();
    // Ends the session here; never fails; notifies. wipeLocal false keeps the item files.
    QCoro::Task<> signOutLocally(bool wipeLocal = true);

    // StateError "signed out" when there is none.
    std::string requireToken() const;

    std::filesystem::path cloudFolder();
    std::filesystem::path sessionFile();

    // The periodic timer's tick: a sync run on the store it was started for, if still current.
    void onSyncTimerTick(const std::weak_ptr<ItemStore> &store);
    // A store's "signed out" from the server; ignored unless that store is the current one.
    void onServerSignedOut(const std::weak_ptr<ItemStore> &store);

signals:
    void changed();

private:
    std::shared_ptr<SecureStore> secure() const;
    void stopSyncTimer();
    // After the session changed during a token write: the stored token is made the current
    // session's again, or removed when nobody is signed in.
    QCoro::Task<> settleStoredToken();

    SessionHolderOptions options_;
    SyncEngineFactory engineFactory_;
    std::optional<SignedInUser> user_;
    std::optional<std::string> token_;
    std::shared_ptr<ItemStore> store_;
    std::unique_ptr<QTimer> syncTimer_;
    std::optional<std::filesystem::path> cloudDirectory_;
    std::uint64_t rootGeneration_ = 0;
    // Changes whenever a session begins or ends.
    std::uint64_t sessionGeneration_ = 0;
};

// The process-wide holder, created on first use with nobody signed in.
SessionHolder &initSessionHolder();
inline SessionHolder &sessionHolder()
{
    return initSessionHolder();
}

// The given holder's store, else StateError "signed out".
std::shared_ptr<ItemStore> requireSessionItemStore(const SessionHolder &holder);
// The process-wide holder's store, else StateError "signed out".
std::shared_ptr<ItemStore> requireItemStore();
// The process-wide signed-in user's id, or the empty text when nobody is signed in.
std::string signedInUserId();

// Points the envelope layer (sealing, the item-format migration) at the process-wide session
// and encryption session. Done when the holder is first created; tests call it again after
// installing hooks of their own.
void installItemSessionHooks();

} // namespace marlix
