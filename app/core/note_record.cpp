/*
 * Converts note, checklist item, text run, attachment and tag records to and from their JSON
 * objects, and holds small helpers on records: copies with changes, list order, file extensions,
 * UUID text and text direction. Writers build each object by appending members in a fixed order
 * with room reserved, and pass every text through a UTF-8 step that is wiped afterwards. Readers
 * share one rule: a missing or null member takes its default, a present member of the wrong type
 * throws JsonTypeError naming the key, and element lists must hold objects.
 */
#include "note_record.h"

#include "core/app_crypto.h"
#include "core/secret_bytes.h"
#include "core/uuid_text.h"

#include <string>

namespace marlix {

namespace {

using Members = Json::object_t;

Json text(const QString &value)
{
    // The UTF-8 step between is a note's text too: it is wiped before it goes.
    QByteArray utf8 = value.toUtf8();
    // The std::string is built from the bytes and size, so the Json value has its own copy and
    // utf8 can be wiped right after.
    Json result(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    wipeIfUnshared(utf8);
    return result;
}

Json optionalText(const std::optional<QString> &value)
{
    return value ? text(*value) : Json(nullptr);
}

// Builds an object from keys known to be distinct, in the order given.
void add(Members &members, const char *key, Json value)
{
    members.emplace_back(key, std::move(value));
}

// A null member is treated as absent, so every reader below gives a null key its default instead
// of a type error.
const Json *member(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw JsonTypeError(std::string("\"") + key + "\" must be " + expected);
}

void requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw JsonTypeError(std::string(what) + " must be an object");
}

// Returns fallback when the key is absent or null; any non-text value throws. readText and
// readOptionalText differ only in what absence yields.
QString readText(const Json &object, const char *key, const QString &fallback)
{
    const Json *v = member(object, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        wrongType(key, "a text");
    return jsonQString(*v);
}

// Unlike readText, absence is an error here; this is used for ids and attachment keys that a
// record cannot do without.
QString requireText(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        throw JsonTypeError(std::string("\"") + key + "\" is required");
    if (!v->is_string())
        wrongType(key, "a text");
    return jsonQString(*v);
}

std::optional<QString> readOptionalText(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(key, "a text");
    return jsonQString(*v);
}

// Absent or null reads as false; only a JSON boolean is accepted, so a number such as 1 throws.
bool readFlag(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return false;
    if (!v->is_boolean())
        wrongType(key, "a boolean");
    return v->get<bool>();
}

// Absent or null gives an empty vector; a non-array, or any element that is not an object, throws
// before the reader sees it, and the reader's own errors pass through unchanged.
template<typename Record, typename Reader>
std::vector<Record> readObjectList(const Json &object, const char *key, Reader reader)
{
    std::vector<Record> result;
    const Json *v = member(object, key);
    if (!v)
        return result;
    if (!v->is_array())
        wrongType(key, "an array");
    result.reserve(v->size());
    for (const auto &element : *v) {
        if (!element.is_object())
            wrongType(key, "an array of objects");
        result.push_back(reader(element));
    }
    return result;
}

// Microseconds go out as whole milliseconds through msFromUs, which floors: -1 us becomes -1 ms,
// not 0.
Json timeMs(const std::optional<TimeUs> &time)
{
    return time ? Json(msFromUs(*time)) : Json(nullptr);
}

} // namespace

const char *textSizeLevelName(TextSizeLevel level)
{
    switch (level) {
    case TextSizeLevel::small: return "small";
    case TextSizeLevel::large: return "large";
    // normal falls out of the switch so every enumerator is listed and any other value still gets
    // a name.
    case TextSizeLevel::normal: break;
    }
    return "normal";
}

Json checklistItemToJson(const ChecklistItem &item)
{
    Json result = Json::object();
    auto &m = result.get_ref<Members &>();
    // The member order is fixed so that equal items always give equal JSON text.
    m.reserve(5);
    add(m, "id", text(item.id));
    add(m, "text", text(item.text));
    add(m, "checked", item.checked);
    add(m, "isHeader", item.isHeader);
    add(m, "label", optionalText(item.label));
    return result;
}

ChecklistItem checklistItemFromJson(const Json &value)
{
    requireObject(value, "a checklist item");
    ChecklistItem item;
    item.id = requireText(value, "id");
    // Only id is required; missing text reads as empty and missing flags as false.
    item.text = readText(value, "text", QString());
    item.checked = readFlag(value, "checked");
    item.isHeader = readFlag(value, "isHeader");
    item.label = readOptionalText(value, "label");
    return item;
}

Json styleRunToJson(const TextRun &run)
{
    Json result = Json::object();
    auto &m = result.get_ref<Members &>();
    m.reserve(4);
    add(m, "length", run.length);
    add(m, "bold", run.bold);
    add(m, "italic", run.italic);
    add(m, "size", textSizeLevelName(run.size));
    return result;
}

TextRun styleRunFromJson(const Json &value)
{
    requireObject(value, "a text run");
    TextRun run;
    const Json *length = member(value, "length");
    if (!length)
        throw JsonTypeError("\"length\" is required");
    // length is required and must pass jsonInteger; unlike size, a bad value is an error, not a
    // default.
    const auto count = jsonInteger(*length);
    if (!count)
        wrongType("length", "an integer");
    run.length = *count;
    run.bold = readFlag(value, "bold");
    run.italic = readFlag(value, "italic");
    // Any other value, of any type, reads as the default size.
    run.size = TextSizeLevel::normal;
    if (const Json *size = member(value, "size"); size && size->is_string()) {
        const auto &name = size->get_ref<const Json::string_t &>();
        if (name == "small")
            run.size = TextSizeLevel::small;
        else if (name == "large")
            run.size = TextSizeLevel::large;
    }
    return run;
}

Json attachmentToJson(const AttachmentRecord &attachment)
{
    Json result = Json::object();
    auto &m = result.get_ref<Members &>();
    m.reserve(4);
    add(m, "id", text(attachment.id));
    add(m, "name", text(attachment.name));
    add(m, "size", attachment.size);
    add(m, "key", text(attachment.key));
    return result;
}

AttachmentRecord attachmentFromJson(const Json &value)
{
    requireObject(value, "an attachment");
    AttachmentRecord attachment;
    attachment.id = requireText(value, "id");
    // A missing name becomes "file"; size may be any number jsonTruncatedNumber accepts and stays
    // 0 when absent.
    attachment.name = readText(value, "name", QStringLiteral("file"));
    if (const Json *size = member(value, "size")) {
        const auto bytes = jsonTruncatedNumber(*size);
        if (!bytes)
            wrongType("size", "a number");
        attachment.size = *bytes;
    }
    // The key is read last but is required, so an attachment without one throws even when every
    // other member is fine.
    attachment.key = requireText(value, "key");
    return attachment;
}

Json tagToJson(const TagRecord &tag)
{
    Json result = Json::object();
    auto &m = result.get_ref<Members &>();
    m.reserve(3);
    add(m, "id", text(tag.id));
    add(m, "name", text(tag.name));
    add(m, "color", tag.color);
    return result;
}

TagRecord tagFromJson(const Json &value)
{
    requireObject(value, "a tag");
    TagRecord tag;
    tag.id = requireText(value, "id");
    tag.name = readText(value, "name", QString());
    if (const Json *color = member(value, "color")) {
        // ARGB, as an unsigned 32-bit number or the same bits as a signed one; anything wider is
        // not a colour.
        const auto v = jsonInteger(*color);
        // For example -1 and 4294967295 both pass and give 0xFFFFFFFF, while 4294967296 is
        // rejected.
        if (!v || *v < -2147483648LL || *v > 0xFFFFFFFFLL)
            wrongType("color", "a 32-bit integer");
        // Going through uint64 keeps the low 32 bits of the two's-complement form: -16777216 gives
        // 0xFF000000.
        tag.color = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v) & 0xFFFFFFFFu);
    }
    return tag;
}

