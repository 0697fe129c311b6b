#include "portability/import_formats.h"

#include "core/clock.h"
#include "portability/markdown_reading.h"

#include <QHash>

#include <optional>

namespace marlix {

QString otherAppText(OtherApp app)
{
    switch (app) {
    case OtherApp::standardNotes: return QStringLiteral("OtherApp.standardNotes");
    case OtherApp::googleKeep: return QStringLiteral("OtherApp.googleKeep");
    case OtherApp::simplenote: return QStringLiteral("OtherApp.simplenote");
    case OtherApp::markdown: return QStringLiteral("OtherApp.markdown");
    }
    return {};
}

QString otherAppName(OtherApp app)
{
    switch (app) {
    case OtherApp::standardNotes: return QStringLiteral("Standard Notes");
    case OtherApp::googleKeep: return QStringLiteral("Google Keep");
    case OtherApp::simplenote: return QStringLiteral("Simplenote");
    case OtherApp::markdown: return QStringLiteral("Markdown");
    }
    return {};
}

ZipArchiveFiles::ZipArchiveFiles(std::shared_ptr<ZipArchive> archive, const std::function<bool(const ZipEntryInfo &)> &usable)
    : archive_(std::move(archive))
{
    const auto &entries = archive_->entries();
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const ZipEntryInfo &entry = entries[at];
        if (entry.isFolder || (usable && !usable(entry)))
            continue;
        QString key = entry.name;
        key.replace(u'\\', u'/');
        key = normalisedArchivePath(key);
        if (key.isEmpty())
            continue;
        if (!byPath_.contains(key))
            paths_.push_back(key);
        byPath_.insert(key, at);
    }
}

const ZipEntryInfo *ZipArchiveFiles::entry(const QString &path) const
{
    auto it = byPath_.find(path);
    return it == byPath_.end() ? nullptr : &archive_->entries()[*it];
}

std::int64_t ZipArchiveFiles::size(const QString &path) const
{
    auto it = byPath_.find(path);
    return it == byPath_.end() ? 0 : archive_->entries()[*it].size;
}

QByteArray ZipArchiveFiles::read(const QString &path) const
{
    auto it = byPath_.find(path);
    if (it == byPath_.end())
        throw ZipReadError("no such archive entry");
    return archive_->read(archive_->entries()[*it], kZipTextEntryCap);
}

namespace {

TimeUs now()
{
    return systemClock()->nowUs();
}

const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A list value, none when missing or null; JsonTypeError for any other type.
const Json *optionalList(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_array())
        throw JsonTypeError(std::string("expected a list under ") + key);
    return value;
}

bool isString(const Json *value)
{
    return value && value->is_string();
}

QString textOf(const Json &value)
{
    return jsonQString(value);
}

std::optional<TimeUs> timeOf(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    return value ? parseImportTime(*value) : std::nullopt;
}

QString lastNamePart(const QString &name)
{
    return name.mid(name.lastIndexOf(u'/') + 1);
}

} // namespace

std::optional<ImportResult> parseJsonExport(const Json &value, const QString &name, bool allowKeep)
{
    if (!value.is_object())
        return std::nullopt;
    if (const Json *items = member(value, "items"); items && items->is_array())
        return parseStandardNotesExport(value);
    const Json *active = member(value, "activeNotes");
    const Json *trashed = member(value, "trashedNotes");
    if ((active && active->is_array()) || (trashed && trashed->is_array()))
        return parseSimplenoteExport(value);
    if (allowKeep && isGoogleKeepNote(value)) {
        ImportResult result;
        result.source = OtherApp::googleKeep;
        if (auto note = parseGoogleKeepNote(name, value))
            result.notes.push_back(std::move(*note));
        else
            result.leftOut = 1;
        return result;
    }
    return std::nullopt;
}

// ---- Standard Notes -----------------------------------------------------------------------------

