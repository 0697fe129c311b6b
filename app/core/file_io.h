#pragma once

// Small synchronous file steps of the data core. They run on the event loop on purpose: item
// files are small, and keeping each write in one piece keeps writes to one id in order.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marlix {

// Reads the whole file; throws std::system_error when it cannot.
std::string readFileBytes(const std::filesystem::path &path);

// Writes the bytes to path + ".new", flushes them to the disk, then moves that file over `path`.
// A crash at any moment leaves the old file or the new one (and at worst a stray ".new").
// Throws std::system_error; a failed write leaves the target untouched.
void writeFileAtomically(const std::filesystem::path &path, std::string_view bytes);

// Overwrites the file in place and flushes it to the disk.
void writeFileFlushed(const std::filesystem::path &path, std::string_view bytes);

// Reads the regular files directly inside `folder` whose names end in `suffix` (links, folders
// and other names are passed over), in name order. `onFile` gets the name and the bytes, or none
// when that file could not be read. Throws std::system_error when the folder cannot be listed.
void readFilesIn(const std::filesystem::path &folder, std::string_view suffix,
                 const std::function<void(const std::string &name, std::optional<std::string> bytes)> &onFile);

// path + ".new".
std::filesystem::path pendingSiblingOf(const std::filesystem::path &path);

} // namespace marlix
