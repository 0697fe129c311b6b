// One Markdown file with its front matter: parseFrontMatter and parseMarkdownNote never fail but
// for a date number out of range, and the note they give is well formed (an import id, runs that
// cover the body, no empty or repeated tag names).

#include "fuzz_support.h"

#include "portability/markdown_reading.h"

using namespace marlix;
using namespace marlix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = decodeImportText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    (void)parseFrontMatter(text);
    std::optional<ImportedNote> note;
    try {
        note = parseMarkdownNote(QStringLiteral("vault/note.md"), text);
    } catch (const ImportTimeRangeError &) {
        return 0;
    }
    if (!note)
        return 0;
    check(note->id.startsWith(QStringLiteral("import-markdown-")) && note->id.size() == 16 + 32, "not an import id");
    std::int64_t covered = 0;
    for (const auto &run : note->runs)
        covered += run.length;
    check(note->runs.empty() || covered == note->body.size(), "runs do not cover the body");
    for (qsizetype i = 0; i < note->tagNames.size(); ++i) {
        check(!note->tagNames[i].isEmpty(), "an empty tag name");
        check(note->tagNames.indexOf(note->tagNames[i]) == i, "a repeated tag name");
    }
    check(note->attachments.empty(), "an attachment without an archive");
    return 0;
}
