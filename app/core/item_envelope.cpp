#include "item_envelope.h"

#include "core/base64.h"
#include "core/base64_detail.h"
#include "core/crypto_detail.h"
#include "core/secure_store.h"
#include "core/state_error.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace marlix {

namespace {

// The three texts of a box inside a parsed object, without copying them out.
struct BoxTexts {
    const std::string *nonce;
    const std::string *cipherText;
    const std::string *mac;
};

BoxTexts boxTextsOf(const Json &payload)
{
    auto field = [&payload](const char *key) -> const std::string * {
        auto it = payload.find(key);
        if (it == payload.end() || !it->is_string())
            throw BoxFormatError(std::string("a box needs \"") + key + "\" as a text");
        return &it->get_ref<const std::string &>();
    };
    const std::string *nonce = field("nonce");
    const std::string *cipherText = field("cipherText");
    const std::string *mac = field("mac");
    return BoxTexts{nonce, cipherText, mac};
}

// Decrypts a box in place of decodeBox + decryptJsonBox: the same checks and errors, fewer copies.
Json openBox(const BoxTexts &box, const SecretBytes &key, QByteArrayView associatedData)
{
    std::string nonce, mac, cipherText;
    if (!base64DecodeInto(*box.nonce, nonce))
        throw BoxFormatError("the box's nonce is not base64");
    if (!base64DecodeInto(*box.cipherText, cipherText))
        throw BoxFormatError("the box's cipherText is not base64");
    if (!base64DecodeInto(*box.mac, mac))
        throw BoxFormatError("the box's mac is not base64");
    std::string plain(cipherText.size(), '\0');
    detail::gcmDecryptInto(key, QByteArrayView(nonce), associatedData, QByteArrayView(cipherText),
                           QByteArrayView(mac), plain.data());
    try {
        Json value = parseJsonObject(plain);
        OPENSSL_cleanse(plain.data(), plain.size());
        return value;
    } catch (const JsonError &e) {
        OPENSSL_cleanse(plain.data(), plain.size());
        throw BoxFormatError(std::string("the box does not hold a JSON object: ") + e.what());
    }
}

// Writes {"nonce","cipherText","mac"} of a fresh encryption of `plain` straight into `writer`.
void writeSealedBox(JsonWriter &writer, const SecretBytes &key, std::string_view plain, QByteArrayView associatedData)
{
    char nonceBytes[AppCrypto::nonceLength];
    detail::fillNonce(nonceBytes);
    const QByteArrayView nonce(nonceBytes, AppCrypto::nonceLength);
    std::string cipherText(plain.size(), '\0');
    char mac[AppCrypto::macLength];
    detail::gcmEncryptInto(key, nonce, associatedData, QByteArrayView(plain.data(), static_cast<qsizetype>(plain.size())),
                           cipherText.data(), mac);
    writer.beginObject();
    writer.key("nonce");
    writer.base64Value(nonce);
    writer.key("cipherText");
    writer.base64Value(QByteArrayView(cipherText));
    writer.key("mac");
    writer.base64Value(QByteArrayView(mac, AppCrypto::macLength));
    writer.endObject();
}

void writeTimes(JsonWriter &writer, std::int64_t createdAt, std::int64_t updatedAt, std::int64_t deletedAt)
{
    writer.key("createdAt");
    writer.value(createdAt);
    writer.key("updatedAt");
    writer.value(updatedAt);
    writer.key("deletedAt");
    writer.value(deletedAt);
}

std::int64_t requireTime(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end())
        throw EnvelopeFormatError(std::string("the envelope has no \"") + key + "\"");
    const auto value = jsonInteger(*it);
    if (!value)
        throw EnvelopeFormatError(std::string("the envelope's \"") + key + "\" is not an integer");
    return *value;
}

// "deletedAt": an integer, or missing (null counts as missing): 0.
std::int64_t optionalDeletedAt(const Json &object)
{
    auto it = object.find("deletedAt");
    if (it == object.end() || it->is_null())
        return 0;
    const auto value = jsonInteger(*it);
    if (!value)
        throw EnvelopeFormatError("the envelope's \"deletedAt\" is not an integer");
    return *value;
}

