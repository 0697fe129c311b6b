#pragma once

// The store steps shared by the backup restore and the importers: they never write over an item
// that is already in the user's store.

#include "core/note_record.h"

#include <QCoro/QCoroTask>

#include <set>
#include <string>
#include <vector>

namespace marlix {

// The ids of every item of the signed-in user's store that holds content (live and trashed notes
// alike) plus the reserved tag-list id. StateError "signed out" without a signed-in store.
// Loads the store first, so an unread store never looks empty.
QCoro::Task<std::set<std::string>> takenItemIds();

// Stores the note under its own id unless that id is in `taken`: false, nothing stored. Otherwise
// the id joins `taken` (before the first wait, so the set need not outlive the call), the note's
// data map is sealed with the current data key and item format with its own times and no deletion
// time, and the item is put into the store, marked for sync.
QCoro::Task<bool> storeNoteIfNew(std::set<std::string> &taken, NoteRecord note);

// storeNoteIfNew for each note in order, with one write to the store for all of them: how many
// were stored. When the write fails none of them is stored and their ids leave `taken` again.
// The new files are not flushed: after its last batch the caller calls flushStoredNotes once.
QCoro::Task<int> storeNotesIfNew(std::set<std::string> &taken, std::vector<NoteRecord> notes);
void flushStoredNotes();

} // namespace marlix
