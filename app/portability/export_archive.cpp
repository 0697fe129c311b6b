#include "portability/export_archive.h"

#include "core/json.h"
#include "portability/import_text.h"
#include "portability/zip_writer.h"
#include "workspace/editor/attachment_format.h"

#include <QDateTime>

#include <cstdio>
#include <ctime>

namespace marlix {

namespace {

constexpr int kMaxNoteNameLength = 80;

bool isForbiddenNameChar(QChar c)
{
    switch (c.unicode()) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return c.unicode() < 0x20;
    }
}

QString replaceForbidden(const QString &text, QChar with)
{
    QString out = text;
    for (auto &c : out)
        if (isForbiddenNameChar(c))
            c = with;
    return out;
}

QString jsonString(const QString &text)
{
    // Most titles and tag names need no escape: quoted as they are, as the JSON writer would.
    bool plain = true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == u'"' || u == u'\\' || c.isSurrogate()) {
            plain = false;
            break;
        }
    }
    if (plain)
        return u'"' + text + u'"';
    return QString::fromStdString(dumpJson(jsonText(text)));
}

QString markOf(const TextRun &run)
{
    if (run.bold && run.italic)
        return QStringLiteral("***");
    if (run.bold)
        return QStringLiteral("**");
    if (run.italic)
        return QStringLiteral("*");
    return {};
}

void appendMarked(QString &out, QStringView part, const QString &mark)
{
    qsizetype start = 0;
    while (start < part.size() && part[start].isSpace())
        ++start;
    qsizetype end = part.size();
    while (end > start && part[end - 1].isSpace())
        --end;
    if (start == end) {
        out += part;
        return;
    }
    out += part.left(start);
    out += mark;
    out += part.mid(start, end - start);
    out += mark;
    out += part.mid(end);
}

} // namespace

QString isoSeconds(TimeUs time)
{
    const std::int64_t ms = msFromUs(time);
    std::int64_t secs = ms / 1000;
    if (ms % 1000 < 0)
        --secs;
    // Within 1970-2037 the C library's local time is the same as Qt's and costs no look at the
    // zone files each time (Qt asks the system to re-read the zone on every conversion).
    if (secs >= 0 && secs < 2145916800) {
        const std::time_t t = std::time_t(secs);
        std::tm parts{};
#ifdef _WIN32
        const bool ok = localtime_s(&parts, &t) == 0;
#else
        const bool ok = localtime_r(&t, &parts) != nullptr;
#endif
        if (ok) {
            char text[32];
            const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                                        parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
            if (n > 0 && n < int(sizeof text))
                return QString::fromLatin1(text, n);
        }
    }
    auto local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    auto date = local.date();
    auto clock = local.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(), date.day(), clock.hour(),
                             clock.minute(), clock.second());
}

QString runsToMarkdown(const QString &body, const std::vector<TextRun> &runs)
{
    if (runs.empty())
        return body;
    std::int64_t total = 0;
    for (const auto &run : runs) {
        if (run.length < 0)
            return body;
        total += run.length;
    }
    if (total != body.size())
        return body;
    QString out;
    out.reserve(body.size() + qsizetype(runs.size()) * 4);
    qsizetype at = 0;
    for (const auto &run : runs) {
        QStringView text = QStringView(body).mid(at, qsizetype(run.length));
        at += qsizetype(run.length);
        auto mark = markOf(run);
        if (mark.isEmpty()) {
            out += text;
            continue;
        }
        qsizetype lineStart = 0;
        for (;;) {
            auto newline = text.indexOf(u'\n', lineStart);
            appendMarked(out, text.mid(lineStart, newline < 0 ? -1 : newline - lineStart), mark);
            if (newline < 0)
                break;
            out += u'\n';
            lineStart = newline + 1;
        }
    }
    return out;
}

QString exportNoteFileName(const QString &title, QSet<QString> &used)
{
    QString name = replaceForbidden(title, u' ').simplified();
    if (name.size() > kMaxNoteNameLength) {
        // Never end on the first half of a surrogate pair: the name would not be valid UTF-16.
        qsizetype cut = kMaxNoteNameLength;
        if (name[cut - 1].isHighSurrogate())
            --cut;
        name = name.left(cut).trimmed();
    }
    if (name.isEmpty() || name.startsWith(u'.'))
        name = (QStringLiteral("note ") + name).trimmed();
    QString candidate = name + QStringLiteral(".md");
    for (int n = 2; used.contains(candidate.toLower()); ++n)
        candidate = name + QStringLiteral(" (") + QString::number(n) + QStringLiteral(").md");
    used.insert(candidate.toLower());
    return candidate;
}

