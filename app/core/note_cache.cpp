/*
 * Keeps, per item id, the last blob opened and the note it gave, so listings can skip reopening
 * unchanged blobs. A hit needs the same blob pointer or equal blob text. clear empties the
 * entries, bumps the generation and empties the memos of each still-living store registered
 * through trackMemos.
 */
#include "note_cache.h"

#include "core/encryption_session.h"

#include <algorithm>

namespace marlix {

const NoteCache::Entry *NoteCache::find(const std::string &id, const SharedBlob &blob)
{
    auto it = entries_.find(id);
    if (it == entries_.end() || !blob)
        return nullptr;
    auto &entry = it->second;
    if (entry.blob == blob)
        return &entry;
    if (!entry.blob || *entry.blob != *blob)
        return nullptr;
    // Same text in a new buffer (a pull that rewrote it): keep the store's copy only.
    entry.blob = blob;
    return &entry;
}

void NoteCache::put(const std::string &id, SharedBlob blob, SharedNote note)
{
    entries_.insert_or_assign(id, Entry{std::move(blob), std::move(note)});
}

void NoteCache::clear()
{
    entries_.clear();
    ++generation_;
    // The tracked list is moved out before the stores are told, so the loop walks a local copy and
    // memoStores_ is left empty whatever clearMemos does.
    auto stores = std::move(memoStores_);
    memoStores_.clear();
    for (const auto &weak : stores)
        if (auto store = weak.lock())
            store->clearMemos();
}

bool NoteCache::trackMemos(const ItemStore &store)
{
    auto weak = store.weak_from_this();
    if (weak.expired())
        return false;
    std::erase_if(memoStores_, [](const auto &tracked) { return tracked.expired(); });
    // Two weak pointers name the same store when neither is owner_before the other, so a store is
    // tracked at most once.
    auto same = [&weak](const auto &tracked) { return !tracked.owner_before(weak) && !weak.owner_before(tracked); };
    if (std::none_of(memoStores_.begin(), memoStores_.end(), same))
        memoStores_.push_back(std::move(weak));
    return true;
}

NoteCache &noteCache()
{
    static NoteCache *cache = [] {
        auto *made = new NoteCache();
        QObject::connect(&encryptionSession(), &EncryptionSession::dataKeyDropped, [made] { made->clear(); });
        return made;
    }();
    return *cache;
}

} // namespace marlix
