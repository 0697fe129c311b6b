/*
 * Tests the item envelope module: how versioned and legacy envelopes are written and opened, which
 * errors damaged or reshaped texts raise, how blobs are peeked at without the key, how the stored
 * item format and per-user migrated mark are loaded and saved, and how legacy items are migrated
 * in batches. Every test shares global state: the format state, the secure store and the session
 * hooks. The fixture resets all three in SetUp and TearDown. The hooks read the fixture's key_ and
 * uid_ each time they are called, so a test changes the session by assigning those members, even
 * in the middle of a migration.
 */
#include "core/item_envelope.h"

#include "core/base64.h"
#include "core/secure_store.h"
#include "core/state_error.h"

#include "support/run_task.h"
#include "support/test_doubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

using namespace marlix;
using marlix::test::keyOf;
using marlix::test::runTask;

namespace {

// The body mixes multi-byte UTF-8 sequences with ASCII, so every round trip also covers non-ASCII
// text. The title parameter gives each item data that can be told apart from the others.
Json sampleData(const std::string &title = "Groceries")
{
    Json data = Json::object();
    data["title"] = title;
    data["body"] = "\xD8\xAD\xD9\x84\xD9\x8A\xD8\xA8 milk";
    data["pinned"] = true;
    return data;
}

// Rebuilds a blob from an outer object the test has altered: compact JSON text, then unpadded
// base64url, the same form the writer produces (checked in VersionedEnvelopeLayout).
std::string encodeOuter(const Json &outer)
{
    return base64UrlNoPad(QByteArrayView(dumpJson(outer)));
}

// The inner plain text of a versioned envelope, decrypted through the public pieces.
std::string innerTextOf(const std::string &blob, const SecretBytes &key, const std::string &uid, const std::string &id)
{
    // Bypasses the envelope opener and decrypts the payload box with the uid/id binding directly,
    // so tests can inspect the exact inner text, filler included. Any decode or authentication
    // error propagates.
    const Json outer = decodeEnvelope(blob);
    const QByteArray plain =
        AppCrypto::decryptBoxNow(boxFromJson(outer.at("payload")), key, itemAssociatedData(uid, id));
    return plain.toStdString();
}

std::string outerTextOf(const std::string &blob)
{
    // An undecodable blob yields an empty string instead of throwing, so a comparison fails
    // without aborting the test.
    return base64UrlDecodePadded(blob).value_or(QByteArray()).toStdString();
}

// Replaces the first `from` in `text` (which must be there).
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    // EXPECT_NE only records a failure. A missing `from` leaves the text unchanged, so the table
    // of cases that calls this still builds and the remaining cases still run.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// One value for each way an open can end, so table-driven cases can name the expected error
// without catching it themselves.
enum class Outcome { opens, format, box, crypto, auth };

// How an attempt to open ended: which of the envelope's errors it threw, if any.
Outcome outcomeOf(const std::function<void()> &open)
{
    // The first matching handler wins. If one of these error types derives from another, the more
    // specific handler must stay above the general one. CryptoAuthError is listed before
    // CryptoError for this reason. Any other exception, such as StateError, passes through.
    try {
        open();
        return Outcome::opens;
    } catch (const EnvelopeFormatError &) {
        return Outcome::format;
    } catch (const BoxFormatError &) {
        return Outcome::box;
    } catch (const CryptoAuthError &) {
        return Outcome::auth;
    } catch (const CryptoError &) {
        return Outcome::crypto;
    }
}

// What the general JSON reading of the outer object says, for the peeking functions.
std::pair<bool, std::int64_t> peekedByTheGeneralReader(const std::string &blob)
{
    // Reference answer for the peeking functions. A blob is versioned when "v" is present and not
    // null. updatedAt is whatever jsonInteger accepts, and 0 when the key is absent or the value
    // is not an integer. A blob that does not decode gives {false, 0}. Tests require
    // isVersionedBlob and blobUpdatedAt to agree with this.
    try {
        const Json outer = decodeEnvelope(blob);
        auto v = outer.find("v");
        auto updated = outer.find("updatedAt");
        return {v != outer.end() && !v->is_null(), updated == outer.end() ? 0 : jsonInteger(*updated).value_or(0)};
    } catch (const EnvelopeFormatError &) {
        return {false, 0};
    }
}

// An in-memory ItemMigrationStore that records what the migration does. batchSizes holds the size
// of each putItems call in order. syncs counts syncNow calls. syncFails is what lastSyncFailed
// reports. beforePut runs at the start of each put with the zero-based batch index, so a test can
// change the store or the session while a batch is being written.
class FakeMigrationStore final : public ItemMigrationStore {
public:
    std::vector<ItemBlob> items;
    std::vector<std::size_t> batchSizes;
    int syncs = 0;
    bool syncFails = false;
    std::function<void(std::size_t batch)> beforePut;

    std::vector<ItemBlob> itemBlobs() const override { return items; }

    QCoro::Task<> putItems(std::vector<ItemBlob> blobs, std::map<std::string, std::string> expectedOld) override
    {
        // The index passed is batchSizes.size() before this batch is recorded: 0 for the first
        // put, 1 for the second, and so on.
        if (beforePut)
            beforePut(batchSizes.size());
        batchSizes.push_back(blobs.size());
        for (const ItemBlob &blob : blobs) {
            // Each write is compare-and-set. An id listed in expectedOld is written only if its
            // current blob still equals the listed value. An id not listed is written
            // unconditionally. A new id is appended, so the order of items is kept.
            auto it = std::find_if(items.begin(), items.end(), [&](const ItemBlob &i) { return i.id == blob.id; });
            auto expected = expectedOld.find(blob.id);
            // An absent item counts as an empty blob, so an expected old value of "" matches an
            // item that is not there yet.
            const std::string current = it == items.end() ? std::string() : it->blob;
            if (expected != expectedOld.end() && current != expected->second)
                continue; // changed meanwhile: left alone
            if (it == items.end())
                items.push_back(blob);
            else
                it->blob = blob.blob;
        }
        co_return;
    }

    QCoro::Task<> syncNow() override
    {
        ++syncs;
        co_return;
    }

    bool lastSyncFailed() const override { return syncFails; }
};

class ItemEnvelopeTest : public ::testing::Test {
protected:
    // Each test starts from the default format state and a fresh secure store and migration store.
    // The hooks capture `this` and read key_ and uid_ at call time. An empty key_ makes
    // requireDataKey throw the locked StateError. An empty uid_ makes requireItemStore throw the
    // signed-out StateError. signedInUid returns uid_ even when it is empty, which sealing uses as
    // the empty binding.
    void SetUp() override
    {
        itemFormatState() = ItemFormatState{};
        store_ = std::make_shared<InMemorySecureStore>();
        setSecureStore(store_);
        migrationStore_ = std::make_shared<FakeMigrationStore>();
        ItemSessionHooks hooks;
        hooks.requireDataKey = [this]() -> SecretBytes {
            if (!key_)
                throw StateError(kLockedMessage);
            return *key_;
        };
        hooks.signedInUid = [this] { return uid_; };
        hooks.requireItemStore = [this]() -> std::shared_ptr<ItemMigrationStore> {
            if (uid_.empty())
                throw StateError(kSignedOutMessage);
            return migrationStore_;
        };
        setItemSessionHooks(hooks);
    }

