#include "portability/zip_reader.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>

namespace marlix {

namespace {

struct FileClose {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

} // namespace

bool isZipData(const QByteArray &bytes)
{
    return bytes.size() > 4 && bytes[0] == 'P' && bytes[1] == 'K';
}

std::shared_ptr<ZipArchive> ZipArchive::open(QByteArray bytes)
{
    std::shared_ptr<ZipArchive> archive(new ZipArchive);
    archive->bytes_ = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    // The buffer stays alive in bytes_ as long as the archive.
    zip_source_t *source = zip_source_buffer_create(archive->bytes_.constData(), zip_uint64_t(archive->bytes_.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw ZipReadError("cannot read the archive");
    }
    archive->archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive->archive_) {
        zip_source_free(source);
        std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipReadError("not a readable archive: " + why);
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(archive->archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive->archive_, zip_uint64_t(i), 0, &st) < 0)
            throw ZipReadError("damaged archive entry");
        const char *raw = zip_get_name(archive->archive_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        const char *guessed = zip_get_name(archive->archive_, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw || !guessed)
            throw ZipReadError("damaged archive entry");
        ZipEntryInfo info;
        info.index = zip_uint64_t(i);
        info.rawName = QByteArray(raw);
        info.name = QString::fromUtf8(guessed);
        info.isFolder = info.rawName.endsWith('/');
        info.size = (st.valid & ZIP_STAT_SIZE) ? std::int64_t(std::min<zip_uint64_t>(st.size, INT64_MAX)) : 0;
        info.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? std::int64_t(std::min<zip_uint64_t>(st.comp_size, INT64_MAX)) : 0;
        archive->entries_.push_back(std::move(info));
    }
    return archive;
}

ZipArchive::~ZipArchive()
{
    if (archive_)
        zip_discard(archive_);
}

QByteArray ZipArchive::read(const ZipEntryInfo &entry, std::int64_t cap) const
{
    std::lock_guard lock(mutex_);
    if (entry.size > cap)
        throw ZipEntryTooLargeError("archive entry too large");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, entry.index, 0, &st) < 0 || !(st.valid & ZIP_STAT_CRC))
        throw ZipReadError("damaged archive entry");
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_, entry.index, 0));
    if (!file)
        throw ZipReadError(std::string("cannot open archive entry: ") + zip_strerror(archive_));
    const std::int64_t limit = entry.size;
    QByteArray out;
    // Reserved only up to a bound: a declared size is not trusted with memory before it is met.
    out.reserve(qsizetype(std::min<std::int64_t>(limit, 64LL << 20)));
    std::vector<char> chunk(1 << 20);
    std::int64_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        // Past the declared size, one more byte tells a lying entry.
        const std::int64_t room = limit - total;
        const zip_uint64_t want = room > 0 ? zip_uint64_t(std::min<std::int64_t>(room, std::int64_t(chunk.size()))) : 1;
        const zip_int64_t got = zip_fread(file.get(), chunk.data(), want);
        if (got < 0)
            throw ZipReadError(std::string("cannot read archive entry: ") + zip_file_strerror(file.get()));
        if (got == 0)
            break;
        if (room <= 0)
            throw ZipReadError("archive entry larger than it says");
        crc = crc32(crc, reinterpret_cast<const Bytef *>(chunk.data()), uInt(got));
        out.append(chunk.data(), qsizetype(got));
        total += got;
    }
    if (total != entry.size)
        throw ZipReadError("archive entry shorter than it says");
    if (crc != st.crc)
        throw ZipReadError("archive entry damaged (CRC)");
    return out;
}

} // namespace marlix
