#pragma once

// A thin SQLite layer: one connection, statements prepared once and reused, values only ever
// bound as parameters. Not thread-safe by itself; the server serialises access.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace marlix::server {

class Database;

// Bytes bound as a BLOB (a plain string binds as TEXT).
struct Blob {
    std::string_view bytes;
};

// One use of a cached prepared statement; hands it back, reset, when destroyed.
class Query {
public:
    Query(Database &db, const std::string &sql, sqlite3_stmt *stmt);
    Query(Query &&other) noexcept;
    Query &operator=(Query &&) = delete;
    ~Query();

    Query &bind(int index, int64_t value);
    Query &bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Query &bind(int index, std::string_view text);
    Query &bind(int index, const std::string &text) { return bind(index, std::string_view(text)); }
    Query &bind(int index, const char *text) { return bind(index, std::string_view(text)); }
    Query &bind(int index, Blob blob);
    Query &bind(int index, std::nullptr_t);

    // Advances to the next row; false when there is none. Throws on an SQLite error.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    int64_t integer(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    Database *db_;
    std::string sql_;
    sqlite3_stmt *stmt_;
};

class Database {
public:
    // Opens (creating) the file, or a private in-memory database for ":memory:".
    explicit Database(const std::string &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Borrows the prepared statement of `sql` (preparing it on first use) and binds `args` to
    // parameters 1..n.
    template<typename... Args>
    Query query(const std::string &sql, const Args &...args)
    {
        Query q = borrow(sql);
        int index = 1;
        (q.bind(index++, args), ...);
        return q;
    }

    // Runs SQL text without parameters (schema, pragmas, transaction control).
    void exec(const char *sql);

    int64_t changes() const;
    bool isMemory() const { return memory_; }

    [[noreturn]] void raise(const char *what) const;

private:
    friend class Query;
    Query borrow(const std::string &sql);
    void giveBack(const std::string &sql, sqlite3_stmt *stmt);

    sqlite3 *db_ = nullptr;
    bool memory_ = false;
    std::map<std::string, std::vector<sqlite3_stmt *>, std::less<>> idle_;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when destroyed without commit().
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &db_;
    bool open_ = true;
};

} // namespace marlix::server
