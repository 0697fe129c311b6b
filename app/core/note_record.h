#pragma once

// The in-memory records of a note and of a tag and their one JSON form, shared by the item store,
// the backup file, the importers and the editor's change check. Records are plain values: a change
// makes a new record (copyNoteWith, copyRunWith or a fresh one).

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace marlix {

// A point in time: microseconds since the epoch (UTC). Stored and sent forms are whole
// milliseconds (msFromUs / usFromMs); local time is only a matter of display.
using TimeUs = std::int64_t;

// Milliseconds of a microsecond time, flooring (a time before the epoch goes to the next lower ms).
constexpr std::int64_t msFromUs(TimeUs us)
{
    return us >= 0 ? us / 1000 : -((-(us + 1)) / 1000) - 1;
}
constexpr TimeUs usFromMs(std::int64_t ms)
{
    return ms * 1000;
}

// The range of a date-time in milliseconds, both ends included.
inline constexpr std::int64_t maxDateTimeMs = 8'640'000'000'000'000;

enum class TextSizeLevel { small, normal, large };

// "small", "normal", "large".
const char *textSizeLevelName(TextSizeLevel level);

struct ChecklistItem {
    QString id;
    QString text;
    bool checked = false;
    bool isHeader = false;
    std::optional<QString> label;

    bool operator==(const ChecklistItem &) const = default;
};

// Styling of a stretch of a note body; `length` counts UTF-16 code units of the body.
struct TextRun {
    std::int64_t length = 0;
    bool bold = false;
    bool italic = false;
    TextSizeLevel size = TextSizeLevel::normal;

    bool operator==(const TextRun &) const = default;
};

struct AttachmentRecord {
    QString id;   // blob id on the files server: 32 lower-case hex digits
    QString name; // file name shown
    std::int64_t size = 0; // bytes of the plain file
    QString key;  // padded standard base64 of the file's own 32-byte key

    bool operator==(const AttachmentRecord &) const = default;
};

inline constexpr std::uint32_t defaultTagColor = 0xFF8A8478;

struct TagRecord {
    QString id;
    QString name;
    std::uint32_t color = defaultTagColor; // ARGB

    bool operator==(const TagRecord &) const = default;
};

struct NoteRecord {
    QString id;
    QString title;
    QString body;
    TimeUs createdAt = 0;
    TimeUs updatedAt = 0;
    std::optional<TimeUs> deletedAt; // none = not in the trash
    bool locked = false;
    std::optional<QString> lockSalt;
    std::optional<QString> lockHash;
    bool editLocked = false;
    bool isChecklist = false;
    std::vector<ChecklistItem> checklistItems;
    std::vector<TextRun> bodyRuns;
    bool archived = false;
    bool pinned = false;
    bool blurred = false;
    QStringList tagIds;
    std::optional<QString> location;
    std::vector<AttachmentRecord> attachments;
    std::optional<TimeUs> reminderAt;

    bool operator==(const NoteRecord &) const = default;
};

// The note's data map: exactly 16 keys in their fixed order; id and the times travel outside it.
Json noteToJson(const NoteRecord &note);
// Reads a data map. A missing or null key takes its default; a present key of the wrong type (or a
// required element key missing) throws JsonTypeError. `data` itself must be an object.
NoteRecord noteFromJson(const Json &data, TimeUs createdAt, QString id, TimeUs updatedAt,
                        std::optional<TimeUs> deletedAt = std::nullopt);

Json attachmentToJson(const AttachmentRecord &attachment);
AttachmentRecord attachmentFromJson(const Json &value);
Json checklistItemToJson(const ChecklistItem &item);
ChecklistItem checklistItemFromJson(const Json &value);
Json styleRunToJson(const TextRun &run);
TextRun styleRunFromJson(const Json &value);
Json tagToJson(const TagRecord &tag);
TagRecord tagFromJson(const Json &value);

// The changes copyNoteWith may make; fields left none are copied. The id, the times, editLocked,
// isChecklist, checklistItems, location and reminderAt cannot be changed this way.
struct NoteChanges {
    std::optional<QString> title;
    std::optional<QString> body;
    std::optional<std::vector<TextRun>> bodyRuns;
    std::optional<bool> archived;
    std::optional<bool> pinned;
    std::optional<bool> blurred;
    std::optional<QStringList> tagIds;
    std::optional<std::vector<AttachmentRecord>> attachments;
    bool clearLock = false; // also sets locked false and drops lockSalt and lockHash
};
NoteRecord copyNoteWith(const NoteRecord &note, const NoteChanges &changes);

struct RunChanges {
    std::optional<std::int64_t> length;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<TextSizeLevel> size;
};
TextRun copyRunWith(const TextRun &run, const RunChanges &changes);

// The lower-cased text after the last "." of the name; empty when the name holds no dot.
QString fileExtension(const AttachmentRecord &attachment);

// Note-list order: negative when a comes first, positive when b does, 0 when they tie.
// Pinned notes first, then the later updatedAt first.
int compareNotes(const NoteRecord &a, const NoteRecord &b);
// As a strict weak order for std::sort.
inline bool noteSortsBefore(const NoteRecord &a, const NoteRecord &b)
{
    return compareNotes(a, b) < 0;
}

// A random version-4 UUID text in lower-case hex, 8-4-4-4-12.
QString newUuid();

// Makes ids; repositories and services hold one, tests may give their own.
class IdGenerator {
public:
    virtual ~IdGenerator() = default;
    virtual QString newUuid() const { return marlix::newUuid(); }
};

// Trimmed of surrounding white space and lower-cased.
QString normalizeEmail(const QString &email);

// Direction of a text from its first strong letter; right-to-left when there is none.
Qt::LayoutDirection textDirectionOf(const QString &text);

} // namespace marlix