    // The hooks are cleared first because they capture `this`, which must not outlive the fixture.
    // The store and format state are replaced so nothing a test stored or marked leaks into the
    // next test.
    void TearDown() override
    {
        setItemSessionHooks({});
        setSecureStore(std::make_shared<InMemorySecureStore>());
        itemFormatState() = ItemFormatState{};
    }

    // Encrypts the data map with no associated data, so the blob is bound to neither a user nor an
    // item. deletedAt is always 0 here. key_ must hold a key.
    std::string legacyBlob(const Json &data, std::int64_t created = 100, std::int64_t updated = 200)
    {
        return encodeLegacyEnvelope(created, 0, AppCrypto::encryptJsonBoxNow(*key_, data), updated);
    }

    // An empty optional models a locked session. Tests call reset() or assign keyOf(...) to lock
    // the session or switch keys.
    std::optional<SecretBytes> key_ = keyOf('k');
    std::string uid_ = "UserOne0000000000000000000001";
    std::shared_ptr<InMemorySecureStore> store_;
    std::shared_ptr<FakeMigrationStore> migrationStore_;
};

// ---- formats ------------------------------------------------------------------------------------------

TEST_F(ItemEnvelopeTest, VersionedEnvelopeLayout)
{
    // The arguments run createdAt, key, deletedAt, id, data, uid, updatedAt. The assertions below
    // trace them: 11 → createdAt, 33 → deletedAt, 22 → updatedAt.
    const std::string blob = encodeVersionedEnvelopeNow(11, *key_, 33, "note-1", sampleData(), uid_, 22);
    // The blob is unpadded base64url, so it never contains '='.
    EXPECT_EQ(blob.find('='), std::string::npos);
    const Json outer = decodeEnvelope(blob);
    std::vector<std::string> keys;
    for (auto it = outer.begin(); it != outer.end(); ++it)
        keys.push_back(it.key());
    // The key order is fixed: "v" first, then payload, then the three times. The outer text is
    // compared byte for byte elsewhere, so any reordering would break stored blobs.
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "payload", "createdAt", "updatedAt", "deletedAt"}));
    // The written outer text equals dumpJson of the parsed object, so the writer emits the
    // module's compact form.
    EXPECT_EQ(outerTextOf(blob), dumpJson(outer));
    EXPECT_EQ(outer.at("v"), 2);
    EXPECT_EQ(outer.at("createdAt"), 11);
    EXPECT_EQ(outer.at("updatedAt"), 22);
    EXPECT_EQ(outer.at("deletedAt"), 33);

    const Json inner = parseJson(innerTextOf(blob, *key_, uid_, "note-1"));
    keys.clear();
    for (auto it = inner.begin(); it != inner.end(); ++it)
        keys.push_back(it.key());
    // The inner object repeats the three times after the data map and ends with the "p" filler.
    // FillerBoundaries shows how the filler's length is chosen.
    EXPECT_EQ(keys, (std::vector<std::string>{"data", "createdAt", "updatedAt", "deletedAt", "p"}));
    // The text built piecewise is the module's own text of the same object.
    EXPECT_EQ(innerTextOf(blob, *key_, uid_, "note-1"), dumpJson(inner));

    // The trailing true asks for a strict open. A versioned envelope is accepted under it, and all
    // four fields come back as sealed.
    const OpenedItem opened = openEnvelopeNow(blob, *key_, "note-1", uid_, true);
    EXPECT_EQ(opened.data, sampleData());
    EXPECT_EQ(opened.createdAt, 11);
    EXPECT_EQ(opened.updatedAt, 22);
    EXPECT_EQ(opened.deletedAt, 33);
}

TEST_F(ItemEnvelopeTest, LegacyEnvelopeLayout)
{
    const EncryptedBox box = AppCrypto::encryptJsonBoxNow(*key_, sampleData());
    // encodeLegacyEnvelope takes (createdAt, deletedAt, box, updatedAt): 5, 0, box, 6. The legacy
    // outer object has no "v", and its times follow the payload in the order createdAt, updatedAt,
    // deletedAt.
    const std::string blob = encodeLegacyEnvelope(5, 0, box, 6);
    EXPECT_EQ(outerTextOf(blob),
              "{\"payload\":" + dumpJson(boxToJson(box)) + ",\"createdAt\":5,\"updatedAt\":6,\"deletedAt\":0}");
    // Any id and user open a legacy blob, because its box carries no associated data.
    const OpenedItem opened = runTask(openEnvelope(blob, *key_, "any-id", "any-user"));
    EXPECT_EQ(opened.data, sampleData());
    EXPECT_EQ(opened.createdAt, 5);
    EXPECT_EQ(opened.updatedAt, 6);
    EXPECT_EQ(opened.deletedAt, 0);

    // Sealed from the data map: the same layout around a fresh box of the map's compact text.
    const std::string sealed = encodeLegacyEnvelopeNow(-7, *key_, 12, sampleData(), 1700000000000);
    const Json outer = decodeEnvelope(sealed);
    EXPECT_EQ(outerTextOf(sealed), "{\"payload\":" + dumpJson(outer.at("payload"))
                                       + ",\"createdAt\":-7,\"updatedAt\":1700000000000,\"deletedAt\":12}");
    // The legacy box decrypts with no binding, and its plain text is just the compact data map.
    // There is no inner wrapper and no filler, unlike the versioned box.
    EXPECT_EQ(AppCrypto::decryptBoxNow(boxFromJson(outer.at("payload")), *key_).toStdString(), dumpJson(sampleData()));
}

TEST_F(ItemEnvelopeTest, FillerBoundaries)
{
    // The compact length of an inner object without "p", for a data map whose one title has the
    // given length. Each added ASCII 'x' adds exactly one byte, so base + n is the length for a
    // title of n characters.
    auto innerLength = [](std::size_t titleLength) {
        Json inner = Json::object();
        Json data = Json::object();
        data["t"] = std::string(titleLength, 'x');
        inner["data"] = data;
        inner["createdAt"] = 1;
        inner["updatedAt"] = 2;
        inner["deletedAt"] = 0;
        return dumpJson(inner).size();
    };
    const std::size_t base = innerLength(0);
    struct Case {
        std::size_t innerBytes;
        std::size_t filler;
    };
    // The filler is the count of spaces that brings the final plain text to 255 modulo 256. The 7
    // is the length of `,"p":""`. Traced: 248+7+0 = 255, 247+7+1 = 255, 249+7+255 = 511, 504+7+0 =
    // 511, 505+7+255 = 767 = 2·256+255. So one byte past a boundary costs a nearly full block of
    // filler.
    for (const Case &c : std::vector<Case>{{248, 0}, {249, 255}, {247, 1}, {504, 0}, {505, 255}}) {
        SCOPED_TRACE(c.innerBytes);
        // Guards the arithmetic of the case table. If the dumped length did not grow one byte per
        // title character, the expected filler counts would be meaningless.
        ASSERT_EQ(innerLength(c.innerBytes - base), c.innerBytes);
        Json data = Json::object();
        data["t"] = std::string(c.innerBytes - base, 'x');
        const std::string blob = encodeVersionedEnvelopeNow(1, *key_, 0, "id", data, uid_, 2);
        const std::string plain = innerTextOf(blob, *key_, uid_, "id");
        EXPECT_EQ(parseJson(plain).at("p"), std::string(c.filler, ' '));
        EXPECT_EQ(plain.size(), c.innerBytes + 7 + c.filler);
        EXPECT_EQ(plain.size() % 256, 255u);
    }
}

