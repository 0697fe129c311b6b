#include "text_table.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <optional>

namespace marlix::texts_gen {

QString langColumn(Lang lang)
{
    switch (lang) {
    case Lang::en: return QStringLiteral("en");
    case Lang::ar: return QStringLiteral("ar");
    case Lang::arEg: return QStringLiteral("arEg");
    case Lang::de: return QStringLiteral("de");
    case Lang::fr: return QStringLiteral("fr");
    case Lang::ru: return QStringLiteral("ru");
    }
    return {};
}

namespace {

bool isIdentifier(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[a-z][A-Za-z0-9]*$"));
    return re.match(s).hasMatch();
}

// Names that cannot be members or parameters: C++ keywords and alternative tokens, and the
// words Qt defines as macros.
bool isReservedName(const QString &s)
{
    static const QSet<QString> reserved = [] {
        QSet<QString> set;
        const char *words[] = {
            "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool",
            "break", "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class",
            "compl", "concept", "const", "consteval", "constexpr", "constinit", "const_cast",
            "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
            "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern",
            "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable",
            "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
            "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
            "requires", "return", "short", "signed", "sizeof", "static", "static_assert",
            "static_cast", "struct", "switch", "template", "this", "thread_local", "throw",
            "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
            "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
            "signals", "slots", "emit", "foreach", "forever"};
        for (const char *w : words)
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return reserved.contains(s);
}

// Undoes the cell escapes. With `items` set, an unescaped "|" separates list items.
bool unescapeCell(const QString &raw, QString *out, QStringList *items, QString *error)
{
    QString current;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == u'\\') {
            if (i + 1 >= raw.size()) {
                *error = QStringLiteral("a cell ends with a lone backslash");
                return false;
            }
            const QChar n = raw.at(++i);
            if (n == u'n')
                current += u'\n';
            else if (n == u't')
                current += u'\t';
            else if (n == u'\\')
                current += u'\\';
            else if (n == u'|')
                current += u'|';
            else {
                *error = QStringLiteral("unknown escape \\%1").arg(n);
                return false;
            }
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            *error = QStringLiteral("a control character stands in a cell; write \\n or \\t");
            return false;
        } else if (items && c == u'|') {
            items->append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (items) {
        if (!raw.isEmpty())
            items->append(current);
        *out = items->join(QStringLiteral(" | "));
    } else {
        *out = current;
    }
    return true;
}

std::optional<EntryKind> kindFromName(const QString &s)
{
    if (s == u"text") return EntryKind::text;
    if (s == u"message") return EntryKind::message;
    if (s == u"rule") return EntryKind::rule;
    if (s == u"list") return EntryKind::list;
    if (s == u"same") return EntryKind::same;
    return std::nullopt;
}

bool parseArgs(const QString &s, QList<MessageArg> *args, QString *error)
{
    QSet<QString> seen;
    for (const QString &part : s.split(u',')) {
        const QString written = part.trimmed();
        const qsizetype colon = written.indexOf(u':');
        const QString name = written.left(colon);
        const QString type = colon < 0 ? QString() : written.mid(colon + 1);
        if (colon < 0 || (type != u"int" && type != u"text")) {
            *error = QStringLiteral("argument \"%1\" is not written name:int or name:text").arg(written);
            return false;
        }
        if (!isIdentifier(name) || isReservedName(name)) {
            *error = QStringLiteral("\"%1\" cannot be an argument name").arg(name);
            return false;
        }
        if (seen.contains(name)) {
            *error = QStringLiteral("argument \"%1\" is listed twice").arg(name);
            return false;
        }
        seen.insert(name);
        args->append({name, type == u"int"});
    }
    return true;
}

const QStringList requiredColumns{QStringLiteral("id"), QStringLiteral("kind"), QStringLiteral("args"),
                                  QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("arEg"),
                                  QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("ru")};

} // namespace

QList<FormPart> splitMessageForm(const QString &cell, const QList<MessageArg> &args, QString *error)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QList<FormPart> parts;
    qsizetype pos = 0;
    auto it = placeholder.globalMatch(cell);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString name = m.captured(1);
        int index = -1;
        for (int i = 0; i < args.size(); ++i) {
            if (args[i].name == name)
                index = i;
        }
        if (index < 0) {
            if (error && error->isEmpty())
                *error = QStringLiteral("{%1} is not one of the arguments").arg(name);
            continue;
        }
        if (m.capturedStart() > pos)
            parts.append({cell.mid(pos, m.capturedStart() - pos), -1});
        parts.append({QString(), index});
        pos = m.capturedEnd();
    }
    if (pos < cell.size())
        parts.append({cell.mid(pos), -1});
    // Neighbouring fixed pieces (left around an unknown name) join into one.
    QList<FormPart> merged;
    for (const FormPart &p : parts) {
        if (p.argIndex < 0 && !merged.isEmpty() && merged.last().argIndex < 0)
            merged.last().text += p.text;
        else
            merged.append(p);
    }
    return merged;
}

