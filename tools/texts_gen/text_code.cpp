#include "text_code.h"

#include <QTextStream>

#include <utility>

namespace marlix::texts_gen {

namespace {

// The complete classes, in the order the files are written; arEg comes after them.
constexpr std::array<Lang, 5> completeLangs{Lang::en, Lang::ar, Lang::de, Lang::fr, Lang::ru};

QString className(Lang lang)
{
    switch (lang) {
    case Lang::en: return QStringLiteral("AppTextsEn");
    case Lang::ar: return QStringLiteral("AppTextsAr");
    case Lang::arEg: return QStringLiteral("AppTextsArEg");
    case Lang::de: return QStringLiteral("AppTextsDe");
    case Lang::fr: return QStringLiteral("AppTextsFr");
    case Lang::ru: return QStringLiteral("AppTextsRu");
    }
    return {};
}

QString sourceFileName(Lang lang)
{
    switch (lang) {
    case Lang::en: return QStringLiteral("app_texts_en.cpp");
    case Lang::ar: return QStringLiteral("app_texts_ar.cpp");
    case Lang::arEg: return QStringLiteral("app_texts_ar_eg.cpp");
    case Lang::de: return QStringLiteral("app_texts_de.cpp");
    case Lang::fr: return QStringLiteral("app_texts_fr.cpp");
    case Lang::ru: return QStringLiteral("app_texts_ru.cpp");
    }
    return {};
}

// Characters that would change how the source reads without being seen.
bool isInvisibleMark(char32_t c)
{
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E)
        || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

QString parameterList(const TextEntry &e)
{
    QStringList params;
    for (const MessageArg &a : e.args)
        params.append(a.isInteger ? QStringLiteral("qint64 ") + a.name
                                  : QStringLiteral("const QString &") + a.name);
    return params.join(QStringLiteral(", "));
}

QString returnType(const TextEntry &e)
{
    return e.kind == EntryKind::list ? QStringLiteral("QStringList") : QStringLiteral("QString");
}

QString signature(const TextEntry &e, const QString &qualifier = {})
{
    return returnType(e) + u' ' + qualifier + e.id + u'(' + parameterList(e) + QStringLiteral(") const");
}

// The English text as a one-line comment: escaped, shortened, quoted (so it never ends in a
// backslash that would join the next line).
QString englishComment(const TextEntry &e)
{
    QString text = e.cell(Lang::en);
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n")).replace(u'\t', QStringLiteral("\\t"));
    constexpr qsizetype limit = 96;
    if (text.size() > limit) {
        qsizetype cut = limit;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QStringLiteral("…");
    }
    return QStringLiteral("// \"") + text + u'"';
}

QString header(const CodeOptions &options)
{
    return QStringLiteral("// Generated from %1 by marlix_texts_gen: edit the table, not this file.\n")
        .arg(options.tableName);
}

// The value of one entry in one language, falling back to English where the cell is empty.
const QString &cellOrEnglish(const TextEntry &e, Lang lang)
{
    return e.cell(lang).isEmpty() ? e.cell(Lang::en) : e.cell(lang);
}

const QStringList &itemsOrEnglish(const TextEntry &e, Lang lang)
{
    const QStringList &items = e.listItems[static_cast<int>(lang)];
    return items.isEmpty() ? e.listItems[static_cast<int>(Lang::en)] : items;
}

QString messageExpression(const TextEntry &e, const QString &form)
{
    QStringList pieces;
    for (const FormPart &p : splitMessageForm(form, e.args, nullptr)) {
        if (p.argIndex < 0)
            pieces.append(cppStringLiteral(p.text));
        else if (e.args[p.argIndex].isInteger)
            pieces.append(QStringLiteral("QString::number(") + e.args[p.argIndex].name + u')');
        else
            pieces.append(e.args[p.argIndex].name);
    }
    if (pieces.isEmpty())
        return QStringLiteral("QString()");
    // A lone text argument still needs a QString, not a reference to the caller's.
    if (pieces.size() == 1 && !pieces.first().startsWith(u"u\"") && !pieces.first().startsWith(u"QString"))
        return QStringLiteral("QString(") + pieces.first() + u')';
    return pieces.join(QStringLiteral(" + "));
}

// Whether `lang`'s class has its own definition of the entry.
bool defines(const TextEntry &e, Lang lang)
{
    if (e.kind == EntryKind::same)
        return false;
    if (lang == Lang::arEg)
        return !e.cell(Lang::arEg).isEmpty();
    return true;
}

void writeDefinition(QTextStream &out, const TextEntry &e, Lang lang)
{
    const QString qualified = signature(e, className(lang) + QStringLiteral("::"));
    switch (e.kind) {
    case EntryKind::text:
        out << qualified << " { return " << cppStringLiteral(cellOrEnglish(e, lang)) << "; }\n";
        break;
    case EntryKind::message:
        out << qualified << "\n{\n    return " << messageExpression(e, cellOrEnglish(e, lang)) << ";\n}\n";
        break;
    case EntryKind::list: {
        QStringList items;
        for (const QString &item : itemsOrEnglish(e, lang))
            items.append(cppStringLiteral(item));
        out << qualified << "\n{\n    static const QStringList items{" << items.join(QStringLiteral(", "))
            << "};\n    return items;\n}\n";
        break;
    }
    case EntryKind::rule: // written by hand
    case EntryKind::same: // in the base
        break;
    }
}

QByteArray baseHeader(const TextTable &table, const CodeOptions &options)
{
    QString s;
    QTextStream out(&s);
    out << header(options)
        << "#pragma once\n\n"
           "#include <QString>\n"
           "#include <QStringList>\n\n"
           "namespace " << options.nameSpace << " {\n\n"
           "// The texts of one language. Each language is one constant object that lives as long as\n"
           "// the process; take it from currentTexts() so a text follows the language chosen when it\n"
           "// is built. Integers are written as ASCII digits in every language; text arguments are\n"
           "// inserted unchanged.\n"
           "class AppTexts\n{\npublic:\n"
           "    virtual ~AppTexts() = default;\n"
           "    AppTexts(const AppTexts &) = delete;\n"
           "    AppTexts &operator=(const AppTexts &) = delete;\n";
    QString area;
    for (const TextEntry &e : table.entries) {
        if (e.area != area) {
            area = e.area;
            out << "\n    // --- " << area << " ---\n";
        }
        out << "    " << englishComment(e) << "\n    ";
        if (e.kind == EntryKind::same)
            out << signature(e) << ";\n";
        else
            out << "virtual " << signature(e) << " = 0;\n";
    }
    out << "\nprotected:\n    AppTexts() = default;\n};\n\n} // namespace " << options.nameSpace << "\n";
    return s.toUtf8();
}

QByteArray baseSource(const TextTable &table, const CodeOptions &options)
{
    QString s;
    QTextStream out(&s);
    out << header(options)
        << "#include \"app_texts.h\"\n\n"
           "using namespace Qt::Literals::StringLiterals;\n\n"
           "namespace " << options.nameSpace << " {\n\n";
    for (const TextEntry &e : table.entries) {
        if (e.kind == EntryKind::same)
            out << signature(e, QStringLiteral("AppTexts::")) << " { return "
                << cppStringLiteral(e.cell(Lang::en)) << "; }\n";
    }
    out << "\n} // namespace " << options.nameSpace << "\n";
    return s.toUtf8();
}

void writeClassDeclaration(QTextStream &out, const TextTable &table, Lang lang)
{
    const bool isArabic = lang == Lang::ar;
    const QString baseName = lang == Lang::arEg ? className(Lang::ar) : QStringLiteral("AppTexts");
    out << "class " << className(lang) << (isArabic ? "" : " final") << " : public " << baseName
        << "\n{\npublic:\n";
    for (const TextEntry &e : table.entries) {
        if (defines(e, lang))
            out << "    " << signature(e) << " override;\n";
    }
    out << "};\n";
}

QByteArray languagesHeader(const TextTable &table, const CodeOptions &options)
{
    QString s;
    QTextStream out(&s);
    out << header(options)
        << "#pragma once\n\n"
           "#include \"app_texts.h\"\n\n"
           "namespace " << options.nameSpace << " {\n\n"
           "// Entries of kind \"rule\" (wording chosen by a count) are defined by hand.\n\n";
    for (Lang lang : completeLangs) {
        writeClassDeclaration(out, table, lang);
        out << "\n";
    }
    out << "// Egyptian Arabic: the Modern Standard Arabic texts wherever it has no wording of its own.\n";
    writeClassDeclaration(out, table, Lang::arEg);
    out << "\n} // namespace " << options.nameSpace << "\n";
    return s.toUtf8();
}

QByteArray languageSource(const TextTable &table, const CodeOptions &options, Lang lang)
{
    QString s;
    QTextStream out(&s);
    out << header(options)
        << "#include \"app_texts_languages.h\"\n\n"
           "using namespace Qt::Literals::StringLiterals;\n\n"
           "namespace " << options.nameSpace << " {\n\n";
    for (const TextEntry &e : table.entries) {
        if (defines(e, lang))
            writeDefinition(out, e, lang);
    }
    out << "\n} // namespace " << options.nameSpace << "\n";
    return s.toUtf8();
}

} // namespace

QString cppStringLiteral(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("QString()");
    QString out = QStringLiteral("u\"");
    char32_t previous = 0;
    for (char32_t c : text.toUcs4()) {
        const char32_t before = std::exchange(previous, c);
        if (c == U'?' && before == U'?') {
            out += QStringLiteral("\\?"); // clang warns of a trigraph after a second "?"
            continue;
        }
        switch (c) {
        case U'"': out += QStringLiteral("\\\""); continue;
        case U'\\': out += QStringLiteral("\\\\"); continue;
        case U'\n': out += QStringLiteral("\\n"); continue;
        case U'\t': out += QStringLiteral("\\t"); continue;
        case U'\r': out += QStringLiteral("\\r"); continue;
        default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            // Always three octal digits, so a digit that follows cannot extend the escape.
            out += QStringLiteral("\\%1").arg(uint(c), 3, 8, QLatin1Char('0'));
        } else if (isInvisibleMark(c)) {
            out += QStringLiteral("\\u") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    out += QStringLiteral("\"_s");
    return out;
}

QStringList generatedFileNames()
{
    QStringList names{QStringLiteral("app_texts.h"), QStringLiteral("app_texts.cpp"),
                      QStringLiteral("app_texts_languages.h")};
    for (Lang lang : completeLangs)
        names.append(sourceFileName(lang));
    names.append(sourceFileName(Lang::arEg));
    return names;
}

QList<GeneratedFile> generateCode(const TextTable &table, const CodeOptions &options)
{
    QList<GeneratedFile> files;
    files.append({QStringLiteral("app_texts.h"), baseHeader(table, options)});
    files.append({QStringLiteral("app_texts.cpp"), baseSource(table, options)});
    files.append({QStringLiteral("app_texts_languages.h"), languagesHeader(table, options)});
    for (Lang lang : completeLangs)
        files.append({sourceFileName(lang), languageSource(table, options, lang)});
    files.append({sourceFileName(Lang::arEg), languageSource(table, options, Lang::arEg)});
    return files;
}

QString missingCellsReport(const TextTable &table)
{
    int byKind[5] = {};
    for (const TextEntry &e : table.entries)
        ++byKind[static_cast<int>(e.kind)];
    QStringList missing;
    for (Lang lang : {Lang::ar, Lang::de, Lang::fr, Lang::ru}) {
        int count = 0;
        for (const TextEntry &e : table.entries) {
            const bool translatable = e.kind == EntryKind::text || e.kind == EntryKind::message
                                   || e.kind == EntryKind::list;
            count += translatable && e.cell(lang).isEmpty() ? 1 : 0;
        }
        missing.append(QStringLiteral("%1 %2").arg(langColumn(lang)).arg(count));
    }
    int egyptian = 0;
    for (const TextEntry &e : table.entries)
        egyptian += e.cell(Lang::arEg).isEmpty() ? 0 : 1;
    return QStringLiteral("app texts: %1 entries (%2 texts, %3 messages, %4 rules, %5 lists, %6 fixed); "
                          "English stands in for missing cells: %7; arEg words %8 entries its own way")
        .arg(table.entries.size())
        .arg(byKind[int(EntryKind::text)])
        .arg(byKind[int(EntryKind::message)])
        .arg(byKind[int(EntryKind::rule)])
        .arg(byKind[int(EntryKind::list)])
        .arg(byKind[int(EntryKind::same)])
        .arg(missing.join(QStringLiteral(", ")))
        .arg(egyptian);
}

} // namespace marlix::texts_gen
