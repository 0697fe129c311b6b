#include "portability/backup_file.h"

#include "core/app_crypto.h"
#include "core/base64.h"
#include "core/item_ids.h"
#include "core/tags_repository.h"
#include "portability/import_store.h"

#include <set>

namespace marlix {

Json backupPlaintext(const std::vector<NoteRecord> &notes, const std::vector<TagRecord> &tags)
{
    Json noteList = Json::array();
    for (const auto &note : notes) {
        Json entry = noteToJson(note);
        entry["id"] = note.id.toStdString();
        entry["createdAt"] = msFromUs(note.createdAt);
        entry["updatedAt"] = msFromUs(note.updatedAt);
        noteList.push_back(std::move(entry));
    }
    Json tagList = Json::array();
    for (const auto &tag : tags)
        tagList.push_back(tagToJson(tag));
    Json plain = Json::object();
    plain["notes"] = std::move(noteList);
    plain["tags"] = std::move(tagList);
    return plain;
}

namespace {

// Written token by token: the cipher text goes out as base64 once, with no escaping pass over it.
QByteArray outerFile(QByteArrayView salt, const CipherResult &sealed)
{
    JsonWriter out(std::size_t(sealed.cipherText.size()) * 4 / 3 + 256);
    out.beginObject();
    out.key("format");
    out.value(kBackupFormat);
    out.key("version");
    out.value(kBackupVersion);
    out.key("salt");
    out.base64Value(salt);
    out.key("payload");
    out.beginObject();
    out.key("nonce");
    out.base64Value(sealed.nonce);
    out.key("cipherText");
    out.base64Value(sealed.cipherText);
    out.key("mac");
    out.base64Value(sealed.mac);
    out.endObject();
    out.endObject();
    return QByteArray::fromStdString(out.take());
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
    auto plain = dumpJson(backupPlaintext(notes, tags));
    auto sealed = crypto::aesGcmEncryptWithNonce(QByteArrayView(plain.data(), qsizetype(plain.size())), key,
                                                 nonce, {});
    return outerFile(salt, sealed);
}

QCoro::Task<QByteArray> encodeBackupFile(std::vector<NoteRecord> notes, QString password,
                                         std::vector<TagRecord> tags)
{
    auto salt = AppCrypto::secureRandomBytes(AppCrypto::saltLength);
    auto key = co_await AppCrypto::derivePasswordKey(salt, std::move(password));
    auto plain = dumpJson(backupPlaintext(notes, tags));
    auto sealed = co_await AppCrypto::encryptBytes(QByteArray::fromStdString(plain), std::move(key));
    co_return outerFile(salt, sealed);
}

BackupEnvelope readBackupEnvelope(QByteArrayView bytes)
{
    // The JSON reader is strict UTF-8; a byte-order mark is not white space to it either, but it is
    // refused here by name so the rule does not hang on the reader's.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw NotABackupFileError("a byte-order mark");
    Json file;
    try {
        file = parseJsonObject(std::string_view(bytes.data(), std::size_t(bytes.size())));
    } catch (const JsonError &error) {
        throw NotABackupFileError(error.what());
    }
    auto format = file.find("format");
    if (format == file.end() || !format->is_string() || format->get<std::string>() != kBackupFormat)
        throw NotABackupFileError("another format");
    auto version = file.find("version");
    if (version == file.end() || jsonInteger(*version) != kBackupVersion)
        throw NotABackupFileError("another version");
    auto salt = file.find("salt");
    if (salt == file.end() || !salt->is_string())
        throw NotABackupFileError("no salt");
    auto saltBytes = base64Decode(salt->get<std::string>());
    // Every file this app writes has a 16-byte salt; a shorter one would only fail later inside
    // the key derivation.
    if (!saltBytes || saltBytes->size() != AppCrypto::saltLength)
        throw NotABackupFileError("a bad salt");
    auto payload = file.find("payload");
    if (payload == file.end())
        throw NotABackupFileError("no payload");
    BackupEnvelope envelope{*saltBytes, {}};
    try {
        envelope.payload = boxFromJson(*payload);
        auto raw = AppCrypto::decodeBox(envelope.payload);
        if (raw.nonce.size() != AppCrypto::nonceLength || raw.mac.size() != AppCrypto::macLength)
            throw NotABackupFileError("a payload of the wrong size");
    } catch (const BoxFormatError &error) {
        throw NotABackupFileError(error.what());
    }
    return envelope;
}

BackupContents readBackupPlaintext(const Json &plain)
{
    BackupContents contents;
    try {
        auto notes = plain.find("notes");
        if (notes == plain.end() || !notes->is_array())
            throw NotABackupFileError("no note list");
        contents.notes.reserve(notes->size());
        for (const auto &entry : *notes) {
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
            contents.notes.push_back(noteFromJson(entry, createdAt, jsonQString(*id), updatedAt));
        }
        auto tags = plain.find("tags");
        if (tags != plain.end()) {
            if (!tags->is_array())
                throw NotABackupFileError("a tag list that is not a list");
            for (const auto &entry : *tags) {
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

QCoro::Task<BackupContents> decodeBackupFile(QByteArray bytes, QString password)
{
    auto envelope = readBackupEnvelope(bytes);
    auto key = co_await AppCrypto::derivePasswordKey(envelope.salt, std::move(password));
    Json plain;
    try {
        plain = co_await AppCrypto::decryptJsonBox(std::move(key), envelope.payload);
    } catch (const CryptoError &) {
        throw WrongBackupPasswordError();
    } catch (const BoxFormatError &) {
        throw WrongBackupPasswordError();
    }
    co_return readBackupPlaintext(plain);
}

QCoro::Task<RestoreOutcome> mergeBackupContents(BackupContents contents, TagsRepository tags)
{
    RestoreOutcome outcome;
    auto taken = co_await takenItemIds();
    try {
        for (auto &note : contents.notes) {
            if (co_await storeNoteIfNew(taken, std::move(note)))
                ++outcome.stored;
            else
                ++outcome.skipped;
        }
    } catch (const std::exception &error) {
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
