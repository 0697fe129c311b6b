#include "portability/markdown_reading.h"

#include "core/clock.h"
#include "workspace/editor/text_runs.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

// The reading patterns are matched by hand-written scanners with the meaning of the ECMAScript
// patterns they stand for: ASCII word characters, the ECMAScript white space set, "." stopping at
// every line break. Each scanner is linear: the lazy patterns that backtrack over a whole line in
// a regular-expression engine (an opening mark without its closing one) look their closing mark
// up in tables built once per text.

namespace marlix {

namespace {

constexpr qsizetype kNone = std::numeric_limits<qsizetype>::max();

bool isEscapable(char16_t c)
{
    switch (c) {
    case u'`': case u'\\': case u'*': case u'_': case u'{': case u'}': case u'[': case u']':
    case u'(': case u')': case u'#': case u'+': case u'-': case u'.': case u'!': case u'>':
    case u'|': case u'~':
        return true;
    default:
        return false;
    }
}

// For each index, the first index at or after it where `test` holds (size() when none).
template<typename Test>
std::vector<qsizetype> nextWhere(QStringView text, Test test)
{
    std::vector<qsizetype> next(std::size_t(text.size()) + 1, text.size());
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        next[std::size_t(i)] = test(i) ? i : next[std::size_t(i) + 1];
    return next;
}

QString replaceEscapes(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && isEscapable(text[i + 1].unicode())) {
            out.append(text[i + 1]);
            ++i;
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

void appendRun(QString &out, std::vector<TextRun> &runs, QStringView part, bool bold, bool italic, TextSizeLevel size)
{
    if (part.isEmpty())
        return;
    out.append(part);
    runs.push_back(TextRun{part.size(), bold, italic, size});
}

// The inline marks of one line: escape, then bold, then italic, leftmost first, no nesting.
void scanInline(QStringView s, bool baseBold, TextSizeLevel size, QString &out, std::vector<TextRun> &runs)
{
    const qsizetype n = s.size();
    auto at = [&](qsizetype i) -> char16_t { return i >= 0 && i < n ? s[i].unicode() : 0; };
    const auto nextBreak = nextWhere(s, [&](qsizetype i) { return isPatternLineBreak(at(i)); });
    // "**" closing a bold span: the character before it is not white space.
    const auto nextBoldClose = nextWhere(s, [&](qsizetype i) {
        return at(i) == u'*' && at(i + 1) == u'*' && i > 0 && !isPatternSpace(at(i - 1));
    });
    // "*" closing an italic span: after neither white space, "*" nor "\", before none of "*", a
    // word character or "#".
    const auto nextItalicClose = nextWhere(s, [&](qsizetype i) {
        if (at(i) != u'*' || i == 0)
            return false;
        const char16_t before = at(i - 1);
        if (isPatternSpace(before) || before == u'*' || before == u'\\')
            return false;
        const char16_t after = at(i + 1);
        return !(i + 1 < n && (after == u'*' || isPatternWord(after) || after == u'#'));
    });
    auto closeFrom = [&](const std::vector<qsizetype> &table, qsizetype from) {
        return from <= n ? table[std::size_t(from)] : n;
    };

    qsizetype plainStart = 0;
    qsizetype i = 0;
    auto flushPlain = [&](qsizetype end) {
        appendRun(out, runs, s.mid(plainStart, end - plainStart), baseBold, false, size);
    };
    while (i < n) {
        const char16_t c = at(i);
        if (c == u'\\' && i + 1 < n && isEscapable(at(i + 1))) {
            flushPlain(i);
            appendRun(out, runs, s.mid(i + 1, 1), baseBold, false, size);
            i += 2;
            plainStart = i;
            continue;
        }
        if (c == u'*' && at(i + 1) == u'*' && i + 2 < n && !isPatternSpace(at(i + 2))) {
            const qsizetype j = closeFrom(nextBoldClose, i + 3);
            if (j < n && nextBreak[std::size_t(i + 2)] >= j) {
                flushPlain(i);
                appendRun(out, runs, replaceEscapes(s.mid(i + 2, j - i - 2)), true, false, size);
                i = j + 2;
                plainStart = i;
                continue;
            }
        }
        if (c == u'*' && i + 1 < n) {
            const char16_t before = at(i - 1);
            const char16_t first = at(i + 1);
            const bool opens = (i == 0 || !(before == u'\\' || before == u'*' || isPatternWord(before)))
                               && !isPatternSpace(first) && first != u'*';
            if (opens) {
                const qsizetype j = closeFrom(nextItalicClose, i + 2);
                if (j < n && nextBreak[std::size_t(i + 1)] >= j) {
                    flushPlain(i);
                    appendRun(out, runs, replaceEscapes(s.mid(i + 1, j - i - 1)), baseBold, true, size);
                    i = j + 1;
                    plainStart = i;
                    continue;
                }
            }
        }
        ++i;
    }
    flushPlain(n);
}

QString replaceCrlf(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

bool startsWithCi(QStringView text, qsizetype at, QStringView word)
{
    if (at + word.size() > text.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        char16_t a = text[at + k].unicode();
        char16_t b = word[k].unicode();
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a + 32);
        if (a != b)
            return false;
    }
    return true;
}

// `![...](dayone-moment:...)` removed.
QString removeDayOneMoments(const QString &text)
{
    if (!text.contains(QLatin1String("dayone-moment:")))
        return text;
    QString out;
    const QStringView s(text);
    const auto nextClose = nextWhere(s, [&](qsizetype i) { return s[i] == u']'; });
    const auto nextParen = nextWhere(s, [&](qsizetype i) { return s[i] == u')'; });
    qsizetype copied = 0;
    const QStringView prefix = u"](dayone-moment:";
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != u'!' || s[i + 1] != u'[')
            continue;
        const qsizetype close = nextClose[std::size_t(i + 2)];
        if (close >= s.size() || s.mid(close, prefix.size()) != prefix)
            continue;
        const qsizetype end = nextParen[std::size_t(close + prefix.size())];
        if (end >= s.size())
            continue;
        out.append(s.mid(copied, i - copied));
        copied = end + 1;
        i = end;
    }
    out.append(s.mid(copied));
    return out;
}

// `<br\s*/?>` in any letter case to "\n".
QString replaceHtmlBreaks(const QString &text)
{
    QString out;
    const QStringView s(text);
    qsizetype copied = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'<' || !startsWithCi(s, i + 1, u"br"))
            continue;
        qsizetype p = i + 3;
        while (p < s.size() && isPatternSpace(s[p].unicode()))
            ++p;
        if (p < s.size() && s[p] == u'/')
            ++p;
        if (p >= s.size() || s[p] != u'>')
            continue;
        out.append(s.mid(copied, i - copied));
        out.append(u'\n');
        copied = p + 1;
        i = p;
    }
    out.append(s.mid(copied));
    return out;
}

} // namespace

