#include "item_store.h"

#include "core/batch_file_writes.h"
#include "core/file_io.h"
#include "core/item_file_writer.h"
#include "core/item_ids.h"
#include "core/json.h"
#include "core/state_error.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <system_error>
#include <unordered_set>

namespace marlix {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJsonSuffix = ".json";
constexpr std::string_view kStateFileName = "_state.json";

bool consume(std::string_view &text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// The exact form this store writes, read without a general parser. Anything else (escapes,
// non-ASCII, white space, other key orders) returns none and goes through the JSON module.
// Whatever this accepts is valid JSON with the same values.
std::optional<ItemEntry> parseWrittenForm(std::string_view text)
{
    ItemEntry entry;
    if (!consume(text, "{\"blob\":"))
        return std::nullopt;
    if (consume(text, "null")) {
        entry.blob = nullptr;
    } else {
        if (!consume(text, "\""))
            return std::nullopt;
        const void *quote = std::memchr(text.data(), '"', text.size());
        if (!quote)
            return std::nullopt;
        auto end = std::size_t(static_cast<const char *>(quote) - text.data());
        // Printable ASCII without escapes reads as itself; written as one pass the compiler can vectorise.
        bool plain = true;
        for (std::size_t i = 0; i < end; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            plain &= (c >= 0x20) & (c <= 0x7E) & (c != '\\');
        }
        if (!plain)
            return std::nullopt;
        entry.blob = makeBlob(std::string(text.substr(0, end)));
        text.remove_prefix(end + 1);
    }
    if (!consume(text, ",\"rev\":"))
        return std::nullopt;
    std::size_t digits = 0;
    bool negative = !text.empty() && text.front() == '-';
    while (negative + digits < text.size() && text[negative + digits] >= '0' && text[negative + digits] <= '9')
        ++digits;
    // JSON allows no leading zeros; long numbers go the general way so range checks stay in one place.
    if (digits == 0 || digits > 18 || (digits > 1 && text[negative] == '0'))
        return std::nullopt;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + negative + digits, entry.rev);
    if (ec != std::errc())
        return std::nullopt;
    text.remove_prefix(negative + digits);
    if (!consume(text, ",\"dirty\":"))
        return std::nullopt;
    if (consume(text, "true"))
        entry.dirty = true;
    else if (consume(text, "false"))
        entry.dirty = false;
    else
        return std::nullopt;
    if (text != "}")
        return std::nullopt;
    return entry;
}

std::optional<ItemEntry> parseGeneralForm(std::string_view text)
{
    auto parsed = tryParseJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json &object = *parsed;
    ItemEntry entry;
    if (auto it = object.find("blob"); it != object.end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        entry.blob = makeBlob(it->get<std::string>());
    }
    if (auto it = object.find("rev"); it != object.end() && !it->is_null()) {
        auto rev = jsonInteger(*it);
        if (!rev)
            return std::nullopt;
        entry.rev = *rev;
    }
    if (auto it = object.find("dirty"); it != object.end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::nullopt;
        entry.dirty = it->get<bool>();
    }
    return entry;
}

// None when the cursor file is not an object with an integer (or missing or null) "since".
std::optional<std::int64_t> parseStateFile(std::string_view text)
{
    auto parsed = tryParseJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    auto it = parsed->find("since");
    if (it == parsed->end() || it->is_null())
        return 0;
    return jsonInteger(*it);
}

std::string cursorFileText(std::int64_t since)
{
    Json object = Json::object();
    object["since"] = since;
    return dumpJson(object);
}

} // namespace

std::string itemEntryToJson(const ItemEntry &entry)
{
    Json object = Json::object();
    object["blob"] = entry.blob ? Json(*entry.blob) : Json(nullptr);
    object["rev"] = entry.rev;
    object["dirty"] = entry.dirty;
    return dumpJson(object);
}

std::optional<ItemEntry> itemEntryFromJson(std::string_view text)
{
    if (auto fast = parseWrittenForm(text))
        return fast;
    return parseGeneralForm(text);
}

ItemStore::ItemStore(fs::path folder) : folder_(std::move(folder)), writer_(std::make_unique<ItemFileWriter>(folder_))
{
}

