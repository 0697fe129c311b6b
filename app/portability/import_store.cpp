#include "portability/import_store.h"

#include "core/item_envelope.h"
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

} // namespace marlix
