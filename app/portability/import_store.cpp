#include "portability/import_store.h"

#include "core/item_envelope.h"
#include "core/item_store.h"
#include "core/notes_repository.h"
#include "core/session_holder.h"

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
    ItemBlobList blobs;
    std::vector<std::string> claimed;
    for (auto &note : notes) {
        auto id = note.id.toStdString();
        if (!taken.insert(id).second)
            continue;
        claimed.push_back(id);
        blobs.emplace_back(id, co_await sealNote(id, noteToJson(note), msFromUs(note.createdAt), 0, msFromUs(note.updatedAt)));
    }
    if (blobs.empty())
        co_return 0;
    try {
        co_await store->putItems(std::move(blobs));
    } catch (...) {
        for (const auto &id : claimed)
            taken.erase(id);
        throw;
    }
    co_return int(claimed.size());
}

} // namespace marlix