ItemStore::~ItemStore()
{
    if (engine_)
        engine_->stop();
    // The writer's end waits for the files still queued.
}

void ItemStore::requireWritable() const
{
    // A store that is being wiped or was disposed belongs to an ended session.
    if (disposed_ || resetting_ || ended_)
        throw StateError(kSignedOutMessage);
}

void ItemStore::clearMemos() const
{
    for (const auto &node : entries_)
        node.memo = BlobMemo{};
}

fs::path ItemStore::itemFilePath(const std::string &id) const
{
    requireSafeItemId(id);
    return folder_ / (id + std::string(kJsonSuffix));
}

fs::path ItemStore::stateFilePath() const
{
    return folder_ / std::string(kStateFileName);
}

void ItemStore::loadFolder()
{
    fs::create_directories(folder_);

    std::int64_t since = 0;
    bool itemSkipped = false;
    std::vector<fs::path> torn;
    readFilesIn(folder_, kJsonSuffix, [&](const std::string &name, std::optional<std::string> text) {
        if (name == kStateFileName) {
            since = text ? parseStateFile(*text).value_or(0) : 0;
            return;
        }
        auto id = name.substr(0, name.size() - kJsonSuffix.size());
        // A name no id of ours can have was not written by this store.
        if (!isSafeItemId(id))
            return;
        auto entry = text ? itemEntryFromJson(*text) : std::nullopt;
        if (!entry) {
            itemSkipped = true;
            // A replaced file is always whole, so one cut short (not JSON, and not ending as every
            // written form does) is a new item's file that a crash caught before its batch was
            // flushed: it was never reported stored.
            if (text && (text->empty() || (text->back() != '}' && !tryParseJson(*text))))
                torn.push_back(folder_ / name);
            return;
        }
        setEntryUnchecked(id, std::move(*entry));
    });
    // A skipped item is fetched again by the next full pull, which repairs it.
    since_ = itemSkipped ? 0 : since;
    if (!torn.empty())
        dropTornNewFiles(torn);
}

void ItemStore::dropTornNewFiles(const std::vector<fs::path> &torn)
{
    // The server may hold the item (a first pull cut short), so the next pull starts over, once:
    // the cursor goes to 0 on disk before the files go, and later loads find nothing to reset for.
    // Left in place, such a file (a restored item the server never had) reset the cursor at every
    // start. If the cursor cannot be written the files stay and the next load tries again.
    try {
        writeFileAtomically(stateFilePath(), cursorFileText(0));
        for (const auto &path : torn)
            fs::remove(path);
        flushFolder(folder_);
    } catch (const std::exception &) {
    }
}

QCoro::Task<> ItemStore::loadItemStore()
{
    if (disposed_)
        throw StateError(kSignedOutMessage);
    if (loaded_)
        co_return;
    entries_.clear();
    index_.clear();
    try {
        loadFolder();
    } catch (...) {
        entries_.clear();
        index_.clear();
        since_ = 0;
        throw;
    }
    loaded_ = true;
    pulledBefore_ = since_ != 0;
    syncRunEnded_ = false;
    ++changeCount_;
    forgetChanges();
}

const ItemEntry *ItemStore::entry(const std::string &id) const
{
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &it->second->second;
}

std::vector<std::pair<std::string, ItemEntry>> ItemStore::entries() const
{
    std::vector<std::pair<std::string, ItemEntry>> result;
    result.reserve(entries_.size());
    for (const auto &node : entries_)
        result.emplace_back(node.first, node.second);
    return result;
}

void ItemStore::noteChange(const std::string &id)
{
    ++changeCount_;
    // A load's thousands of entries are not worth keeping one by one.
    if (!loaded_ || journal_.size() >= keptChanges) {
        forgetChanges();
        return;
    }
    journal_.push_back(id);
}

void ItemStore::forgetChanges()
{
    journal_.clear();
    journalFrom_ = changeCount_;
}

std::optional<std::vector<std::string>> ItemStore::changesSince(std::uint64_t count) const
{
    if (count < journalFrom_ || count > changeCount_)
        return std::nullopt;
    return std::vector<std::string>(journal_.begin() + static_cast<std::ptrdiff_t>(count - journalFrom_),
                                    journal_.end());
}

