#pragma once

// Small synchronous file steps of the data core. Local saves and pulled pages run them on the
// store's writer thread (item_file_writer.h), restores and imports on the event loop.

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

// Moves `from` over `to` (replacing it). On Windows the move is written through to the disk;
// elsewhere the folder's flush makes it durable.
void moveFileOver(const std::filesystem::path &from, const std::filesystem::path &to);

// Makes everything written to the file system that holds `folder` durable, in one flush: files
// written without a flush of their own, moves and deletions. On Windows (no flush of a whole
// volume for a normal user) it flushes the folder, which makes the disk flush its cache: durable
// are the files the batch writer wrote out of the cache before, and where the system cannot
// write out without that flush (batchFlushesEachFile) the batch writer flushes each file itself.
// Throws std::system_error.
void flushFileSystemOf(const std::filesystem::path &folder);

// Flushes the entries of one folder (a move or deletion in it); best effort.
void flushFolder(const std::filesystem::path &folder);

// Reads the regular files directly inside `folder` whose names end in `suffix` (links, folders
// and other names are passed over), in name order. `onFile` gets the name and the bytes, or none
// when that file could not be read. Throws std::system_error when the folder cannot be listed.
void readFilesIn(const std::filesystem::path &folder, std::string_view suffix,
                 const std::function<void(const std::string &name, std::optional<std::string> bytes)> &onFile);

// path + ".new".
std::filesystem::path pendingSiblingOf(const std::filesystem::path &path);

// What a flush to the disk covered: one file, the entries of one folder, or everything written
// to the file system that holds a folder.
enum class FlushScope { file, folder, fileSystem };
// Sees every flush as it completes (from whichever thread made it); none by default. Tests use
// it to check what is durable when.
using FlushObserver = std::function<void(FlushScope scope, const std::filesystem::path &path)>;
void setFlushObserver(FlushObserver observer);

} // namespace marlix