Json noteToJson(const NoteRecord &note)
{
    Json result = Json::object();
    auto &m = result.get_ref<Members &>();
    // Sixteen members, always all present: optional fields are written as null and lists as arrays
    // even when empty, so two equal records give equal text.
    m.reserve(16);
    add(m, "title", text(note.title));
    add(m, "body", text(note.body));
    add(m, "locked", note.locked);
    add(m, "lockSalt", optionalText(note.lockSalt));
    add(m, "lockHash", optionalText(note.lockHash));
    add(m, "editLocked", note.editLocked);
    add(m, "isChecklist", note.isChecklist);
    Json items = Json::array();
    for (const auto &item : note.checklistItems)
        items.push_back(checklistItemToJson(item));
    add(m, "checklistItems", std::move(items));
    Json runs = Json::array();
    for (const auto &run : note.bodyRuns)
        runs.push_back(styleRunToJson(run));
    add(m, "bodyRuns", std::move(runs));
    add(m, "archived", note.archived);
    add(m, "pinned", note.pinned);
    add(m, "blurred", note.blurred);
    Json tags = Json::array();
    for (const auto &tagId : note.tagIds)
        tags.push_back(text(tagId));
    add(m, "tagIds", std::move(tags));
    add(m, "location", optionalText(note.location));
    Json attachments = Json::array();
    for (const auto &attachment : note.attachments)
        attachments.push_back(attachmentToJson(attachment));
    add(m, "attachments", std::move(attachments));
    add(m, "reminderAt", timeMs(note.reminderAt));
    return result;
}

