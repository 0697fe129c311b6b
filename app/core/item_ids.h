#pragma once

// Ids that become file and folder names. Item ids and user ids reach us from the server, from
// backups and from imports; only the forms checked here ever touch the file system.

#include <stdexcept>
#include <string>
#include <string_view>

namespace marlix {

class UnsafeIdError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// 1..128 of a-z 0-9 . _ -, starting with a letter or digit (so never "_state", "." or ".."),
// not ending in "." and never a reserved Windows device name. Capital letters are refused: on
// Windows two ids that differ only in letter case would share one file, and every id the app
// makes is lower case. Covers UUIDs, "import-…", "dayone-…", the imported tag forms and the
// reserved tag-list id.
bool isSafeItemId(std::string_view id);

// 1..128 of A-Z a-z 0-9 _ - (account ids are 28 letters and digits), never a device name.
bool isSafeUserId(std::string_view uid);

// Throw UnsafeIdError when the id does not pass.
void requireSafeItemId(std::string_view id);
void requireSafeUserId(std::string_view uid);

} // namespace marlix
