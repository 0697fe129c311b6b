/*
 * Zeroes note plaintext in place: wipeJsonTexts walks a JSON value recursively, wipeNoteTexts
 * clears a record's texts where this record alone holds them, and makeWipedSharedNote attaches
 * that wipe to a shared record's release.
 */
#include "core/plaintext_wipe.h"

#include "core/secret_bytes.h"

namespace marlix {

void wipeJsonTexts(Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        wipeText(value.get_ref<Json::string_t &>());
        return;
    case Json::value_t::array:
        for (auto &element : value.get_ref<Json::array_t &>())
            wipeJsonTexts(element);
        return;
    case Json::value_t::object:
        // Only member values are wiped; the names stay as they are.
        for (auto &member : value.get_ref<Json::object_t &>())
            wipeJsonTexts(member.second);
        return;
    default:
        return;
    }
}

namespace {

// Absent optional fields have nothing to wipe and are skipped.
void wipe(std::optional<QString> &text)
{
    if (text)
        wipeIfUnshared(*text);
}

} // namespace

void wipeNoteTexts(NoteRecord &note)
{
    // A text still shared with another QString, such as a copy held elsewhere, is left intact.
    wipeIfUnshared(note.title);
    wipeIfUnshared(note.body);
    wipe(note.lockSalt);
    wipe(note.lockHash);
    wipe(note.location);
    for (auto &item : note.checklistItems) {
        wipeIfUnshared(item.text);
        wipe(item.label);
    }
    for (auto &attachment : note.attachments) {
        wipeIfUnshared(attachment.name);
        wipeIfUnshared(attachment.key);
    }
}

std::shared_ptr<const NoteRecord> makeWipedSharedNote(NoteRecord note)
{
    // The deleter runs once, when the last shared holder lets go, wiping the texts before freeing.
    return std::shared_ptr<const NoteRecord>(new NoteRecord(std::move(note)), [](const NoteRecord *record) {
        // The record is only ever read through this pointer; its owner may change it as it goes.
        auto *owned = const_cast<NoteRecord *>(record);
        wipeNoteTexts(*owned);
        delete owned;
    });
}

} // namespace marlix
