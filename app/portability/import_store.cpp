#include "portability/import_store.h"

#include "core/item_envelope.h"
#include "core/item_store.h"
#include "core/notes_repository.h"
#include "core/session_holder.h"

#include <QtConcurrent/QtConcurrentMap>

#include <exception>
#include <mutex>

namespace marlix {

QCoro::Task<std::set<std::string>> takenItemIds()
{
    auto store = requireItemStore();
    co_await store->loadItemStore();
    auto ids = store->liveItemIds();
    ids.insert(tagsItemId);
    co_return ids;
}

QCoro::Task<bool> storeNoteIfNew(std::set<std::string> &taken, NoteRecord note)
{
    auto id = note.id.toStdString();
    if (!taken.insert(id).second)
        co_return false;
    auto store = requireItemStore();
    auto blob = co_await sealNote(id, noteToJson(note), msFromUs(note.createdAt), 0, msFromUs(note.updatedAt));
    co_await store->putItem(std::move(id), std::move(blob));
    co_return true;
}

QCoro::Task<int> storeNotesIfNew(std::set<std::string> &taken, std::vector<NoteRecord> notes)
{
    auto store = requireItemStore();
    // What sealNote would take from the session, read once here on the calling thread.
    const SecretBytes key = itemSessionHooks().requireDataKey();
    const bool versioned = currentItemFormat() >= 2;
    const std::string uid = versioned ? itemSessionHooks().signedInUid() : std::string();

    struct Sealing {
        NoteRecord *note;
        std::string id;
        std::string blob;
    };
    std::vector<Sealing> sealings;
    for (auto &note : notes) {
        auto id = note.id.toStdString();
        if (taken.insert(id).second)
            sealings.push_back({&note, std::move(id), {}});
    }
    if (sealings.empty())
        co_return 0;
    // Each note is sealed on its own (its own nonce), so a batch spreads over the worker threads.
    std::mutex failureLock;
    std::exception_ptr failure;
    QtConcurrent::blockingMap(sealings, [&](Sealing &sealing) {
        try {
            NoteRecord &note = *sealing.note;
            const Json data = noteToJson(note);
            sealing.blob = versioned ? encodeVersionedEnvelopeNow(msFromUs(note.createdAt), key, 0, sealing.id, data, uid,
                                                                  msFromUs(note.updatedAt))
                                     : encodeLegacyEnvelopeNow(msFromUs(note.createdAt), key, 0, data,
                                                               msFromUs(note.updatedAt));
            // Let go of each note once sealed, so the batch holds about one copy of each note
            // (the note or its blob), not both, until the store takes the blobs.
            note = NoteRecord();
        } catch (...) {
            std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    });
    ItemBlobList blobs;
    blobs.reserve(sealings.size());
    for (auto &sealing : sealings)
        blobs.emplace_back(sealing.id, std::move(sealing.blob));
    try {
        if (failure)
            std::rethrow_exception(failure);
        co_await store->putItems(std::move(blobs), std::nullopt, ItemStore::NewItemsFlush::byCaller);
    } catch (...) {
        for (const auto &sealing : sealings)
            taken.erase(sealing.id);
        throw;
    }
    co_return int(sealings.size());
}

void flushStoredNotes()
{
    requireItemStore()->flushNewItems();
}

} // namespace marlix
