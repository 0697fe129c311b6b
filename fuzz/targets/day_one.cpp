// parseDayOneArchive on any bytes: a result or NotDayOneExportError (JsonTypeError for a text of
// another type), entries with their fixed ids, media that are files of the archive, in order of
// their number, and names that are never empty.

#include "fuzz_support.h"

#include "portability/day_one_import.h"

using namespace marlix;
using namespace marlix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    DayOneArchive archive;
    try {
        archive = parseDayOneArchive(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const NotDayOneExportError &) {
        return 0;
    } catch (const JsonTypeError &) {
        return 0;
    }
    check(archive.leftOut >= 0, "a negative count");
    for (const auto &entry : archive.entries) {
        check(entry.id.startsWith(QStringLiteral("dayone-")) && entry.id.size() > 7, "not a Day One id");
        check(!entry.text.isEmpty() || !entry.media.empty(), "an empty entry kept");
        for (const auto &medium : entry.media) {
            check(archive.zipFiles->contains(medium.path), "a medium outside the archive");
            check(!medium.name.isEmpty(), "a medium without a name");
        }
        (void)dayOneEntryLabel(entry);
    }
    return 0;
}