std::string legacyEnvelopeNow(const SecretBytes &key, const Json &data, std::int64_t createdAt, std::int64_t deletedAt,
                              std::int64_t updatedAt)
{
    std::string plain = dumpJson(data);
    JsonWriter outer(plain.size() * 4 / 3 + 160);
    outer.beginObject();
    outer.key("payload");
    writeSealedBox(outer, key, plain, {});
    writeTimes(outer, createdAt, updatedAt, deletedAt);
    outer.endObject();
    OPENSSL_cleanse(plain.data(), plain.size());
    return base64UrlNoPad(QByteArrayView(outer.text()));
}

ItemSessionHooks defaultHooks()
{
    ItemSessionHooks hooks;
    hooks.requireDataKey = []() -> SecretBytes { throw StateError(kLockedMessage); };
    hooks.signedInUid = []() { return std::string(); };
    hooks.requireItemStore = []() -> std::shared_ptr<ItemMigrationStore> { throw StateError(kSignedOutMessage); };
    return hooks;
}

ItemSessionHooks &hooksStorage()
{
    static ItemSessionHooks hooks = defaultHooks();
    return hooks;
}

int clampFormat(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, 1, 3));
}

// A decimal integer with an optional sign; beyond 64 bits it saturates (it is clamped anyway).
std::optional<std::int64_t> parseDecimal(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value < std::numeric_limits<std::int64_t>::max() / 10)
            value = value * 10 + (c - '0');
        else
            value = std::numeric_limits<std::int64_t>::max();
    }
    return negative ? -value : value;
}

} // namespace

QByteArray itemAssociatedData(std::string_view uid, std::string_view id)
{
    QByteArray ad;
    ad.reserve(static_cast<qsizetype>(itemDataPrefix.size() + uid.size() + 1 + id.size()));
    ad.append(itemDataPrefix.data(), static_cast<qsizetype>(itemDataPrefix.size()));
    ad.append(uid.data(), static_cast<qsizetype>(uid.size()));
    ad.append('/');
    ad.append(id.data(), static_cast<qsizetype>(id.size()));
    return ad;
}

std::string encodeLegacyEnvelope(std::int64_t createdAt, std::int64_t deletedAt, const EncryptedBox &box,
                                 std::int64_t updatedAt)
{
    JsonWriter outer(box.cipherText.size() + 160);
    outer.beginObject();
    outer.key("payload");
    outer.value(boxToJson(box));
    writeTimes(outer, createdAt, updatedAt, deletedAt);
    outer.endObject();
    return base64UrlNoPad(QByteArrayView(outer.text()));
}

std::string encodeVersionedEnvelopeNow(std::int64_t createdAt, const SecretBytes &key, std::int64_t deletedAt,
                                       std::string_view id, const Json &data, std::string_view uid,
                                       std::int64_t updatedAt)
{
    JsonWriter inner;
    inner.beginObject();
    inner.key("data");
    inner.value(data);
    writeTimes(inner, createdAt, updatedAt, deletedAt);
    // The inner text so far lacks only its closing brace.
    const std::size_t fill = itemFillerLength(inner.size() + 1);
    static constexpr char spaces[256] = {
#define MARLIX_SPACES8 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '
#define MARLIX_SPACES64 MARLIX_SPACES8, MARLIX_SPACES8, MARLIX_SPACES8, MARLIX_SPACES8, MARLIX_SPACES8, MARLIX_SPACES8, MARLIX_SPACES8, MARLIX_SPACES8
        MARLIX_SPACES64, MARLIX_SPACES64, MARLIX_SPACES64, MARLIX_SPACES64
#undef MARLIX_SPACES64
#undef MARLIX_SPACES8
    };
    inner.key("p");
    inner.value(std::string_view(spaces, fill));
    inner.endObject();
    std::string plain = inner.take();

    JsonWriter outer(plain.size() * 4 / 3 + 192);
    outer.beginObject();
    outer.key("v");
    outer.value(std::int64_t{2});
    outer.key("payload");
    writeSealedBox(outer, key, plain, itemAssociatedData(uid, id));
    writeTimes(outer, createdAt, updatedAt, deletedAt);
    outer.endObject();
    OPENSSL_cleanse(plain.data(), plain.size());
    return base64UrlNoPad(QByteArrayView(outer.text()));
}

