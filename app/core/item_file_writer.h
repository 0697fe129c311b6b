#pragma once

// Writes one store's item files on a worker thread of its own, in the order they were asked for,
// so that neither a save nor a pulled page makes the event loop wait for the disk. Every write
// takes a snapshot of the entry when it is queued (its blob is never changed in place); as the
// queue runs in order, the last write queued for a file is the last one made. Code that writes an
// item file on the calling thread claims the file first: the queued writes of it are dropped (the
// caller writes newer bytes) and one under way has ended.

#include "core/item_store.h"

#include <QFuture>
#include <QThreadPool>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marlix {

class ItemFileWriter {
public:
    struct File {
        std::string id;
        std::filesystem::path target;
        std::optional<ItemEntry> entry; // none deletes the file
        // Written without a flush of its own: the step flushes the file system once after its
        // grouped files (many are written side by side). Otherwise the file is made durable
        // before the next one (a local change).
        bool grouped = false;
    };
    // Runs on the writer thread once a step's files (and their flush) are done, with the step's
    // failure or null; what it gives is the step's outcome.
    using Finish = std::function<std::exception_ptr(std::exception_ptr failure)>;

    explicit ItemFileWriter(std::filesystem::path folder);
    // Waits for every queued write.
    ~ItemFileWriter();
    ItemFileWriter(const ItemFileWriter &) = delete;
    ItemFileWriter &operator=(const ItemFileWriter &) = delete;

    // Queues the files as one step: the files flushed on their own first, then the grouped ones
    // and their flush, then `finish`. The future holds the step's outcome: its first failure
    // (no file flushed on its own is written after one), or null. Call from one thread only (the
    // event loop).
    QFuture<std::exception_ptr> write(std::vector<File> files, Finish finish = {});
    // Done once every write queued before it has ended.
    QFuture<std::exception_ptr> settle();
    // The caller writes (or deletes) `id`'s file itself right after this returns.
    void claim(const std::string &id);
    // Blocks until every queued write has ended.
    void waitForAll();
    // Nothing queued or under way.
    bool isIdle() const;

private:
    struct Shared;
    std::filesystem::path folder_;
    std::shared_ptr<Shared> shared_;
    QThreadPool pool_;
};

} // namespace marlix
