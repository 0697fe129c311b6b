#pragma once

// Note plaintext the core made is zeroed before its memory is freed, as keys are: the data maps
// opened out of items, the maps and texts sealed into them, and the records of the note cache. A
// buffer another holder still shares is that holder's to wipe.

#include "core/json.h"
#include "core/note_record.h"

#include <memory>

namespace marlix {

// Zeroes every text value (keys are the format's own names) and array element in the value.
void wipeJsonTexts(Json &value);

// Zeroes the note's texts that this record alone holds.
void wipeNoteTexts(NoteRecord &note);

// A shared record whose texts are wiped when its last holder lets it go.
std::shared_ptr<const NoteRecord> makeWipedSharedNote(NoteRecord note);

} // namespace marlix