QCoro::Task<std::string> encodeVersionedEnvelope(std::int64_t createdAt, SecretBytes key, std::int64_t deletedAt,
                                                 std::string id, Json data, std::string uid, std::int64_t updatedAt)
{
    co_return encodeVersionedEnvelopeNow(createdAt, key, deletedAt, id, data, uid, updatedAt);
}

QCoro::Task<std::string> sealNote(std::string id, Json data, std::int64_t createdAt, std::int64_t deletedAt,
                                  std::int64_t updatedAt)
{
    const SecretBytes key = itemSessionHooks().requireDataKey();
    if (currentItemFormat() < 2)
        co_return legacyEnvelopeNow(key, data, createdAt, deletedAt, updatedAt);
    const std::string uid = itemSessionHooks().signedInUid();
    co_return encodeVersionedEnvelopeNow(createdAt, key, deletedAt, id, data, uid, updatedAt);
}

Json decodeEnvelope(std::string_view blob)
{
    std::string text;
    if (!base64UrlDecodePaddedInto(blob, text))
        throw EnvelopeFormatError("the envelope is not URL-safe base64");
    try {
        return parseJsonObject(text);
    } catch (const JsonError &e) {
        throw EnvelopeFormatError(std::string("the envelope is not a JSON object: ") + e.what());
    }
}

OpenedItem openEnvelopeNow(std::string_view blob, const SecretBytes &key, std::string_view id, std::string_view uid,
                           bool strict)
{
    const Json outer = decodeEnvelope(blob);
    auto payload = outer.find("payload");
    if (payload == outer.end() || !payload->is_object())
        throw EnvelopeFormatError("the envelope's \"payload\" is not an object");
    const BoxTexts box = boxTextsOf(*payload);

    OpenedItem item;
    auto version = outer.find("v");
    if (version != outer.end() && !version->is_null()) {
        if (!version->is_number() || *version != 2)
            throw EnvelopeFormatError(unknownItemFormatMessage);
        Json inner = openBox(box, key, itemAssociatedData(uid, id));
        auto data = inner.find("data");
        if (data == inner.end() || !data->is_object())
            throw EnvelopeFormatError("the item's \"data\" is not an object");
        item.createdAt = requireTime(inner, "createdAt");
        item.updatedAt = requireTime(inner, "updatedAt");
        item.deletedAt = optionalDeletedAt(inner);
        item.data = std::move(*data);
        return item;
    }
    if (strict)
        throw EnvelopeFormatError(formatOneRefusedMessage);
    item.data = openBox(box, key, {});
    item.createdAt = requireTime(outer, "createdAt");
    item.updatedAt = requireTime(outer, "updatedAt");
    item.deletedAt = optionalDeletedAt(outer);
    return item;
}

QCoro::Task<OpenedItem> openEnvelope(std::string blob, SecretBytes key, std::string id, std::string uid, bool strict)
{
    co_return openEnvelopeNow(blob, key, id, uid, strict);
}

bool isVersionedBlob(std::string_view blob)
{
    try {
        const Json outer = decodeEnvelope(blob);
        auto version = outer.find("v");
        return version != outer.end() && !version->is_null();
    } catch (const EnvelopeFormatError &) {
        return false;
    }
}

std::int64_t blobUpdatedAt(std::string_view blob)
{
    try {
        const Json outer = decodeEnvelope(blob);
        auto it = outer.find("updatedAt");
        if (it == outer.end())
            return 0;
        return jsonInteger(*it).value_or(0);
    } catch (const EnvelopeFormatError &) {
        return 0;
    }
}

// ---- item format ----------------------------------------------------------------------------------

std::string itemFormatMovedKey(std::string_view uid)
{
    return "marlix_note_item_format_moved_" + std::string(uid);
}

ItemFormatState &itemFormatState()
{
    static ItemFormatState state;
    return state;
}

int currentItemFormat()
{
    return itemFormatState().itemFormat;
}

bool isStrictItemFormat(std::string_view uid)
{
    const auto &state = itemFormatState();
    return state.itemFormat >= 3 && state.migratedUsers.count(std::string(uid)) > 0;
}

QCoro::Task<> loadItemFormat()
{
    std::optional<std::string> stored;
    try {
        stored = co_await secureStore()->read(itemFormatStorageKey);
    } catch (...) {
        co_return; // keep the current value
    }
    std::int64_t value = 1;
    if (stored) {
        if (auto parsed = parseDecimal(*stored))
            value = *parsed;
    }
    itemFormatState().itemFormat = clampFormat(value);
}

