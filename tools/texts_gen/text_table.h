#pragma once

// The app's text table: one row per entry, one column per language. Read from a UTF-8,
// tab-separated file; the code generator turns it into the AppTexts classes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace marlix::texts_gen {

// Column order inside TextEntry::cells; the file may order its columns freely.
enum class Lang { en, ar, arEg, de, fr, ru };
inline constexpr int langCount = 6;
inline constexpr std::array<Lang, langCount> allLangs{Lang::en, Lang::ar, Lang::arEg,
                                                      Lang::de, Lang::fr, Lang::ru};
QString langColumn(Lang lang); // "en", "arEg", ...

enum class EntryKind { text, message, rule, list, same };

struct MessageArg {
    QString name;
    bool isInteger = false;
};

struct TextEntry {
    QString id;
    EntryKind kind = EntryKind::text;
    QList<MessageArg> args;
    std::array<QString, langCount> cells; // unescaped; empty = not given
    std::array<QStringList, langCount> listItems; // list entries only: the items of each cell
    QString area;                         // the last "# ..." heading above the row
    int line = 0;

    const QString &cell(Lang lang) const { return cells[static_cast<int>(lang)]; }
};

struct TextTable {
    QList<TextEntry> entries;
};

// One piece of a message form: fixed text, or the index of an argument.
struct FormPart {
    QString text;
    int argIndex = -1; // >= 0: this piece is that argument
};

struct ParseResult {
    TextTable table;
    QStringList errors; // "line N: ..." each; the table is unusable when any is present
};

ParseResult parseTextTable(const QByteArray &utf8);

// Splits a message cell at its {name} places. Braces around anything that is not an
// identifier stay literal text. Unknown names are reported through `error`.
QList<FormPart> splitMessageForm(const QString &cell, const QList<MessageArg> &args, QString *error);

// What a shipped table must hold beyond what the parser accepts: a value in every language
// (unless `allowMissing`, for drafts), the same {name} places in a fixed text in every
// language, and the typography every language shares (spaced dashes, French spaces before
// ":" "?" "!" ";", the symbols, the product name and the trailing space of an English text
// kept). Errors read "line N: <column>: ..." like the parser's.
QStringList checkTable(const TextTable &table, bool allowMissing);

} // namespace marlix::texts_gen
