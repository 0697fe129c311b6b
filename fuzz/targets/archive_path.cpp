// resolveArchivePath: a note path and a link target (the input split at its first newline). A
// resolved path never climbs out of the archive: no "." or ".." part, no empty part, no leading
// "/", and a target with a scheme or nothing in it resolves to nothing.

#include "fuzz_support.h"

#include "portability/markdown_reading.h"

using namespace marlix;
using namespace marlix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = decodeImportText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const qsizetype cut = text.indexOf(u'\n');
    const QString notePath = cut < 0 ? QStringLiteral("notes/a.md") : text.left(cut);
    const QString target = cut < 0 ? text : text.mid(cut + 1);
    const auto resolved = resolveArchivePath(notePath, target);
    if (!resolved)
        return 0;
    if (resolved->isEmpty())
        return 0;
    // The path is written out only for a failure: it costs more than the checks.
    for (const QString &part : resolved->split(u'/')) {
        if (part == u"..")
            fail("a part that climbs", resolved->toStdString());
        if (part == u"." || part.isEmpty())
            fail("an empty or dot part", resolved->toStdString());
    }
    (void)inAttachmentFolder(*resolved);
    (void)attachmentFileName(*resolved);
    return 0;
}