TEST_F(ItemEnvelopeTest, EveryPlainTextIs255Modulo256)
{
    // The fixed seed makes every run identical. The pieces include a quote, a newline, a control
    // byte and multi-byte UTF-8. JSON output escapes some of these, so the dumped length differs
    // from the raw byte count, and the padding is checked on the final text.
    std::mt19937 rng(11);
    const std::vector<std::string> pieces = {"a", " ", "\n", "\"", "\xD9\x85", "\xE2\x80\x8F", "\xF0\x9F\x93\x9D",
                                             "\xC3\xA9", "\x01"};
    for (int round = 0; round < 150; ++round) {
        std::string text;
        // Between 0 and 699 pieces per round, so some plain texts fall on each side of a 256-byte
        // boundary.
        const int count = static_cast<int>(rng() % 700);
        for (int i = 0; i < count; ++i)
            text += pieces[rng() % pieces.size()];
        Json data = Json::object();
        data["body"] = text;
        data["tagIds"] = Json::array({text.substr(0, 3)});
        const std::string plain =
            innerTextOf(encodeVersionedEnvelopeNow(round, *key_, 0, "id", data, uid_, round * 7), *key_, uid_, "id");
        ASSERT_EQ(plain.size() % 256, 255u) << round;
    }
}

TEST_F(ItemEnvelopeTest, BlobMovedToAnotherItemOrUserDoesNotOpen)
{
    // The associated data binds the user id and the item id. A different id, a different user or a
    // different key each fail authentication with CryptoAuthError, not with a format error.
    const std::string blob = encodeVersionedEnvelopeNow(1, *key_, 0, "note-a", sampleData(), uid_, 2);
    EXPECT_NO_THROW(openEnvelopeNow(blob, *key_, "note-a", uid_));
    EXPECT_THROW(openEnvelopeNow(blob, *key_, "note-b", uid_), CryptoAuthError);
    EXPECT_THROW(openEnvelopeNow(blob, *key_, "note-a", "UserTwo"), CryptoAuthError);
    EXPECT_THROW(openEnvelopeNow(blob, keyOf('x'), "note-a", uid_), CryptoAuthError);
}

TEST_F(ItemEnvelopeTest, VersionedTimesComeFromTheAuthenticatedInnerObject)
{
    // Sealed with createdAt 1000, updatedAt 2000 and deletedAt 0. The outer copies are then
    // overwritten with 1, 999999 and 5. The opened values still match the sealed ones, so an open
    // reads only the encrypted inner copy.
    const std::string blob = encodeVersionedEnvelopeNow(1000, *key_, 0, "n", sampleData(), uid_, 2000);
    Json outer = decodeEnvelope(blob);
    outer["createdAt"] = 1;
    outer["updatedAt"] = 999999;
    outer["deletedAt"] = 5;
    const std::string changed = encodeOuter(outer);
    const OpenedItem opened = openEnvelopeNow(changed, *key_, "n", uid_);
    EXPECT_EQ(opened.createdAt, 1000);
    EXPECT_EQ(opened.updatedAt, 2000);
    EXPECT_EQ(opened.deletedAt, 0);
    // Those who cannot decrypt see the outer copy.
    EXPECT_EQ(blobUpdatedAt(changed), 999999);
}

TEST_F(ItemEnvelopeTest, VersionFieldAndStrictness)
{
    const std::string v2 = encodeVersionedEnvelopeNow(1, *key_, 0, "n", sampleData(), uid_, 2);
    const std::string v1 = legacyBlob(sampleData());

    // None of these is the number 2: 3, 1, the string "2", a boolean and an array. Each must be
    // refused with the same message rather than being read as some other format. A real 2.0 is
    // accepted, as OuterTextsInAnyOtherFormReadAsJson shows.
    for (const char *version : {"3", "1", "\"2\"", "true", "[]"}) {
        SCOPED_TRACE(version);
        Json outer = decodeEnvelope(v2);
        outer["v"] = parseJson(version);
        try {
            openEnvelopeNow(encodeOuter(outer), *key_, "n", uid_);
            ADD_FAILURE() << "opened";
        } catch (const EnvelopeFormatError &e) {
            EXPECT_STREQ(e.what(), "unknown item format");
        }
    }

    // A null "v" is an unversioned envelope.
    Json nullVersion = decodeEnvelope(v1);
    // A legacy blob given "v": null still opens as legacy, and peeking agrees that it is not
    // versioned.
    nullVersion["v"] = nullptr;
    EXPECT_EQ(openEnvelopeNow(encodeOuter(nullVersion), *key_, "n", uid_).data, sampleData());
    EXPECT_FALSE(isVersionedBlob(encodeOuter(nullVersion)));

    // A strict open refuses a legacy envelope with its own message and accepts a versioned one.
    try {
        openEnvelopeNow(v1, *key_, "n", uid_, true);
        ADD_FAILURE() << "strict opened format 1";
    } catch (const EnvelopeFormatError &e) {
        EXPECT_STREQ(e.what(), "format 1 is no longer accepted");
    }
    EXPECT_NO_THROW(openEnvelopeNow(v2, *key_, "n", uid_, true));
}

// A strict open of a damaged unversioned envelope reports what the JSON reader finds, not the
// format refusal: the scanner used to refuse before it knew the text was JSON at all.
TEST_F(ItemEnvelopeTest, StrictOpenOfAnEnvelopeThatIsNotJsonSaysSo)
{
    // Two damaged outer texts. In the first, the nonce starts with a lone UTF-8 lead byte followed
    // by ASCII, which is not valid UTF-8. In the second, the nonce is cut and ends in a backslash
    // that escapes its closing quote, so the string runs on and the JSON breaks. Both must report
    // the JSON failure, not the format-1 refusal.
    const std::string v1 = outerTextOf(legacyBlob(sampleData()));
    const std::string nonce = parseJson(v1).at("payload").at("nonce");
    for (const std::string &text : {replaced(v1, nonce, "\xC3" + nonce.substr(1)),
                                    replaced(v1, nonce, nonce.substr(0, 15) + "\\")}) {
        SCOPED_TRACE(text);
        const std::string blob = base64UrlNoPad(QByteArrayView(text));
        try {
            openEnvelopeNow(blob, *key_, "n", uid_, true);
            ADD_FAILURE() << "opened";
        } catch (const EnvelopeFormatError &e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith("the envelope is not a JSON object"));
        }
    }
}