ParseResult parseTextTable(const QByteArray &utf8)
{
    ParseResult result;
    auto fail = [&](int line, const QString &message) {
        result.errors.append(QStringLiteral("line %1: %2").arg(line).arg(message));
    };

    QList<QByteArray> lines = utf8.split('\n');
    if (!lines.isEmpty() && lines.first().startsWith("\xEF\xBB\xBF"))
        lines.first().remove(0, 3);

    QHash<QString, int> columnOf; // column name -> index in the row
    QSet<QString> ids;
    QString area;
    bool haveHeader = false;

    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        QByteArray bytes = lines[n];
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder.decode(bytes);
        if (decoder.hasError()) {
            fail(lineNo, QStringLiteral("not valid UTF-8"));
            continue;
        }
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            area = line.mid(1).trimmed();
            continue;
        }
        const QStringList cells = line.split(u'\t');

        if (!haveHeader) {
            haveHeader = true;
            for (int i = 0; i < cells.size(); ++i) {
                const QString name = cells[i].trimmed();
                if (!requiredColumns.contains(name))
                    fail(lineNo, QStringLiteral("unknown column \"%1\"").arg(name));
                else if (columnOf.contains(name))
                    fail(lineNo, QStringLiteral("column \"%1\" appears twice").arg(name));
                else
                    columnOf.insert(name, i);
            }
            for (const QString &name : requiredColumns) {
                if (!columnOf.contains(name))
                    fail(lineNo, QStringLiteral("column \"%1\" is missing").arg(name));
            }
            if (!result.errors.isEmpty())
                return result;
            continue;
        }

        if (cells.size() > columnOf.size()) {
            fail(lineNo, QStringLiteral("%1 cells, but the header names %2 columns")
                             .arg(cells.size()).arg(columnOf.size()));
            continue;
        }
        // Spreadsheets drop trailing empty cells.
        auto raw = [&](const QString &column) {
            const int i = columnOf.value(column);
            return i < cells.size() ? cells[i] : QString();
        };

        TextEntry entry;
        entry.line = lineNo;
        entry.area = area;
        entry.id = raw(QStringLiteral("id")).trimmed();
        if (!isIdentifier(entry.id) || isReservedName(entry.id)) {
            fail(lineNo, QStringLiteral("\"%1\" cannot be an id (lowerCamelCase, not a C++ word)").arg(entry.id));
            continue;
        }
        if (ids.contains(entry.id)) {
            fail(lineNo, QStringLiteral("id \"%1\" is used twice").arg(entry.id));
            continue;
        }
        ids.insert(entry.id);

        const auto kind = kindFromName(raw(QStringLiteral("kind")).trimmed());
        if (!kind) {
            fail(lineNo, QStringLiteral("unknown kind \"%1\"").arg(raw(QStringLiteral("kind"))));
            continue;
        }
        entry.kind = *kind;

        const QString argsText = raw(QStringLiteral("args")).trimmed();
        const bool takesArgs = entry.kind == EntryKind::message || entry.kind == EntryKind::rule;
        if (takesArgs && argsText.isEmpty()) {
            fail(lineNo, QStringLiteral("a %1 needs its arguments").arg(raw(QStringLiteral("kind"))));
            continue;
        }
        if (!takesArgs && !argsText.isEmpty()) {
            fail(lineNo, QStringLiteral("only messages and rules take arguments"));
            continue;
        }
        QString error;
        if (takesArgs && !parseArgs(argsText, &entry.args, &error)) {
            fail(lineNo, error);
            continue;
        }

        bool rowOk = true;
        for (Lang lang : allLangs) {
            const int l = static_cast<int>(lang);
            QStringList *items = entry.kind == EntryKind::list ? &entry.listItems[l] : nullptr;
            if (!unescapeCell(raw(langColumn(lang)), &entry.cells[l], items, &error)) {
                fail(lineNo, langColumn(lang) + QStringLiteral(": ") + error);
                rowOk = false;
            }
        }
        if (!rowOk)
            continue;

        if (entry.cell(Lang::en).isEmpty()) {
            fail(lineNo, QStringLiteral("the English text is missing"));
            continue;
        }
        if (entry.kind == EntryKind::same) {
            for (Lang lang : allLangs) {
                if (lang != Lang::en && !entry.cell(lang).isEmpty()) {
                    fail(lineNo, QStringLiteral("a \"same\" entry has only its English cell"));
                    rowOk = false;
                    break;
                }
            }
        }
        if (entry.kind == EntryKind::message || entry.kind == EntryKind::rule) {
            for (Lang lang : allLangs) {
                if (entry.cell(lang).isEmpty())
                    continue;
                error.clear();
                const QList<FormPart> parts = splitMessageForm(entry.cell(lang), entry.args, &error);
                if (!error.isEmpty()) {
                    fail(lineNo, langColumn(lang) + QStringLiteral(": ") + error);
                    rowOk = false;
                    continue;
                }
                if (entry.kind == EntryKind::rule)
                    continue; // rule cells show the forms; each argument need not appear once
                for (int a = 0; a < entry.args.size(); ++a) {
                    int uses = 0;
                    for (const FormPart &p : parts)
                        uses += p.argIndex == a ? 1 : 0;
                    if (uses != 1) {
                        fail(lineNo, QStringLiteral("%1: {%2} must appear once, not %3 times")
                                         .arg(langColumn(lang), entry.args[a].name).arg(uses));
                        rowOk = false;
                    }
                }
            }
        }
        if (entry.kind == EntryKind::list) {
            const qsizetype count = entry.listItems[static_cast<int>(Lang::en)].size();
            for (Lang lang : allLangs) {
                const QStringList &items = entry.listItems[static_cast<int>(lang)];
                if (items.isEmpty())
                    continue;
                if (items.size() != count) {
                    fail(lineNo, QStringLiteral("%1: %2 items, English has %3")
                                     .arg(langColumn(lang)).arg(items.size()).arg(count));
                    rowOk = false;
                } else if (items.contains(QString())) {
                    fail(lineNo, langColumn(lang) + QStringLiteral(": an item is empty"));
                    rowOk = false;
                }
            }
        }
        if (rowOk)
            result.table.entries.append(std::move(entry));
    }
    if (!haveHeader)
        result.errors.append(QStringLiteral("the table has no header row"));
    return result;
}

