#include "portability/zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace marlix {

namespace {

// DOS dates start in 1980; a day later keeps local-time conversion inside the range.
constexpr std::int64_t kEarliestZipSecs = 315532800 + 86400;

struct SourceFree {
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

[[noreturn]] void failWith(const char *what, zip_error_t *error)
{
    std::string text = std::string(what) + ": " + zip_error_strerror(error);
    throw ZipWriteError(text);
}

QByteArray readSource(zip_source_t *source)
{
    if (zip_source_open(source) < 0)
        failWith("cannot read the archive", zip_source_error(source));
    QByteArray out;
    // Sized once: growing the copy step by step would hold the archive about three times over.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(source, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size < zip_uint64_t(1) << 40)
        out.reserve(qsizetype(st.size));
    char chunk[65536];
    for (;;) {
        auto n = zip_source_read(source, chunk, sizeof chunk);
        if (n < 0) {
            zip_source_close(source);
            failWith("cannot read the archive", zip_source_error(source));
        }
        if (n == 0)
            break;
        out.append(chunk, qsizetype(n));
    }
    zip_source_close(source);
    return out;
}

QByteArray writeZipOf(const std::vector<ZipEntry> &entries, std::vector<ZipEntry> *release)
{
    // libzip writes nothing for an archive without entries; the empty archive is its end record.
    if (entries.empty())
        return QByteArray("PK\x05\x06", 4) + QByteArray(18, 0);
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr target(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!target)
        failWith("cannot start the archive", &error);
    zip_t *archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
    if (!archive)
        failWith("cannot start the archive", &error);
    // The archive frees its source on close; keep ours to read the bytes afterwards.
    zip_source_keep(target.get());

    auto abandon = [&](const char *what) {
        std::string text = std::string(what) + ": " + zip_strerror(archive);
        zip_discard(archive);
        throw ZipWriteError(text);
    };
    for (const auto &entry : entries) {
        // The entry's bytes stay alive in `entries` until zip_close has written them.
        zip_source_t *data = zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        if (!data)
            abandon("cannot add an entry");
        auto name = entry.path.toUtf8();
        auto index = zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            abandon("cannot add an entry");
        }
        if (zip_set_file_compression(archive, zip_uint64_t(index), entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) < 0)
            abandon("cannot set the compression");
        auto secs = std::max(entry.modifiedSecs, kEarliestZipSecs);
        if (zip_file_set_mtime(archive, zip_uint64_t(index), time_t(secs), 0) < 0)
            abandon("cannot set the time");
    }
    if (zip_close(archive) < 0) {
        std::string text = std::string("cannot write the archive: ") + zip_strerror(archive);
        zip_discard(archive);
        throw ZipWriteError(text);
    }
    if (release)
        std::vector<ZipEntry>().swap(*release);
    return readSource(target.get());
}

} // namespace

QByteArray writeZip(const std::vector<ZipEntry> &entries)
{
    return writeZipOf(entries, nullptr);
}

QByteArray writeZip(std::vector<ZipEntry> &&entries)
{
    return writeZipOf(entries, &entries);
}

} // namespace marlix
