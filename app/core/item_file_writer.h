#pragma once

// Writes one store's item files on a worker thread of its own, in the order they were asked for,
// so that a save never makes the event loop wait for the disk. Every write takes a snapshot of
// the bytes when it is queued; as the queue runs in order, the last write queued for a file is the
// last one made. Code that writes an item file on the calling thread claims the file first: the
// queued writes of it are dropped (the caller writes newer bytes) and one under way has ended.

#include <QFuture>
#include <QThreadPool>

#include <cstdint>
#include <exception>
#include <filesystem>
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
        std::optional<std::string> bytes; // none deletes the file
    };
    // durableEach: each file is made durable before the next (a local save). groupFlush: the files
    // are written without a flush each and the file system is flushed once after the last.
    enum class Flush { durableEach, groupFlush };

    explicit ItemFileWriter(std::filesystem::path folder);
    // Waits for every queued write.
    ~ItemFileWriter();
    ItemFileWriter(const ItemFileWriter &) = delete;
    ItemFileWriter &operator=(const ItemFileWriter &) = delete;

    // Queues the files as one step. The future holds the step's first failure (the files after it
    // are not written), or null. Call from one thread only (the event loop).
    QFuture<std::exception_ptr> write(std::vector<File> files, Flush flush);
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
