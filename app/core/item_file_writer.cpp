#include "item_file_writer.h"

#include "core/batch_file_writes.h"
#include "core/file_io.h"

#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace marlix {

namespace fs = std::filesystem;

// Each queued file holds a ticket; the map keeps the ticket of the newest queued write of each
// file. A write goes ahead only while its ticket is still that one. The files being written are
// known, so that a claim of one waits for its write's end (and a claim of any other file does not).
struct ItemFileWriter::Shared {
    std::mutex lock;
    std::condition_variable written;
    std::unordered_map<std::string, std::uint64_t> newest;
    std::unordered_set<std::string> inFlight;
    std::uint64_t lastTicket = 0;
    std::atomic<int> queued = 0;

    // Takes the file for writing when its ticket is still the newest.
    bool take(const std::string &id, std::uint64_t ticket)
    {
        std::lock_guard guard(lock);
        auto it = newest.find(id);
        if (it == newest.end() || it->second != ticket)
            return false;
        newest.erase(it);
        inFlight.insert(id);
        return true;
    }

    void release(const std::string &id)
    {
        {
            std::lock_guard guard(lock);
            inFlight.erase(id);
        }
        written.notify_all();
    }

    void forget(const std::string &id, std::uint64_t ticket)
    {
        std::lock_guard guard(lock);
        if (auto it = newest.find(id); it != newest.end() && it->second == ticket)
            newest.erase(it);
    }
};

namespace {

struct TicketedFile {
    ItemFileWriter::File file;
    std::uint64_t ticket = 0;
};

void writeDurably(const ItemFileWriter::File &file)
{
    if (file.entry) {
        writeFileAtomically(file.target, itemEntryToJson(*file.entry));
        return;
    }
    std::error_code ec;
    const bool removed = fs::remove(file.target, ec);
    if (ec)
        throw std::system_error(ec, "cannot delete " + file.target.string());
    // A lost deletion would bring the item back at the next start.
    if (removed)
        flushFolder(file.target.parent_path());
}

// Made durable by the step's one flush.
void writeForGroupFlush(const ItemFileWriter::File &file)
{
    if (file.entry) {
        createBatchFile(PendingFileWrite{file.target, itemEntryToJson(*file.entry)});
        return;
    }
    std::error_code ec;
    fs::remove(file.target, ec);
    if (ec)
        throw std::system_error(ec, "cannot delete " + file.target.string());
}

} // namespace

ItemFileWriter::ItemFileWriter(fs::path folder) : folder_(std::move(folder)), shared_(std::make_shared<Shared>())
{
    // One thread: the queue runs in the order it was filled.
    pool_.setMaxThreadCount(1);
}

ItemFileWriter::~ItemFileWriter()
{
    pool_.waitForDone();
}

QFuture<std::exception_ptr> ItemFileWriter::write(std::vector<File> files, Finish finish)
{
    std::vector<TicketedFile> alone;
    std::vector<TicketedFile> grouped;
    {
        std::lock_guard guard(shared_->lock);
        for (auto &file : files) {
            const auto ticket = ++shared_->lastTicket;
            shared_->newest[file.id] = ticket;
            (file.grouped ? grouped : alone).push_back(TicketedFile{std::move(file), ticket});
        }
    }
    ++shared_->queued;
    return QtConcurrent::run(&pool_, [shared = shared_, alone = std::move(alone), grouped = std::move(grouped),
                                      finish = std::move(finish), folder = folder_]() -> std::exception_ptr {
        std::exception_ptr failure;
        for (const auto &[file, ticket] : alone) {
            if (failure) {
                // The files after a failure are nobody's newest write any more.
                shared->forget(file.id, ticket);
                continue;
            }
            if (!shared->take(file.id, ticket))
                continue;
            try {
                writeDurably(file);
            } catch (...) {
                failure = std::current_exception();
            }
            shared->release(file.id);
        }
        std::atomic<bool> wroteGrouped = false;
        if (!failure && !grouped.empty()) {
            try {
                // The system calls of many small files spread over the worker threads.
                forEachSideBySide(grouped.size(), [&](std::size_t i) {
                    const auto &[file, ticket] = grouped[i];
                    if (!shared->take(file.id, ticket))
                        return;
                    try {
                        writeForGroupFlush(file);
                    } catch (...) {
                        shared->release(file.id);
                        throw;
                    }
                    shared->release(file.id);
                    wroteGrouped = true;
                });
                if (wroteGrouped)
                    flushFileSystemOf(folder);
            } catch (...) {
                failure = std::current_exception();
            }
        } else {
            for (const auto &[file, ticket] : grouped)
                shared->forget(file.id, ticket);
        }
        if (finish) {
            try {
                failure = finish(failure);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        --shared->queued;
        return failure;
    });
}

QFuture<std::exception_ptr> ItemFileWriter::settle()
{
    return write({});
}

void ItemFileWriter::claim(const std::string &id)
{
    std::unique_lock guard(shared_->lock);
    shared_->written.wait(guard, [&] { return !shared_->inFlight.contains(id); });
    shared_->newest.erase(id);
}

void ItemFileWriter::waitForAll()
{
    pool_.waitForDone();
}

bool ItemFileWriter::isIdle() const
{
    return shared_->queued.load() == 0;
}

} // namespace marlix
