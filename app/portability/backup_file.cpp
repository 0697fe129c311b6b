#include "portability/backup_file.h"

#include "core/app_crypto.h"
#include "core/base64.h"
#include "core/base64_detail.h"
#include "core/crypto_detail.h"
#include "core/item_ids.h"
#include "core/tags_repository.h"
#include "portability/import_store.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

namespace marlix {

namespace {

Json backupNoteJson(const NoteRecord &note)
{
    Json entry = noteToJson(note);
    entry["id"] = note.id.toStdString();
    entry["createdAt"] = msFromUs(note.createdAt);
    entry["updatedAt"] = msFromUs(note.updatedAt);
    return entry;
}

} // namespace

Json backupPlaintext(const std::vector<NoteRecord> &notes, const std::vector<TagRecord> &tags)
{
    Json noteList = Json::array();
    for (const auto &note : notes)
        noteList.push_back(backupNoteJson(note));
    Json tagList = Json::array();
    for (const auto &tag : tags)
        tagList.push_back(tagToJson(tag));
    Json plain = Json::object();
    plain["notes"] = std::move(noteList);
    plain["tags"] = std::move(tagList);
    return plain;
}

std::string backupPlaintextText(const std::vector<NoteRecord> &notes, const std::vector<TagRecord> &tags)
{
    // The text of backupPlaintext without its tree: each note is written on its own and the
    // pieces joined into one buffer of the exact size, so the plaintext is held about once.
    std::vector<std::string> pieces;
    pieces.reserve(notes.size());
    std::size_t total = 0;
    for (const auto &note : notes) {
        pieces.push_back(dumpJson(backupNoteJson(note)));
        total += pieces.back().size() + 1;
    }
    Json tagList = Json::array();
    for (const auto &tag : tags)
        tagList.push_back(tagToJson(tag));
    const std::string tagText = dumpJson(tagList);
    std::string out;
    out.reserve(total + tagText.size() + 32);
    out += "{\"notes\":[";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += ',';
        out += pieces[i];
        std::string().swap(pieces[i]);
    }
    out += "],\"tags\":";
    out += tagText;
    out += '}';
    return out;
}

namespace {

// The outer file around the sealed plaintext, written straight into its final buffer: the cipher
// text goes out as base64 once, with no escaping pass and no copy. The bytes are those of the
// project's JSON writer for {"format","version","salt","payload":{"nonce","cipherText","mac"}}.
QByteArray outerFile(QByteArrayView salt, QByteArrayView nonce, std::string_view cipherText, QByteArrayView mac)
{
    const std::string head = std::string("{\"format\":\"") + kBackupFormat + "\",\"version\":"
                             + std::to_string(kBackupVersion) + ",\"salt\":\"" + base64Encode(salt)
                             + "\",\"payload\":{\"nonce\":\"" + base64Encode(nonce) + "\",\"cipherText\":\"";
    const std::string tail = "\",\"mac\":\"" + base64Encode(mac) + "\"}}";
    const std::size_t body = detail::base64EncodedLength(cipherText.size(), true);
    QByteArray out(qsizetype(head.size() + body + tail.size()), Qt::Uninitialized);
    char *at = out.data();
    std::memcpy(at, head.data(), head.size());
    at += head.size();
    at += detail::base64EncodeTo(QByteArrayView(cipherText.data(), qsizetype(cipherText.size())), at, false, true, true);
    std::memcpy(at, tail.data(), tail.size());
    return out;
}

// Seals the plaintext in place under the key and nonce, then writes the file around it.
QByteArray sealedBackupFile(std::string plain, const SecretBytes &key, QByteArrayView salt, QByteArrayView nonce)
{
    char mac[AppCrypto::macLength];
    detail::gcmEncryptInto(key, nonce, {}, QByteArrayView(plain.data(), qsizetype(plain.size())), plain.data(), mac);
    return outerFile(salt, nonce, plain, QByteArrayView(mac, AppCrypto::macLength));
}

std::int64_t backupTime(const Json &entry, const char *key)
{
    auto found = entry.find(key);
    if (found == entry.end())
        throw NotABackupFileError(std::string("a note without \"") + key + "\"");
    auto ms = jsonInteger(*found);
    if (!ms || *ms > maxDateTimeMs || *ms < -maxDateTimeMs)
        throw NotABackupFileError(std::string("a note with a bad \"") + key + "\"");
    return usFromMs(*ms);
}

} // namespace