NoteRecord noteFromJson(const Json &data, TimeUs createdAt, QString id, TimeUs updatedAt,
                        std::optional<TimeUs> deletedAt)
{
    // The id and the three times come from the caller, not from data; data only fills the fields
    // noteToJson writes.
    requireObject(data, "a note");
    NoteRecord note;
    note.id = std::move(id);
    note.createdAt = createdAt;
    note.updatedAt = updatedAt;
    note.deletedAt = deletedAt;
    note.title = readText(data, "title", QString());
    note.body = readText(data, "body", QString());
    note.locked = readFlag(data, "locked");
    note.lockSalt = readOptionalText(data, "lockSalt");
    note.lockHash = readOptionalText(data, "lockHash");
    note.editLocked = readFlag(data, "editLocked");
    note.isChecklist = readFlag(data, "isChecklist");
    note.checklistItems = readObjectList<ChecklistItem>(data, "checklistItems", checklistItemFromJson);
    note.bodyRuns = readObjectList<TextRun>(data, "bodyRuns", styleRunFromJson);
    note.archived = readFlag(data, "archived");
    note.pinned = readFlag(data, "pinned");
    note.blurred = readFlag(data, "blurred");
    // tagIds is read inline because its elements are texts, not objects; one non-text element
    // rejects the whole map.
    if (const Json *tags = member(data, "tagIds")) {
        if (!tags->is_array())
            wrongType("tagIds", "an array");
        for (const auto &tagId : *tags) {
            if (!tagId.is_string())
                wrongType("tagIds", "an array of texts");
            note.tagIds.push_back(jsonQString(tagId));
        }
    }
    note.location = readOptionalText(data, "location");
    note.attachments = readObjectList<AttachmentRecord>(data, "attachments", attachmentFromJson);
    if (const Json *reminder = member(data, "reminderAt")) {
        const auto ms = jsonTruncatedNumber(*reminder);
        if (!ms)
            wrongType("reminderAt", "a number");
        // The bound keeps usFromMs within int64: 8,640,000,000,000,000 ms times 1000 is 8.64e18,
        // below the int64 maximum of about 9.22e18.
        if (*ms < -maxDateTimeMs || *ms > maxDateTimeMs)
            throw JsonTypeError("\"reminderAt\" is outside the date-time range");
        note.reminderAt = usFromMs(*ms);
    }
    return note;
}

