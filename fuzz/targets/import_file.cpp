// parseImportFile on any bytes, under each kind of name (the first byte picks ".json", ".md",
// ".txt" or ".zip"): it ends with a result or one of the import's own failures, never anything
// else, and every note it gives is well formed.

#include "fuzz_support.h"

#include "portability/import_formats.h"

using namespace marlix;
using namespace marlix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char *names[] = {"export.json", "note.md", "note.txt", "export.zip"};
    const QString name = QString::fromLatin1(names[data[0] % 4]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    ImportResult result;
    try {
        result = parseImportFile(bytes, name);
    } catch (const UnreadableImportError &) {
        return 0;
    } catch (const EncryptedExportError &) {
        return 0;
    } catch (const JsonTypeError &) {
        return 0; // a value of another type than the format's: the import's generic failure
    } catch (const ImportTimeRangeError &) {
        return 0;
    } catch (const ZipReadError &) {
        return 0; // a Markdown entry of the archive that does not read
    }
    check(result.leftOut >= 0, "a negative count");
    for (const auto &note : result.notes) {
        check(note.id.startsWith(QStringLiteral("import-")), "not an import id");
        std::int64_t covered = 0;
        for (const auto &run : note.runs)
            covered += run.length;
        check(note.runs.empty() || covered == note.body.size(), "runs do not cover the body");
        check(!note.checklist || note.body.isEmpty(), "a checklist with a body");
        for (const auto &file : note.attachments)
            check(file.size >= 0, "a negative size");
    }
    return 0;
}
