// Markdown reading: markdownToRuns and simplifyMarkdown on any text. The runs cover the plain
// text exactly, are at least one unit long and differ from their neighbours; reading the
// simplified text again never fails. Long lines of unclosed marks stay linear (the scanners).

#include "fuzz_support.h"

#include "portability/markdown_reading.h"

using namespace marlix;
using namespace marlix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = decodeImportText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const QString &input : {text, simplifyMarkdown(text)}) {
        const auto read = markdownToRuns(input);
        std::int64_t covered = 0;
        for (std::size_t i = 0; i < read.runs.size(); ++i) {
            const auto &run = read.runs[i];
            check(run.length >= 1, "a run shorter than one unit");
            if (i > 0) {
                const auto &before = read.runs[i - 1];
                check(before.bold != run.bold || before.italic != run.italic || before.size != run.size,
                      "neighbouring runs of one style");
            }
            covered += run.length;
        }
        check(read.runs.empty() || covered == read.text.size(), "runs do not cover the text");
    }
    return 0;
}