namespace {

void appendLexicalNode(const Json &node, QString &out)
{
    const Json *typeValue = member(node, "type");
    const QString type = isString(typeValue) ? textOf(*typeValue) : QString();
    if (type == u"text" || type == u"code-highlight") {
        if (const Json *text = member(node, "text"); isString(text))
            out += textOf(*text);
        return;
    }
    if (type == u"linebreak") {
        out += u'\n';
        return;
    }
    if (type == u"listitem") {
        const Json *checked = member(node, "checked");
        if (checked && checked->is_boolean())
            out += checked->get<bool>() ? QStringLiteral("☑ ") : QStringLiteral("☐ ");
        else
            out += QStringLiteral("• ");
    }
    if (const Json *children = member(node, "children"); children && children->is_array())
        for (const Json &child : *children)
            if (child.is_object())
                appendLexicalNode(child, out); // nesting is bounded by the JSON reader's depth limit
    if (type == u"paragraph" || type == u"heading" || type == u"quote" || type == u"code" || type == u"listitem"
        || type == u"horizontalrule")
        out += u'\n';
}

} // namespace

QString lexicalToText(const QString &text)
{
    const auto value = tryParseJson(text.toStdString());
    if (!value || !value->is_object())
        return text;
    const Json *root = member(*value, "root");
    if (!root || !root->is_object())
        return text;
    QString out;
    appendLexicalNode(*root, out);
    return out;
}

ImportResult parseStandardNotesExport(const Json &object)
{
    const Json &items = object.at("items");
    QHash<QString, QStringList> tagsOfNote;
    for (const Json &item : items) {
        if (!item.is_object())
            continue;
        const Json *type = member(item, "content_type");
        if (!isString(type) || type->get_ref<const std::string &>() != "Tag" || isTrue(item, "deleted"))
            continue;
        const Json *content = member(item, "content");
        if (content && content->is_string())
            throw EncryptedExportError();
        if (!content || !content->is_object())
            continue;
        const QString name = trimImportSpace(optionalText(*content, "title").value_or(QString()));
        if (name.isEmpty())
            continue;
        if (const Json *refs = optionalList(*content, "references"))
            for (const Json &ref : *refs)
                if (const Json *uuid = member(ref, "uuid"); ref.is_object() && isString(uuid))
                    tagsOfNote[textOf(*uuid)].append(name);
    }

    ImportResult result;
    result.source = OtherApp::standardNotes;
    for (const Json &item : items) {
        if (!item.is_object())
            continue;
        const Json *type = member(item, "content_type");
        if (!isString(type) || type->get_ref<const std::string &>() != "Note")
            continue;
        const Json *content = member(item, "content");
        if (content && content->is_string())
            throw EncryptedExportError();
        const Json *uuid = member(item, "uuid");
        if (!content || !content->is_object() || !isString(uuid))
            continue;
        if (isTrue(item, "deleted") || isTrue(*content, "trashed")) {
            ++result.leftOut;
            continue;
        }
        const Json *settings = nullptr;
        if (const Json *appData = member(*content, "appData"); appData && appData->is_object())
            if (const Json *sn = member(*appData, "org.standardnotes.sn"); sn && sn->is_object())
                settings = sn;
        QString text = optionalText(*content, "text").value_or(QString());
        const auto noteType = optionalText(*content, "noteType");
        if ((noteType && *noteType == u"super")
            || (trimImportSpaceStart(text).startsWith(u'{') && text.contains(QLatin1String("\"root\""))))
            text = lexicalToText(text);
        const QString title = trimImportSpace(optionalText(*content, "title").value_or(QString()));
        const QString body = normaliseImportText(text);
        if (title.isEmpty() && body.isEmpty()) {
            ++result.leftOut;
            continue;
        }
        ImportedNote note;
        const QString id = textOf(*uuid);
        note.id = importId(QStringLiteral("standardnotes"), id);
        note.title = title;
        note.body = body;
        const auto created = timeOf(item, "created_at");
        note.created = created ? *created : now();
        std::optional<TimeUs> updated = settings ? timeOf(*settings, "client_updated_at") : std::nullopt;
        if (!updated)
            updated = timeOf(item, "updated_at");
        note.updated = updated.value_or(note.created);
        note.pinned = settings && isTrue(*settings, "pinned");
        note.archived = settings && isTrue(*settings, "archived");
        note.tagNames = tagsOfNote.value(id);
        result.notes.push_back(std::move(note));
    }
    return result;
}

// ---- Simplenote -----------------------------------------------------------------------------------