MarkdownRuns markdownToRuns(const QString &input)
{
    QString text = withoutLoneSurrogates(replaceCrlf(input));
    text = removeDayOneMoments(text);
    text = replaceHtmlBreaks(text);
    text = normaliseImportText(text);
    MarkdownRuns result;
    if (text.isEmpty())
        return result;
    result.text.reserve(text.size());
    std::vector<TextRun> runs;
    qsizetype lineStart = 0;
    bool first = true;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        if (!first)
            appendRun(result.text, runs, u"\n", false, false, TextSizeLevel::normal);
        first = false;
        bool bold = false;
        TextSizeLevel size = TextSizeLevel::normal;
        qsizetype hashes = 0;
        while (hashes < line.size() && hashes < 7 && line[hashes] == u'#')
            ++hashes;
        if (hashes >= 1 && hashes <= 6 && hashes < line.size() && (line[hashes] == u' ' || line[hashes] == u'\t')) {
            qsizetype k = hashes;
            while (k < line.size() && (line[k] == u' ' || line[k] == u'\t'))
                ++k;
            line = line.mid(k);
            bold = true;
            size = hashes <= 2 ? TextSizeLevel::large : TextSizeLevel::normal;
        }
        scanInline(line, bold, size, result.text, runs);
        lineStart = lineEnd + 1;
    }
    result.runs = mergeRuns(runs);
    return result;
}