TEST_F(ItemEnvelopeTest, MalformedEnvelopesFailWithTheirError)
{
    const std::string v2 = encodeVersionedEnvelopeNow(1, *key_, 0, "n", sampleData(), uid_, 2);
    const std::string v1 = legacyBlob(sampleData());
    // Decodes a blob, applies one change to its outer object, and re-encodes it.
    auto withOuter = [](const std::string &blob, const std::function<void(Json &)> &change) {
        Json outer = decodeEnvelope(blob);
        change(outer);
        return encodeOuter(outer);
    };
    // A versioned envelope whose inner object is ours to choose.
    auto withInner = [this](const Json &inner) {
        Json outer = Json::object();
        outer["v"] = 2;
        outer["payload"] = boxToJson(AppCrypto::encryptJsonBoxNow(*key_, inner, itemAssociatedData(uid_, "n")));
        outer["createdAt"] = 1;
        outer["updatedAt"] = 2;
        outer["deletedAt"] = 0;
        return encodeOuter(outer);
    };
    Json goodInner = Json::object();
    goodInner["data"] = sampleData();
    goodInner["createdAt"] = 1;
    goodInner["updatedAt"] = 2;
    // A null value erases the key. Any other value is parsed as JSON text. goodInner has neither
    // deletedAt nor "p", and it still opens, so both are optional in a non-strict open.
    auto innerWith = [&goodInner](const char *key, const char *value) {
        Json inner = goodInner;
        if (value)
            inner[key] = parseJson(value);
        else
            inner.erase(key);
        return inner;
    };

    struct Case {
        const char *what;
        std::string blob;
        Outcome failure;
    };
    // Damage in the outer text or the outer fields gives a format error. A payload that is an
    // object but not a valid box gives a box error. A valid box that fails to decrypt gives an
    // authentication error. A payload that is a string rather than an object is a format error,
    // not a box error. For "length 1 mod 4": a blob of 200 characters is cut to 49·4+1 = 197, a
    // length no base64 text can have.
    const std::vector<Case> cases = {
        {"empty", "", Outcome::format},
        {"not base64", "eyJ2Ijoy*", Outcome::format},
        {"length 1 mod 4", v2.substr(0, (v2.size() / 4 - 1) * 4 + 1), Outcome::format},
        {"truncated", v2.substr(0, v2.size() / 2), Outcome::format},
        {"not UTF-8", base64UrlNoPad(QByteArrayView("{\"a\":\"\xC3(\"}")), Outcome::format},
        {"not an object", base64UrlNoPad(QByteArrayView("[1,2]")), Outcome::format},
        {"no payload", withOuter(v2, [](Json &o) { o.erase("payload"); }), Outcome::format},
        {"payload a text", withOuter(v2, [](Json &o) { o["payload"] = "box"; }), Outcome::format},
        {"box without mac", withOuter(v2, [](Json &o) { o["payload"].erase("mac"); }), Outcome::box},
        {"box nonce a number", withOuter(v1, [](Json &o) { o["payload"]["nonce"] = 12; }), Outcome::box},
        {"box text not base64", withOuter(v1, [](Json &o) { o["payload"]["cipherText"] = "@@@@"; }), Outcome::box},
        {"cipher text changed", withOuter(v2, [](Json &o) {
             // Toggling between 'A' and 'B' always changes the first character, whatever it was,
             // so the MAC check must fail.
             std::string ct = o["payload"]["cipherText"];
             ct[0] = ct[0] == 'A' ? 'B' : 'A';
             o["payload"]["cipherText"] = ct;
         }),
         Outcome::auth},
        {"v1 createdAt a text", withOuter(v1, [](Json &o) { o["createdAt"] = "100"; }), Outcome::format},
        {"v1 updatedAt a real", withOuter(v1, [](Json &o) { o["updatedAt"] = 2.0; }), Outcome::format},
        {"v1 updatedAt missing", withOuter(v1, [](Json &o) { o.erase("updatedAt"); }), Outcome::format},
        {"v1 deletedAt a boolean", withOuter(v1, [](Json &o) { o["deletedAt"] = false; }), Outcome::format},
        {"v2 data an array", withInner(innerWith("data", "[]")), Outcome::format},
        {"v2 data missing", withInner(innerWith("data", nullptr)), Outcome::format},
        {"v2 createdAt a real", withInner(innerWith("createdAt", "1.5")), Outcome::format},
        {"v2 updatedAt missing", withInner(innerWith("updatedAt", nullptr)), Outcome::format},
        {"v2 deletedAt a text", withInner(innerWith("deletedAt", "\"0\"")), Outcome::format},
    };
    // The fixed key, uid_ and id "n" match the sealing, so only the damage decides the outcome.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcomeOf([&] { openEnvelopeNow(c.blob, *key_, "n", uid_); }), c.failure);
    }

    // "deletedAt" missing or null reads as 0 in both formats.
    EXPECT_EQ(openEnvelopeNow(withInner(innerWith("deletedAt", nullptr)), *key_, "n", uid_).deletedAt, 0);
    EXPECT_EQ(openEnvelopeNow(withInner(innerWith("deletedAt", "null")), *key_, "n", uid_).deletedAt, 0);
    // An explicit 77 passes through, so 0 comes only from a deletedAt that is absent or null.
    EXPECT_EQ(openEnvelopeNow(withInner(innerWith("deletedAt", "77")), *key_, "n", uid_).deletedAt, 77);
    EXPECT_EQ(openEnvelopeNow(withOuter(v1, [](Json &o) { o.erase("deletedAt"); }), *key_, "n", uid_).deletedAt, 0);
}

TEST_F(ItemEnvelopeTest, PeekingWithoutTheKey)
{
    // Peeking needs no key. Only an integer updatedAt counts: a real, a string or a missing key
    // gives 0. Text that is not a blob gives 0 and is not versioned.
    const std::string v2 = encodeVersionedEnvelopeNow(1, *key_, 0, "n", sampleData(), uid_, 1234);
    const std::string v1 = legacyBlob(sampleData(), 1, 4321);
    EXPECT_TRUE(isVersionedBlob(v2));
    EXPECT_FALSE(isVersionedBlob(v1));
    EXPECT_FALSE(isVersionedBlob("not a blob"));
    EXPECT_FALSE(isVersionedBlob(""));
    EXPECT_EQ(blobUpdatedAt(v2), 1234);
    EXPECT_EQ(blobUpdatedAt(v1), 4321);
    EXPECT_EQ(blobUpdatedAt("not a blob"), 0);
    Json outer = decodeEnvelope(v1);
    outer["updatedAt"] = 1.5;
    EXPECT_EQ(blobUpdatedAt(encodeOuter(outer)), 0);
    outer["updatedAt"] = "12";
    EXPECT_EQ(blobUpdatedAt(encodeOuter(outer)), 0);
    outer.erase("updatedAt");
    EXPECT_EQ(blobUpdatedAt(encodeOuter(outer)), 0);
}

