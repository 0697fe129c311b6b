#pragma once

// The trash page's rules as pure functions: the days a note has left, its deletion time as
// shown, and how taps and keys change the selection. The screen only applies their results.

#include "core/note_cache.h"
#include "core/note_record.h"
#include "workspace/home/note_selection.h"

#include <QString>

#include <optional>

namespace marlix {

class AppTexts;

inline constexpr int kTrashDays = 30;
inline constexpr TimeUs kDayUs = 24LL * 60 * 60 * 1'000'000;

// 30 less the whole days since the deletion, kept between 1 and 30: a note past its time (the
// purge has not run yet, or failed) still reads "1 day", never 0 or less.
int daysLeftInTrash(TimeUs deletedAt, TimeUs now);

// Local day and month without leading zeros and the time with two digits each: "7/3 09:05".
QString trashDateText(TimeUs deletedAt);

// What a tap on a trashed note does.
enum class TrashTap { selectRange, toggle, nothing };
TrashTap trashTapAction(bool shift, bool ctrl, bool anchorAndNoteShown, bool selecting);

// Adds every shown note from the anchor to the note, both ends included, locked ones too.
// None when either is not shown.
std::optional<NoteIdSet> trashSelectionWithRange(const NoteIdSet &selection, const SharedNoteList &shown,
                                                 const QString &anchorId, const QString &noteId);

// Empties the selection when every shown note is selected, otherwise selects them all.
NoteIdSet toggledSelectAllInTrash(const NoteIdSet &selection, const SharedNoteList &shown);

// Keys of the trash page (key-down only, the page on top).
enum class TrashKey { selectAll, deleteSelection, clearSelection, notHandled };
TrashKey trashKeyAction(int key, bool ctrl, bool notesShown, bool selecting);

// The delete-forever question and the restore message: one note is named, more are counted.
QString deleteForeverMessage(const AppTexts &texts, const SharedNoteList &notes);
QString restoredMessage(const AppTexts &texts, const SharedNoteList &notes);

} // namespace marlix
