#include "conflict_copies.h"

#include "core/app_crypto.h"
#include "core/item_envelope.h"
#include "core/notes_repository.h"
#include "core/plaintext_wipe.h"
#include "core/secret_bytes.h"
#include "core/uuid_text.h"

#include <QByteArray>
#include <QScopeGuard>

#include <algorithm>
#include <set>

namespace marlix {

namespace {

ConflictCopyTitler &titler()
{
    static ConflictCopyTitler installed;
    return installed;
}

// The runs as they show on a body of `length` units: runs longer than the text style nothing
// (as the editor reads them), a short list ends in plain text, and neighbours that look alike
// are one stretch.
std::vector<TextRun> visibleRuns(const std::vector<TextRun> &runs, std::int64_t length)
{
    std::int64_t total = 0;
    for (const auto &run : runs)
        total += std::max<std::int64_t>(run.length, 0);
    std::vector<TextRun> shown;
    auto add = [&shown](TextRun run) {
        if (run.length <= 0)
            return;
        if (!shown.empty() && shown.back().bold == run.bold && shown.back().italic == run.italic
            && shown.back().size == run.size) {
            shown.back().length += run.length;
            return;
        }
        shown.push_back(run);
    };
    if (total > length) {
        add(TextRun{length});
        return shown;
    }
    for (const auto &run : runs)
        add(run);
    add(TextRun{length - total});
    return shown;
}

struct ShownItem {
    QString text;
    bool checked;
    bool isHeader;
    std::optional<QString> label;

    bool operator==(const ShownItem &) const = default;
};

std::vector<ShownItem> shownItems(const std::vector<ChecklistItem> &items)
{
    std::vector<ShownItem> shown;
    shown.reserve(items.size());
    for (const auto &item : items)
        shown.push_back(ShownItem{item.text, item.checked, item.isHeader, item.label});
    return shown;
}

} // namespace

void setConflictCopyTitler(ConflictCopyTitler installed)
{
    titler() = std::move(installed);
}

QString conflictCopyTitle(const QString &title)
{
    if (const auto &installed = titler())
        return installed(title);
    // Without the shell's texts (tools and tests that run the core alone).
    if (title.trimmed().isEmpty())
        return QStringLiteral("(conflict copy)");
    return title + QStringLiteral(" (conflict copy)");
}

std::string conflictCopyId(std::string_view noteId, std::string_view loserBlob)
{
    QByteArray input;
    input.reserve(static_cast<qsizetype>(noteId.size() + loserBlob.size() + 1));
    input.append(noteId.data(), static_cast<qsizetype>(noteId.size()));
    input.append('\n');
    input.append(loserBlob.data(), static_cast<qsizetype>(loserBlob.size()));
    // Shaped like the app's other note ids, so every reader of ids takes it.
    return uuidTextOf(AppCrypto::sha256Now(input)).toStdString();
}

bool notesLookDifferent(const NoteRecord &a, const NoteRecord &b)
{
    if (a.title != b.title || a.isChecklist != b.isChecklist || a.locked != b.locked || a.lockSalt != b.lockSalt
        || a.lockHash != b.lockHash || a.tagIds != b.tagIds || a.attachments != b.attachments)
        return true;
    if (a.body != b.body)
        return true;
    if (visibleRuns(a.bodyRuns, a.body.size()) != visibleRuns(b.bodyRuns, b.body.size()))
        return true;
    return shownItems(a.checklistItems) != shownItems(b.checklistItems);
}

TagList mergeTagLists(const TagList &winner, const TagList &loser)
{
    TagList merged = winner;
    std::set<QString> ids;
    for (const auto &tag : winner)
        ids.insert(tag.id);
    for (const auto &tag : loser)
        if (ids.insert(tag.id).second)
            merged.push_back(tag);
    return merged;
}

std::optional<ConflictCopy> makeConflictCopy(const std::string &noteId, std::string_view loserBlob,
                                             const NoteRecord *kept)
{
    auto loser = openNoteVersion(noteId, loserBlob);
    if (!loser)
        return std::nullopt;
    // A kept version that does not open cannot be shown to hold the same: the copy is made.
    if (kept && !notesLookDifferent(*kept, *loser))
        return std::nullopt;
    ConflictCopy copy;
    copy.id = conflictCopyId(noteId, loserBlob);
    NoteRecord note = *loser;
    note.title = conflictCopyTitle(loser->title);
    // One note rings once: the copy keeps no reminder.
    note.reminderAt.reset();
    const auto deletedAt = loser->deletedAt ? msFromUs(*loser->deletedAt) : 0;
    Json data = noteToJson(note);
    // The copy's new title is this record's alone; the rest it shares with the opened version.
    const auto wipeData = qScopeGuard([&data, &note] {
        wipeJsonTexts(data);
        wipeIfUnshared(note.title);
    });
    copy.blob = sealNoteNow(copy.id, data, msFromUs(loser->createdAt), deletedAt, msFromUs(loser->updatedAt));
    return copy;
}

ConflictResolution resolveItemConflict(const ItemStore &, const ItemConflict &conflict)
{
    ConflictResolution resolution;
    if (!conflict.winner || !conflict.loser)
        return resolution;
    if (conflict.id == tagsItemId) {
        auto winner = openTagListVersion(*conflict.winner);
        auto loser = openTagListVersion(*conflict.loser);
        if (!winner || !loser)
            return resolution;
        auto merged = mergeTagLists(*winner, *loser);
        if (merged == *winner)
            return resolution;
        Json list = Json::array();
        for (const auto &tag : merged)
            list.push_back(tagToJson(tag));
        Json data = Json::object();
        data["tags"] = std::move(list);
        const auto at = std::max(blobUpdatedAt(*conflict.winner), blobUpdatedAt(*conflict.loser));
        resolution.replacement = sealNoteNow(tagsItemId, data, at, 0, at);
        return resolution;
    }
    const auto winner = openNoteVersion(conflict.id, *conflict.winner);
    if (auto copy = makeConflictCopy(conflict.id, *conflict.loser, winner.get()))
        resolution.copies.emplace_back(std::move(copy->id), std::move(copy->blob));
    return resolution;
}

void installConflictCopies(ItemStore &store)
{
    store.setConflictResolver(resolveItemConflict);
}

} // namespace marlix