namespace {

// ---- simplifyMarkdown, line rules -------------------------------------------------------------

qsizetype leadingSpace(QStringView line)
{
    qsizetype k = 0;
    while (k < line.size() && isPatternSpace(line[k].unicode()))
        ++k;
    return k;
}

bool isFence(QStringView line)
{
    const QStringView rest = line.mid(leadingSpace(line));
    return rest.startsWith(u"```") || rest.startsWith(u"~~~");
}

bool isBulletMark(QChar c)
{
    return c == u'-' || c == u'*' || c == u'+';
}

QString simplifyLine(QStringView line)
{
    QString out;
    const qsizetype indent = leadingSpace(line);
    // Task item, then bullet item.
    if (indent < line.size() && isBulletMark(line[indent])) {
        qsizetype p = indent + 1;
        const qsizetype spaceEnd = p + leadingSpace(line.mid(p));
        if (spaceEnd > p) {
            // The task pattern's \s+ gives back nothing useful: "[" cannot be white space.
            if (spaceEnd + 2 < line.size() && line[spaceEnd] == u'[' && line[spaceEnd + 2] == u']'
                && (line[spaceEnd + 1] == u' ' || line[spaceEnd + 1] == u'x' || line[spaceEnd + 1] == u'X')) {
                const qsizetype after = spaceEnd + 3;
                const qsizetype afterSpace = after + leadingSpace(line.mid(after));
                if (afterSpace > after) {
                    out = line.left(indent).toString();
                    out += line[spaceEnd + 1] == u' ' ? QStringLiteral("☐ ") : QStringLiteral("☑ ");
                    out += line.mid(afterSpace);
                    line = QStringView();
                }
            }
            if (out.isNull()) {
                out = line.left(indent).toString() + QStringLiteral("• ") + line.mid(spaceEnd).toString();
            }
        }
    }
    if (out.isNull())
        out = line.toString();
    // One quote level.
    {
        const qsizetype k = leadingSpace(out);
        if (k < out.size() && out[k] == u'>') {
            qsizetype end = k + 1;
            if (end < out.size() && isPatternSpace(out[end].unicode()))
                ++end;
            out.remove(0, end);
        }
    }
    // Thematic break: one of "-", "*", "_" at least three times, with only white space around.
    {
        const qsizetype k = leadingSpace(out);
        if (k < out.size() && (out[k] == u'-' || out[k] == u'*' || out[k] == u'_')) {
            const QChar mark = out[k];
            int marks = 0;
            bool only = true;
            for (qsizetype p = k; p < out.size(); ++p) {
                if (out[p] == mark)
                    ++marks;
                else if (!isPatternSpace(out[p].unicode())) {
                    only = false;
                    break;
                }
            }
            if (only && marks >= 3)
                out = QStringLiteral("———");
        }
    }
    if (out.endsWith(u'\\'))
        out.chop(1);
    return trimImportSpaceEnd(out);
}

// ---- simplifyMarkdown, whole-text rules -------------------------------------------------------

// `<d><d>(.+?)<d><d>` replaced by its inner text.
QString dropDoubledMark(const QString &text, QChar mark)
{
    const QStringView s(text);
    const qsizetype n = s.size();
    if (!text.contains(QString(2, mark)))
        return text;
    const auto nextBreak = nextWhere(s, [&](qsizetype i) { return isPatternLineBreak(s[i].unicode()); });
    const auto nextPair = nextWhere(s, [&](qsizetype i) { return s[i] == mark && i + 1 < n && s[i + 1] == mark; });
    QString out;
    out.reserve(n);
    qsizetype copied = 0;
    for (qsizetype i = 0; i + 1 < n;) {
        if (s[i] == mark && s[i + 1] == mark && i + 3 <= n) {
            const qsizetype j = i + 3 <= n ? nextPair[std::size_t(i + 3)] : n;
            if (j < n && nextBreak[std::size_t(i + 2)] >= j) {
                out.append(s.mid(copied, i - copied));
                out.append(s.mid(i + 2, j - i - 2));
                i = j + 2;
                copied = i;
                continue;
            }
        }
        ++i;
    }
    out.append(s.mid(copied));
    return out;
}

// Text between single backticks on one line without them.
QString dropInlineCode(const QString &text)
{
    static const QRegularExpression code(QStringLiteral("`([^`\\n]+)`"));
    QString out = text;
    return out.replace(code, QStringLiteral("\\1"));
}

// `^\s*\*\*\s*$` in multi-line mode removed: a line holding only "**", with the white space and
// blank lines next to it.
QString dropLoneBoldMarks(const QString &text)
{
    const QStringView s(text);
    const qsizetype n = s.size();
    if (!text.contains(QLatin1String("**")))
        return text;
    const auto spaceEnd = [&] {
        std::vector<qsizetype> end(std::size_t(n) + 1, n);
        for (qsizetype i = n - 1; i >= 0; --i)
            end[std::size_t(i)] = isPatternSpace(s[i].unicode()) ? end[std::size_t(i) + 1] : i;
        return end;
    }();
    // The last line break at or before an index (-1 when none).
    std::vector<qsizetype> lastBreak(std::size_t(n) + 1, -1);
    for (qsizetype i = 0; i <= n; ++i) {
        const qsizetype previous = i > 0 ? lastBreak[std::size_t(i) - 1] : -1;
        lastBreak[std::size_t(i)] = i < n && isPatternLineBreak(s[i].unicode()) ? i : previous;
    }
    QString out;
    out.reserve(n);
    qsizetype copied = 0;
    qsizetype p = 0;
    while (p <= n) {
        const bool lineStart = p == 0 || isPatternLineBreak(s[p - 1].unicode());
        if (lineStart) {
            const qsizetype q = spaceEnd[std::size_t(p)];
            if (q + 1 < n && s[q] == u'*' && s[q + 1] == u'*') {
                const qsizetype r = spaceEnd[std::size_t(q + 2)];
                qsizetype end = -1;
                if (r == n)
                    end = n;
                else if (r > q + 2 && lastBreak[std::size_t(r - 1)] >= q + 2)
                    end = lastBreak[std::size_t(r - 1)];
                if (end >= 0) {
                    out.append(s.mid(copied, p - copied));
                    copied = end;
                    // The next try starts where this match ended.
                    p = end == p ? p + 1 : end;
                    if (end == n)
                        break;
                    continue;
                }
            }
            // Every line start inside the same white space meets the same mark, or none.
            if (q > p) {
                p = q;
                continue;
            }
        }
        ++p;
    }
    out.append(s.mid(std::min(copied, n)));
    return out;
}

// `\*\*(\S[^*\n]*?)(\s+)\*\*`: white space before a closing "**" moves outside it.
QString moveSpaceOutOfBold(const QString &text)
{
    const QStringView s(text);
    const qsizetype n = s.size();
    const auto spaceEnd = [&] {
        std::vector<qsizetype> end(std::size_t(n) + 1, n);
        for (qsizetype i = n - 1; i >= 0; --i)
            end[std::size_t(i)] = isPatternSpace(s[i].unicode()) ? end[std::size_t(i) + 1] : i;
        return end;
    }();
    QString out;
    out.reserve(n);
    qsizetype copied = 0;
    for (qsizetype i = 0; i + 2 < n;) {
        if (s[i] == u'*' && s[i + 1] == u'*' && !isPatternSpace(s[i + 2].unicode())) {
            qsizetype p = i + 3;
            qsizetype found = -1, foundEnd = -1;
            while (p < n) {
                if (isPatternSpace(s[p].unicode())) {
                    const qsizetype m = spaceEnd[std::size_t(p)];
                    if (m + 1 < n && s[m] == u'*' && s[m + 1] == u'*') {
                        found = p;
                        foundEnd = m;
                        break;
                    }
                    // The inner text cannot cross a line break; the white space run can't end
                    // at the closing mark from anywhere inside it either.
                    bool crossesBreak = false;
                    for (qsizetype k = p; k < m; ++k)
                        if (s[k] == u'\n') {
                            crossesBreak = true;
                            break;
                        }
                    if (crossesBreak)
                        break;
                    p = m;
                    continue;
                }
                if (s[p] == u'*')
                    break;
                ++p;
            }
            if (found >= 0) {
                out.append(s.mid(copied, i - copied));
                out.append(u"**");
                out.append(s.mid(i + 2, found - i - 2));
                out.append(u"**");
                out.append(s.mid(found, foundEnd - found));
                i = foundEnd + 2;
                copied = i;
                continue;
            }
        }
        ++i;
    }
    out.append(s.mid(copied));
    return out;
}

// `<(a|b)>(.*?)</\1>` in any letter case: the inner text between `mark`s.
QString replaceHtmlMark(const QString &text, std::initializer_list<QStringView> names, QStringView mark)
{
    const QStringView s(text);
    const qsizetype n = s.size();
    if (!text.contains(u'<'))
        return text;
    const auto nextBreak = nextWhere(s, [&](qsizetype i) { return isPatternLineBreak(s[i].unicode()); });
    struct Memo {
        qsizetype from = -1;
        qsizetype at = -1; // -1 unknown, kNone none
    };
    std::vector<Memo> memo(names.size());
    QString out;
    out.reserve(n);
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n;) {
        if (s[i] != u'<') {
            ++i;
            continue;
        }
        bool matched = false;
        std::size_t which = 0;
        for (QStringView name : names) {
            const qsizetype open = i + 1 + name.size();
            if (startsWithCi(s, i + 1, name) && open < n && s[open] == u'>') {
                const QString closer = QStringLiteral("</") + name.toString() + u'>';
                Memo &m = memo[which];
                if (m.at == -1 || (m.at != kNone && m.at < open + 1)) {
                    const qsizetype found = text.indexOf(closer, open + 1, Qt::CaseInsensitive);
                    m.at = found < 0 ? kNone : found;
                }
                const qsizetype close = m.at;
                if (close != kNone && nextBreak[std::size_t(open + 1)] >= close) {
                    out.append(s.mid(copied, i - copied));
                    out.append(mark);
                    out.append(s.mid(open + 1, close - open - 1));
                    out.append(mark);
                    i = close + closer.size();
                    copied = i;
                    matched = true;
                }
                break; // the closing tag must name the same element
            }
            ++which;
        }
        if (!matched)
            ++i;
    }
    out.append(s.mid(copied));
    return out;
}

