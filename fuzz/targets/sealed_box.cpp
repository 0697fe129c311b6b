// Encrypted boxes and the wrapped data key: any bytes into boxFromJson / decryptBoxNow and into
// the wrapped key's reader and opener never crash, and nothing opens under the wrong key, with
// other associated data, or after one bit of it changed.
//
// The first byte picks what the rest is: 0 a box's JSON text, 1 a wrapped data key text, 2 plain
// bytes that the target seals itself and then damages at a place the input picks.

#include "fuzz_keys.h"
#include "fuzz_support.h"

#include "core/app_crypto.h"
#include "core/base64.h"

#include <cstdint>

using namespace marlix;
using namespace marlix::fuzz;

namespace {

const QByteArray wrapSalt("fuzz-wrap-salt16", 16);

// The password keys of the wrapped-key seeds, derived once (Argon2id is far too slow per input).
const SecretBytes &passwordKey()
{
    static const SecretBytes key = AppCrypto::derivePasswordKeyNow(wrapSalt, SecretBytes(std::string_view("right password 1")));
    return key;
}

const SecretBytes &otherPasswordKey()
{
    static const SecretBytes key = AppCrypto::derivePasswordKeyNow(wrapSalt, SecretBytes(std::string_view("wrong password 2")));
    return key;
}

bool opens(const EncryptedBox &box, const SecretBytes &key, QByteArrayView ad = {})
{
    try {
        AppCrypto::decryptBoxNow(box, key, ad);
        return true;
    } catch (const CryptoError &) {
        return false;
    } catch (const BoxFormatError &) {
        return false;
    }
}

std::string wrappedText(const EncryptedBox &box, QByteArrayView salt)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("salt");
    writer.base64Value(salt);
    writer.key("box");
    writer.value(boxToJson(box));
    writer.endObject();
    return base64UrlNoPad(QByteArrayView(writer.text()));
}

void writeSeeds()
{
    const SecretBytes dataKey = rightKey();
    const QByteArrayView keyBytes(reinterpret_cast<const char *>(dataKey.data()), 32);
    const EncryptedBox keyBox =
        AppCrypto::encodeBox(crypto::aesGcmEncryptWithNonce(keyBytes, passwordKey(), fixedNonce(), {}));
    writeSeed("wrapped-key", "\x01" + wrappedText(keyBox, wrapSalt));
    const EncryptedBox shortBox =
        AppCrypto::encodeBox(crypto::aesGcmEncryptWithNonce(QByteArrayView("short"), passwordKey(), fixedNonce(), {}));
    writeSeed("wrapped-short-key", "\x01" + wrappedText(shortBox, wrapSalt));
    const EncryptedBox noteBox = AppCrypto::encryptJsonBoxNow(rightKey(), parseJson(R"({"title":"t","n":[1,2.5]})"));
    writeSeed("box", std::string(1, '\0') + dumpJson(boxToJson(noteBox)));
    writeSeed("box-missing-mac", std::string(1, '\0') + R"({"nonce":"AAAAAAAAAAAAAAAA","cipherText":""})");
    writeSeed("plain", "\x02\x05\x07{\"a\":\"some plain text\"}");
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
    const std::string_view rest = bytesOf(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const auto json = tryParseJson(rest);
        if (!json)
            return 0;
        EncryptedBox box;
        try {
            box = boxFromJson(*json);
        } catch (const BoxFormatError &) {
            return 0;
        }
        check(!opens(box, wrongKey()), "a box opened under the wrong key");
        if (opens(box, rightKey())) {
            check(!opens(box, rightKey(), QByteArrayView("x")), "a box opened with associated data it was not sealed with");
            try {
                AppCrypto::decryptJsonBoxNow(rightKey(), box);
            } catch (const BoxFormatError &) {
                // Opened, but not a JSON object: refused as the reader promises.
            }
        }
        return 0;
    }
    case 1: {
        const auto parts = crypto::readWrappedDataKey(rest);
        if (!parts)
            return 0;
        check(!crypto::openWrappedDataKey(parts->box, otherPasswordKey()), "a wrapped key opened under another password");
        check(!crypto::openWrappedDataKey(parts->box, wrongKey()), "a wrapped key opened under the wrong key");
        if (const auto key = crypto::openWrappedDataKey(parts->box, passwordKey()))
            check(key->size() == 32, "an unwrapped data key that is not 32 bytes");
        return 0;
    }
    default: {
        if (rest.size() < 2)
            return 0;
        const std::size_t where = static_cast<std::uint8_t>(rest[0]);
        const int bit = static_cast<std::uint8_t>(rest[1]) % 8;
        const std::string_view plain = rest.substr(2);
        const QByteArray ad = (where & 1) ? QByteArray("marlix-item-binding:u/i") : QByteArray();
        const CipherResult sealed = crypto::aesGcmEncryptWithNonce(
            QByteArrayView(plain.data(), static_cast<qsizetype>(plain.size())), rightKey(), fixedNonce(), ad);
        const EncryptedBox box = boxFromJson(parseJson(dumpJson(boxToJson(AppCrypto::encodeBox(sealed)))));
        const QByteArray opened = AppCrypto::decryptBoxNow(box, rightKey(), ad);
        check(opened.toStdString() == plain, "a sealed box does not open to its plain text");
        check(!opens(box, wrongKey(), ad), "a box opened under the wrong key");
        check(!opens(box, rightKey(), ad.isEmpty() ? QByteArray("x") : QByteArray()), "a box opened with other associated data");
        // One bit changed anywhere in nonce, cipher text or tag.
        CipherResult damaged = sealed;
        QByteArray *part = &damaged.mac;
        const std::size_t total = static_cast<std::size_t>(sealed.nonce.size() + sealed.cipherText.size() + sealed.mac.size());
        std::size_t at = where % total;
        if (at < static_cast<std::size_t>(damaged.nonce.size())) {
            part = &damaged.nonce;
        } else if ((at -= static_cast<std::size_t>(damaged.nonce.size())) < static_cast<std::size_t>(damaged.cipherText.size())) {
            part = &damaged.cipherText;
        } else {
            at -= static_cast<std::size_t>(damaged.cipherText.size());
        }
        (*part)[static_cast<qsizetype>(at)] = static_cast<char>((*part)[static_cast<qsizetype>(at)] ^ (1 << bit));
        check(!opens(AppCrypto::encodeBox(damaged), rightKey(), ad), "a box opened after one bit changed");
        return 0;
    }
    }
}
