#pragma once

// Both sides of a conflict are kept. When a sync merge (or an editor saving over a version it did
// not see) has to choose between two live versions of a note, the chosen one stays the note and
// the other one, when it differs in anything a user sees, becomes a new note: the same content,
// its title marked as a conflict copy, its own times. The copy's id comes from the note's id and
// the losing envelope, so every device that meets the same conflict makes the same copy, and
// meeting it again makes nothing new. The tag list is merged instead: the union by tag id.

#include "core/item_store.h"
#include "core/note_record.h"
#include "core/tags_repository.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marlix {

// The title of a copy of a note titled `title` (possibly empty); the shell installs the one in
// the user's language.
using ConflictCopyTitler = std::function<QString(const QString &title)>;
void setConflictCopyTitler(ConflictCopyTitler titler);
QString conflictCopyTitle(const QString &title);

// The copy's id: UUID-shaped, from a SHA-256 of the note id and the losing envelope text.
std::string conflictCopyId(std::string_view noteId, std::string_view loserBlob);

// Whether two versions differ in what a user sees: title, body and its styling, checklist mode,
// items and their states, tags, attachments or the lock. Pins, blur, archive, place and
// reminder do not count.
bool notesLookDifferent(const NoteRecord &a, const NoteRecord &b);

// The union by tag id: the winner's tags (names and colours) in their order, then the loser's
// others in theirs.
TagList mergeTagLists(const TagList &winner, const TagList &loser);

// The blob of the copy that keeps the version in `loserBlob` of note `noteId`, under the id
// conflictCopyId gives; none when that version does not open (or the vault is locked) or when
// `kept` (the version that stays, null when it does not open) looks the same.
struct ConflictCopy {
    std::string id;
    std::string blob;
};
std::optional<ConflictCopy> makeConflictCopy(const std::string &noteId, std::string_view loserBlob,
                                             const NoteRecord *kept);

// The resolver the notes layer installs on every store it works on.
ConflictResolution resolveItemConflict(const ItemStore &store, const ItemConflict &conflict);
void installConflictCopies(ItemStore &store);

} // namespace marlix