QCoro::Task<> loadItemsMigratedFlag(std::string uid)
{
    try {
        const auto mark = co_await secureStore()->read(itemFormatMovedKey(uid));
        if (mark && *mark == "yes")
            itemFormatState().migratedUsers.insert(uid);
    } catch (...) {
    }
}

QCoro::Task<> markItemsMigrated(std::string uid)
{
    itemFormatState().migratedUsers.insert(uid);
    try {
        co_await secureStore()->write(itemFormatMovedKey(uid), "yes");
    } catch (...) {
        // The user then counts as migrated until the next start only.
    }
}

QCoro::Task<> applyManifestItemFormat(Json value)
{
    std::int64_t requested;
    if (const auto integer = jsonInteger(value))
        requested = *integer;
    else if (value.is_number_unsigned())
        requested = std::numeric_limits<std::int64_t>::max(); // beyond 64-bit signed: clamped to 3
    else
        co_return;
    const int current = currentItemFormat();
    const int next = current == 3 ? 3 : clampFormat(requested);
    if (next == current)
        co_return;
    itemFormatState().itemFormat = next;
    try {
        co_await secureStore()->write(itemFormatStorageKey, std::to_string(next));
    } catch (...) {
    }
}

// ---- session hooks and migration -------------------------------------------------------------------

void setItemSessionHooks(ItemSessionHooks hooks)
{
    const ItemSessionHooks fallback = defaultHooks();
    if (!hooks.requireDataKey)
        hooks.requireDataKey = fallback.requireDataKey;
    if (!hooks.signedInUid)
        hooks.signedInUid = fallback.signedInUid;
    if (!hooks.requireItemStore)
        hooks.requireItemStore = fallback.requireItemStore;
    hooksStorage() = std::move(hooks);
}

const ItemSessionHooks &itemSessionHooks()
{
    return hooksStorage();
}

namespace {

// Before each write: still the same user and key as when the walk began. Items sealed for one
// account must never land in another's store, nor be bound to a user who is gone. (A store
// dropped at sign-out refuses writes itself.)
void checkSameSession(const std::string &uid, const SecretBytes &key)
{
    const auto &hooks = itemSessionHooks();
    if (hooks.signedInUid() != uid)
        throw StateError(kSignedOutMessage);
    if (!(hooks.requireDataKey() == key))
        throw StateError(kLockedMessage);
}

} // namespace

QCoro::Task<> migrateItemsToVersioned(std::string uid)
{
    if (currentItemFormat() < 2)
        co_return;
    const std::shared_ptr<ItemMigrationStore> store = itemSessionHooks().requireItemStore();
    if (itemSessionHooks().signedInUid() != uid)
        throw StateError(kSignedOutMessage);
    co_await store->syncNow();
    const bool syncClean = !store->lastSyncFailed();
    const SecretBytes key = itemSessionHooks().requireDataKey();
    checkSameSession(uid, key);

    bool incomplete = false;
    std::vector<ItemBlob> batch;
    std::map<std::string, std::string> expectedOld;
    const std::vector<ItemBlob> snapshot = store->itemBlobs();
    for (const ItemBlob &item : snapshot) {
        if (isVersionedBlob(item.blob))
            continue;
        try {
            const OpenedItem opened = openEnvelopeNow(item.blob, key, item.id, uid, false);
            batch.push_back(ItemBlob{item.id, encodeVersionedEnvelopeNow(opened.createdAt, key, opened.deletedAt,
                                                                         item.id, opened.data, uid, opened.updatedAt)});
            expectedOld[item.id] = item.blob;
        } catch (const std::exception &) {
            incomplete = true;
            continue;
        }
        if (batch.size() == migrationBatchSize) {
            checkSameSession(uid, key);
            co_await store->putItems(std::exchange(batch, {}), std::exchange(expectedOld, {}));
        }
    }
    if (!batch.empty()) {
        checkSameSession(uid, key);
        co_await store->putItems(std::move(batch), std::move(expectedOld));
    }
    if (!syncClean || incomplete)
        co_return;
    const auto after = store->itemBlobs();
    if (std::all_of(after.begin(), after.end(), [](const ItemBlob &item) { return isVersionedBlob(item.blob); }))
        co_await markItemsMigrated(uid);
}

} // namespace marlix
