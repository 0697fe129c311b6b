#pragma once

// Small synchronous file steps of the data core. They run on the event loop on purpose: item
// files are small, and keeping each write in one piece keeps writes to one id in order.

#include <filesystem>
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

// path + ".new".
std::filesystem::path pendingSiblingOf(const std::filesystem::path &path);

} // namespace marlix