ImportResult parseSimplenoteExport(const Json &object)
{
    ImportResult result;
    result.source = OtherApp::simplenote;
    if (const Json *trashed = member(object, "trashedNotes"); trashed && trashed->is_array())
        result.leftOut = int(trashed->size());
    const Json *active = member(object, "activeNotes");
    if (!active || !active->is_array())
        return result;
    for (const Json &item : *active) {
        if (!item.is_object())
            continue;
        const QString content = normaliseImportText(optionalText(item, "content").value_or(QString()));
        const Json *id = member(item, "id");
        if (!isString(id) || content.isEmpty()) {
            ++result.leftOut;
            continue;
        }
        ImportedNote note;
        note.id = importId(QStringLiteral("simplenote"), textOf(*id));
        if (isTrue(item, "markdown")) {
            auto read = markdownToRuns(content);
            note.body = read.text;
            note.runs = read.runs;
        } else {
            note.body = content;
        }
        const auto created = timeOf(item, "creationDate");
        note.created = created ? *created : now();
        note.updated = timeOf(item, "lastModified").value_or(note.created);
        note.pinned = isTrue(item, "pinned");
        if (const Json *tags = optionalList(item, "tags"))
            for (const Json &tag : *tags)
                if (tag.is_string())
                    if (QString name = trimImportSpace(textOf(tag)); !name.isEmpty())
                        note.tagNames << name;
        result.notes.push_back(std::move(note));
    }
    return result;
}

// ---- Google Keep ----------------------------------------------------------------------------------

bool isGoogleKeepNote(const Json &object)
{
    return object.is_object() && object.contains("userEditedTimestampUsec")
           && (object.contains("textContent") || object.contains("listContent"));
}

std::optional<ImportedNote> parseGoogleKeepNote(const QString &name, const Json &object)
{
    if (isTrue(object, "isTrashed"))
        return std::nullopt;
    ImportedNote note;
    note.title = trimImportSpace(optionalText(object, "title").value_or(QString()));
    std::vector<ChecklistPair> pairs;
    if (const Json *list = member(object, "listContent"); list && list->is_array())
        for (const Json &item : *list) {
            if (!item.is_object())
                continue;
            const QString text = trimImportSpace(optionalText(item, "text").value_or(QString()));
            if (!text.isEmpty())
                pairs.push_back({text, isTrue(item, "isChecked")});
        }
    const QString text = normaliseImportText(optionalText(object, "textContent").value_or(QString()));
    if (note.title.isEmpty() && text.isEmpty() && pairs.empty())
        return std::nullopt;
    const Json *edited = member(object, "userEditedTimestampUsec");
    const auto updated = edited ? microsecondsValue(*edited) : std::nullopt;
    note.updated = updated ? *updated : now();
    const Json *created = member(object, "createdTimestampUsec");
    note.created = (created ? microsecondsValue(*created) : std::nullopt).value_or(note.updated);
    note.id = importId(QStringLiteral("keep"), lastNamePart(name));
    note.pinned = isTrue(object, "isPinned");
    note.archived = isTrue(object, "isArchived");
    if (const Json *labels = optionalList(object, "labels"))
        for (const Json &label : *labels)
            if (label.is_object())
                if (QString tag = trimImportSpace(optionalText(label, "name").value_or(QString())); !tag.isEmpty())
                    note.tagNames << tag;
    if (!pairs.empty())
        note.checklist = std::move(pairs);
    else
        note.body = text;
    return note;
}

// ---- files and archives ---------------------------------------------------------------------------

ImportResult parseImportFile(const QByteArray &bytes, const QString &name)
{
    readLocalZoneAgain();
    if (isZipData(bytes))
        return parseImportZip(bytes);
    const QString text = decodeImportText(bytes);
    const QString lower = name.toLower();
    const bool markdownName = lower.endsWith(u".md") || lower.endsWith(u".markdown");
    if (markdownName || (lower.endsWith(u".txt") && !trimImportSpaceStart(text).startsWith(u'{'))) {
        ImportResult result;
        result.source = OtherApp::markdown;
        if (auto note = parseMarkdownNote(name, text))
            result.notes.push_back(std::move(*note));
        else
            result.leftOut = 1;
        return result;
    }
    const auto value = tryParseJson(text.toStdString());
    if (!value)
        throw UnreadableImportError();
    auto result = parseJsonExport(*value, name);
    if (!result)
        throw UnreadableImportError();
    return std::move(*result);
}

