#pragma once

// Many small files replaced at once for the sync engine's pulled pages, without a flush of each:
// every "<name>.new" sibling is written, then moved over its target. A rename is never seen
// without the writes before it, but the bytes of a file may still be on their way to the disk
// when the machine stops; such a file then reads back empty or unreadable, the store skips it at
// load and pulls everything again. Only copies of what the server holds may be written this way.

#include <filesystem>
#include <string>
#include <vector>

namespace marlix {

struct PendingFileWrite {
    std::filesystem::path target;
    std::string bytes;
};

// Throws std::system_error; targets replaced before a failure stay replaced.
void replaceFilesUnflushed(const std::vector<PendingFileWrite> &files);

} // namespace marlix
