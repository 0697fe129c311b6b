#include "item_envelope.h"

#include "core/base64.h"
#include "core/base64_detail.h"
#include "core/crypto_detail.h"
#include "core/plaintext_wipe.h"
#include "core/secure_store.h"
#include "core/state_error.h"
#include "core/text_scan.h"

#include <QScopeGuard>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>

namespace marlix {

namespace {

// ---- reading ------------------------------------------------------------------------------------------
//
// Envelopes are read in one of two ways. A text in exactly the form the writers below produce
// (compact, keys in their order, integer times, box texts straight from the encoder) is taken
// apart by a small scanner, without building JSON values for the outer and inner objects.
// Anything else (white space, another key order, extra or repeated keys, escapes, a real number,
// a damaged text) makes the scanner give up, and the general JSON reader then gives the result
// or the error it has always given. The scanner only accepts what that reader reads the same way.

class WrittenFormScanner {
public:
    explicit WrittenFormScanner(std::string_view text) : text_(text) {}

    bool literal(std::string_view expected)
    {
        if (text_.size() - pos_ < expected.size() || text_.compare(pos_, expected.size(), expected) != 0)
            return false;
        pos_ += expected.size();
        return true;
    }

    // The characters up to the next '"', which is consumed with them. What they hold is not
    // looked at: the caller decodes them as base64 (which takes no backslash and no byte beyond
    // ASCII) or checks them itself.
    bool untilQuote(std::string_view &contents)
    {
        const std::size_t quote = text_.find('"', pos_);
        if (quote == std::string_view::npos)
            return false;
        contents = text_.substr(pos_, quote - pos_);
        pos_ = quote + 1;
        return true;
    }

    // An integer written as -?(0|[1-9][0-9]*) that fits 64 bits signed; a fraction or exponent
    // after it fails the next literal.
    bool integer(std::int64_t &value)
    {
        const char *first = text_.data() + pos_;
        const char *end = text_.data() + text_.size();
        const char *digit = first != end && *first == '-' ? first + 1 : first;
        if (digit == end || *digit < '0' || *digit > '9')
            return false;
        if (*digit == '0' && digit + 1 != end && digit[1] >= '0' && digit[1] <= '9')
            return false;
        const auto [last, error] = std::from_chars(first, end, value);
        if (error != std::errc())
            return false;
        pos_ = static_cast<std::size_t>(last - text_.data());
        return true;
    }

    // The filler: up to 255 spaces.
    void skipSpaces()
    {
        static constexpr std::string_view sixteen = "                ";
        while (literal(sixteen)) {
        }
        while (pos_ < text_.size() && text_[pos_] == ' ')
            ++pos_;
    }

