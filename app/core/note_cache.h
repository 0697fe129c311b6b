#pragma once

// The decrypted notes of the process, by item id: the last blob opened for the id and what came
// out of it. A reload then costs one blob comparison per unchanged note. Everything is dropped
// when the data key goes away, so no plaintext outlives the open vault.

#include "core/item_store.h"
#include "core/note_record.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace marlix {

using SharedNote = std::shared_ptr<const NoteRecord>;
using SharedNoteList = std::vector<SharedNote>;

class NoteCache {
public:
    struct Entry {
        SharedBlob blob;
        SharedNote note; // null: the blob does not open as a note
    };

    // The entry for the id when it was made from the same blob text.
    const Entry *find(const std::string &id, const SharedBlob &blob);
    void put(const std::string &id, SharedBlob blob, SharedNote note);
    // Drops every entry and the memos of the stores it tracks.
    void clear();
    // Stores whose entry memos hold notes of this cache; true when the store can be reached later
    // (it is owned by a shared pointer), so its memos may be written.
    bool trackMemos(const ItemStore &store);
    std::size_t size() const { return entries_.size(); }
    // Changes at every clear; what was derived from the cache before is stale after.
    std::uint64_t generation() const { return generation_; }

private:
    std::unordered_map<std::string, Entry> entries_;
    std::vector<std::weak_ptr<const ItemStore>> memoStores_;
    std::uint64_t generation_ = 1;
};

// The process-wide cache; it clears itself whenever the data key is dropped.
NoteCache &noteCache();

} // namespace marlix
