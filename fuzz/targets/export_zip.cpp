// The Markdown export read back: notes the backup's shape check accepts (any fields, names, runs
// and attachments) are exported, and the archive is read again with libzip through a bounded
// reader. Every entry has a safe, UTF-8, case-insensitively unique name without a root folder,
// holds exactly its declared bytes, and the archive has one Markdown file per unlocked note and
// the bytes of each downloaded attachment. Any bytes read as such an archive are refused or read
// within their declared sizes, never beyond.
//
// The first byte picks what the rest is: 0 the notes as backup plaintext, 1 archive bytes.

#include "fuzz_keys.h"
#include "fuzz_support.h"

#include "core/json.h"
#include "portability/backup_file.h"
#include "portability/export_archive.h"

#include <zip.h>

#include <cstdint>
#include <memory>
#include <set>

using namespace marlix;
using namespace marlix::fuzz;

namespace {

struct Entry {
    std::string name;
    std::string bytes;
};

// Every entry of an archive in memory, each read in chunks that stop at its declared size (and at
// a cap); none when libzip refuses the archive or an entry.
std::optional<std::vector<Entry>> readArchive(std::string_view archive, std::size_t cap)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return std::nullopt;
    }
    zip_t *zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(source);
        return std::nullopt;
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> closer(zip, zip_discard);
    std::vector<Entry> entries;
    std::size_t total = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
            || !(st.valid & ZIP_STAT_NAME))
            return std::nullopt;
        if (st.size > cap - total)
            return std::nullopt;
        Entry entry{st.name, {}};
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0),
                                                                zip_fclose);
        if (!file)
            return std::nullopt;
        char chunk[4096];
        while (true) {
            const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            entry.bytes.append(chunk, static_cast<std::size_t>(n));
            // libzip reads on past a declared size it was lied to about: stop there.
            if (entry.bytes.size() > st.size)
                return std::nullopt;
        }
        if (entry.bytes.size() != st.size)
            return std::nullopt;
        total += entry.bytes.size();
        entries.push_back(std::move(entry));
    }
    return entries;
}

void exportAndReadBack(const BackupContents &contents, std::string_view extra)
{
    ExportFiles files;
    int attachments = 0;
    for (const NoteRecord &note : contents.notes) {
        for (const AttachmentRecord &attachment : note.attachments) {
            // Every other attachment "downloaded": the rest stay links without media.
            if (attachments++ % 2 == 0)
                files.insert(attachment.id, QByteArray("bytes of ") + attachment.id.toUtf8() + QByteArray(extra.data(), qsizetype(extra.size())));
        }
    }
    const ExportArchive archive = buildExportArchive(contents.notes, contents.tags, QStringLiteral("Untitled"), files);
    int unlocked = 0;
    for (const NoteRecord &note : contents.notes)
        unlocked += note.locked ? 0 : 1;
    check(archive.noteCount == unlocked, "the export counted another number of notes");

    const auto entries = readArchive(archive.bytes.toStdString(), std::size_t{1} << 30);
    check(entries.has_value(), "the export's own archive does not read back");
    std::set<QString> seen;
    int markdown = 0;
    std::set<std::string> contentsSeen;
    for (const Entry &entry : *entries) {
        check(isValidUtf8(entry.name), "an entry name that is not UTF-8", entry.name);
        const QString name = QString::fromStdString(entry.name);
        // Dots inside a name ("plan B..md") are harmless; only a part that is "." or ".." climbs.
        check(!name.isEmpty() && !name.startsWith(u'/') && !name.contains(u'\\'), "an unsafe entry name", entry.name);
        for (const QString &part : name.split(u'/'))
            check(!part.isEmpty() && part != u"." && part != u".." && part.trimmed() == part,
                  "an entry name with an unusable part", entry.name);
        check(seen.insert(name.toLower()).second, "two entries of one name (case-insensitively)", entry.name);
        if (name.endsWith(QStringLiteral(".md")) && !name.startsWith(QStringLiteral("media/"))) {
            ++markdown;
            check(isValidUtf8(entry.bytes) && entry.bytes.starts_with("---\n"), "a note file without its front matter", entry.name);
        } else {
            check(name.startsWith(QStringLiteral("media/")), "an entry outside media/ that is no note", entry.name);
            contentsSeen.insert(entry.bytes);
        }
    }
    check(markdown == archive.noteCount, "the archive holds another number of note files");
    for (const NoteRecord &note : contents.notes) {
        if (note.locked)
            continue;
        for (const AttachmentRecord &attachment : note.attachments) {
            if (const auto it = files.constFind(attachment.id); it != files.constEnd())
                check(contentsSeen.count(it->toStdString()) == 1, "a downloaded attachment is missing from media/");
        }
    }
}

void writeSeeds()
{
    const std::string notes = R"({"notes":[)"
        R"({"id":"a1","createdAt":1700000000000,"updatedAt":1700000000000,"title":"Plan: B / C?","body":"bold and plain\nline","bodyRuns":[{"length":4,"bold":true,"italic":false,"size":"large"},{"length":15,"bold":false,"italic":true,"size":"normal"}],"tagIds":["t1"],"location":"Cairo","pinned":true,"attachments":[{"id":"0123456789abcdef0123456789abcdef","name":"photo.JPG","size":3,"key":"a2V5"},{"id":"0123456789abcdef0123456789abcdee","name":"photo.jpg","size":3,"key":"a2V5"}]},)"
        R"({"id":"a2","createdAt":1,"updatedAt":2,"title":"plan: b / c?","isChecklist":true,"checklistItems":[{"id":"r1","text":"Head","checked":false,"isHeader":true,"label":null},{"id":"r2","text":"Eggs","checked":true,"isHeader":false,"label":"Qty"}]},)"
        R"({"id":"a3","createdAt":1,"updatedAt":2,"title":".hidden","locked":true},)"
        R"({"id":"a4","createdAt":1,"updatedAt":2,"title":"مذكرة عربية","archived":true}],)"
        R"("tags":[{"id":"t1","name":"Work \"x\"","color":4278190335}]})";
    writeSeed("notes", std::string(1, '\0') + notes);
    writeSeed("empty", std::string(1, '\0') + R"({"notes":[]})");
    const BackupContents contents = readBackupPlaintext(parseJson(notes));
    ExportFiles files;
    files.insert(QStringLiteral("0123456789abcdef0123456789abcdef"), QByteArray("\x89PNG..."));
    const ExportArchive archive = buildExportArchive(contents.notes, contents.tags, QStringLiteral("Untitled"), files);
    writeSeed("archive", "\x01" + archive.bytes.toStdString());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (seedFolder()) {
        writeSeeds();
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest = bytesOf(data + 1, size - 1);
    if (data[0] % 2 == 1) {
        // Any bytes: refused, or every entry within its declared size and the cap.
        const auto entries = readArchive(rest, 16 << 20);
        if (entries) {
            std::size_t total = 0;
            for (const Entry &entry : *entries)
                total += entry.bytes.size();
            check(total <= (16 << 20), "an archive read beyond its cap");
        }
        return 0;
    }
    const auto plain = tryParseJson(rest);
    if (!plain)
        return 0;
    BackupContents contents;
    try {
        contents = readBackupPlaintext(*plain);
    } catch (const NotABackupFileError &) {
        return 0;
    }
    exportAndReadBack(contents, rest.substr(0, 8));
    return 0;
}