    std::string_view rest() const { return text_.substr(pos_); }
    void skip(std::size_t count) { pos_ += count; }
    bool atEnd() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The outer object as encodeLegacyEnvelope and encodeVersionedEnvelopeNow write it.
struct WrittenOuter {
    bool versioned = false;
    std::string_view nonce;
    std::string_view cipherText;
    std::string_view mac;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::int64_t deletedAt = 0;
};

std::optional<WrittenOuter> scanWrittenOuter(std::string_view text)
{
    WrittenFormScanner scan(text);
    WrittenOuter outer;
    outer.versioned = scan.literal(R"({"v":2,)");
    if (!outer.versioned && !scan.literal("{"))
        return std::nullopt;
    if (scan.literal(R"("payload":{"nonce":")") && scan.untilQuote(outer.nonce)
        && scan.literal(R"(,"cipherText":")") && scan.untilQuote(outer.cipherText)
        && scan.literal(R"(,"mac":")") && scan.untilQuote(outer.mac)
        && scan.literal(R"(},"createdAt":)") && scan.integer(outer.createdAt)
        && scan.literal(R"(,"updatedAt":)") && scan.integer(outer.updatedAt)
        && scan.literal(R"(,"deletedAt":)") && scan.integer(outer.deletedAt)
        && scan.literal("}") && scan.atEnd())
        return outer;
    return std::nullopt;
}

// For those who only look at the outer object: the written form, when its texts are also plain
// JSON text (valid UTF-8, nothing to unescape), so that the general reader would read the same.
std::optional<WrittenOuter> peekWrittenOuter(std::string_view text)
{
    auto outer = scanWrittenOuter(text);
    if (!outer || !isValidUtf8(text))
        return std::nullopt;
    for (const std::string_view box : {outer->nonce, outer->cipherText, outer->mac}) {
        if (detail::findJsonSpecial(box.data(), box.size()) != box.size())
            return std::nullopt;
    }
    return outer;
}

// The inner object of a versioned envelope as encodeVersionedEnvelopeNow writes it; the data map
// itself goes through the general reader. None when the plain text has any other form.
std::optional<OpenedItem> readWrittenInner(std::string_view plain)
{
    WrittenFormScanner scan(plain);
    if (!scan.literal(R"({"data":)"))
        return std::nullopt;
    OpenedItem item;
    try {
        std::size_t consumed = 0;
        item.data = parseJsonPrefix(scan.rest(), consumed, 1);
        scan.skip(consumed);
    } catch (const JsonError &) {
        return std::nullopt;
    }
    if (item.data.is_object() && scan.literal(R"(,"createdAt":)") && scan.integer(item.createdAt)
        && scan.literal(R"(,"updatedAt":)") && scan.integer(item.updatedAt)
        && scan.literal(R"(,"deletedAt":)") && scan.integer(item.deletedAt) && scan.literal(R"(,"p":")")) {
        scan.skipSpaces();
        if (scan.literal(R"("})") && scan.atEnd())
            return item;
    }
    return std::nullopt;
}

// Bytes for the texts of one envelope: on the stack up to `Inline` bytes (most notes), on the
// heap beyond. Optionally wiped when they go (for plain text).
template<std::size_t Inline>
class ScratchBytes {
public:
    explicit ScratchBytes(std::size_t capacity, bool wipeAfter = false)
        : capacity_(capacity), wipeAfter_(wipeAfter)
    {
        if (capacity > Inline) {
            heap_ = std::make_unique_for_overwrite<char[]>(capacity);
            data_ = heap_.get();
        }
    }
    ScratchBytes(const ScratchBytes &) = delete;
    ScratchBytes &operator=(const ScratchBytes &) = delete;
    ~ScratchBytes()
    {
        if (wipeAfter_)
            detail::wipe(data_, capacity_);
    }