// Texts that are valid envelopes but not in the exact form this code writes them (white space,
// other key orders, escapes, reals, repeated keys) read as any JSON reader reads them, and the
// broken ones fail as before.
TEST_F(ItemEnvelopeTest, OuterTextsInAnyOtherFormReadAsJson)
{
    // Both texts carry createdAt 1000 and updatedAt 2000, the defaults of Case below.
    const std::string v2 = outerTextOf(encodeVersionedEnvelopeNow(1000, *key_, 0, "n", sampleData(), uid_, 2000));
    const std::string v1 = outerTextOf(legacyBlob(sampleData(), 1000, 2000));
    const Json payload = parseJson(v2).at("payload");
    const std::string nonce = payload.at("nonce"), cipherText = payload.at("cipherText");
    auto escapedFirst = [](const std::string &text) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[0]));
        return escape + text.substr(1);
    };
    std::string spaced = v2;
    // Inserts a space after every `":`. The next search starts at at + 3 to step past the inserted
    // space. Base64 texts contain no quotes, so only keys match.
    for (std::size_t at = spaced.find("\":"); at != std::string::npos; at = spaced.find("\":", at + 3))
        spaced.insert(at + 2, " ");

    struct Case {
        const char *what;
        std::string text;
        Outcome outcome;
        std::int64_t createdAt = 1000, updatedAt = 2000;
    };
    // A versioned envelope tolerates outer times that are reals or beyond 64 bits, because its
    // times come from the inner object. A legacy envelope reads its times from the outer object,
    // so a time beyond 64 bits is a format error there, -0 reads as 0, and a repeated updatedAt
    // takes its last value, 77. A short nonce is a general CryptoError, while a bad character in
    // the MAC is a box error.
    const std::vector<Case> cases = {
        {"as written", v2, Outcome::opens},
        {"white space", " " + spaced + "\n", Outcome::opens},
        {"byte-order mark", "\xEF\xBB\xBF" + v2, Outcome::opens},
        {"version a real", replaced(v2, "\"v\":2", "\"v\":2.0"), Outcome::opens},
        {"escape in a box text", replaced(v2, cipherText, escapedFirst(cipherText)), Outcome::opens},
        {"box keys reordered", replaced(replaced(v2, "{\"nonce\":\"" + nonce + "\",", "{"), "\"}", "\",\"nonce\":\"" + nonce + "\"}"),
         Outcome::opens},
        {"extra keys", replaced(replaced(v2, "\"mac\"", "\"x\":[1],\"mac\""), "\"deletedAt\":0}", "\"deletedAt\":0,\"y\":{}}"),
         Outcome::opens},
        {"v2 outer times not integers", replaced(v2, "\"createdAt\":1000", "\"createdAt\":1.5"), Outcome::opens},
        {"v2 outer time beyond 64 bits", replaced(v2, "\"createdAt\":1000", "\"createdAt\":9223372036854775808"),
         Outcome::opens},
        {"v1 as written", v1, Outcome::opens},
        {"v1 minus zero", replaced(v1, "\"createdAt\":1000", "\"createdAt\":-0"), Outcome::opens, 0},
        {"v1 repeated key", replaced(v1, "\"deletedAt\":0}", "\"deletedAt\":0,\"updatedAt\":77}"), Outcome::opens, 1000, 77},
        {"v1 time beyond 64 bits", replaced(v1, "\"createdAt\":1000", "\"createdAt\":9223372036854775808"),
         Outcome::format},
        {"leading zero", replaced(v2, "\"createdAt\":1000", "\"createdAt\":01000"), Outcome::format},
        {"data after the object", v2 + "x", Outcome::format},
        {"invalid UTF-8 in a box text", replaced(v2, nonce, "\xC3" + nonce.substr(1)), Outcome::format},
        {"invalid escape in a box text", replaced(v2, cipherText, "\\x" + cipherText.substr(2)), Outcome::format},
        {"control character in a box text", replaced(v2, cipherText, "\t" + cipherText.substr(1)), Outcome::format},
        {"nonce too short", replaced(v2, nonce, nonce.substr(0, 12)), Outcome::crypto},
        {"mac with a bad character", replaced(v2, "\"mac\":\"", "\"mac\":\"*"), Outcome::box},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string blob = base64UrlNoPad(QByteArrayView(c.text));
        // The EXPECTs inside run only when the open succeeds. A failing case is judged by its
        // Outcome alone.
        const Outcome outcome = outcomeOf([&] {
            const OpenedItem opened = openEnvelopeNow(blob, *key_, "n", uid_);
            EXPECT_EQ(opened.data, sampleData());
            EXPECT_EQ(opened.createdAt, c.createdAt);
            EXPECT_EQ(opened.updatedAt, c.updatedAt);
            EXPECT_EQ(opened.deletedAt, 0);
        });
        EXPECT_EQ(outcome, c.outcome);
        // Every text, including those that fail to open, must peek the same as the general JSON
        // reader.
        const auto [versioned, updatedAt] = peekedByTheGeneralReader(blob);
        EXPECT_EQ(isVersionedBlob(blob), versioned);
        EXPECT_EQ(blobUpdatedAt(blob), updatedAt);
    }
}

// The same for the decrypted inner object of a versioned envelope.
TEST_F(ItemEnvelopeTest, InnerTextsInAnyOtherFormReadAsJson)
{
    // Encrypts arbitrary plain-text bytes with the item binding and wraps them in a hand-written
    // outer object with times 1/2/0. The inner text says 10/20/30, so matching values prove the
    // opener read the inner object.
    auto sealedInner = [this](const std::string &plain) {
        const EncryptedBox box =
            AppCrypto::encodeBox(AppCrypto::encryptBytesNow(QByteArrayView(plain), *key_, itemAssociatedData(uid_, "n")));
        return base64UrlNoPad(QByteArrayView("{\"v\":2,\"payload\":" + dumpJson(boxToJson(box))
                                             + ",\"createdAt\":1,\"updatedAt\":2,\"deletedAt\":0}"));
    };
    const std::string data = dumpJson(sampleData());
    const std::string written = R"({"data":)" + data + R"(,"createdAt":10,"updatedAt":20,"deletedAt":30,"p":"  "})";
    // Nested arrays inside the data map, so that the whole text nests exactly `depth` deep.
    auto nestedTo = [](int depth) {
        // The inner object and the data map take two levels, and the rest are empty arrays. For
        // example, a depth of 5 gives 3 '[' and 3 ']'.
        const int arrays = depth - 2; // the inner object and the data map
        return R"({"data":{"a":)" + std::string(arrays, '[') + std::string(arrays, ']')
             + R"(},"createdAt":10,"updatedAt":20,"deletedAt":30,"p":""})";
    };

    struct Case {
        const char *what;
        std::string plain;
        Outcome outcome;
        std::int64_t deletedAt = 30;
        std::int64_t createdAt = 10;
        bool holdsSampleData = true;
    };
    // Inner text that is not valid JSON (a leading zero, trailing data, bad UTF-8, nesting one
    // level past maxJsonDepth) fails as a box error. Valid JSON with the wrong types (a real
    // createdAt, a data value that is not an object) fails as a format error. A strict open does
    // not require the "p" filler, and a repeated createdAt takes its last value, 11.
    const std::vector<Case> cases = {
        {"as written", written, Outcome::opens},
        {"white space", replaced(replaced(written, "{\"data\":", "{ \"data\" : "), ",\"p\"", " ,\n\"p\""), Outcome::opens},
        {"filler not spaces", replaced(written, "\"p\":\"  \"", "\"p\":\"xy\""), Outcome::opens},
        {"no filler", replaced(written, ",\"p\":\"  \"", ""), Outcome::opens},
        {"times first", R"({"createdAt":10,"updatedAt":20,"deletedAt":30,"data":)" + data + "}", Outcome::opens},
        {"extra key", replaced(written, "\"p\"", "\"q\":[],\"p\""), Outcome::opens},
        {"deletedAt null", replaced(written, "\"deletedAt\":30", "\"deletedAt\":null"), Outcome::opens, 0},
        {"repeated key", replaced(written, "\"p\"", "\"createdAt\":11,\"p\""), Outcome::opens, 30, 11},
        {"deepest nesting", nestedTo(maxJsonDepth), Outcome::opens, 30, 10, false},
        {"one level too deep", nestedTo(maxJsonDepth + 1), Outcome::box},
        {"leading zero", replaced(written, "\"createdAt\":10", "\"createdAt\":010"), Outcome::box},
        {"createdAt a real", replaced(written, "\"createdAt\":10", "\"createdAt\":10.0"), Outcome::format},
        {"data after the object", written + "}", Outcome::box},
        {"invalid UTF-8 in the data", replaced(written, "milk", "mi\xFFk"), Outcome::box},
        {"data not an object", replaced(written, data, "[]"), Outcome::format},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = outcomeOf([&] {
            // Every case is opened strictly, so these forms must be accepted even under the strict
            // rule.
            const OpenedItem opened = openEnvelopeNow(sealedInner(c.plain), *key_, "n", uid_, true);
            if (c.holdsSampleData)
                EXPECT_EQ(opened.data, sampleData());
            EXPECT_EQ(opened.createdAt, c.createdAt);
            EXPECT_EQ(opened.updatedAt, 20);
            EXPECT_EQ(opened.deletedAt, c.deletedAt);
        });
        EXPECT_EQ(outcome, c.outcome);
    }
}