// `</?(u|mark|span|sub|sup|div|p)\b[^>]*>` in any letter case removed.
QString dropHtmlTags(const QString &text)
{
    const QStringView s(text);
    const qsizetype n = s.size();
    if (!text.contains(u'<'))
        return text;
    const auto nextGt = nextWhere(s, [&](qsizetype i) { return s[i] == u'>'; });
    static const QStringView names[] = {u"u", u"mark", u"span", u"sub", u"sup", u"div", u"p"};
    QString out;
    out.reserve(n);
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] != u'<')
            continue;
        qsizetype p = i + 1;
        if (p < n && s[p] == u'/')
            ++p;
        for (QStringView name : names) {
            const qsizetype after = p + name.size();
            if (!startsWithCi(s, p, name) || (after < n && isPatternWord(s[after].unicode())))
                continue;
            const qsizetype gt = nextGt[std::size_t(after)];
            if (gt >= n)
                break;
            out.append(s.mid(copied, i - copied));
            copied = gt + 1;
            i = gt;
            break;
        }
    }
    out.append(s.mid(copied));
    return out;
}

} // namespace

QString simplifyMarkdown(const QString &markdown)
{
    const QString input = withoutLoneSurrogates(markdown);
    QStringList lines;
    for (QStringView line : QStringView(input).split(u'\n')) {
        if (isFence(line))
            continue;
        lines << simplifyLine(line);
    }
    QString text = lines.join(u'\n');
    text = dropDoubledMark(text, u'~');
    text = dropDoubledMark(text, u'=');
    text = dropInlineCode(text);
    text.replace(QStringLiteral("****"), QString());
    text = dropLoneBoldMarks(text);
    text = moveSpaceOutOfBold(text);
    text = replaceHtmlMark(text, {u"strong", u"b"}, u"**");
    text = replaceHtmlMark(text, {u"em", u"i"}, u"*");
    text = dropHtmlTags(text);
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// ---- front matter -----------------------------------------------------------------------------

QString unquoteValue(const QString &text)
{
    if (text.size() >= 2
        && ((text.startsWith(u'"') && text.endsWith(u'"')) || (text.startsWith(u'\'') && text.endsWith(u'\''))))
        return text.mid(1, text.size() - 2);
    return text;
}

namespace {

bool hasLineBreak(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isPatternLineBreak(c.unicode()); });
}

