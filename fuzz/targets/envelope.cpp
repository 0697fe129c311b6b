// Item envelopes: the written-form scanner of openEnvelopeNow (and of isVersionedBlob and
// blobUpdatedAt) against the general JSON road it falls back to: for every input the same item or
// the same error. And nothing opens under the wrong key, or, when versioned, under another item id.
//
// The first byte picks what the rest is: 0 the outer JSON text, 1 the blob text itself, 2 the inner
// plain text, which the target seals under the right key (versioned or not) so that the inner
// readers are reached. Its bit 2 asks for a strict open (format 1 refused).

#include "fuzz_keys.h"
#include "fuzz_support.h"

#include "core/app_crypto.h"
#include "core/base64.h"
#include "core/item_envelope.h"

#include <cstdint>

using namespace marlix;
using namespace marlix::fuzz;

namespace {

constexpr std::string_view uid = "Ab3dE5gH7jK9mN1pQ3sT5vW7yZ9b";
constexpr std::string_view id = "4f1c2b7e-0d9a-4c3e-8b6f-2a5d7e9c1b3f";

struct Outcome {
    bool opened = false;
    std::string what;
};

template<typename Open>
Outcome outcomeOf(Open open)
{
    try {
        const OpenedItem item = open();
        return {true, dumpJson(item.data) + " " + std::to_string(item.createdAt) + " "
                          + std::to_string(item.updatedAt) + " " + std::to_string(item.deletedAt)};
    } catch (const EnvelopeFormatError &e) {
        return {false, std::string("EnvelopeFormatError: ") + e.what()};
    } catch (const BoxFormatError &e) {
        return {false, std::string("BoxFormatError: ") + e.what()};
    } catch (const CryptoAuthError &e) {
        return {false, std::string("CryptoAuthError: ") + e.what()};
    } catch (const CryptoError &e) {
        return {false, std::string("CryptoError: ") + e.what()};
    }
}

// The versioned outer text around a box, as the writer puts it.
std::string versionedOuter(const EncryptedBox &box)
{
    return R"({"v":2,"payload":)" + dumpJson(boxToJson(box)) + R"(,"createdAt":1700000000000,"updatedAt":1700000000001,"deletedAt":0})";
}

std::string sealPlain(std::string_view plain, bool versioned)
{
    const QByteArray ad = versioned ? itemAssociatedData(uid, id) : QByteArray();
    const auto sealed = crypto::aesGcmEncryptWithNonce(QByteArrayView(plain.data(), static_cast<qsizetype>(plain.size())),
                                                       rightKey(), fixedNonce(), ad);
    const EncryptedBox box = AppCrypto::encodeBox(sealed);
    if (versioned)
        return base64UrlNoPad(QByteArrayView(versionedOuter(box)));
    return encodeLegacyEnvelope(1700000000000, 0, box, 1700000000001);
}

void writeSeeds()
{
    const Json note = parseJson(R"({"title":"سلام","body":"a \"b\"\n","pinned":true,"tagIds":["t1"],"location":null})");
    const std::string v2 = encodeVersionedEnvelopeNow(1700000000000, rightKey(), 0, id, note, uid, 1700000000005);
    const std::string v1 = encodeLegacyEnvelopeNow(1700000000000, rightKey(), 1700000000009, note, 1700000000005);
    auto outer = [](const std::string &blob) { return base64UrlDecodePadded(blob)->toStdString(); };
    writeSeed("outer-v2", std::string(1, '\0') + outer(v2));
    writeSeed("outer-v1", std::string(1, '\0') + outer(v1));
    writeSeed("outer-v1-strict", "\x04" + outer(v1));
    writeSeed("blob-v2", "\x01" + v2);
    writeSeed("blob-v1", "\x01" + v1);
    writeSeed("inner-written", "\x0A" R"({"data":{"title":"x","n":1.5},"createdAt":1,"updatedAt":2,"deletedAt":0,"p":"   "})");
    writeSeed("inner-reordered", "\x0A" R"({"createdAt":1,"data":{},"updatedAt":2,"p":""})");
    writeSeed("inner-legacy", "\x02" R"({"title":"t","body":"b"})");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (seedFolder()) {
        writeSeeds();
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    const std::string_view rest = bytesOf(data + 1, size - 1);
    const bool strict = control & 0x04;
    std::string blob;
    switch (control & 0x03) {
    case 0:
        blob = base64UrlNoPad(QByteArrayView(rest.data(), static_cast<qsizetype>(rest.size())));
        break;
    case 1:
        blob = std::string(rest);
        break;
    default:
        blob = sealPlain(rest, control & 0x08);
        break;
    }

    const SecretBytes key = rightKey();
    const Outcome fast = outcomeOf([&] { return openEnvelopeNow(blob, key, id, uid, strict); });
    const Outcome general = outcomeOf([&] { return detail::openEnvelopeByReader(blob, key, id, uid, strict); });
    if (fast.opened != general.opened || fast.what != general.what)
        fail("the scanner and the general reader disagree", "scanner: " + fast.what + "\n  reader:  " + general.what);

    const SecretBytes wrong = wrongKey();
    const Outcome underWrongKey = outcomeOf([&] { return openEnvelopeNow(blob, wrong, id, uid, strict); });
    check(!underWrongKey.opened, "an envelope opened under the wrong key", underWrongKey.what);

    // The outer peeks, against the outer object read by the general reader.
    bool versioned = false;
    std::int64_t updatedAt = 0;
    try {
        const Json outer = decodeEnvelope(blob);
        const auto v = outer.find("v");
        versioned = v != outer.end() && !v->is_null();
        if (const auto u = outer.find("updatedAt"); u != outer.end())
            updatedAt = jsonInteger(*u).value_or(0);
    } catch (const EnvelopeFormatError &) {
    }
    check(isVersionedBlob(blob) == versioned, "isVersionedBlob differs from the outer object");
    check(blobUpdatedAt(blob) == updatedAt, "blobUpdatedAt differs from the outer object");

    if (fast.opened && versioned) {
        const Outcome elsewhere = outcomeOf([&] { return openEnvelopeNow(blob, key, "another-id", uid, strict); });
        check(!elsewhere.opened, "a versioned envelope opened under another item id");
        const Outcome otherUser = outcomeOf([&] { return openEnvelopeNow(blob, key, id, "someone-else", strict); });
        check(!otherUser.opened, "a versioned envelope opened for another user");
    }
    return 0;
}