QString exportMediaName(const QString &attachmentName, QSet<QString> &used)
{
    QString name = replaceForbidden(attachmentName, u'_').trimmed();
    if (name.isEmpty())
        name = QStringLiteral("file");
    auto dot = name.lastIndexOf(u'.');
    QString base = dot >= 1 ? name.left(dot) : name;
    QString extension = dot >= 1 ? name.mid(dot) : QString();
    QString candidate = name;
    for (int n = 2; used.contains(candidate.toLower()); ++n)
        candidate = base + QStringLiteral(" (") + QString::number(n) + QStringLiteral(")") + extension;
    used.insert(candidate.toLower());
    return candidate;
}

QString noteToMarkdown(const NoteRecord &note, const QString &title, const QHash<QString, QString> &tagNames,
                       const std::vector<ExportedFile> &files)
{
    QString out;
    out += QStringLiteral("---\n");
    out += QStringLiteral("title: ") + jsonString(title) + u'\n';
    out += QStringLiteral("created: ") + isoSeconds(note.createdAt) + u'\n';
    out += QStringLiteral("updated: ") + isoSeconds(note.updatedAt) + u'\n';
    QStringList tagLines;
    for (const auto &id : note.tagIds)
        if (auto name = tagNames.find(id); name != tagNames.end())
            tagLines << QStringLiteral("  - ") + jsonString(*name) + u'\n';
    if (!tagLines.isEmpty())
        out += QStringLiteral("tags:\n") + tagLines.join(QString());
    if (note.location)
        out += QStringLiteral("location: ") + jsonString(*note.location) + u'\n';
    if (note.archived)
        out += QStringLiteral("archived: true\n");
    if (note.pinned)
        out += QStringLiteral("pinned: true\n");
    out += QStringLiteral("---\n\n");
    if (note.isChecklist) {
        for (const auto &row : note.checklistItems) {
            if (row.isHeader)
                out += QStringLiteral("\n### ") + row.text + u'\n';
            else if (row.label)
                out += QStringLiteral("- **") + *row.label + QStringLiteral(":** ") + row.text + u'\n';
            else
                out += QStringLiteral("- [") + (row.checked ? u'x' : u' ') + QStringLiteral("] ") + row.text + u'\n';
        }
    } else {
        out += runsToMarkdown(note.body, note.bodyRuns) + u'\n';
    }
    if (!files.empty()) {
        out += u'\n';
        for (const auto &file : files) {
            if (file.isImage)
                out += u'!';
            out += u'[' + file.name + QStringLiteral("](<") + file.path + QStringLiteral(">)\n");
        }
    }
    return out;
}

ExportArchive buildExportArchive(const std::vector<NoteRecord> &notes, const std::vector<TagRecord> &tags,
                                 const QString &fallbackTitle, const ExportFiles &files)
{
    // The zone as it is now, once for the whole archive.
    readLocalZoneAgain();
    QHash<QString, QString> names;
    for (const auto &tag : tags)
        names.insert(tag.id, tag.name);
    QSet<QString> usedNotes;
    QSet<QString> usedMedia;
    std::vector<ZipEntry> entries;
    ExportArchive archive;
    for (const auto &note : notes) {
        if (note.locked)
            continue;
        QString title = note.title.trimmed();
        if (title.isEmpty())
            title = fallbackTitle;
        auto fileName = exportNoteFileName(title, usedNotes);
        auto modified = msFromUs(note.updatedAt) / 1000;
        std::vector<ExportedFile> exported;
        for (const auto &attachment : note.attachments) {
            auto bytes = files.find(attachment.id);
            if (bytes == files.end())
                continue;
            auto path = QStringLiteral("media/") + exportMediaName(attachment.name, usedMedia);
            entries.push_back({path, *bytes, false, modified});
            exported.push_back({isImageAttachment(attachment), attachment.name, path});
        }
        // toUtf8 keeps room for three bytes a character; the archive's thousands of texts would
        // hold that room until the end.
        QByteArray text = noteToMarkdown(note, title, names, exported).toUtf8();
        text.squeeze();
        entries.push_back({fileName, std::move(text), true, modified});
        ++archive.noteCount;
    }
    archive.bytes = writeZip(std::move(entries));
    return archive;
}

} // namespace marlix