// Envelopes written once by this code and kept: they must open for good, so the prefix, the binding
// text, the layouts and the box form can never change unnoticed.
TEST_F(ItemEnvelopeTest, StoredEnvelopesStillOpen)
{
    // A fixed 32-byte key of the values 0 to 31, with constant blobs below. Opening them checks
    // the binding prefix, both layouts and the box form against bytes that must stay readable.
    SecretBytes key(32);
    for (int i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(i);
    Json data = Json::object();
    data["title"] = "Stored \xD9\x85";
    data["pinned"] = true;

    const std::string versioned =
        "eyJ2IjoyLCJwYXlsb2FkIjp7Im5vbmNlIjoiMmxUWWp6OUtVV2VDN214TSIsImNpcGhlclRleHQiOiI5S21RaXpKTVFmcXJw"
        "ZnFpRmd6UEVYVHlyR3BOczBsQXd3TmxsdGJOalM3T1dpelk1SVYxdy95OFQveDE0ZWpJdTdXdlNnTWJBK01tcFFJYkh0MGFL"
        "elB4L3hQeHpzYU5SYWxGKzBpRi85bTZPOUprMmU2TVJiODVhVUlyeHhKNTdyQjBzYm5DeFZqelhEblN4Mk1KWkIxWWE3Z3gz"
        "Z0lEMUN0QWtiUlA5V0E1NzJTbi9rcmNIUVMzcHUvUElrVEsrY2QxY1ZRaEo2NzhaTDVxUUxTaUVOTzFGQXVIQitnN2NBTk4w"
        "am5qMHEwWHVRR1JldXlMNTBOZ1VuTTE0cGZqUjdLRGxXeU9CSTJ3SDhyVXk0cVlETEM2L3dRT3VJSnhmbktSQnJBVjVYSkxY"
        "YUp5Tko4OXpoeTZSaFhHT01vM282a0d1dFJmSjBrUTVwbWg4YjZRIiwibWFjIjoiZStPUWpqb3ZTaVYvelVnZzBEWWExZz09"
        "In0sImNyZWF0ZWRBdCI6MTYwMDAwMDAwMDAwMCwidXBkYXRlZEF0IjoxNzAwMDAwMDAwMDAwLCJkZWxldGVkQXQiOjB9";
    // Opened strictly with the same id and user it was bound to. The expected times come from the
    // inner object.
    const OpenedItem v2 = openEnvelopeNow(versioned, key, "note-7", "UserOne0000000000000000000001", true);
    EXPECT_EQ(v2.data, data);
    EXPECT_EQ(v2.createdAt, 1600000000000);
    EXPECT_EQ(v2.updatedAt, 1700000000000);
    EXPECT_EQ(v2.deletedAt, 0);

    const std::string legacy =
        "eyJwYXlsb2FkIjp7Im5vbmNlIjoiRE5aZlVzaFNvb1NRamRwZSIsImNpcGhlclRleHQiOiIxeU1RM2wzc3c3Y0tpZlo0UTdq"
        "RTREWC9OWCtVdjRMWmhONFFkUWJYWjVHaXJnaz0iLCJtYWMiOiJ6WHIxZHpHbnM5U2JzMndwaEdrbWdRPT0ifSwiY3JlYXRl"
        "ZEF0IjoxNjAwMDAwMDAwMDAwLCJ1cGRhdGVkQXQiOjE3MDAwMDAwMDAwMDAsImRlbGV0ZWRBdCI6MTY1MDAwMDAwMDAwMH0";
    const OpenedItem v1 = openEnvelopeNow(legacy, key, "note-7", "UserOne0000000000000000000001");
    EXPECT_EQ(v1.data, data);
    EXPECT_EQ(v1.deletedAt, 1650000000000);

    // The binding text is a fixed prefix, then the user id, a slash and the item id. Changing it
    // would stop every stored versioned envelope from authenticating.
    EXPECT_EQ(itemAssociatedData("u1", "n1"), QByteArray("marlix-item-binding:u1/n1"));
}

// ---- sealing ------------------------------------------------------------------------------------------

TEST_F(ItemEnvelopeTest, SealFollowsTheItemFormat)
{
    // sealNote takes (id, data, createdAt, deletedAt, updatedAt). Under the default format 1 it
    // writes legacy blobs, which open for any id and user.
    const std::string v1 = runTask(sealNote("n", sampleData(), 1, 0, 2));
    EXPECT_FALSE(isVersionedBlob(v1));
    EXPECT_EQ(openEnvelopeNow(v1, *key_, "elsewhere", "anyone").data, sampleData());

    // At format 2 the seal is versioned and bound to the signed-in uid_. The deletedAt of 9 comes
    // back. Opening with an empty user fails authentication.
    itemFormatState().itemFormat = 2;
    const std::string v2 = runTask(sealNote("n", sampleData(), 1, 9, 2));
    EXPECT_TRUE(isVersionedBlob(v2));
    const OpenedItem opened = openEnvelopeNow(v2, *key_, "n", uid_, true);
    EXPECT_EQ(opened.deletedAt, 9);
    EXPECT_THROW(openEnvelopeNow(v2, *key_, "n", ""), CryptoAuthError);

    // Nobody signed in: bound to the empty user id.
    uid_.clear();
    // With nobody signed in, the seal binds to the empty user id, which is the only user that
    // opens it.
    const std::string anonymous = runTask(sealNote("n", sampleData(), 1, 0, 2));
    EXPECT_NO_THROW(openEnvelopeNow(anonymous, *key_, "n", ""));
}

TEST_F(ItemEnvelopeTest, SealNeedsTheDataKey)
{
    // A locked session makes the requireDataKey hook throw, and sealNote lets the StateError
    // through unchanged.
    key_.reset();
    try {
        runTask(sealNote("n", sampleData(), 1, 0, 2));
        ADD_FAILURE() << "sealed without a key";
    } catch (const StateError &e) {
        EXPECT_STREQ(e.what(), "EncryptionSession is locked.");
    }
}

TEST_F(ItemEnvelopeTest, BothFormatsOpenUntilTheUserIsMigrated)
{
    const std::string v1 = legacyBlob(sampleData("one"));
    const std::string v2 = encodeVersionedEnvelopeNow(1, *key_, 0, "b", sampleData("two"), uid_, 2);
    // Format 3 alone does not make opens strict. The user must also be marked migrated. Once
    // marked, legacy blobs are refused, but only for that user. Dropping back to format 2 lifts
    // strictness even for a marked user.
    itemFormatState().itemFormat = 3;
    EXPECT_FALSE(isStrictItemFormat(uid_));
    EXPECT_EQ(openEnvelopeNow(v1, *key_, "a", uid_, isStrictItemFormat(uid_)).data, sampleData("one"));
    EXPECT_EQ(openEnvelopeNow(v2, *key_, "b", uid_, isStrictItemFormat(uid_)).data, sampleData("two"));

    runTask(markItemsMigrated(uid_));
    EXPECT_TRUE(isStrictItemFormat(uid_));
    EXPECT_FALSE(isStrictItemFormat("someone-else"));
    EXPECT_THROW(openEnvelopeNow(v1, *key_, "a", uid_, isStrictItemFormat(uid_)), EnvelopeFormatError);
    itemFormatState().itemFormat = 2;
    EXPECT_FALSE(isStrictItemFormat(uid_));
}

// ---- item format state --------------------------------------------------------------------------------

TEST_F(ItemEnvelopeTest, LoadItemFormat)
{
    struct Case {
        std::optional<std::string> stored;
        int format;
    };
    // A stored format is read as an integer and clamped to 1..3. Missing, zero, negative,
    // non-numeric, real and empty values read as 1. Values above 3, including one too large for 64
    // bits, read as 3.
    for (const Case &c : std::vector<Case>{{std::nullopt, 1},
                                           {"2", 2},
                                           {"3", 3},
                                           {"7", 3},
                                           {"0", 1},
                                           {"-4", 1},
                                           {"99999999999999999999999", 3},
                                           {"two", 1},
                                           {"2.5", 1},
                                           {"", 1}}) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        // Set to 2 before each load, so a result of 1 shows the load replaced the value rather
        // than leaving it.
        itemFormatState().itemFormat = 2;
        store_->values().clear();
        if (c.stored)
            store_->values()[itemFormatStorageKey] = *c.stored;
        runTask(loadItemFormat());
        EXPECT_EQ(currentItemFormat(), c.format);
    }
    // A failing read keeps what is there.
    itemFormatState().itemFormat = 2;
    store_->values()[itemFormatStorageKey] = "1";
    // A read failure leaves the format in memory as it was, not the "1" in the store.
    store_->setFailReads(true);
    runTask(loadItemFormat());
    EXPECT_EQ(currentItemFormat(), 2);
}

