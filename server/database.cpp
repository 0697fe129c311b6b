#include "server/database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace marlix::server {

Query::Query(Database &db, const std::string &sql, sqlite3_stmt *stmt) : db_(&db), sql_(sql), stmt_(stmt)
{
}

Query::Query(Query &&other) noexcept : db_(other.db_), sql_(std::move(other.sql_)), stmt_(other.stmt_)
{
    other.stmt_ = nullptr;
}

Query::~Query()
{
    if (stmt_)
        db_->giveBack(sql_, stmt_);
}

Query &Query::bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        db_->raise("bind");
    return *this;
}

Query &Query::bind(int index, std::string_view text)
{
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        db_->raise("bind");
    return *this;
}

Query &Query::bind(int index, Blob blob)
{
    // A zero-length blob is still a blob, never NULL.
    static const char empty = 0;
    const char *data = blob.bytes.empty() ? &empty : blob.bytes.data();
    if (sqlite3_bind_blob64(stmt_, index, data, blob.bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        db_->raise("bind");
    return *this;
}

Query &Query::bind(int index, std::nullptr_t)
{
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        db_->raise("bind");
    return *this;
}

bool Query::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    db_->raise("step");
}

void Query::run()
{
    while (step()) {
    }
}

bool Query::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t Query::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::string Query::text(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

std::string Query::blob(int column) const
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

Database::Database(const std::string &path) : memory_(path == ":memory:")
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open database " + path + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    exec("PRAGMA foreign_keys = ON");
    if (!memory_) {
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
    }
}

Database::~Database()
{
    for (auto &[sql, list] : idle_) {
        for (sqlite3_stmt *stmt : list)
            sqlite3_finalize(stmt);
    }
    sqlite3_close(db_);
}

void Database::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(std::string("SQLite: ") + message);
    }
}

int64_t Database::changes() const
{
    return sqlite3_changes64(db_);
}

void Database::raise(const char *what) const
{
    throw std::runtime_error(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db_));
}

Query Database::borrow(const std::string &sql)
{
    auto it = idle_.find(sql);
    if (it != idle_.end() && !it->second.empty()) {
        sqlite3_stmt *stmt = it->second.back();
        it->second.pop_back();
        return Query(*this, sql, stmt);
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size() + 1), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr)
        != SQLITE_OK)
        raise("prepare");
    return Query(*this, sql, stmt);
}

void Database::giveBack(const std::string &sql, sqlite3_stmt *stmt)
{
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    idle_[sql].push_back(stmt);
}

Transaction::Transaction(Database &db) : db_(db)
{
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (open_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
            // The connection already rolled back (for instance after a full disk).
        }
    }
}

void Transaction::commit()
{
    db_.exec("COMMIT");
    open_ = false;
}

} // namespace marlix::server
