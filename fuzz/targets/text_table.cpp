// The text table generator's reader: any bytes as a table parse without a crash; a table without
// errors goes through the shipped-table checks and the code generator, whose string literals
// never let a quote, a backslash or a line break of a cell through unescaped.

#include "fuzz_support.h"

#include "texts_gen/text_code.h"
#include "texts_gen/text_table.h"

#include <cstdint>

using namespace marlix::fuzz;
using namespace marlix::texts_gen;

namespace {

// Between the quotes of u"..."_s: every '"' and '\\' escaped, no raw line break. An empty text is
// QString().
bool safeLiteral(const QString &literal)
{
    if (literal == QStringLiteral("QString()"))
        return true;
    if (!literal.startsWith(QStringLiteral("u\"")) || !literal.endsWith(QStringLiteral("\"_s")))
        return false;
    const QString inner = literal.mid(2, literal.size() - 5);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (c == u'\n' || c == u'\r' || c == u'"')
            return false;
        if (c == u'\\') {
            if (i + 1 >= inner.size())
                return false;
            ++i; // the escaped character
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const ParseResult parsed = parseTextTable(bytes);
    // Row errors name their line; a table-wide one (no header row) has none to name.
    for (const QString &error : parsed.errors)
        check(!error.trimmed().isEmpty(), "an empty error");
    if (!parsed.errors.isEmpty())
        return 0;

    for (const TextEntry &entry : parsed.table.entries) {
        check(!entry.id.isEmpty(), "an entry without an id");
        check(entry.line > 0, "an entry without its line");
        for (const QString &cell : entry.cells) {
            if (const auto literal = cppStringLiteral(cell); !safeLiteral(literal))
                fail("an unsafe C++ literal", literal.toStdString());
            if (entry.kind == EntryKind::message) {
                QString error;
                for (const FormPart &part : splitMessageForm(cell, entry.args, &error))
                    check(part.argIndex < entry.args.size(), "a message place beyond its arguments");
            }
        }
    }
    checkTable(parsed.table, true);
    checkTable(parsed.table, false);
    const auto files = generateCode(parsed.table, CodeOptions{});
    check(files.size() == generatedFileNames().size(), "the generator wrote another set of files");
    missingCellsReport(parsed.table);
    return 0;
}