NoteRecord copyNoteWith(const NoteRecord &note, const NoteChanges &changes)
{
    // The copy starts as the whole record, so the id, the times and every field NoteChanges lacks
    // carry over unchanged.
    NoteRecord copy = note;
    if (changes.title)
        copy.title = *changes.title;
    if (changes.body)
        copy.body = *changes.body;
    if (changes.bodyRuns)
        copy.bodyRuns = *changes.bodyRuns;
    if (changes.archived)
        copy.archived = *changes.archived;
    if (changes.pinned)
        copy.pinned = *changes.pinned;
    if (changes.blurred)
        copy.blurred = *changes.blurred;
    if (changes.tagIds)
        copy.tagIds = *changes.tagIds;
    if (changes.attachments)
        copy.attachments = *changes.attachments;
    // clearLock is applied after the other changes and only ever unlocks; it cannot set a lock.
    if (changes.clearLock) {
        copy.locked = false;
        copy.lockSalt.reset();
        copy.lockHash.reset();
    }
    return copy;
}

TextRun copyRunWith(const TextRun &run, const RunChanges &changes)
{
    TextRun copy = run;
    if (changes.length)
        copy.length = *changes.length;
    if (changes.bold)
        copy.bold = *changes.bold;
    if (changes.italic)
        copy.italic = *changes.italic;
    if (changes.size)
        copy.size = *changes.size;
    return copy;
}

QString fileExtension(const AttachmentRecord &attachment)
{
    // lastIndexOf takes the final dot: "report.tar.GZ" gives "gz", ".env" gives "env", and
    // "notes." gives an empty text.
    const qsizetype dot = attachment.name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return attachment.name.mid(dot + 1).toLower();
}

int compareNotes(const NoteRecord &a, const NoteRecord &b)
{
    // Only pinned and updatedAt are compared, so notes equal in both return 0; callers that need a
    // fixed order must break the tie themselves.
    if (a.pinned != b.pinned)
        return a.pinned ? -1 : 1;
    if (a.updatedAt != b.updatedAt)
        return a.updatedAt > b.updatedAt ? -1 : 1;
    return 0;
}

QString uuidTextOf(QByteArray bytes)
{
    bytes.resize(16);
    // Byte 6's high nibble becomes 4, the version, and byte 8's top two bits become 10, the
    // variant, so the text always reads as a version-4 UUID.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    QString result;
    result.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 4, 2, 2, 2 and 6 bytes, that is
        // 8-4-4-4-12 hex digits; byte 0xA7 prints as "a7".
        if (i == 4 || i == 6 || i == 8 || i == 10)
            result += QLatin1Char('-');
        const auto b = static_cast<unsigned char>(bytes[i]);
        result += QLatin1Char(hex[b >> 4]);
        result += QLatin1Char(hex[b & 15]);
    }
    return result;
}

QString newUuid()
{
    return uuidTextOf(AppCrypto::secureRandomBytes(16));
}

QString normalizeEmail(const QString &email)
{
    return email.trimmed().toLower();
}

Qt::LayoutDirection textDirectionOf(const QString &text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t cp = text[i].unicode();
        // A valid surrogate pair is joined into one code point and both units are consumed; a lone
        // surrogate is checked as itself and matches no range.
        if (QChar::isHighSurrogate(cp) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        // These ranges cover the Hebrew, Arabic and neighbouring right-to-left blocks and their
        // presentation forms.
        if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFD) || (cp >= 0xFE70 && cp <= 0xFEFC))
            return Qt::RightToLeft;
        // ASCII letters, the Latin-1 letters through Latin Extended-B, and Cyrillic count as
        // left-to-right; digits, spaces and punctuation are skipped.
        if ((cp >= 0x41 && cp <= 0x5A) || (cp >= 0x61 && cp <= 0x7A) || (cp >= 0xC0 && cp <= 0x24F)
            || (cp >= 0x400 && cp <= 0x4FF))
            return Qt::LeftToRight;
    }
    // A text with no strong letter, such as an empty text or "123", falls through to
    // right-to-left.
    return Qt::RightToLeft;
}

} // namespace marlix