std::optional<std::uint64_t> ItemStore::serialOf(const std::string &id) const
{
    auto it = index_.find(id);
    if (it == index_.end())
        return std::nullopt;
    return it->second->serial;
}

void ItemStore::setEntryUnchecked(const std::string &id, ItemEntry entry)
{
    noteChange(id);
    if (auto it = index_.find(id); it != index_.end()) {
        it->second->second = std::move(entry);
        return;
    }
    entries_.emplace_back(id, std::move(entry));
    auto last = std::prev(entries_.end());
    last->serial = nextSerial_++;
    index_.emplace(std::string_view(last->first), last);
}

void ItemStore::setEntry(const std::string &id, ItemEntry entry)
{
    requireSafeItemId(id);
    setEntryUnchecked(id, std::move(entry));
}

void ItemStore::dropEntry(const std::string &id)
{
    auto it = index_.find(id);
    if (it == index_.end())
        return;
    noteChange(id);
    auto node = it->second;
    index_.erase(it);
    entries_.erase(node);
}

void ItemStore::claimItemFile(const std::string &id) const
{
    writer_->claim(id);
}

namespace {

// The files of `ids` (each once) as their entries are now; grouped(entry or null) says which of
// them go with the step's one flush.
template<typename Grouped>
std::vector<ItemFileWriter::File> itemFilesOf(const ItemStore &store, const std::vector<std::string> &ids,
                                              Grouped grouped)
{
    std::vector<ItemFileWriter::File> files;
    files.reserve(ids.size());
    std::unordered_set<std::string_view> seen;
    for (const auto &id : ids) {
        if (!seen.insert(id).second)
            continue;
        const auto *current = store.entry(id);
        files.push_back(ItemFileWriter::File{id, store.itemFilePath(id),
                                             current ? std::optional(*current) : std::nullopt, grouped(current)});
    }
    return files;
}

} // namespace

QFuture<std::exception_ptr> ItemStore::queueItemFiles(const std::vector<std::string> &ids, bool groupFlush)
{
    return writer_->write(itemFilesOf(*this, ids, [groupFlush](const ItemEntry *) { return groupFlush; }));
}