QByteArray encodeBackupFileWith(const std::vector<NoteRecord> &notes, const std::vector<TagRecord> &tags,
                                const SecretBytes &key, QByteArrayView salt, QByteArrayView nonce)
{
    return sealedBackupFile(backupPlaintextText(notes, tags), key, salt, nonce);
}

QCoro::Task<QByteArray> encodeBackupFile(std::vector<NoteRecord> notes, QString password,
                                         std::vector<TagRecord> tags)
{
    auto salt = AppCrypto::secureRandomBytes(AppCrypto::saltLength);
    auto key = co_await AppCrypto::derivePasswordKey(salt, std::move(password));
    const auto nonce = AppCrypto::secureRandomBytes(AppCrypto::nonceLength);
    co_return sealedBackupFile(backupPlaintextText(notes, tags), key, salt, nonce);
}

namespace {

// The base64 text of an outer field, decoded; none when it is not base64.
std::optional<QByteArray> decodedField(std::string_view text)
{
    QByteArray out(qsizetype(base64DecodedCapacity(text.size())), Qt::Uninitialized);
    const auto length = base64DecodeTo(text, out.data());
    if (!length)
        return std::nullopt;
    out.truncate(qsizetype(*length));
    return out;
}

} // namespace

BackupEnvelope readBackupEnvelope(QByteArrayView bytes)
{
    // The JSON reader is strict UTF-8; a byte-order mark is not white space to it either, but it is
    // refused here by name so the rule does not hang on the reader's.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw NotABackupFileError("a byte-order mark");
    // Read with a cursor, so the long cipher text is decoded from the file's own bytes instead of
    // being copied into a tree first. As in a tree, the last of duplicate keys counts.
    std::optional<Json> format;
    std::optional<Json> version;
    std::optional<Json> salt;
    bool hasPayload = false;
    bool payloadIsObject = false;
    std::optional<std::string> nonce, mac;
    std::string_view cipherView;
    std::string cipherScratch;
    bool cipherSeen = false;
    try {
        JsonCursor in(std::string_view(bytes.data(), std::size_t(bytes.size())));
        if (in.peek() != '{')
            throw NotABackupFileError("invalid JSON: not an object");
        in.object([&](const std::string &name) {
            if (name != "payload") {
                Json value = in.value(1);
                if (name == "format")
                    format = std::move(value);
                else if (name == "version")
                    version = std::move(value);
                else if (name == "salt")
                    salt = std::move(value);
                return;
            }
            hasPayload = true;
            payloadIsObject = in.peek() == '{';
            if (!payloadIsObject) {
                (void)in.value(1);
                return;
            }
            nonce.reset();
            mac.reset();
            cipherSeen = false;
            in.object([&](const std::string &field) {
                const bool isString = in.peek() == '"';
                if (field == "cipherText" && isString) {
                    cipherView = in.text(cipherScratch);
                    cipherSeen = true;
                } else if ((field == "nonce" || field == "mac") && isString) {
                    std::string scratch;
                    (field == "nonce" ? nonce : mac) = std::string(in.text(scratch));
                } else {
                    (void)in.value(2);
                    if (field == "cipherText")
                        cipherSeen = false;
                    else if (field == "nonce")
                        nonce.reset();
                    else if (field == "mac")
                        mac.reset();
                }
            });
        });
        in.finish();
    } catch (const JsonError &error) {
        throw NotABackupFileError(error.what());
    }
    if (!format || !format->is_string() || format->get<std::string>() != kBackupFormat)
        throw NotABackupFileError("another format");
    if (!version || jsonInteger(*version) != kBackupVersion)
        throw NotABackupFileError("another version");
    if (!salt || !salt->is_string())
        throw NotABackupFileError("no salt");
    auto saltBytes = base64Decode(salt->get<std::string>());
    // Every file this app writes has a 16-byte salt; a shorter one would only fail later inside
    // the key derivation.
    if (!saltBytes || saltBytes->size() != AppCrypto::saltLength)
        throw NotABackupFileError("a bad salt");
    if (!hasPayload)
        throw NotABackupFileError("no payload");
    if (!payloadIsObject)
        throw NotABackupFileError("a box must be an object");
    if (!nonce)
        throw NotABackupFileError("a box needs \"nonce\" as a text");
    if (!cipherSeen)
        throw NotABackupFileError("a box needs \"cipherText\" as a text");
    if (!mac)
        throw NotABackupFileError("a box needs \"mac\" as a text");
    BackupEnvelope envelope{*saltBytes, {}};
    auto nonceBytes = decodedField(*nonce);
    if (!nonceBytes)
        throw NotABackupFileError("the box's nonce is not base64");
    auto cipherBytes = decodedField(cipherView);
    if (!cipherBytes)
        throw NotABackupFileError("the box's cipherText is not base64");
    auto macBytes = decodedField(*mac);
    if (!macBytes)
        throw NotABackupFileError("the box's mac is not base64");
    if (nonceBytes->size() != AppCrypto::nonceLength || macBytes->size() != AppCrypto::macLength)
        throw NotABackupFileError("a payload of the wrong size");
    envelope.payload = CipherResult{std::move(*nonceBytes), std::move(*cipherBytes), std::move(*macBytes)};
    return envelope;
}