TEST_F(ItemEnvelopeTest, ManifestItemFormat)
{
    struct Case {
        int current;
        const char *value;
        int expected;
    };
    // Only JSON integers count. A string, null, a real or a boolean leaves the format as it is.
    // Integers are clamped to 1..3, for example 7 → 3, -5 → 1 and the 64-bit maximum → 3. From 3
    // the format never drops ({3,"2"} and {3,"1"} stay 3), while from 2 it can drop to 1.
    const std::vector<Case> cases = {
        {1, "\"2\"", 1}, {1, "null", 1},  {1, "2.0", 1}, {1, "true", 1}, {1, "7", 3},
        {2, "0", 1},     {3, "2", 3},     {2, "1", 1},   {1, "2", 2},    {3, "1", 3},
        {1, "-5", 1},    {2, "18446744073709551615", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " <- " + c.value);
        itemFormatState().itemFormat = c.current;
        store_->values().clear();
        runTask(applyManifestItemFormat(parseJson(c.value)));
        EXPECT_EQ(currentItemFormat(), c.expected);
        // Written only when it changed.
        if (c.expected != c.current)
            EXPECT_EQ(store_->values()[itemFormatStorageKey], std::to_string(c.expected));
        else
            EXPECT_EQ(store_->values().count(itemFormatStorageKey), 0u);
    }
    // A failing write is ignored; the new format holds in memory.
    itemFormatState().itemFormat = 1;
    // The write error is swallowed, so applyManifestItemFormat still completes and the new format
    // holds in memory.
    store_->setFailWrites(true);
    EXPECT_NO_THROW(runTask(applyManifestItemFormat(Json(2))));
    EXPECT_EQ(currentItemFormat(), 2);
}

TEST_F(ItemEnvelopeTest, MigratedMark)
{
    // The storage key is a fixed prefix followed by the user id.
    const std::string key = itemFormatMovedKey(uid_);
    EXPECT_EQ(key, "marlix_note_item_format_moved_" + uid_);
    // Only the exact text "yes" marks a user. A different case or a trailing space does not.
    for (const char *value : {"no", "YES", "yes "}) {
        store_->values()[key] = value;
        runTask(loadItemsMigratedFlag(uid_));
        EXPECT_TRUE(itemFormatState().migratedUsers.empty()) << value;
    }
    store_->values()[key] = "yes";
    // A failing read neither throws nor marks the user, even though "yes" is stored.
    store_->setFailReads(true);
    EXPECT_NO_THROW(runTask(loadItemsMigratedFlag(uid_)));
    EXPECT_TRUE(itemFormatState().migratedUsers.empty());
    store_->setFailReads(false);
    runTask(loadItemsMigratedFlag(uid_));
    EXPECT_EQ(itemFormatState().migratedUsers.count(uid_), 1u);

    // Marking with a failing store still counts for this run.
    itemFormatState().migratedUsers.clear();
    store_->values().clear();
    // markItemsMigrated adds the user to the in-memory set before or regardless of the write, so a
    // failing store still makes opens strict for the rest of the run.
    store_->setFailWrites(true);
    EXPECT_NO_THROW(runTask(markItemsMigrated(uid_)));
    EXPECT_EQ(itemFormatState().migratedUsers.count(uid_), 1u);
    EXPECT_TRUE(store_->values().empty());
}

// ---- migration ----------------------------------------------------------------------------------------

class MigrationTest : public ItemEnvelopeTest {
protected:
    // Adds count legacy items with ids note-0, note-1, and so on, createdAt 1000+i and updatedAt
    // 2000+i. Every third item (i % 3 == 0) gets deletedAt 5000+i, the rest get 0. For i = 3:
    // 1003, 2003, 5003.
    void fillLegacy(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string id = "note-" + std::to_string(i);
            migrationStore_->items.push_back(
                ItemBlob{id, encodeLegacyEnvelope(1000 + i, i % 3 == 0 ? 5000 + i : 0,
                                                  AppCrypto::encryptJsonBoxNow(*key_, sampleData(id)), 2000 + i)});
        }
    }
};

