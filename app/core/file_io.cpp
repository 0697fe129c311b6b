/*
 * Win32 and POSIX file reads and writes made durable. writeAndFlush writes and flushes one file,
 * moveFileOver renames a pending ".new" sibling over its target, and syncFolderOf flushes the
 * folder entry; writeFileAtomically chains these in that order. flushFileSystemOf flushes a whole
 * volume once for a batch. Each successful flush is reported, with its scope, to an optional
 * process-wide observer. Failures are thrown as std::system_error carrying the OS error, the
 * operation and the path.
 */
#include "file_io.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <vector>

namespace marlix {

namespace {

// Empty until setFlushObserver installs one; while empty, flushed does nothing.
FlushObserver &flushObserver()
{
    static FlushObserver observer;
    return observer;
}

// Called only after a flush has succeeded, so the observer never hears of a failed one.
void flushed(FlushScope scope, const std::filesystem::path &path)
{
    if (const auto &observer = flushObserver())
        observer(scope, path);
}

#ifdef _WIN32

[[noreturn]] void throwLastError(const char *what, const std::filesystem::path &path)
{
    throw std::system_error(int(GetLastError()), std::system_category(), std::string(what) + " " + path.string());
}

// Owns a Win32 handle. close() lets the caller check CloseHandle's result and leaves the handle
// invalid, so the destructor does not close it a second time.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    HANDLE get() const { return h_; }
    bool close()
    {
        bool ok = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

void writeAndFlush(const std::filesystem::path &path, std::string_view bytes)
{
    // Share mode 0 keeps other openers out while writing; CREATE_ALWAYS truncates a file that is
    // already there.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        throwLastError("cannot create", path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count, so chunks are capped at 2^30 bytes; a short write is
        // resumed from `done`.
        DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr))
            throwLastError("cannot write", path);
        done += written;
    }
    // Flushed before close, so the bytes are on disk before a caller renames the file over its
    // target.
    if (!FlushFileBuffers(file.get()))
        throwLastError("cannot flush", path);
    if (!file.close())
        throwLastError("cannot close", path);
    flushed(FlushScope::file, path);
}

// NTFS keeps folder entries in its log; a folder handle opened for writing can be flushed where
// the volume allows it. Best effort: moves are written through already.
bool flushFolderHandle(const std::filesystem::path &folder)
{
    Handle dir(CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return dir.get() != INVALID_HANDLE_VALUE && FlushFileBuffers(dir.get());
}

void syncFolderOf(const std::filesystem::path &path)
{
    auto folder = path.parent_path();
    if (flushFolderHandle(folder))
        flushed(FlushScope::folder, folder);
}

#else

[[noreturn]] void throwErrno(const char *what, const std::filesystem::path &path)
{
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

[[noreturn]] void throwErrno(const char *what, const char *path)
{
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path);
}

class Fd {
public:
    // Owns a descriptor, and -1 means none. release() hands it to a caller that checks close's
    // result, so the destructor does not close it again.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void writeAndFlush(const std::filesystem::path &path, std::string_view bytes)
{
    // Mode 0600 applies only when the file is created; O_TRUNC empties one that is there.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throwErrno("cannot create", path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may return fewer bytes than asked; the loop resumes from `done` and retries after
        // EINTR.
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot write", path);
        }
        done += std::size_t(n);
    }
    if (::fsync(fd.get()) != 0)
        throwErrno("cannot flush", path);
    // Released first, so even a failed close is not repeated by the destructor.
    if (::close(fd.release()) != 0)
        throwErrno("cannot close", path);
    flushed(FlushScope::file, path);
}

// Makes the rename itself durable.
void syncFolderOf(const std::filesystem::path &path)
{
    auto folder = path.parent_path();
    // A bare file name has an empty parent, which is taken as the current directory. If the open
    // or the fsync fails, nothing is thrown and nothing is reported.
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0 && ::fsync(fd.get()) == 0)
        flushed(FlushScope::folder, folder);
}

std::string readOpenFile(int fd, const char *path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throwErrno("cannot stat", path);
    // A size of zero or less gives an empty buffer; whatever the tail loop below finds is still
    // read.
    std::string bytes(st.st_size > 0 ? std::size_t(st.st_size) : 0, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot read", path);
        }
        // End of file before the stat size means the file shrank, and the resize below trims the
        // buffer.
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    // The file may have grown since fstat.
    char extra[4096];
    for (;;) {
        ssize_t n = ::read(fd, extra, sizeof extra);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot read", path);
        }
        if (n == 0)
            break;
        bytes.append(extra, std::size_t(n));
    }
    return bytes;
}

#endif

} // namespace

std::string readFileBytes(const std::filesystem::path &path)
{
#ifdef _WIN32
    // Others may still read, rename or delete the file while it is open, but not write to it.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        throwLastError("cannot open", path);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size))
        throwLastError("cannot stat", path);
    std::string bytes(std::size_t(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + done, chunk, &got, nullptr))
            throwLastError("cannot read", path);
        // A read of zero bytes means the file shrank since its size was taken, and the resize
        // keeps only what was read.
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
#else
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno("cannot open", path);
    return readOpenFile(fd.get(), path.c_str());
#endif
}