QByteArray openBackupPayload(BackupEnvelope envelope, const SecretBytes &key)
{
    // Decrypted where it lies: the cipher text's buffer becomes the plaintext.
    QByteArray data = std::move(envelope.payload.cipherText);
    try {
        detail::gcmDecryptInto(key, envelope.payload.nonce, {}, QByteArrayView(data), envelope.payload.mac, data.data());
    } catch (const CryptoError &) {
        throw WrongBackupPasswordError();
    }
    return data;
}

namespace {

NoteRecord backupNoteFrom(const Json &entry)
{
    if (!entry.is_object())
        throw NotABackupFileError("a note that is not an object");
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_string())
        throw NotABackupFileError("a note without an id");
    // Ids become file names in the store: a bad one is refused here, before anything is
    // stored, rather than in the middle of the merge.
    if (!isSafeItemId(id->get<std::string>()))
        throw NotABackupFileError("a note with an unusable id");
    auto createdAt = backupTime(entry, "createdAt");
    auto updatedAt = backupTime(entry, "updatedAt");
    return noteFromJson(entry, createdAt, jsonQString(*id), updatedAt);
}

} // namespace

BackupContents readBackupPlaintext(std::string_view plain)
{
    // Note by note with a cursor: only one note's tree is alive at a time. JSON errors are
    // JsonError (the payload is not the JSON object a backup holds); shape errors are
    // NotABackupFileError. As in a tree, the last of duplicate keys counts.
    BackupContents contents;
    bool hasNotes = false;
    bool notesAreList = false;
    bool hasTags = false;
    Json tags;
    try {
        JsonCursor in(plain);
        if (in.peek() != '{')
            throw JsonError("invalid JSON: not an object");
        in.object([&](const std::string &name) {
            if (name == "notes") {
                hasNotes = true;
                contents.notes.clear();
                notesAreList = in.peek() == '[';
                if (notesAreList)
                    in.array(2, [&](Json entry) { contents.notes.push_back(backupNoteFrom(entry)); });
                else
                    (void)in.value(1);
            } else if (name == "tags") {
                hasTags = true;
                tags = in.value(1);
            } else {
                (void)in.value(1);
            }
        });
        in.finish();
        if (!hasNotes || !notesAreList)
            throw NotABackupFileError("no note list");
        if (hasTags) {
            if (!tags.is_array())
                throw NotABackupFileError("a tag list that is not a list");
            for (const auto &entry : tags) {
                if (!entry.is_object())
                    throw NotABackupFileError("a tag that is not an object");
                contents.tags.push_back(tagFromJson(entry));
            }
        }
    } catch (const JsonTypeError &error) {
        throw NotABackupFileError(error.what());
    }
    return contents;
}

