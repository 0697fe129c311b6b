#include "server/schema.h"

#include "server/database.h"

#include <stdexcept>

namespace marlix::server {

namespace {

constexpr int kSchemaVersion = 1;

constexpr const char *kTables[] = {"upload_parts", "uploads",  "files",           "one_time_tokens",
                                   "backup_codes", "sessions", "pending_signups", "items",
                                   "accounts"};

constexpr const char kSchema[] = R"sql(
CREATE TABLE accounts (
    uid TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    salt BLOB NOT NULL,
    auth_hash BLOB NOT NULL,
    proof_hash BLOB NOT NULL,
    kdf TEXT NOT NULL,
    by_master TEXT NOT NULL,
    by_recovery TEXT NOT NULL,
    mfa_secret BLOB,
    mfa_pending BLOB,
    mfa_pending_until INTEGER NOT NULL DEFAULT 0,
    mfa_last_step INTEGER NOT NULL DEFAULT 0,
    swap_month TEXT NOT NULL DEFAULT '',
    swaps_used INTEGER NOT NULL DEFAULT 0,
    counter INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE items (
    uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
    id TEXT NOT NULL,
    rev INTEGER NOT NULL,
    blob TEXT,
    PRIMARY KEY (uid, id)
);
CREATE UNIQUE INDEX items_by_rev ON items(uid, rev);
CREATE TABLE pending_signups (
    email TEXT PRIMARY KEY,
    salt BLOB NOT NULL,
    code_hash BLOB NOT NULL,
    lang TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    sent_at INTEGER NOT NULL
);
CREATE TABLE sessions (
    id TEXT PRIMARY KEY,
    token_hash BLOB NOT NULL UNIQUE,
    uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
    platform TEXT NOT NULL,
    since INTEGER NOT NULL,
    last_seen INTEGER NOT NULL
);
CREATE INDEX sessions_by_uid ON sessions(uid);
CREATE TABLE backup_codes (
    uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
    code_hash BLOB NOT NULL,
    PRIMARY KEY (uid, code_hash)
);
CREATE TABLE one_time_tokens (
    token_hash BLOB PRIMARY KEY,
    kind TEXT NOT NULL,
    uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
    platform TEXT NOT NULL DEFAULT '',
    expires_at INTEGER NOT NULL
);
CREATE INDEX one_time_tokens_by_uid ON one_time_tokens(uid);
CREATE TABLE files (
    uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
    id TEXT NOT NULL,
    size INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (uid, id)
);
CREATE TABLE uploads (
    upload_id TEXT PRIMARY KEY,
    uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
    file_id TEXT NOT NULL,
    size INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX uploads_by_uid ON uploads(uid);
CREATE TABLE upload_parts (
    upload_id TEXT NOT NULL REFERENCES uploads(upload_id) ON DELETE CASCADE,
    n INTEGER NOT NULL,
    etag TEXT NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (upload_id, n)
);
)sql";

} // namespace

void prepareSchema(Database &db)
{
    int version = 0;
    {
        Query q = db.query("PRAGMA user_version");
        if (q.step())
            version = static_cast<int>(q.integer(0));
    }
    if (version == kSchemaVersion)
        return;
    if (version > kSchemaVersion)
        throw std::runtime_error("the database was written by a newer server (layout "
                                 + std::to_string(version) + ")");
    Transaction tx(db);
    db.exec(kSchema);
    db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    tx.commit();
}

void clearAllData(Database &db)
{
    for (const char *table : kTables)
        db.exec((std::string("DELETE FROM ") + table).c_str());
}

} // namespace marlix::server