// Lists the regular files whose names end in `suffix`, sorts the names bytewise and passes each
// one to onFile with its bytes, or with none when it cannot be read. Only a failure to list
// throws. For ".json" with b.json, a.json and c.txt, onFile gets a.json, then b.json.
void readFilesIn(const std::filesystem::path &folder, std::string_view suffix,
                 const std::function<void(const std::string &name, std::optional<std::string> bytes)> &onFile)
{
#ifdef _WIN32
    std::vector<std::string> names;
    for (const auto &item : std::filesystem::directory_iterator(folder)) {
        std::error_code ec;
        // Links and entries whose type cannot be read are skipped.
        if (item.is_symlink(ec) || ec || !item.is_regular_file(ec) || ec)
            continue;
        auto name = item.path().filename().u8string();
        std::string text(name.begin(), name.end());
        if (text.ends_with(suffix))
            names.push_back(std::move(text));
    }
    std::sort(names.begin(), names.end());
    for (const auto &name : names) {
        std::optional<std::string> bytes;
        try {
            bytes = readFileBytes(folder / std::u8string(name.begin(), name.end()));
        } catch (const std::system_error &) {
        }
        onFile(name, std::move(bytes));
    }
#else
    // One open folder: each file is opened relative to it, without walking the whole path again.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        throwErrno("cannot open folder", folder);
    // On success the listing owns folderFd and closedir closes it; on failure it is closed here by
    // hand.
    DIR *listing = ::fdopendir(folderFd);
    if (!listing) {
        ::close(folderFd);
        throwErrno("cannot list", folder);
    }
    struct Closer {
        DIR *dir;
        ~Closer() { ::closedir(dir); }
    } closer{listing};

    std::vector<std::string> names;
    // Reset before each readdir, so a null entry with errno still 0 means the end of the list
    // rather than an error.
    errno = 0;
    while (auto *entry = ::readdir(listing)) {
        std::string_view name(entry->d_name);
        if (!name.ends_with(suffix))
            continue;
        bool regular = entry->d_type == DT_REG;
        // Some file systems leave the type unknown; fstatat then checks it without following a
        // link.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        }
        if (regular)
            names.emplace_back(name);
        // fstatat may have set errno, which would otherwise look like a readdir failure.
        errno = 0;
    }
    if (errno != 0)
        throwErrno("cannot list", folder);
    std::sort(names.begin(), names.end());

    for (const auto &name : names) {
        std::optional<std::string> bytes;
        // O_NOFOLLOW: a link put in place after the listing is not followed either.
        Fd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        // A file that cannot be opened is passed to onFile with no bytes instead of stopping the
        // whole listing.
        if (fd.get() >= 0) {
            try {
                bytes = readOpenFile(fd.get(), name.c_str());
            } catch (const std::system_error &) {
            }
        }
        onFile(name, std::move(bytes));
    }
#endif
}

std::filesystem::path pendingSiblingOf(const std::filesystem::path &path)
{
    // "notes/a.json" gives "notes/a.json.new".
    auto pending = path;
    pending += ".new";
    return pending;
}

void writeFileAtomically(const std::filesystem::path &path, std::string_view bytes)
{
    // Order matters: the sibling is fully written and flushed before the rename, so the target's
    // name only ever points at complete bytes, and the folder flush then makes the rename itself
    // durable.
    auto pending = pendingSiblingOf(path);
    writeAndFlush(pending, bytes);
    moveFileOver(pending, path);
    syncFolderOf(path);
}

void moveFileOver(const std::filesystem::path &from, const std::filesystem::path &to)
{
#ifdef _WIN32
    // Without write-through the move may sit in the cache after the call returns.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throwLastError("cannot replace", to);
#else
    // On POSIX this replaces an existing target in one step and throws std::filesystem::error,
    // which is a std::system_error.
    std::filesystem::rename(from, to);
#endif
}

void flushFileSystemOf(const std::filesystem::path &folder)
{
#ifdef _WIN32
    // A flush on NTFS commits its log and makes the disk flush its cache, which holds whatever a
    // batch wrote out before (batch_file_writes.cpp). Where the folder itself cannot be flushed,
    // a file of its own in that folder is.
    if (!flushFolderHandle(folder)) {
        // The marker is hidden and deleted when its handle closes.
        const auto marker = folder / ".flush";
        Handle file(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE)
            throwLastError("cannot open folder", folder);
        if (!FlushFileBuffers(file.get()))
            throwLastError("cannot flush", folder);
    }
#else
    // The folder is opened only to get a descriptor on its file system; a folder that cannot be
    // opened throws.
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno("cannot open folder", folder);
#ifdef __linux__
    // One call for the whole batch: the data of every file, then the folder entries.
    if (::syncfs(fd.get()) != 0)
        throwErrno("cannot flush", folder);
#else
    ::sync();
#endif
#endif
    flushed(FlushScope::fileSystem, folder);
}

void flushFolder(const std::filesystem::path &folder)
{
    // "a/b" / "." has the parent "a/b", so the folder itself is flushed rather than the one above
    // it; as in syncFolderOf, a failure is ignored.
    syncFolderOf(folder / ".");
}

void writeFileFlushed(const std::filesystem::path &path, std::string_view bytes)
{
    // Written in place under its own name: no sibling, no rename and no folder flush.
    writeAndFlush(path, bytes);
}

void setFlushObserver(FlushObserver observer)
{
    // An empty observer removes the one installed.
    flushObserver() = std::move(observer);
}

} // namespace marlix