namespace {

// The {name} places of a cell, in order; braces around anything else are text.
QStringList placeholderNames(const QString &cell)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QStringList names;
    auto it = placeholder.globalMatch(cell);
    while (it.hasNext())
        names.append(it.next().captured(1));
    names.sort();
    return names;
}

// Typography of one cell against its English cell; the first fault found, or empty.
QString typographyFault(Lang lang, const QString &cell, const QString &english)
{
    const QChar emDash(0x2014);
    for (qsizetype i = cell.indexOf(emDash); i >= 0; i = cell.indexOf(emDash, i + 1)) {
        if (i == 0 || i + 1 >= cell.size() || cell.at(i - 1) != u' ' || cell.at(i + 1) != u' ')
            return QStringLiteral("a dash stands without a space on each side (write \" \u2014 \")");
    }
    if (cell.contains(u" - ") || cell.contains(u"--"))
        return QStringLiteral("a hyphen stands for a dash (write \" \u2014 \")");
    if (cell.contains(u"  "))
        return QStringLiteral("two spaces in a row");
    if (cell.startsWith(u' ') != english.startsWith(u' '))
        return english.startsWith(u' ') ? QStringLiteral("English starts with a space, this cell does not")
                                        : QStringLiteral("starts with a space where English does not");
    if (cell.endsWith(u' ') != english.endsWith(u' '))
        return english.endsWith(u' ') ? QStringLiteral("English ends with a space, this cell does not")
                                      : QStringLiteral("ends with a space where English does not");
    // Written the same in every language, as often as in English.
    static const QString kept[] = {QStringLiteral("Marlix Note"), QStringLiteral(".mnbak"),
                                   QStringLiteral("\u2022"), QStringLiteral("\u2192"),
                                   QStringLiteral("\u22EE"), QStringLiteral("\u00B7")};
    for (const QString &k : kept) {
        if (cell.count(k) != english.count(k))
            return QStringLiteral("\"%1\" stands %2 times, in English %3").arg(k).arg(cell.count(k)).arg(english.count(k));
    }
    if (lang == Lang::fr) {
        for (qsizetype i = 1; i < cell.size(); ++i) {
            const QChar c = cell.at(i);
            if ((c == u':' || c == u'?' || c == u'!' || c == u';') && cell.at(i - 1) != u' ')
                return QStringLiteral("French puts a space before \"%1\"").arg(c);
        }
        for (qsizetype i = cell.indexOf(QChar(0x00AB)); i >= 0; i = cell.indexOf(QChar(0x00AB), i + 1)) {
            if (i + 1 >= cell.size() || cell.at(i + 1) != u' ')
                return QStringLiteral("French puts a space inside \u00AB \u00BB");
        }
        for (qsizetype i = cell.indexOf(QChar(0x00BB)); i >= 0; i = cell.indexOf(QChar(0x00BB), i + 1)) {
            if (i == 0 || cell.at(i - 1) != u' ')
                return QStringLiteral("French puts a space inside \u00AB \u00BB");
        }
    }
    return {};
}

} // namespace

