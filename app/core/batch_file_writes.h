#pragma once

// Many small files replaced at once (pulled pages, restores, imports): every "<name>.new" sibling
// is written, then moved over its target. A rename is never seen without the writes before it.
// Where the system can make a whole batch durable in one flush (flushFileSystemOf: Linux, and
// Windows 8 on, where each file is only written out of the cache), the files are not flushed one
// by one: the caller flushes the batch once, before anything that relies on it (the sync cursor)
// is written. Elsewhere each file is flushed as it is written.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace marlix {

struct PendingFileWrite {
    std::filesystem::path target;
    std::string bytes;
};

// True where each file of a batch is flushed on its own (no one-flush form on this system).
bool batchFlushesEachFile();

// Throws std::system_error; targets replaced before a failure stay replaced.
void replaceFiles(const std::vector<PendingFileWrite> &files);

// As replaceFiles for files that are not there yet: each is written under its own name, without a
// sibling to move (one that is there after all is replaced as above). The same flush rules hold.
void createFiles(const std::vector<PendingFileWrite> &files);

// As createFiles for `count` files, the i-th of them made by `make(i)` on the worker thread that
// writes it: only the files being written are held at once, however many the batch has.
void createFiles(std::size_t count, const std::function<PendingFileWrite(std::size_t)> &make);

// One file of a batch as createFiles writes it (created under its own name, or replaced through
// a sibling when it is there), with the same flush rules.
void createBatchFile(const PendingFileWrite &file);

// Calls step(i) for i below `count`, on the worker threads when there are many (the calling
// thread waits), and rethrows the first failure once every step has run.
void forEachSideBySide(std::size_t count, const std::function<void(std::size_t)> &step);

} // namespace marlix
