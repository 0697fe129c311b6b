#pragma once

// The selection rules of the note list as pure functions over the shown and all notes, so the
// controller only applies their results.

#include "core/note_cache.h"

#include <QSet>
#include <QString>

#include <optional>

namespace marlix {

using NoteIdSet = QSet<QString>;

// Selects every unlocked shown note, or empties the selection when all of them already are
// (also when there is none to select).
NoteIdSet toggledSelectAll(const NoteIdSet &selection, const SharedNoteList &shown);

// Adds the unlocked shown notes from the anchor to the note, both ends included. None when
// either is not shown (the caller then toggles the note alone).
std::optional<NoteIdSet> selectionWithRange(const NoteIdSet &selection, const SharedNoteList &shown,
                                            const QString &anchorId, const QString &noteId);

// Keeps only the ids of shown notes: what the list hides is never acted on.
NoteIdSet prunedSelection(const NoteIdSet &selection, const SharedNoteList &shown);

// The selected notes among `notes`, in list order.
SharedNoteList selectedNotes(const NoteIdSet &selection, const SharedNoteList &notes);

// Whether every selected note found among `notes` is pinned (blurred); true when none is found.
bool allSelectedPinned(const NoteIdSet &selection, const SharedNoteList &notes);
bool allSelectedBlurred(const NoteIdSet &selection, const SharedNoteList &notes);

} // namespace marlix