QFuture<std::exception_ptr> ItemStore::queuePulledPage(const std::vector<std::string> &ids, std::int64_t since,
                                                       bool last, std::shared_ptr<PulledPages> pages)
{
    if (disposed_)
        throw StateError(kSignedOutMessage);
    // A merge that kept a local change the server does not have yet: flushed on its own.
    auto files = itemFilesOf(*this, ids, [](const ItemEntry *current) { return !current || !current->dirty; });
    return writer_->write(std::move(files), [pages = std::move(pages), path = stateFilePath(), since,
                                             last](std::exception_ptr failure) -> std::exception_ptr {
        if (!failure)
            failure = pages->failure;
        if (!failure) {
            try {
                // The next page's flush makes a cursor durable; the last one is flushed itself.
                if (last)
                    writeFileAtomically(path, cursorFileText(since));
                else
                    replaceFiles({PendingFileWrite{path, cursorFileText(since)}});
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure && !pages->failure)
            pages->failure = failure;
        return failure;
    });
}

void ItemStore::pulledPageSaved(std::int64_t since)
{
    since_ = since;
}

QCoro::Task<> ItemStore::settleWrites()
{
    auto self = shared_from_this();
    co_await writer_->settle();
}

bool ItemStore::hasQueuedWrites() const
{
    return !writer_->isIdle();
}

void ItemStore::persistItem(const std::string &id)
{
    if (disposed_)
        throw StateError(kSignedOutMessage);
    auto path = itemFilePath(id);
    claimItemFile(id);
    if (const auto *current = entry(id)) {
        writeFileAtomically(path, itemEntryToJson(*current));
    } else if (fs::remove(path)) {
        // A lost deletion would bring the item back at the next start.
        flushFolder(folder_);
    }
}

QCoro::Task<> ItemStore::persistItemsInBackground(std::vector<std::string> ids)
{
    auto self = shared_from_this();
    if (disposed_)
        throw StateError(kSignedOutMessage);
    if (ids.empty())
        co_return;
    // In the queue with the local saves: a save queued after the group is written after it.
    if (auto failure = co_await queueItemFiles(ids, true))
        std::rethrow_exception(failure);
}

void ItemStore::saveSince(std::int64_t since)
{
    if (disposed_)
        throw StateError(kSignedOutMessage);
    since_ = since;
    writeFileAtomically(stateFilePath(), cursorFileText(since));
}

void ItemStore::applyLocalPut(const std::string &id, SharedBlob blob)
{
    if (auto it = index_.find(id); it != index_.end()) {
        noteChange(id);
        // A tombstone comes back to life with its old revision.
        it->second->second.blob = std::move(blob);
        it->second->second.dirty = true;
        return;
    }
    setEntryUnchecked(id, ItemEntry{std::move(blob), 0, true});
}

QCoro::Task<> ItemStore::putItem(std::string id, std::string blob)
{
    auto self = shared_from_this();
    requireWritable();
    requireSafeItemId(id);
    co_await loadItemStore();
    requireWritable();
    applyLocalPut(id, makeBlob(std::move(blob)));
    auto written = queueItemFiles({id}, false);
    notifyChanged();
    scheduleSync();
    if (auto failure = co_await std::move(written))
        std::rethrow_exception(failure);
}

QCoro::Task<> ItemStore::putItems(ItemBlobList blobs, std::optional<std::map<std::string, std::string>> expectedOld,
                                  NewItemsFlush flush)
{
    auto self = shared_from_this();
    requireWritable();
    for (const auto &[id, blob] : blobs)
        requireSafeItemId(id);
    co_await loadItemStore();
    requireWritable();
    if (disposed_)
        throw StateError(kSignedOutMessage);
    // Items that replace a file are flushed one by one, so a crash never costs the old copy.
    // Items new to the store (a restore or an import brings thousands) are written together and
    // flushed once; if that fails they are taken back out, so the store holds none of them.
    // The new items by their entries' own ids (a list node never moves), not copies of them.
    std::vector<const std::string *> added;
    std::unordered_set<const std::string *> batched;
    for (auto &[id, blob] : blobs) {
        if (expectedOld) {
            if (auto expected = expectedOld->find(id); expected != expectedOld->end()) {
                const auto *current = entry(id);
                if (!current || !current->blob || *current->blob != expected->second)
                    continue;
            }
        }
        const bool isNew = !index_.contains(id);
        applyLocalPut(id, makeBlob(std::move(blob)));
        const std::string *own = &index_.find(id)->second->first;
        if (isNew) {
            added.push_back(own);
            batched.insert(own);
        } else if (batched.contains(own)) {
            // Put twice in one call: the batch writes its last blob.
        } else {
            persistItem(id);
        }
    }
    std::unordered_set<const std::string *>().swap(batched);
    if (!added.empty()) {
        try {
            // Each file text (a copy of its blob) is made by the worker that writes it, so the
            // batch never holds a second copy of its blobs. The entries are not changed meanwhile:
            // this thread waits for the writes.
            std::vector<const ItemEntry *> addedEntries;
            addedEntries.reserve(added.size());
            for (const std::string *id : added) {
                addedEntries.push_back(entry(*id));
                claimItemFile(*id);
            }
            createFiles(added.size(), [&](std::size_t i) {
                return PendingFileWrite{itemFilePath(*added[i]), itemEntryToJson(*addedEntries[i])};
            });
            if (flush == NewItemsFlush::now)
                flushFileSystemOf(folder_);
        } catch (...) {
            for (const std::string *own : added) {
                const std::string id = *own; // the entry owns `own`
                std::error_code ignored;
                fs::remove(itemFilePath(id), ignored);
                fs::remove(pendingSiblingOf(itemFilePath(id)), ignored);
                dropEntry(id);
            }
            throw;
        }
    }
    notifyChanged();
    scheduleSync();
}

void ItemStore::flushNewItems() const
{
    flushFileSystemOf(folder_);
}

QCoro::Task<> ItemStore::removeItems(std::vector<std::string> ids)
{
    auto self = shared_from_this();
    requireWritable();
    co_await loadItemStore();
    requireWritable();
    std::vector<std::string> touched;
    for (const auto &id : ids) {
        auto it = index_.find(id);
        if (it == index_.end())
            continue;
        auto &current = it->second->second;
        if (current.rev != 0) {
            // The server has it: keep a tombstone until the deletion is accepted.
            noteChange(id);
            current.blob = nullptr;
            current.dirty = true;
        } else {
            dropEntry(id);
        }
        touched.push_back(id);
    }
    auto written = queueItemFiles(touched, false);
    notifyChanged();
    scheduleSync();
    if (auto failure = co_await std::move(written))
        std::rethrow_exception(failure);
}

QCoro::Task<> ItemStore::resetItemStore()
{
    auto self = shared_from_this();
    // The end of a session wipes the store: allowed after endSession.
    if (disposed_ || resetting_)
        throw StateError(kSignedOutMessage);
    resetting_ = true;
    try {
        if (engine_)
            co_await engine_->cancelRuns();
        // Nothing queued may land in the folder after it is gone (and with nothing queued the
        // wipe goes on at once, as the end of a session expects).
        if (!writer_->isIdle())
            co_await writer_->settle();
        entries_.clear();
        index_.clear();
        since_ = 0;
        ++changeCount_;
        forgetChanges();
        std::error_code ec;
        if (fs::exists(folder_, ec))
            fs::remove_all(folder_);
    } catch (...) {
        resetting_ = false;
        loaded_ = false;
        throw;
    }
    resetting_ = false;
    loaded_ = false;
    notifyChanged();
}

void ItemStore::disposeItemStore()
{
    disposed_ = true;
    if (engine_)
        engine_->stop();
    // What was saved before the end is on disk when the store is gone.
    writer_->waitForAll();
    onSignedOut_ = nullptr;
    conflictResolver_ = nullptr;
    disconnect(this, &ItemStore::changed, nullptr, nullptr);
    disconnect(this, &ItemStore::conflictCopiesKept, nullptr, nullptr);
}

std::optional<std::string> ItemStore::blobOf(const std::string &id) const
{
    const auto *current = entry(id);
    if (!current || !current->blob)
        return std::nullopt;
    return *current->blob;
}

SharedBlob ItemStore::sharedBlobOf(const std::string &id) const
{
    const auto *current = entry(id);
    return current ? current->blob : nullptr;
}

ItemBlobList ItemStore::itemBlobs() const
{
    ItemBlobList result;
    result.reserve(entries_.size());
    for (const auto &node : entries_)
        if (node.second.blob)
            result.emplace_back(node.first, *node.second.blob);
    return result;
}

SharedItemBlobList ItemStore::sharedItemBlobs() const
{
    SharedItemBlobList result;
    result.reserve(entries_.size());
    for (const auto &node : entries_)
        if (node.second.blob)
            result.emplace_back(node.first, node.second.blob);
    return result;
}

std::set<std::string> ItemStore::liveItemIds() const
{
    std::set<std::string> result;
    for (const auto &node : entries_)
        if (node.second.blob)
            result.insert(node.first);
    return result;
}

bool ItemStore::hasDirtyItems() const
{
    return std::any_of(entries_.begin(), entries_.end(), [](const auto &item) { return item.second.dirty; });
}

void ItemStore::setSyncEngine(std::shared_ptr<ItemSyncEngine> engine)
{
    if (engine_ && engine_ != engine)
        engine_->stop();
    engine_ = std::move(engine);
}

void ItemStore::scheduleSync()
{
    if (engine_ && !disposed_)
        engine_->scheduleSync();
}

QCoro::Task<> ItemStore::syncNow()
{
    auto self = shared_from_this();
    if (!engine_ || disposed_)
        co_return;
    co_await engine_->syncNow();
    if (markSyncRunEnded())
        notifyChanged();
}

bool ItemStore::markSyncRunEnded()
{
    if (!loaded_ || syncRunEnded_)
        return false;
    const bool known = isContentKnown();
    syncRunEnded_ = true;
    return !known;
}

void ItemStore::reportServerSignedOut()
{
    if (disposed_ || !onSignedOut_)
        return;
    auto hook = onSignedOut_;
    hook();
}

void ItemStore::notifyChanged()
{
    if (!disposed_)
        emit changed();
}

void ItemStore::reportConflictCopies(int count)
{
    if (count > 0 && !isEnded())
        emit conflictCopiesKept(count);
}

} // namespace marlix