namespace {

bool isUsableEntry(const ZipEntryInfo &entry)
{
    if (entry.isFolder || entry.name.startsWith(QLatin1String("__MACOSX/")))
        return false;
    const QString last = entry.name.mid(entry.name.lastIndexOf(u'/') + 1);
    return !last.startsWith(u'.');
}

std::optional<Json> readJsonEntry(const ZipArchive &archive, const ZipEntryInfo &entry)
{
    try {
        return tryParseJson(decodeImportText(archive.read(entry, kZipTextEntryCap)).toStdString());
    } catch (const ZipReadError &) {
        return std::nullopt;
    }
}

} // namespace

ImportResult parseImportZip(const QByteArray &bytes, ZipTextBudget budget)
{
    std::shared_ptr<ZipArchive> archive;
    try {
        archive = ZipArchive::open(bytes);
    } catch (const ZipReadError &) {
        throw UnreadableImportError();
    }
    std::vector<const ZipEntryInfo *> usable;
    for (const auto &entry : archive->entries())
        if (isUsableEntry(entry))
            usable.push_back(&entry);

    // Pass A: a JSON export anywhere in the archive. Keep notes met on the way are kept for pass B,
    // so no entry is inflated twice.
    std::vector<std::pair<const ZipEntryInfo *, Json>> keepNotes;
    for (const ZipEntryInfo *entry : usable) {
        const QString lower = entry->name.toLower();
        const bool json = lower.endsWith(u".json");
        if (!json && !lower.endsWith(u".txt"))
            continue;
        if (!budget.take(*entry))
            throw UnreadableImportError();
        auto value = readJsonEntry(*archive, *entry);
        if (!value)
            continue;
        if (auto result = parseJsonExport(*value, entry->name, false))
            return std::move(*result);
        if (json && isGoogleKeepNote(*value))
            keepNotes.emplace_back(entry, std::move(*value));
    }

    // Pass B: Google Keep notes, one file each.
    if (!keepNotes.empty()) {
        ImportResult result;
        result.source = OtherApp::googleKeep;
        for (const auto &[entry, value] : keepNotes) {
            if (auto note = parseGoogleKeepNote(entry->name, value))
                result.notes.push_back(std::move(*note));
            else
                ++result.leftOut;
        }
        return result;
    }

    // Pass C: Markdown files; those another file links to are its attachments.
    auto files = std::make_shared<ZipArchiveFiles>(archive, isUsableEntry);
    std::vector<QString> markdownPaths;
    for (const QString &path : files->paths())
        if (isMarkdownFileName(path))
            markdownPaths.push_back(path);
    // Each file is inflated and decoded once: its note is read as the file is met and left out at
    // the end when another file links to it.
    std::vector<std::optional<ImportedNote>> read(markdownPaths.size());
    QSet<QString> linked;
    for (std::size_t i = 0; i < markdownPaths.size(); ++i) {
        const QString &path = markdownPaths[i];
        if (!budget.take(*files->entry(path)))
            throw UnreadableImportError();
        const QString text = decodeImportText(files->read(path));
        for (const QString &target : markdownLinkTargets(text))
            if (auto resolved = resolveArchivePath(path, target); resolved && files->contains(*resolved))
                linked.insert(*resolved);
        if (!inAttachmentFolder(path))
            read[i] = parseMarkdownNote(path, text, files);
    }

    ImportResult result;
    result.source = OtherApp::markdown;
    result.notes.reserve(markdownPaths.size());
    bool anyRead = false;
    for (std::size_t i = 0; i < markdownPaths.size(); ++i) {
        const QString &path = markdownPaths[i];
        if (linked.contains(path) || inAttachmentFolder(path)) {
            result.staleIds.insert(importId(QStringLiteral("markdown"), path));
            continue;
        }
        anyRead = true;
        if (read[i])
            result.notes.push_back(std::move(*read[i]));
        else
            ++result.leftOut;
    }
    if (!anyRead)
        throw UnreadableImportError();
    return result;
}

} // namespace marlix