BackupContents readBackupPlaintext(const Json &plain)
{
    if (!plain.is_object())
        throw NotABackupFileError("no note list");
    const std::string text = dumpJson(plain);
    return readBackupPlaintext(std::string_view(text));
}

QCoro::Task<BackupContents> decodeBackupFile(QByteArray bytes, QString password)
{
    auto envelope = readBackupEnvelope(bytes);
    bytes = QByteArray();
    auto key = co_await AppCrypto::derivePasswordKey(envelope.salt, std::move(password));
    QByteArray plain = openBackupPayload(std::move(envelope), key);
    try {
        auto contents = readBackupPlaintext(std::string_view(plain.constData(), std::size_t(plain.size())));
        OPENSSL_cleanse(plain.data(), std::size_t(plain.size()));
        co_return contents;
    } catch (const JsonError &) {
        // An authentic payload that is not a backup's JSON object reads as a damaged file, as a
        // box that does not hold a JSON object always has.
        OPENSSL_cleanse(plain.data(), std::size_t(plain.size()));
        throw WrongBackupPasswordError();
    } catch (...) {
        OPENSSL_cleanse(plain.data(), std::size_t(plain.size()));
        throw;
    }
}

QCoro::Task<RestoreOutcome> mergeBackupContents(BackupContents contents, TagsRepository tags)
{
    RestoreOutcome outcome;
    auto taken = co_await takenItemIds();
    try {
        // In file order, a few thousand notes to each write of the store, and a failure stops
        // between batches. The files are flushed once, after the last batch: a restore is one
        // step for its user, and a flush costs by the call as well as by the bytes.
        // The notes are split into their batches first, so each batch's notes are let go once it
        // is stored: the decoded notes shrink as the store grows.
        constexpr std::size_t kBatch = 2000;
        std::vector<std::vector<NoteRecord>> batches;
        for (std::size_t start = 0; start < contents.notes.size(); start += kBatch) {
            const auto end = std::min(contents.notes.size(), start + kBatch);
            batches.emplace_back(std::make_move_iterator(contents.notes.begin() + std::ptrdiff_t(start)),
                                 std::make_move_iterator(contents.notes.begin() + std::ptrdiff_t(end)));
        }
        // Swapped out, not assigned "{}": that would keep the room of every note until the end.
        std::vector<NoteRecord>().swap(contents.notes);
        for (auto &batch : batches) {
            const int count = int(batch.size());
            const int stored = co_await storeNotesIfNew(taken, std::move(batch));
            outcome.stored += stored;
            outcome.skipped += count - stored;
        }
        flushStoredNotes();
    } catch (const std::exception &error) {
        // The notes stored before the failure stay: flushed before they are reported.
        try {
            flushStoredNotes();
        } catch (const std::exception &) {
        }
        throw RestoreInterruptedError(outcome, error.what());
    }
    auto current = co_await tags.currentTags();
    std::set<QString> known;
    for (const auto &tag : current)
        known.insert(tag.id);
    bool added = false;
    for (auto &tag : contents.tags) {
        if (known.insert(tag.id).second) {
            current.push_back(std::move(tag));
            added = true;
        }
    }
    if (added)
        co_await tags.saveTags(std::move(current));
    co_return outcome;
}

} // namespace marlix
