// Reads the app's text table and writes the AppTexts classes into a folder. Files whose
// content did not change are left alone, so nothing recompiles for nothing.
//
//   marlix_texts_gen --table app_texts.tsv --out <folder> [--namespace marlix] [--allow-missing]
//
// A table with an empty cell is refused, so no shipped build shows English in place of a
// translation; --allow-missing lets a draft through and reports what English stands in for.

#include "text_code.h"
#include "text_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: marlix_texts_gen --table <file.tsv> --out <folder> [--namespace <ns>] [--allow-missing]\n",
               stderr);
    return 2;
}

bool writeIfChanged(const QString &path, const QByteArray &content)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return true;
    existing.close();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    return file.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString tablePath, outDir;
    bool allowMissing = false;
    marlix::texts_gen::CodeOptions options;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--allow-missing") {
            allowMissing = true;
            continue;
        }
        if (i + 1 >= args.size())
            return usage();
        const QString &flag = args[i];
        const QString &value = args[++i];
        if (flag == u"--table")
            tablePath = value;
        else if (flag == u"--out")
            outDir = value;
        else if (flag == u"--namespace")
            options.nameSpace = value;
        else
            return usage();
    }
    if (tablePath.isEmpty() || outDir.isEmpty())
        return usage();

    QFile tableFile(tablePath);
    if (!tableFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read the table\n", qPrintable(tablePath));
        return 1;
    }
    const auto parsed = marlix::texts_gen::parseTextTable(tableFile.readAll());
    QStringList errors = parsed.errors;
    if (errors.isEmpty())
        errors = marlix::texts_gen::checkTable(parsed.table, allowMissing);
    if (!errors.isEmpty()) {
        for (const QString &error : errors)
            std::fprintf(stderr, "%s: %s\n", qPrintable(tablePath), qPrintable(error));
        return 1;
    }
    options.tableName = QFileInfo(tablePath).fileName();

    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "%s: cannot create the folder\n", qPrintable(outDir));
        return 1;
    }
    for (const auto &file : marlix::texts_gen::generateCode(parsed.table, options)) {
        const QString path = QDir(outDir).filePath(file.name);
        if (!writeIfChanged(path, file.content)) {
            std::fprintf(stderr, "%s: cannot write\n", qPrintable(path));
            return 1;
        }
    }
    // A complete table builds silently.
    if (allowMissing && !marlix::texts_gen::checkTable(parsed.table, false).isEmpty())
        std::printf("%s\n", marlix::texts_gen::missingCellsReport(parsed.table).toUtf8().constData());
    return 0;
}
