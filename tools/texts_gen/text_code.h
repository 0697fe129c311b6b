#pragma once

// Writes the C++ of the AppTexts classes from a parsed text table: the abstract base, one
// complete class for each of en, ar, de, fr and ru, and the Egyptian class that derives from
// the Arabic one and overrides only what it words differently.

#include "text_table.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace marlix::texts_gen {

struct CodeOptions {
    QString nameSpace = QStringLiteral("marlix");
    QString tableName = QStringLiteral("app_texts.tsv"); // named in the "generated from" line
};

struct GeneratedFile {
    QString name; // file name inside the output folder
    QByteArray content;
};

// The files, in a fixed order: app_texts.h, app_texts.cpp, app_texts_languages.h, then one
// source file per language.
QList<GeneratedFile> generateCode(const TextTable &table, const CodeOptions &options);

// The names generateCode writes, for build scripts that list outputs in advance.
QStringList generatedFileNames();

// `text` as a C++ expression of type QString: u"..."_s with quotes, backslashes and control
// characters escaped, invisible direction marks spelled out, everything else as UTF-8.
QString cppStringLiteral(const QString &text);

// One line for the build log: entry counts and, per language, the cells where English
// stands in for a missing translation.
QString missingCellsReport(const TextTable &table);

} // namespace marlix::texts_gen
