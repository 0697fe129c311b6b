#pragma once

// Runs written compactly for tables: space-separated runs, each style letters then its length.
// b bold, i italic, s small, l large, "." plain normal. "b3 .2 il4" is bold 3, plain 2, italic
// large 4.

#include "workspace/editor/text_runs.h"

#include <QString>
#include <QStringList>

#include <string>

namespace marlix::test {

inline TextRuns runsOf(const QString &notation)
{
    TextRuns runs;
    for (const auto &piece : notation.split(u' ', Qt::SkipEmptyParts)) {
        TextRun run;
        int i = 0;
        for (; i < piece.size() && !piece[i].isDigit() && piece[i] != u'-'; ++i) {
            switch (piece[i].unicode()) {
            case 'b': run.bold = true; break;
            case 'i': run.italic = true; break;
            case 's': run.size = TextSizeLevel::small; break;
            case 'l': run.size = TextSizeLevel::large; break;
            default: break;
            }
        }
        run.length = piece.mid(i).toLongLong();
        runs.push_back(run);
    }
    return runs;
}

inline std::string notationOf(const TextRuns &runs)
{
    std::string out;
    for (const auto &run : runs) {
        if (!out.empty())
            out += ' ';
        std::string style;
        if (run.bold) style += 'b';
        if (run.italic) style += 'i';
        if (run.size == TextSizeLevel::small) style += 's';
        if (run.size == TextSizeLevel::large) style += 'l';
        out += (style.empty() ? std::string(".") : style) + std::to_string(run.length);
    }
    return out;
}

} // namespace marlix::test
