#include "note_cache.h"

#include "core/encryption_session.h"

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
