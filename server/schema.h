#pragma once

// The server's tables. Secrets are kept only as digests (see crypto.h); the TOTP secret is the
// one value stored as it is, because every code check needs it.

namespace marlix::server {

class Database;

// Creates the tables of a new database; refuses a database of a newer layout.
void prepareSchema(Database &db);

// Deletes every row (the reset test hook), inside the caller's transaction.
void clearAllData(Database &db);

} // namespace marlix::server