    char *data() { return data_; }

private:
    char inline_[Inline];
    std::unique_ptr<char[]> heap_;
    char *data_ = inline_;
    std::size_t capacity_;
    bool wipeAfter_;
};

// itemAssociatedData, written into a buffer of itemAssociatedDataLength bytes.
std::size_t itemAssociatedDataLength(std::string_view uid, std::string_view id)
{
    return itemDataPrefix.size() + uid.size() + 1 + id.size();
}

void writeItemAssociatedData(char *out, std::string_view uid, std::string_view id)
{
    std::memcpy(out, itemDataPrefix.data(), itemDataPrefix.size());
    out += itemDataPrefix.size();
    std::memcpy(out, uid.data(), uid.size());
    out += uid.size();
    *out++ = '/';
    std::memcpy(out, id.data(), id.size());
}

Json parsePlainObject(std::string_view plain)
{
    try {
        return parseJsonObject(plain);
    } catch (const JsonError &e) {
        throw BoxFormatError(std::string("the box does not hold a JSON object: ") + e.what());
    }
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

// The opened item from a versioned envelope's parsed inner object.
OpenedItem itemFromInner(Json &inner)
{
    auto data = inner.find("data");
    if (data == inner.end() || !data->is_object())
        throw EnvelopeFormatError("the item's \"data\" is not an object");
    OpenedItem item;
    item.createdAt = requireTime(inner, "createdAt");
    item.updatedAt = requireTime(inner, "updatedAt");
    item.deletedAt = optionalDeletedAt(inner);
    item.data = std::move(*data);
    return item;
}

// The general road: the outer object parsed as any JSON, every field checked as it is reached.
OpenedItem openParsedOuter(const Json &outer, const SecretBytes &key, std::string_view id, std::string_view uid,
                           bool strict)
{
    auto payload = outer.find("payload");
    if (payload == outer.end() || !payload->is_object())
        throw EnvelopeFormatError("the envelope's \"payload\" is not an object");
    auto boxText = [&payload](const char *name) -> std::string_view {
        auto it = payload->find(name);
        if (it == payload->end() || !it->is_string())
            throw BoxFormatError(std::string("a box needs \"") + name + "\" as a text");
        return it->get_ref<const std::string &>();
    };
    const std::string_view nonce = boxText("nonce");
    const std::string_view cipherText = boxText("cipherText");
    const std::string_view mac = boxText("mac");

    auto version = outer.find("v");
    const bool versioned = version != outer.end() && !version->is_null();
    if (versioned && (!version->is_number() || *version != 2))
        throw EnvelopeFormatError(unknownItemFormatMessage);
    if (!versioned && strict)
        throw EnvelopeFormatError(formatOneRefusedMessage);

    std::string nonceBytes, plain, macBytes;
    // Plain text is wiped however this ends.
    const auto wipePlain = qScopeGuard([&plain] { detail::wipe(plain.data(), plain.size()); });
    if (!base64DecodeInto(nonce, nonceBytes))
        throw BoxFormatError("the box's nonce is not base64");
    if (!base64DecodeInto(cipherText, plain))
        throw BoxFormatError("the box's cipherText is not base64");
    if (!base64DecodeInto(mac, macBytes))
        throw BoxFormatError("the box's mac is not base64");
    const QByteArray associatedData = versioned ? itemAssociatedData(uid, id) : QByteArray();
    detail::gcmDecryptInto(key, QByteArrayView(nonceBytes), associatedData, QByteArrayView(plain),
                           QByteArrayView(macBytes), plain.data());
    if (versioned) {
        Json inner = parsePlainObject(plain);
        return itemFromInner(inner);
    }
    OpenedItem item;
    item.data = parsePlainObject(plain);
    item.createdAt = requireTime(outer, "createdAt");
    item.updatedAt = requireTime(outer, "updatedAt");
    item.deletedAt = optionalDeletedAt(outer);
    return item;
}

Json parseOuter(std::string_view text)
{
    try {
        return parseJsonObject(text);
    } catch (const JsonError &e) {
        throw EnvelopeFormatError(std::string("the envelope is not a JSON object: ") + e.what());
    }
}

std::string decodeOuterText(std::string_view blob)
{
    std::string text;
    if (!base64UrlDecodePaddedInto(blob, text))
        throw EnvelopeFormatError("the envelope is not URL-safe base64");
    return text;
}

using OuterScratch = ScratchBytes<8192>;
using PlainScratch = ScratchBytes<8192>;

// The outer text decoded into `out` (base64DecodedCapacity(blob.size()) bytes of room).
std::string_view decodeOuterInto(std::string_view blob, char *out)
{
    const auto length = base64UrlDecodePaddedTo(blob, out);
    if (!length)
        throw EnvelopeFormatError("the envelope is not URL-safe base64");
    return std::string_view(out, *length);
}

// The fast road, for an outer object in the written form: the box texts are decoded straight
// into the cipher's buffer, which is then decrypted in place. None, with nothing decrypted, when
// a box text is not base64 of the lengths written: the general road then tells what is wrong.
std::optional<OpenedItem> openWrittenOuter(const WrittenOuter &outer, const SecretBytes &key, std::string_view id,
                                           std::string_view uid, bool strict)
{
    char nonce[base64DecodedCapacity(16)];
    char mac[base64DecodedCapacity(24)];
    if (outer.nonce.size() != 16 || outer.mac.size() != 24 || base64DecodeTo(outer.nonce, nonce) != 12
        || base64DecodeTo(outer.mac, mac) != 16)
        return std::nullopt;
    PlainScratch plain(base64DecodedCapacity(outer.cipherText.size()), true);
    const auto length = base64DecodeTo(outer.cipherText, plain.data());
    if (!length)
        return std::nullopt;
    // Only now is the whole text known to be plain ASCII JSON that the general reader reads the
    // same way; before, a refusal here could have hidden the reader's own (a text that is not
    // UTF-8, a quote escaped inside a box text).
    if (!outer.versioned && strict)
        throw EnvelopeFormatError(formatOneRefusedMessage);

    // Versioned items are bound to their user and id; unversioned ones to nothing.
    const std::size_t bindingLength = outer.versioned ? itemAssociatedDataLength(uid, id) : 0;
    ScratchBytes<256> binding(bindingLength);
    if (outer.versioned)
        writeItemAssociatedData(binding.data(), uid, id);
    const QByteArrayView associatedData(binding.data(), static_cast<qsizetype>(bindingLength));
    const QByteArrayView sealed(plain.data(), static_cast<qsizetype>(*length));
    detail::gcmDecryptInto(key, QByteArrayView(nonce, 12), associatedData, sealed, QByteArrayView(mac, 16),
                           plain.data());
    const std::string_view plainText(plain.data(), *length);

    if (!outer.versioned) {
        OpenedItem item;
        item.data = parsePlainObject(plainText);
        item.createdAt = outer.createdAt;
        item.updatedAt = outer.updatedAt;
        item.deletedAt = outer.deletedAt;
        return item;
    }
    if (auto item = readWrittenInner(plainText))
        return item;
    Json inner = parsePlainObject(plainText);
    return itemFromInner(inner);
}

// ---- writing ------------------------------------------------------------------------------------------

void writeTimes(JsonWriter &writer, std::int64_t createdAt, std::int64_t updatedAt, std::int64_t deletedAt)
{
    writer.key("createdAt");
    writer.value(createdAt);
    writer.key("updatedAt");
    writer.value(updatedAt);
    writer.key("deletedAt");
    writer.value(deletedAt);
}

// The envelope of a sealed box in the written form (see scanWrittenOuter): the outer text is
// put together in a buffer of its exact length, then encoded. Nothing in it needs escaping.
std::string writtenEnvelope(bool versioned, QByteArrayView nonce, QByteArrayView cipherText, QByteArrayView mac,
                            std::int64_t createdAt, std::int64_t updatedAt, std::int64_t deletedAt)
{
    struct Decimal {
        char digits[24];
        std::size_t length;
        explicit Decimal(std::int64_t value)
            : length(static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits))
        {
        }
        std::string_view text() const { return std::string_view(digits, length); }
    };
    const Decimal created(createdAt), updated(updatedAt), deleted(deletedAt);
    const std::string_view head = versioned ? R"({"v":2,"payload":{"nonce":")" : R"({"payload":{"nonce":")";
    const std::string_view pieces[] = {R"(","cipherText":")", R"(","mac":")", R"("},"createdAt":)", created.text(),
                                       R"(,"updatedAt":)", updated.text(), R"(,"deletedAt":)", deleted.text(), "}"};
    std::size_t length = head.size() + detail::base64EncodedLength(static_cast<std::size_t>(nonce.size()), true)
                       + detail::base64EncodedLength(static_cast<std::size_t>(cipherText.size()), true)
                       + detail::base64EncodedLength(static_cast<std::size_t>(mac.size()), true);
    for (const std::string_view piece : pieces)
        length += piece.size();

    OuterScratch text(length);
    char *out = text.data();
    auto put = [&out](std::string_view piece) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    };
    put(head);
    out += detail::base64EncodeTo(nonce, out, false, true);
    put(pieces[0]);
    out += detail::base64EncodeTo(cipherText, out, false, true);
    put(pieces[1]);
    out += detail::base64EncodeTo(mac, out, false, true);
    for (std::size_t i = 2; i < std::size(pieces); ++i)
        put(pieces[i]);
    return base64UrlNoPad(QByteArrayView(text.data(), static_cast<qsizetype>(length)));
}

// Encrypts `plain` in place and gives the envelope around it: from then on the buffer holds
// only cipher text, so it needs no wiping (unless the cipher fails half-way).
std::string sealInPlace(std::string &plain, const SecretBytes &key, QByteArrayView associatedData, bool versioned,
                        std::int64_t createdAt, std::int64_t updatedAt, std::int64_t deletedAt)
{
    char nonce[AppCrypto::nonceLength];
    char mac[AppCrypto::macLength];
    try {
        detail::fillNonce(nonce);
        detail::gcmEncryptInto(key, QByteArrayView(nonce, AppCrypto::nonceLength), associatedData,
                               QByteArrayView(plain.data(), static_cast<qsizetype>(plain.size())), plain.data(), mac);
    } catch (...) {
        detail::wipe(plain.data(), plain.size());
        throw;
    }
    return writtenEnvelope(versioned, QByteArrayView(nonce, AppCrypto::nonceLength),
                           QByteArrayView(plain.data(), static_cast<qsizetype>(plain.size())),
                           QByteArrayView(mac, AppCrypto::macLength), createdAt, updatedAt, deletedAt);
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
    QByteArray ad(static_cast<qsizetype>(itemAssociatedDataLength(uid, id)), Qt::Uninitialized);
    writeItemAssociatedData(ad.data(), uid, id);
    return ad;
}

std::string encodeLegacyEnvelope(std::int64_t createdAt, std::int64_t deletedAt, const EncryptedBox &box,
                                 std::int64_t updatedAt)
{
    JsonWriter outer(box.cipherText.size() + 160);
    outer.beginObject();
    outer.key("payload");
    outer.beginObject();
    outer.key("nonce");
    outer.value(box.nonce);
    outer.key("cipherText");
    outer.value(box.cipherText);
    outer.key("mac");
    outer.value(box.mac);
    outer.endObject();
    writeTimes(outer, createdAt, updatedAt, deletedAt);
    outer.endObject();
    return base64UrlNoPad(QByteArrayView(outer.text()));
}

std::string encodeLegacyEnvelopeNow(std::int64_t createdAt, const SecretBytes &key, std::int64_t deletedAt,
                                    const Json &data, std::int64_t updatedAt)
{
    // Room for the whole text at once: it is encrypted in place, and no smaller copy is freed.
    JsonWriter writer(jsonTextBound(data));
    writer.value(data);
    std::string plain = writer.take();
    return sealInPlace(plain, key, {}, false, createdAt, updatedAt, deletedAt);
}

std::string encodeVersionedEnvelopeNow(std::int64_t createdAt, const SecretBytes &key, std::int64_t deletedAt,
                                       std::string_view id, const Json &data, std::string_view uid,
                                       std::int64_t updatedAt)
{
    // Room for the whole inner text (times and filler too) at once: it is encrypted in place, and
    // no smaller copy of it is freed on the way.
    JsonWriter inner(jsonTextBound(data) + 512);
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
    const std::size_t bindingLength = itemAssociatedDataLength(uid, id);
    ScratchBytes<256> binding(bindingLength);
    writeItemAssociatedData(binding.data(), uid, id);
    return sealInPlace(plain, key, QByteArrayView(binding.data(), static_cast<qsizetype>(bindingLength)), true,
                       createdAt, updatedAt, deletedAt);
}

QCoro::Task<std::string> encodeVersionedEnvelope(std::int64_t createdAt, SecretBytes key, std::int64_t deletedAt,
                                                 std::string id, Json data, std::string uid, std::int64_t updatedAt)
{
    co_return encodeVersionedEnvelopeNow(createdAt, key, deletedAt, id, data, uid, updatedAt);
}

QCoro::Task<std::string> sealNote(std::string id, Json data, std::int64_t createdAt, std::int64_t deletedAt,
                                  std::int64_t updatedAt)
{
    // The data map is this task's own copy: its texts are wiped once sealed (or not).
    const auto wipeData = qScopeGuard([&data] { wipeJsonTexts(data); });
    co_return sealNoteNow(id, data, createdAt, deletedAt, updatedAt);
}

std::string sealNoteNow(std::string_view id, const Json &data, std::int64_t createdAt, std::int64_t deletedAt,
                        std::int64_t updatedAt)
{
    const SecretBytes key = itemSessionHooks().requireDataKey();
    if (currentItemFormat() < 2)
        return encodeLegacyEnvelopeNow(createdAt, key, deletedAt, data, updatedAt);
    const std::string uid = itemSessionHooks().signedInUid();
    return encodeVersionedEnvelopeNow(createdAt, key, deletedAt, id, data, uid, updatedAt);
}

Json decodeEnvelope(std::string_view blob)
{
    return parseOuter(decodeOuterText(blob));
}

OpenedItem openEnvelopeNow(std::string_view blob, const SecretBytes &key, std::string_view id, std::string_view uid,
                           bool strict)
{
    OuterScratch outerBytes(base64DecodedCapacity(blob.size()));
    const std::string_view text = decodeOuterInto(blob, outerBytes.data());
    if (const auto outer = scanWrittenOuter(text)) {
        if (auto item = openWrittenOuter(*outer, key, id, uid, strict))
            return std::move(*item);
    }
    return openParsedOuter(parseOuter(text), key, id, uid, strict);
}

OpenedItem detail::openEnvelopeByReader(std::string_view blob, const SecretBytes &key, std::string_view id,
                                        std::string_view uid, bool strict)
{
    return openParsedOuter(parseOuter(decodeOuterText(blob)), key, id, uid, strict);
}

QCoro::Task<OpenedItem> openEnvelope(std::string blob, SecretBytes key, std::string id, std::string uid, bool strict)
{
    co_return openEnvelopeNow(blob, key, id, uid, strict);
}

bool isVersionedBlob(std::string_view blob)
{
    try {
        OuterScratch outerBytes(base64DecodedCapacity(blob.size()));
        const std::string_view text = decodeOuterInto(blob, outerBytes.data());
        if (const auto outer = peekWrittenOuter(text))
            return outer->versioned;
        const Json outer = parseOuter(text);
        auto version = outer.find("v");
        return version != outer.end() && !version->is_null();
    } catch (const EnvelopeFormatError &) {
        return false;
    }
}

std::int64_t blobUpdatedAt(std::string_view blob)
{
    try {
        OuterScratch outerBytes(base64DecodedCapacity(blob.size()));
        const std::string_view text = decodeOuterInto(blob, outerBytes.data());
        if (const auto outer = peekWrittenOuter(text))
            return outer->updatedAt;
        const Json outer = parseOuter(text);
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
