#pragma once

// Writes a ZIP archive into memory: entries in the given order, names flagged as UTF-8.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace marlix {

class ZipWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ZipEntry {
    QString path;     // "/" between folders, no leading "/"
    QByteArray bytes;
    bool deflate = true; // false: stored as is (media is already compressed)
    std::int64_t modifiedSecs = 0; // since the epoch; clamped to the ZIP's first representable day
};

// ZipWriteError when the library refuses an entry or the archive.
QByteArray writeZip(const std::vector<ZipEntry> &entries);
// The same, letting go of the entries' bytes once they are written and before the archive is
// copied out, so the two are never held together with it.
QByteArray writeZip(std::vector<ZipEntry> &&entries);

} // namespace marlix
