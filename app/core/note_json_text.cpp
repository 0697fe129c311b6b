/*
 * Writes the note's data map into a buffer sized by jsonTextBound, then wipes the map's texts;
 * wipe zeroes the held text.
 */
#include "core/note_json_text.h"

#include "core/json.h"
#include "core/plaintext_wipe.h"
#include "core/secret_bytes.h"

namespace marlix {

NoteJsonText::NoteJsonText(const NoteRecord &note)
{
    Json data = noteToJson(note);
    JsonWriter writer(jsonTextBound(data));
    writer.value(data);
    text_ = writer.take();
    wipeJsonTexts(data);
}

void NoteJsonText::wipe()
{
    wipeText(text_);
}

} // namespace marlix
