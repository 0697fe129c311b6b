#pragma once

// The compact JSON text of a note's data map, for telling two versions of a note apart. It holds
// the note's plaintext, so it is zeroed before it is freed, and so is the data map written on the
// way; the text is written into room for its whole length, so no shorter copy is freed either.

#include "core/note_record.h"

#include <string>

namespace marlix {

class NoteJsonText {
public:
    explicit NoteJsonText(const NoteRecord &note);
    ~NoteJsonText() { wipe(); }
    NoteJsonText(const NoteJsonText &) = delete;
    NoteJsonText &operator=(const NoteJsonText &) = delete;

    bool operator==(const NoteJsonText &other) const { return text_ == other.text_; }

    const std::string &text() const { return text_; }
    // Zeroes the text now and empties it.
    void wipe();

private:
    std::string text_;
};

} // namespace marlix
