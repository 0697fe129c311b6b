// The imports against baselines of the same run:
//   markdown  reading a vault of 10,000 Markdown notes as the import reads it (a ZIP: links
//             looked up, every note parsed)  against  reading their bytes out of the archive and
//             splitting lines
//   parse     (shown, no limit) parsing the 10,000 notes' bytes already in memory  against
//             decoding them and splitting lines
//   dayone    reading a Day One archive as the import does (entries parsed, every medium
//             inflated once, one at a time)  against  inflating every entry once with libzip
// The Day One archive is generated in a temporary folder: 5,000 entries with photos, 100 MB by
// default, 1 GB with --full. Baseline and measured runs alternate; medians are printed.

#include "portability/day_one_import.h"
#include "portability/import_formats.h"
#include "portability/markdown_reading.h"
#include "portability/zip_reader.h"

#include "heap_count.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace marlix;

namespace {

double secondsOf(const std::function<void()> &work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A limit of zero prints the ratio without one.
void compare(const char *name, double limit, int rounds, const std::function<void()> &baseline,
             const std::function<void()> &measured)
{
    std::vector<double> base, run;
    baseline();
    measured();
    for (int i = 0; i < rounds; ++i) {
        base.push_back(secondsOf(baseline));
        run.push_back(secondsOf(measured));
    }
    const double ratio = median(run) / median(base);
    if (limit <= 0) {
        std::printf("%-8s baseline %9.2f ms  measured %9.2f ms  ratio %.2f (shown, no limit)\n", name,
                    median(base) * 1e3, median(run) * 1e3, ratio);
        return;
    }
    std::printf("%-8s baseline %9.2f ms  measured %9.2f ms  ratio %.2f (limit %.1f) %s\n", name, median(base) * 1e3,
                median(run) * 1e3, ratio, limit, ratio <= limit ? "ok" : "OVER");
}

std::vector<QByteArray> markdownNotes()
{
    std::vector<QByteArray> notes;
    for (int i = 0; i < 10'000; ++i) {
        QByteArray text = "---\ntitle: \"Note " + QByteArray::number(i) + "\"\ntags:\n  - work\n  - \"home\"\n"
                          "created: 2024-03-07T10:00:00\n---\n\n# Note " + QByteArray::number(i) + "\n\n";
        for (int line = 0; line < 8; ++line)
            text += "Some **bold** words, some *italic* ones, a [link](https://example.org/" + QByteArray::number(line)
                    + ") and `code` — نص عربي.\n";
        text += "- [x] done\n- [ ] open\n> quoted\n";
        notes.push_back(text);
    }
    return notes;
}

// The notes as a vault: one deflated file each, as an export of a Markdown app zips them.
QByteArray vaultArchive(const std::vector<QByteArray> &notes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t *zip = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!zip)
        std::abort();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        zip_source_t *source = zip_source_buffer(zip, notes[i].constData(), zip_uint64_t(notes[i].size()), 0);
        const QByteArray name = "vault/n" + QByteArray::number(qulonglong(i)) + ".md";
        if (zip_file_add(zip, name.constData(), source, 0) < 0)
            std::abort();
    }
    if (zip_close(zip) < 0)
        std::abort();
    zip_source_open(target);
    zip_source_seek(target, 0, SEEK_END);
    QByteArray bytes(qsizetype(zip_source_tell(target)), Qt::Uninitialized);
    zip_source_seek(target, 0, SEEK_SET);
    if (zip_source_read(target, bytes.data(), zip_uint64_t(bytes.size())) != bytes.size())
        std::abort();
    zip_source_close(target);
    zip_source_free(target);
    return bytes;
}

