#pragma once

// Files dropped on the home: text files become a new note's text, anything else opens a new
// note that attaches every dropped file. A path that is missing or a folder stops the drop
// before anything opens.

#include <QString>
#include <QStringList>

#include <optional>

namespace marlix {

inline constexpr qint64 kDroppedTextLimit = 524'288;

enum class DroppedFileProblem {
    none,
    notText,    // not a .txt, .md or .markdown file
    tooLarge,   // a text file over the limit
    unreadable, // missing, a folder, or failing to read
};

struct DroppedText {
    std::optional<QString> text;
    DroppedFileProblem problem = DroppedFileProblem::none;
};

// A text file's contents, decoded as UTF-8 with one leading byte-order mark removed. The size
// is checked before anything is read.
DroppedText readDroppedTextFile(const QString &path);

// The file name without its last extension ("notes.md" -> "notes").
QString droppedFileTitle(const QString &path);

struct DropPlan {
    enum class Kind { text, attachments, refused };
    Kind kind = Kind::refused;
    std::optional<QString> title; // text: only for a single file
    QString body;                 // text: the texts joined by a blank line
    QStringList paths;            // attachments: every dropped path
    // The file that made the drop refused, or a text file that had to be attached instead.
    QString problemPath;
    DroppedFileProblem problem = DroppedFileProblem::none;
};

DropPlan planDrop(const QStringList &paths);

} // namespace marlix
