/*
 * Pure helpers for the trash page that keep no state: they take times, flags and note lists and
 * return a number, a text, an enum choice or a new selection set. Times are microseconds; the days
 * left and the shown date both come from a note's deletion time. The selection helpers never
 * change the set they are given; they return a new one, and the controller stores it.
 */
#include "workspace/archive/trash_rules.h"

#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "workspace/home/note_display.h"

#include <QDateTime>

#include <algorithm>

namespace marlix {

int daysLeftInTrash(TimeUs deletedAt, TimeUs now)
{
    // Example: deleted 45 hours ago gives 1 whole day and 29 left; deleted 31 days ago gives 30
    // less 31, which the clamp raises to 1; zero elapsed gives 30.
    const TimeUs elapsed = now - deletedAt;
    // A deletion time ahead of the clock counts as "just now".
    const std::int64_t wholeDays = elapsed > 0 ? elapsed / kDayUs : 0;
    return int(std::clamp<std::int64_t>(kTrashDays - wholeDays, 1, kTrashDays));
}

QString trashDateText(TimeUs deletedAt)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msFromUs(deletedAt)).toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    // Pads single digits with a zero: hour 9 becomes "09", while day and month stay unpadded.
    auto twoDigits = [](int n) { return QString::number(n).rightJustified(2, u'0'); };
    return QString::number(date.day()) + u'/' + QString::number(date.month()) + u' ' + twoDigits(time.hour()) + u':'
           + twoDigits(time.minute());
}

TrashTap trashTapAction(bool shift, bool ctrl, bool anchorAndNoteShown, bool selecting)
{
    // Shift wins over Ctrl only when a range is possible; Shift with no shown anchor falls
    // through, so it toggles only with Ctrl or in selection mode and otherwise does nothing.
    if (shift && anchorAndNoteShown)
        return TrashTap::selectRange;
    if (ctrl || selecting)
        return TrashTap::toggle;
    return TrashTap::nothing;
}

std::optional<NoteIdSet> trashSelectionWithRange(const NoteIdSet &selection, const SharedNoteList &shown,
                                                 const QString &anchorId, const QString &noteId)
{
    int anchor = -1;
    int note = -1;
    // One pass finds both positions; when anchor and note are the same id, the range below covers
    // that one row.
    for (int i = 0; i < int(shown.size()); ++i) {
        if (shown[std::size_t(i)]->id == anchorId)
            anchor = i;
        if (shown[std::size_t(i)]->id == noteId)
            note = i;
    }
    if (anchor < 0 || note < 0)
        return std::nullopt;
    NoteIdSet result = selection;
    // Both ends are included in either order: anchor at 5 and note at 2 add rows 2 to 5, on top of
    // what was already selected.
    for (int i = std::min(anchor, note); i <= std::max(anchor, note); ++i)
        result.insert(shown[std::size_t(i)]->id);
    return result;
}

NoteIdSet toggledSelectAllInTrash(const NoteIdSet &selection, const SharedNoteList &shown)
{
    // all_of is true for an empty list, so with no notes shown the result is an empty selection.
    const bool all = std::all_of(shown.begin(), shown.end(), [&](const SharedNote &n) { return selection.contains(n->id); });
    if (all)
        return {};
    NoteIdSet result = selection;
    for (const auto &note : shown)
        result.insert(note->id);
    return result;
}

TrashKey trashKeyAction(int key, bool ctrl, bool notesShown, bool selecting)
{
    // With Ctrl held only Ctrl+A acts, and only when notes are shown; Ctrl+Delete is not handled
    // even while selecting.
    if (ctrl)
        return key == Qt::Key_A && notesShown ? TrashKey::selectAll : TrashKey::notHandled;
    if (!selecting)
        return TrashKey::notHandled;
    if (key == Qt::Key_Delete)
        return TrashKey::deleteSelection;
    if (key == Qt::Key_Escape)
        return TrashKey::clearSelection;
    return TrashKey::notHandled;
}

QString deleteForeverMessage(const AppTexts &texts, const SharedNoteList &notes)
{
    // Exactly one note is named; any other count, zero included, takes the counted text.
    if (notes.size() == 1)
        return texts.noteWillBeDeletedForever(noteNameForMessages(*notes.front(), texts.untitledNote()));
    return texts.notesWillBeDeletedForever(int(notes.size()));
}

QString restoredMessage(const AppTexts &texts, const SharedNoteList &notes)
{
    if (notes.size() == 1)
        return texts.restoredNote(noteNameForMessages(*notes.front(), texts.untitledNote()));
    return texts.restoredNotes(int(notes.size()));
}

} // namespace marlix
