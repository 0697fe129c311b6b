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
#ifdef _WIN32
#include <windows.h>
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

#ifdef _WIN32
// Windows has no flush of a whole volume for a normal user. From Windows 8 on, a file's data and
// metadata can be written out of the cache without the disk being told to flush its own cache
// (NtFlushBuffersFileEx, FLUSH_FLAGS_NO_SYNC): each file of the batch is written out that way,
// and the batch's one flush (flushFileSystemOf) makes the disk flush once for all of them.
using FlushBuffersFileEx = LONG(WINAPI *)(HANDLE, ULONG, void *, ULONG, void *);
constexpr ULONG kFlushNoSync = 0x2;

FlushBuffersFileEx writeOutWithoutSync()
{
    static const FlushBuffersFileEx function = []() -> FlushBuffersFileEx {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        // Wine exports the name as a stub that faults when called.
        if (!ntdll || ::GetProcAddress(ntdll, "wine_get_version"))
            return nullptr;
        return reinterpret_cast<FlushBuffersFileEx>(
            reinterpret_cast<void *>(::GetProcAddress(ntdll, "NtFlushBuffersFileEx")));
    }();
    return function;
}

[[noreturn]] void throwLastError(const char *what, const std::filesystem::path &path)
{
    throw std::system_error(int(::GetLastError()), std::system_category(), std::string(what) + " " + path.string());
}

// Writes the file (a new one only with `createNew`); false when `createNew` finds one there.
bool writeWrittenOut(const std::filesystem::path &path, const std::string &bytes, bool createNew)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, createNew ? CREATE_NEW : CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (createNew && ::GetLastError() == ERROR_FILE_EXISTS)
            return false;
        throwLastError("cannot create", path);
    }
    DWORD error = 0;
    std::size_t done = 0;
    while (done < bytes.size() && error == 0) {
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, std::size_t(1) << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
            error = ::GetLastError();
        else if (written == 0)
            error = ERROR_WRITE_FAULT;
        done += written;
    }
    if (error == 0) {
        // An I/O status block: a status and a count.
        struct {
            void *status;
            ULONG_PTR information;
        } io{};
        const LONG status = writeOutWithoutSync()(file, kFlushNoSync, nullptr, 0, &io);
        if (status < 0)
            error = ERROR_WRITE_FAULT;
    }
    if (!::CloseHandle(file) && error == 0)
        error = ::GetLastError();
    if (error != 0) {
        // Half a new file must not stay under its name.
        if (createNew)
            ::DeleteFileW(path.c_str());
        ::SetLastError(error);
        throwLastError("cannot write", path);
    }
    return true;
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
#ifdef _WIN32
    if (writeOutWithoutSync()) {
        writeWrittenOut(path, bytes, false);
        return;
    }
#endif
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
#ifdef _WIN32
    // The batch's flush makes the move durable with the rest: no write-through of each.
    if (writeOutWithoutSync()) {
        if (!::MoveFileExW(pending.c_str(), file.target.c_str(), MOVEFILE_REPLACE_EXISTING))
            throwLastError("cannot replace", file.target);
        return;
    }
#endif
    moveFileOver(pending, file.target);
}

void createOne(const PendingFileWrite &file)
{
    // A new file needs no sibling to move over it: until the batch is flushed it is not relied
    // on, and a write that fails removes it.
#ifdef __linux__
    if (createUnflushed(file.target, file.bytes))
        return;
#elif defined(_WIN32)
    if (writeOutWithoutSync() && writeWrittenOut(file.target, file.bytes, true))
        return;
#endif
    replaceOne(file);
}

} // namespace

bool batchFlushesEachFile()
{
#ifdef __linux__
    return false;
#elif defined(_WIN32)
    return writeOutWithoutSync() == nullptr;
#else
    return true;
#endif
}

void createBatchFile(const PendingFileWrite &file)
{
    createOne(file);
}

void forEachSideBySide(std::size_t count, const std::function<void(std::size_t)> &step)
{
    std::vector<std::size_t> indices(count);
    std::iota(indices.begin(), indices.end(), std::size_t(0));
    forEachFile(indices, step);
}

void createFiles(const std::vector<PendingFileWrite> &files)
{
    forEachFile(files, createOne);
}

void createFiles(std::size_t count, const std::function<PendingFileWrite(std::size_t)> &make)
{
    forEachSideBySide(count, [&](std::size_t i) { createOne(make(i)); });
}

void replaceFiles(const std::vector<PendingFileWrite> &files)
{
    forEachFile(files, replaceOne);
}

} // namespace marlix