bool isKeyStart(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

} // namespace

FrontMatter parseFrontMatter(const QString &text)
{
    FrontMatter result;
    std::optional<QString> openList;
    for (QStringView raw : QStringView(text).split(u'\n')) {
        const QString line = trimImportSpaceEnd(raw);
        const QStringView view(line);
        if (openList) {
            const qsizetype k = leadingSpace(view);
            if (k < view.size() && view[k] == u'-') {
                const qsizetype p = k + 1;
                const qsizetype valueStart = p + leadingSpace(view.mid(p));
                if (valueStart > p && !hasLineBreak(view.mid(valueStart))) {
                    std::get<QStringList>(result[*openList]).append(unquoteValue(view.mid(valueStart).toString()));
                    continue;
                }
            }
        }
        if (view.isEmpty() || !isKeyStart(view[0]))
            continue;
        qsizetype p = 1;
        while (p < view.size() && (isPatternWord(view[p].unicode()) || view[p] == u'-'))
            ++p;
        const QString key = view.left(p).toString();
        p += leadingSpace(view.mid(p));
        if (p >= view.size() || view[p] != u':')
            continue;
        ++p;
        p += leadingSpace(view.mid(p));
        if (hasLineBreak(view.mid(p)))
            continue;
        const QString value = trimImportSpace(view.mid(p));
        if (value.isEmpty()) {
            result[key] = QStringList();
            openList = key;
            continue;
        }
        openList.reset();
        if (value.startsWith(u'[') && value.endsWith(u']') && value.size() >= 2) {
            QStringList items;
            for (QStringView part : QStringView(value).mid(1, value.size() - 2).split(u',')) {
                const QString item = trimImportSpace(part);
                if (!item.isEmpty())
                    items << unquoteValue(item);
            }
            result[key] = items;
        } else if (value == u"true") {
            result[key] = true;
        } else if (value == u"false") {
            result[key] = false;
        } else {
            result[key] = unquoteValue(value);
        }
    }
    return result;
}