// A Day One export written straight to disk: one JSON file of entries and a photo per entry.
QString writeDayOneArchive(const QString &folder, int entries, qsizetype photoBytes)
{
    const QString path = folder + QStringLiteral("/dayone.zip");
    int error = 0;
    zip_t *zip = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        std::abort();
    // Photos do not compress: random bytes, one buffer shared by every entry.
    static QByteArray photo;
    photo.resize(photoBytes);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32 *>(photo.data()), photo.size() / 4);
    static QByteArray journal = "{\"metadata\":{\"version\":\"1.0\"},\"entries\":[";
    for (int i = 0; i < entries; ++i) {
        const QByteArray md5 = QByteArray::number(i, 16).rightJustified(32, '0');
        journal += (i ? "," : "") + QByteArray("{\"uuid\":\"") + md5.toUpper() + "\",\"creationDate\":\"2024-03-07T08:00:00Z\","
                   "\"text\":\"Entry " + QByteArray::number(i) + " — a **day** on the Nile\\n![](dayone-moment://X)\","
                   "\"photos\":[{\"md5\":\"" + md5 + "\",\"type\":\"jpeg\",\"orderInEntry\":0}]}";
        zip_source_t *source = zip_source_buffer(zip, photo.constData(), zip_uint64_t(photo.size()), 0);
        const auto index = zip_file_add(zip, ("photos/" + md5 + ".jpeg").constData(), source, 0);
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    journal += "]}";
    zip_source_t *source = zip_source_buffer(zip, journal.constData(), zip_uint64_t(journal.size()), 0);
    zip_file_add(zip, "Journal.json", source, 0);
    if (zip_close(zip) < 0)
        std::abort();
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool full = app.arguments().contains(QStringLiteral("--full"));

    const auto notes = markdownNotes();
    const QByteArray vault = vaultArchive(notes);
    compare("markdown", 3.0, 5,
            [&] {
                zip_error_t error;
                zip_error_init(&error);
                zip_source_t *source = zip_source_buffer_create(vault.constData(), zip_uint64_t(vault.size()), 0, &error);
                zip_t *zip = zip_open_from_source(source, ZIP_RDONLY, &error);
                const auto count = zip_get_num_entries(zip, 0);
                qsizetype lines = 0;
                for (zip_int64_t i = 0; i < count; ++i) {
                    zip_stat_t stat;
                    zip_stat_index(zip, zip_uint64_t(i), 0, &stat);
                    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
                    zip_file_t *entry = zip_fopen_index(zip, zip_uint64_t(i), 0);
                    if (zip_fread(entry, bytes.data(), stat.size) != zip_int64_t(stat.size))
                        std::abort();
                    zip_fclose(entry);
                    lines += QString::fromUtf8(bytes).split(u'\n').size();
                }
                zip_discard(zip);
                if (lines == 0)
                    std::abort();
            },
            [&] {
                if (parseImportFile(vault, QStringLiteral("vault.zip")).notes.size() != notes.size())
                    std::abort();
            });
    compare("parse", 0, 5,
            [&] {
                qsizetype lines = 0;
                for (const auto &bytes : notes)
                    lines += QString::fromUtf8(bytes).split(u'\n').size();
                if (lines == 0)
                    std::abort();
            },
            [&] {
                int read = 0;
                for (std::size_t i = 0; i < notes.size(); ++i)
                    read += parseMarkdownNote(QStringLiteral("vault/n%1.md").arg(i), decodeImportText(notes[i])).has_value();
                if (read != int(notes.size()))
                    std::abort();
            });

    QTemporaryDir dir;
    const int entries = 5'000;
    const qsizetype photoBytes = full ? 200 * 1024 : 20 * 1024;
    const QString path = writeDayOneArchive(dir.path(), entries, photoBytes);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    uchar *mapped = file.map(0, file.size());
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(file.size()));
    std::printf("dayone archive %.0f MB, %d entries, photos of %lld KB\n", double(bytes.size()) / 1e6, entries,
                static_cast<long long>(photoBytes / 1024));

    std::int64_t largest = 0;
    std::int64_t textBytes = 0;
    // One pass as the import makes it: the entries parsed, then every medium inflated once, one at
    // a time, and let go.
    auto readAsImported = [&] {
        const auto archive = parseDayOneArchive(bytes);
        largest = 0;
        textBytes = 0;
        for (const auto &entry : archive.entries) {
            textBytes += entry.text.size() * 2;
            for (const auto &medium : entry.media) {
                const QByteArray photo = archive.zipFiles->read(medium.path);
                largest = std::max<std::int64_t>(largest, photo.size());
            }
        }
        if (int(archive.entries.size()) != entries)
            std::abort();
    };
    compare("dayone", 2.0, 3,
            [&] {
                zip_error_t error;
                zip_error_init(&error);
                zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
                zip_t *zip = zip_open_from_source(source, ZIP_RDONLY, &error);
                std::vector<char> buffer(1 << 20);
                const auto count = zip_get_num_entries(zip, 0);
                for (zip_int64_t i = 0; i < count; ++i) {
                    zip_file_t *entry = zip_fopen_index(zip, zip_uint64_t(i), 0);
                    while (zip_fread(entry, buffer.data(), buffer.size()) > 0) {
                    }
                    zip_fclose(entry);
                }
                zip_discard(zip);
            },
            readAsImported);
    // The archive is mapped, not on the heap: the heap holds what the import itself keeps. The
    // largest entry of the archive may be its journal rather than a photo.
    const long long peak = heapPeakOf(readAsImported);
    for (const auto &entry : ZipArchive::open(bytes)->entries())
        largest = std::max<std::int64_t>(largest, entry.size);
    const double bound = 1.5 * double(largest + textBytes);
    std::printf("dayone heap peak %.1f MB against 1.5 x (largest entry %.1f MB + notes' text %.1f MB) = %.1f MB: ratio %.2f %s\n",
                double(peak) / 1e6, double(largest) / 1e6, double(textBytes) / 1e6, bound / 1e6, double(peak) / bound,
                double(peak) <= bound ? "ok" : "OVER");
    return 0;
}