TEST_F(MigrationTest, ConvertsInBatchesAndMarksTheUser)
{
    // 120 legacy items plus one already versioned. The batches total 120, so the versioned item is
    // never rewritten, and it keeps its exact bytes. The work is cut into batches of at most 50
    // (50, 50, 20) and followed by one sync, after which the mark is stored as "yes".
    itemFormatState().itemFormat = 2;
    fillLegacy(120);
    const std::string alreadyVersioned = encodeVersionedEnvelopeNow(1, *key_, 0, "tags", sampleData("tags"), uid_, 2);
    migrationStore_->items.push_back(ItemBlob{"tags", alreadyVersioned});

    runTask(migrateItemsToVersioned(uid_));

    EXPECT_EQ(migrationStore_->syncs, 1);
    EXPECT_EQ(migrationStore_->batchSizes, (std::vector<std::size_t>{50, 50, 20}));
    for (int i = 0; i < 120; ++i) {
        const ItemBlob &item = migrationStore_->items[static_cast<std::size_t>(i)];
        ASSERT_TRUE(isVersionedBlob(item.blob)) << item.id;
        // Each converted blob opens strictly only under its own id, and it keeps the data and all
        // three times of its legacy original.
        const OpenedItem opened = openEnvelopeNow(item.blob, *key_, item.id, uid_, true);
        EXPECT_EQ(opened.data, sampleData(item.id));
        EXPECT_EQ(opened.createdAt, 1000 + i);
        EXPECT_EQ(opened.updatedAt, 2000 + i);
        EXPECT_EQ(opened.deletedAt, i % 3 == 0 ? 5000 + i : 0);
    }
    EXPECT_EQ(migrationStore_->items.back().blob, alreadyVersioned);
    EXPECT_EQ(itemFormatState().migratedUsers.count(uid_), 1u);
    EXPECT_EQ(store_->values()[itemFormatMovedKey(uid_)], "yes");
}

TEST_F(MigrationTest, ABrokenItemLeavesTheUserUnmigrated)
{
    itemFormatState().itemFormat = 2;
    fillLegacy(10);
    // Items 4 and 7 cannot be opened. Every other item is still converted, but the user is not
    // marked, so strict opening does not start while legacy blobs remain.
    migrationStore_->items[4].blob = "broken";
    migrationStore_->items[7].blob = legacyBlob(sampleData()).substr(0, 40);
    runTask(migrateItemsToVersioned(uid_));
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(isVersionedBlob(migrationStore_->items[i].blob), i != 4 && i != 7) << i;
    EXPECT_TRUE(itemFormatState().migratedUsers.empty());
}

TEST_F(MigrationTest, ASyncErrorLeavesTheUserUnmigrated)
{
    // The single batch of 3 is written, but because the sync reports failure, the user stays
    // unmarked.
    itemFormatState().itemFormat = 3;
    fillLegacy(3);
    migrationStore_->syncFails = true;
    runTask(migrateItemsToVersioned(uid_));
    EXPECT_EQ(migrationStore_->batchSizes, (std::vector<std::size_t>{3}));
    EXPECT_TRUE(itemFormatState().migratedUsers.empty());
}

TEST_F(MigrationTest, FormatOneDoesNothing)
{
    // With the default format 1, migration writes nothing and does not sync.
    fillLegacy(3);
    runTask(migrateItemsToVersioned(uid_));
    EXPECT_EQ(migrationStore_->syncs, 0);
    EXPECT_TRUE(migrationStore_->batchSizes.empty());
}

TEST_F(MigrationTest, AnItemChangedMeanwhileIsLeftAlone)
{
    itemFormatState().itemFormat = 2;
    fillLegacy(60);
    const std::string edited = encodeVersionedEnvelopeNow(1, *key_, 0, "note-55", sampleData("edited"), uid_, 9);
    // While the first batch (items 0–49) is written, item 55, which belongs to the second batch,
    // is replaced by a new versioned blob. The migration passes the legacy blob it read as the
    // expected old value, so the fake skips item 55 and the edit survives. A skipped item does not
    // stop the user from being marked.
    migrationStore_->beforePut = [&](std::size_t batch) {
        if (batch == 0)
            migrationStore_->items[55].blob = edited;
    };
    runTask(migrateItemsToVersioned(uid_));
    EXPECT_EQ(migrationStore_->items[55].blob, edited);
    EXPECT_EQ(itemFormatState().migratedUsers.count(uid_), 1u);
}

TEST_F(MigrationTest, StopsWhenTheSessionChanges)
{
    struct Case {
        const char *what;
        std::function<void()> change;
        const char *message;
    };
    // A change of user is reported with the signed-out message. A locked vault or a different key
    // both give the locked message.
    const std::vector<Case> cases = {
        {"another user signs in", [this] { uid_ = "UserTwo"; }, "signed out"},
        {"nobody is signed in", [this] { uid_.clear(); }, "signed out"},
        {"the vault is locked", [this] { key_.reset(); }, "EncryptionSession is locked."},
        {"another key is held", [this] { key_ = keyOf('z'); }, "EncryptionSession is locked."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp and TearDown are called by hand so each case gets fresh stores, format state and
        // hooks. The fixture's own SetUp and TearDown still run once around the whole test.
        SetUp();
        uid_ = "UserOne0000000000000000000001";
        key_ = keyOf('k');
        itemFormatState().itemFormat = 2;
        fillLegacy(120);
        // The change happens while the first batch is being written.
        migrationStore_->beforePut = [&c](std::size_t batch) {
            if (batch == 0)
                c.change();
        };
        try {
            runTask(migrateItemsToVersioned("UserOne0000000000000000000001"));
            ADD_FAILURE() << "went on";
        } catch (const StateError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The change is detected before the second batch, so only the first 50 items are written
        // and the user stays unmarked.
        EXPECT_EQ(migrationStore_->batchSizes, (std::vector<std::size_t>{50}));
        EXPECT_TRUE(itemFormatState().migratedUsers.empty());
        TearDown();
    }
}

TEST_F(MigrationTest, NeedsASessionAndAKey)
{
    itemFormatState().itemFormat = 2;
    fillLegacy(2);
    // Both session checks fail before any batch is written, so batchSizes stays empty after both
    // attempts.
    const std::string user = uid_;
    uid_.clear();
    try {
        runTask(migrateItemsToVersioned(user));
        ADD_FAILURE() << "ran signed out";
    } catch (const StateError &e) {
        EXPECT_STREQ(e.what(), "signed out");
    }
    uid_ = user;
    key_.reset();
    try {
        runTask(migrateItemsToVersioned(user));
        ADD_FAILURE() << "ran without a key";
    } catch (const StateError &e) {
        EXPECT_STREQ(e.what(), "EncryptionSession is locked.");
    }
    EXPECT_TRUE(migrationStore_->batchSizes.empty());
}

} // namespace