// ---- paths --------------------------------------------------------------------------------------

namespace {

bool hasScheme(QStringView target)
{
    if (target.isEmpty() || !((target[0] >= u'a' && target[0] <= u'z') || (target[0] >= u'A' && target[0] <= u'Z')))
        return false;
    for (qsizetype i = 1; i < target.size(); ++i) {
        const QChar c = target[i];
        if (c == u':')
            return true;
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+'
                        || c == u'.' || c == u'-';
        if (!ok)
            return false;
    }
    return false;
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Percent-decoding of a whole component; none for a broken escape or bytes that are not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int high = hexValue(QChar(utf8[i + 1]));
        const int low = hexValue(QChar(utf8[i + 2]));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return decodeStrictUtf8(bytes);
}

QString stripAngles(const QString &target)
{
    if (target.size() >= 2 && target.startsWith(u'<') && target.endsWith(u'>'))
        return target.mid(1, target.size() - 2);
    return target;
}

bool isAttachmentFolderName(QStringView part)
{
    const QString lower = part.toString().toLower();
    return lower == u"attachments" || lower == u"_resources" || lower == u"resources" || lower == u"assets";
}

} // namespace

std::optional<QString> resolveArchivePath(const QString &notePath, const QString &rawTarget)
{
    const QString target = stripAngles(trimImportSpace(rawTarget));
    if (target.isEmpty() || hasScheme(target))
        return std::nullopt;
    const QString decoded = percentDecoded(target).value_or(target);
    QStringList parts = normalisedArchivePath(notePath).split(u'/', Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeLast();
    appendArchiveParts(parts, decoded);
    return parts.join(u'/');
}

void appendArchiveParts(QStringList &parts, const QString &path)
{
    for (const QString &part : path.split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
}

QString normalisedArchivePath(const QString &path)
{
    QStringList parts;
    appendArchiveParts(parts, path);
    return parts.join(u'/');
}

bool inAttachmentFolder(const QString &path)
{
    QStringList parts = path.toLower().split(u'/');
    parts.removeLast();
    return std::any_of(parts.begin(), parts.end(), [](const QString &part) { return isAttachmentFolderName(part); });
}

QString attachmentFileName(const QString &path)
{
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (name.size() > 16 && name[16] == u'-') {
        bool hex = true;
        for (int i = 0; i < 16 && hex; ++i)
            hex = (name[i] >= u'0' && name[i] <= u'9') || (name[i] >= u'a' && name[i] <= u'f');
        if (hex)
            name.remove(0, 17);
    }
    return name;
}

bool isMarkdownFileName(const QString &name)
{
    const QString lower = name.toLower();
    return lower.endsWith(u".md") || lower.endsWith(u".markdown") || lower.endsWith(u".txt");
}

// ---- links --------------------------------------------------------------------------------------

namespace {

struct LinkMatch {
    qsizetype start = 0;
    qsizetype end = 0; // one past the ")"
    bool image = false;
    QString label;
    QString target;
};

// The link pattern `(!?)\[([^\]]*)\]\((<[^>]*>|[^)\s]*)(?:\s+"[^"]*")?\)`, leftmost and
// non-overlapping.
class LinkScanner {
public:
    explicit LinkScanner(QStringView text)
        : s_(text), n_(text.size()),
          nextClose_(nextWhere(text, [&](qsizetype i) { return text[i] == u']'; })),
          nextGt_(nextWhere(text, [&](qsizetype i) { return text[i] == u'>'; })),
          nextQuote_(nextWhere(text, [&](qsizetype i) { return text[i] == u'"'; })),
          spaceEnd_(nextWhere(text, [&](qsizetype i) { return !isPatternSpace(text[i].unicode()); }))
    {
        plainEnd_.assign(std::size_t(n_) + 1, n_);
        for (qsizetype i = n_ - 1; i >= 0; --i)
            plainEnd_[std::size_t(i)] = (text[i] == u')' || isPatternSpace(text[i].unicode())) ? i : plainEnd_[std::size_t(i) + 1];
    }

    std::vector<LinkMatch> all() const
    {
        std::vector<LinkMatch> found;
        for (qsizetype i = 0; i < n_;) {
            std::optional<LinkMatch> m;
            if (s_[i] == u'!' && i + 1 < n_ && s_[i + 1] == u'[')
                m = matchAt(i, i + 1, true);
            else if (s_[i] == u'[')
                m = matchAt(i, i, false);
            if (m) {
                i = m->end;
                found.push_back(std::move(*m));
            } else {
                ++i;
            }
        }
        return found;
    }

private:
    // From the ")" after the target: an optional title, then ")".
    qsizetype closeAfterTarget(qsizetype p) const
    {
        if (p < n_ && isPatternSpace(s_[p].unicode())) {
            const qsizetype q = spaceEnd_[std::size_t(p)];
            if (q < n_ && s_[q] == u'"') {
                const qsizetype endQuote = nextQuote_[std::size_t(q + 1)];
                if (endQuote < n_ && endQuote + 1 < n_ && s_[endQuote + 1] == u')')
                    return endQuote + 2;
            }
        }
        if (p < n_ && s_[p] == u')')
            return p + 1;
        return -1;
    }

    std::optional<LinkMatch> matchAt(qsizetype start, qsizetype bracket, bool image) const
    {
        const qsizetype close = nextClose_[std::size_t(bracket + 1)];
        if (close + 1 >= n_ || s_[close + 1] != u'(')
            return std::nullopt;
        const qsizetype t = close + 2;
        LinkMatch m;
        m.start = start;
        m.image = image;
        m.label = s_.mid(bracket + 1, close - bracket - 1).toString();
        if (t < n_ && s_[t] == u'<') {
            const qsizetype gt = nextGt_[std::size_t(t + 1)];
            if (gt < n_) {
                const qsizetype end = closeAfterTarget(gt + 1);
                if (end >= 0) {
                    m.end = end;
                    m.target = s_.mid(t, gt + 1 - t).toString();
                    return m;
                }
            }
        }
        const qsizetype targetEnd = t <= n_ ? plainEnd_[std::size_t(t)] : n_;
        const qsizetype end = closeAfterTarget(targetEnd);
        if (end < 0)
            return std::nullopt;
        m.end = end;
        m.target = s_.mid(t, targetEnd - t).toString();
        return m;
    }

    QStringView s_;
    qsizetype n_;
    std::vector<qsizetype> nextClose_, nextGt_, nextQuote_, spaceEnd_, plainEnd_;
};

bool looksLocal(const QString &target)
{
    if (target.startsWith(u'.') || target.startsWith(u'/'))
        return true;
    const auto parts = QStringView(target).split(u'/');
    return std::any_of(parts.begin(), parts.end(), [](QStringView part) { return isAttachmentFolderName(part); });
}

QString frontMatterText(const FrontMatterValue &value)
{
    if (auto text = std::get_if<QString>(&value))
        return *text;
    if (auto flag = std::get_if<bool>(&value))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    return u'[' + std::get<QStringList>(value).join(QStringLiteral(", ")) + u']';
}

std::optional<TimeUs> firstTime(const FrontMatter &fm, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        auto it = fm.find(QString::fromLatin1(key));
        if (it == fm.end())
            continue;
        std::optional<TimeUs> time;
        if (auto text = std::get_if<QString>(&it->second))
            time = parseImportTime(Json(text->toStdString()));
        if (time)
            return time;
    }
    return std::nullopt;
}

} // namespace

QStringList markdownLinkTargets(const QString &text)
{
    QStringList targets;
    const QString clean = withoutLoneSurrogates(text);
    for (const auto &m : LinkScanner(clean).all())
        targets << m.target;
    return targets;
}

std::optional<ImportedNote> parseMarkdownNote(const QString &path, const QString &input,
                                              std::shared_ptr<const ArchiveFiles> files)
{
    const QString text = withoutLoneSurrogates(replaceCrlf(input));
    FrontMatter fm;
    QString body = text;
    if (text.startsWith(QLatin1String("---\n"))) {
        const qsizetype close = text.indexOf(QLatin1String("\n---"), 4);
        if (close >= 0) {
            fm = parseFrontMatter(text.mid(4, close - 4));
            const qsizetype bodyStart = text.indexOf(u'\n', close + 4);
            body = bodyStart >= 0 ? text.mid(bodyStart + 1) : QString();
        }
    }

    QString title;
    if (auto it = fm.find(QStringLiteral("title")); it != fm.end())
        if (auto t = std::get_if<QString>(&it->second))
            title = trimImportSpace(*t);
    if (title.isEmpty()) {
        title = path.mid(path.lastIndexOf(u'/') + 1);
        static const QRegularExpression extension(QStringLiteral("\\.(md|markdown|txt)\\z"),
                                                  QRegularExpression::CaseInsensitiveOption);
        title.remove(extension);
    }

    // A first heading that repeats the title.
    {
        const QString stripped = trimImportSpaceStart(body);
        const qsizetype firstEnd = stripped.indexOf(u'\n');
        const QString firstLine = trimImportSpace(QStringView(stripped).left(firstEnd < 0 ? stripped.size() : firstEnd));
        qsizetype hashes = 0;
        while (hashes < firstLine.size() && firstLine[hashes] == u'#')
            ++hashes;
        if (hashes >= 1 && hashes <= 6 && hashes < firstLine.size() && isPatternSpace(firstLine[hashes].unicode())) {
            const QString heading = firstLine.mid(hashes + leadingSpace(QStringView(firstLine).mid(hashes)));
            if (!heading.isEmpty() && !hasLineBreak(heading)) {
                auto unescape = [](const QString &t) {
                    QString out;
                    for (qsizetype i = 0; i < t.size(); ++i) {
                        if (t[i] == u'\\' && i + 1 < t.size() && !isPatternLineBreak(t[i + 1].unicode())) {
                            out.append(t[i + 1]);
                            ++i;
                        } else {
                            out.append(t[i]);
                        }
                    }
                    return trimImportSpace(out);
                };
                if (unescape(heading) == unescape(title))
                    body = firstEnd < 0 ? QString() : stripped.mid(firstEnd + 1);
            }
        }
    }

    // Links: files of the archive become attachments, the rest readable text.
    std::vector<ImportedAttachment> attachments;
    {
        QSet<QString> attached;
        QString out;
        qsizetype copied = 0;
        for (const auto &m : LinkScanner(body).all()) {
            out.append(QStringView(body).mid(copied, m.start - copied));
            copied = m.end;
            const auto resolved = resolveArchivePath(path, m.target);
            if (resolved && files && files->contains(*resolved)) {
                if (!attached.contains(*resolved)) {
                    attached.insert(*resolved);
                    attachments.push_back(ImportedAttachment::inArchive(attachmentFileName(*resolved), files, *resolved));
                }
                continue;
            }
            const QString target = stripAngles(trimImportSpace(m.target));
            if (m.image)
                continue;
            const QString label = trimImportSpace(m.label);
            if (resolved && looksLocal(target))
                out += label.isEmpty() ? target : label;
            else if (label.isEmpty())
                out += target;
            else if (label == target)
                out += label;
            else
                out += label + QStringLiteral(" (") + target + u')';
        }
        out.append(QStringView(body).mid(copied));
        body = out;
    }

    const MarkdownRuns read = markdownToRuns(normaliseImportText(simplifyMarkdown(body)));
    if (read.text.isEmpty() && attachments.empty() && fm.empty())
        return std::nullopt;

    ImportedNote note;
    note.title = title;
    note.body = read.text;
    note.runs = read.runs;
    note.attachments = std::move(attachments);
    const auto created = firstTime(fm, {"created_at", "created", "createdAt", "date", "creation_date"});
    note.created = created ? *created : systemClock()->nowUs();
    const auto updated = firstTime(fm, {"updated_at", "updated", "updatedAt", "modified", "edited", "last_modified"});
    note.updated = updated ? *updated : note.created;

    for (const char *key : {"tags", "labels", "tag"}) {
        auto it = fm.find(QString::fromLatin1(key));
        if (it == fm.end())
            continue;
        QStringList names;
        if (auto list = std::get_if<QStringList>(&it->second)) {
            names = *list;
        } else if (auto text = std::get_if<QString>(&it->second)) {
            for (QStringView part : QStringView(*text).split(u',')) {
                QString name = trimImportSpace(part);
                if (name.isEmpty())
                    continue;
                const qsizetype hash = name.indexOf(u'#');
                if (hash >= 0)
                    name.remove(hash, 1);
                names << name;
            }
        }
        for (const QString &name : names)
            // A tag without a name could never be told apart or picked.
            if (!name.isEmpty() && !note.tagNames.contains(name))
                note.tagNames << name;
        break;
    }
    if (auto it = fm.find(QStringLiteral("color")); it != fm.end())
        if (auto color = std::get_if<QString>(&it->second)) {
            const QString name = trimImportSpace(*color);
            if (!name.isEmpty() && !note.tagNames.contains(name))
                note.tagNames << name;
        }

    auto idIt = fm.find(QStringLiteral("id"));
    note.id = importId(QStringLiteral("markdown"), idIt != fm.end() ? frontMatterText(idIt->second) : path);
    auto flag = [&](const char *key) {
        auto it = fm.find(QString::fromLatin1(key));
        if (it == fm.end())
            return false;
        if (auto b = std::get_if<bool>(&it->second))
            return *b;
        if (auto t = std::get_if<QString>(&it->second))
            return *t == u"true";
        return false;
    };
    note.pinned = flag("pinned");
    note.archived = flag("archived");
    return note;
}

} // namespace marlix