QStringList checkTable(const TextTable &table, bool allowMissing)
{
    QStringList errors;
    for (const TextEntry &e : table.entries) {
        if (e.kind == EntryKind::same)
            continue;
        auto fail = [&](Lang lang, const QString &message) {
            errors.append(QStringLiteral("line %1: %2: %3").arg(e.line).arg(langColumn(lang), message));
        };
        const QString &english = e.cell(Lang::en);
        for (Lang lang : allLangs) {
            const QString &cell = e.cell(lang);
            if (cell.isEmpty()) {
                // An empty Egyptian cell takes the Arabic text; any other would show English.
                if (lang != Lang::arEg && !allowMissing)
                    fail(lang, QStringLiteral("the cell is empty"));
                continue;
            }
            if ((e.kind == EntryKind::text || e.kind == EntryKind::list)
                && placeholderNames(cell) != placeholderNames(english)) {
                fail(lang, QStringLiteral("its {name} places differ from the English ones"));
                continue;
            }
            if (e.kind == EntryKind::list) {
                const QStringList &items = e.listItems[static_cast<int>(lang)];
                const QStringList &englishItems = e.listItems[static_cast<int>(Lang::en)];
                for (qsizetype i = 0; i < items.size() && i < englishItems.size(); ++i) {
                    const QString fault = typographyFault(lang, items[i], englishItems[i]);
                    if (!fault.isEmpty()) {
                        fail(lang, QStringLiteral("item %1: ").arg(i + 1) + fault);
                        break;
                    }
                }
                continue;
            }
            const QString fault = typographyFault(lang, cell, english);
            if (!fault.isEmpty())
                fail(lang, fault);
        }
    }
    return errors;
}

} // namespace marlix::texts_gen
