#include "batch_file_writes.h"

#include "core/file_io.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace marlix {

namespace {

constexpr std::size_t kParallelFrom = 64;

#ifdef __linux__
// Starts the writeback of a written file without waiting for it, beside the writes of the other
// files: the batch's one flush then finds most of the data on its way (it took less than half as
// long for a restore's thousands of small files). Only a hint: its failure is no failure.
void startWriteback(int fd)
{
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}
#endif

void writeUnflushed(const std::filesystem::path &path, const std::string &bytes)
{
#ifdef __linux__
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot write " + path.string());
        }
        done += static_cast<std::size_t>(n);
    }
    startWriteback(fd);
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot close " + path.string());
#else
    // No flush of a whole file system here: each file is flushed on its own.
    writeFileFlushed(path, bytes);
#endif
}

#ifdef __linux__
// Creates the file under its own name; false when a file of that name is already there.
bool createUnflushed(const std::filesystem::path &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    }
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    if (error == 0)
        startWriteback(fd);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        // Half a new file must not stay under its name.
        ::unlink(path.c_str());
        throw std::system_error(error, std::generic_category(), "cannot write " + path.string());
    }
    return true;
}
#endif

template<typename Items, typename WriteOne>
void forEachFile(const Items &files, WriteOne &&write)
{
    // The calling thread waits without running its event loop, so nothing else touches these
    // files meanwhile; the system calls of many small files spread over the worker threads.
    std::mutex failureLock;
    std::exception_ptr failure;
    auto writeOne = [&](const auto &file) {
        try {
            write(file);
        } catch (...) {
            std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    if (files.size() >= kParallelFrom)
        QtConcurrent::blockingMap(files, writeOne);
    else
        std::for_each(files.begin(), files.end(), writeOne);
    if (failure)
        std::rethrow_exception(failure);
}

void replaceOne(const PendingFileWrite &file)
{
    const auto pending = pendingSiblingOf(file.target);
    writeUnflushed(pending, file.bytes);
    moveFileOver(pending, file.target);
}

void createOne(const PendingFileWrite &file)
{
#ifdef __linux__
    // A new file needs no sibling to move over it: until the batch is flushed it is not relied
    // on, and a write that fails removes it.
    if (createUnflushed(file.target, file.bytes))
        return;
#endif
    replaceOne(file);
}

} // namespace

void createFiles(const std::vector<PendingFileWrite> &files)
{
    forEachFile(files, createOne);
}

void createFiles(std::size_t count, const std::function<PendingFileWrite(std::size_t)> &make)
{
    std::vector<std::size_t> indices(count);
    std::iota(indices.begin(), indices.end(), std::size_t(0));
    forEachFile(indices, [&](std::size_t i) { createOne(make(i)); });
}

void replaceFiles(const std::vector<PendingFileWrite> &files)
{
    forEachFile(files, replaceOne);
}

void writeGuardedFiles(const std::vector<GuardedFileWrite> &files, std::mutex &lock,
                       const std::function<bool(std::size_t)> &stillOurs)
{
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto &file = files[i];
        std::lock_guard guard(lock);
        if (!stillOurs(i))
            continue;
        if (!file.bytes) {
            std::error_code ec;
            std::filesystem::remove(file.target, ec);
            if (ec)
                throw std::system_error(ec, "cannot delete " + file.target.string());
            continue;
        }
        // Not the event loop's sibling name: its own atomic writes never meet this one's.
        auto pending = file.target;
        pending += ".group";
        writeUnflushed(pending, *file.bytes);
        moveFileOver(pending, file.target);
    }
}

} // namespace marlix
