#include "core/app_crypto.h"
#include "core/base64.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTimer>

using namespace marlix;
using marlix::test::runTask;

namespace {

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

SecretBytes secret(const QByteArray &bytes)
{
    return SecretBytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

QByteArray plainOf(const SecretBytes &key)
{
    return QByteArray(reinterpret_cast<const char *>(key.data()), static_cast<qsizetype>(key.size()));
}

SecretBytes testKey(char fill = 'k')
{
    return secret(QByteArray(32, fill));
}

// ---- known answers ----------------------------------------------------------------------------------

struct GcmVector {
    const char *source;
    const char *key, *nonce, *plain, *aad, *cipher, *tag;
};

TEST(AesGcm, PublishedVectors)
{
    const std::vector<GcmVector> vectors = {
        {"The Galois/Counter Mode paper (McGrew and Viega), test case 13",
         "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"The Galois/Counter Mode paper (McGrew and Viega), test case 14",
         "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
         "d0d1c8a799996bf0265b98b5d48ab919"},
        {"The Galois/Counter Mode paper (McGrew and Viega), test case 16 (with associated data)",
         "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
         "ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
         "bcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const GcmVector &v : vectors) {
        SCOPED_TRACE(v.source);
        const SecretBytes key = secret(hex(v.key));
        const CipherResult result = crypto::aesGcmEncryptWithNonce(hex(v.plain), key, hex(v.nonce), hex(v.aad));
        EXPECT_EQ(result.cipherText.toHex(), QByteArray(v.cipher));
        EXPECT_EQ(result.mac.toHex(), QByteArray(v.tag));
        EXPECT_EQ(crypto::aesGcmDecrypt(hex(v.cipher), key, hex(v.nonce), hex(v.tag), hex(v.aad)), hex(v.plain));
    }
}

TEST(Sha256, PublishedVectors)
{
    // FIPS 180-2 examples.
    EXPECT_EQ(AppCrypto::sha256HexNow(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(AppCrypto::sha256HexNow("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(runTask(AppCrypto::sha256(QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))).toHex(),
              QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
}

TEST(Argon2id, Rfc9106Vector)
{
    // RFC 9106 section 5.3, with its own parameters, secret and associated data.
    const crypto::Argon2idParams params{3, 32, 4, 32};
    const SecretBytes tag = crypto::argon2id(params, secret(QByteArray(32, '\x01')), QByteArray(16, '\x02'),
                                             secret(QByteArray(8, '\x03')), QByteArray(12, '\x04'));
    EXPECT_EQ(plainOf(tag).toHex(), QByteArray("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

TEST(Argon2id, OurParametersMatchAnIndependentImplementation)
{
    // Expected bytes computed once with another Argon2id implementation (the one inside OpenSSL 3.x,
    // through Python's cryptography 48) with p 1, m 19456 KiB, t 2, 32 bytes, no secret or data.
    const SecretBytes key = runTask(AppCrypto::derivePasswordKey(QByteArray("0123456789abcdef"),
                                                                 QString::fromUtf8("p\xC3\xA4ssw\xC3\xB6rd")));
    EXPECT_EQ(plainOf(key).toHex(), QByteArray("cb1a34bbbdb986dfeef80aeacb22f7ed51b13cec8532fb33d9e054ab627a687f"));
}

TEST(Argon2id, RunsOffTheEventLoop)
{
    // While the derivation runs, the loop that awaits it keeps serving timers.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    const SecretBytes key = runTask(AppCrypto::derivePasswordKey(QByteArray(16, 's'), QStringLiteral("password")));
    timer.stop();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_GT(ticks, 0);
}

TEST(Argon2id, RefusedInputIsAnError)
{
    // Argon2 wants at least 8 bytes of salt.
    EXPECT_THROW(runTask(AppCrypto::derivePasswordKey(QByteArray("short"), QStringLiteral("pw"))), CryptoError);
}

// ---- boxes --------------------------------------------------------------------------------------------

TEST(Boxes, RoundTripWithAndWithoutAssociatedData)
{
    const SecretBytes key = testKey();
    for (const QByteArray &ad : {QByteArray(), QByteArray("owner/item")}) {
        const CipherResult result = runTask(AppCrypto::encryptBytes(QByteArray("secret text"), key, ad));
        EXPECT_EQ(result.nonce.size(), 12);
        EXPECT_EQ(result.mac.size(), 16);
        EXPECT_EQ(result.cipherText.size(), 11);
        const EncryptedBox box = AppCrypto::encodeBox(result);
        EXPECT_EQ(runTask(AppCrypto::decryptBox(box, key, ad)), QByteArray("secret text"));
    }
    // A fresh nonce every time.
    EXPECT_NE(AppCrypto::encryptBytesNow("same", key).nonce, AppCrypto::encryptBytesNow("same", key).nonce);
}

TEST(Boxes, JsonFormInOrder)
{
    const EncryptedBox box{"bm9uY2U=", "Y3Q=", "bWFj"};
    EXPECT_EQ(dumpJson(boxToJson(box)), R"({"nonce":"bm9uY2U=","cipherText":"Y3Q=","mac":"bWFj"})");
    EXPECT_EQ(boxFromJson(boxToJson(box)), box);
    for (const char *bad : {R"({"cipherText":"Y3Q=","mac":"bWFj"})", R"({"nonce":"bm9uY2U=","mac":"bWFj"})",
                            R"({"nonce":"bm9uY2U=","cipherText":"Y3Q="})", R"({"nonce":1,"cipherText":"Y3Q=","mac":"bWFj"})",
                            R"({"nonce":"bm9uY2U=","cipherText":null,"mac":"bWFj"})", R"(["a","b","c"])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(boxFromJson(parseJson(bad)), BoxFormatError);
    }
}

TEST(Boxes, AnyChangeFailsAuthentication)
{
    const SecretBytes key = testKey();
    const QByteArray ad("uid/id");
    const EncryptedBox box = AppCrypto::encodeBox(AppCrypto::encryptBytesNow("some plain text", key, ad));
    auto flipFirstByte = [](const std::string &text) {
        QByteArray bytes = *base64Decode(text);
        bytes[0] = static_cast<char>(bytes[0] ^ 0x01);
        return base64Encode(bytes);
    };
    EncryptedBox nonce = box, cipherText = box, mac = box;
    nonce.nonce = flipFirstByte(box.nonce);
    cipherText.cipherText = flipFirstByte(box.cipherText);
    mac.mac = flipFirstByte(box.mac);
    for (const EncryptedBox &changed : {nonce, cipherText, mac})
        EXPECT_THROW(AppCrypto::decryptBoxNow(changed, key, ad), CryptoAuthError);
    EXPECT_THROW(AppCrypto::decryptBoxNow(box, key, QByteArray("uid/other")), CryptoAuthError);
    EXPECT_THROW(AppCrypto::decryptBoxNow(box, key, {}), CryptoAuthError);
    EXPECT_THROW(AppCrypto::decryptBoxNow(box, testKey('x'), ad), CryptoAuthError);
    EXPECT_THROW(runTask(AppCrypto::decryptBox(cipherText, key, ad)), CryptoAuthError);
}

TEST(Boxes, WrongLengthsAreRefusedBeforeDecrypting)
{
    const SecretBytes key = testKey();
    const CipherResult good = AppCrypto::encryptBytesNow("text", key);
    struct Case {
        const char *what;
        CipherResult parts;
        SecretBytes key;
    };
    CipherResult shortMac = good;
    shortMac.mac.chop(1); // the library itself would check only these 15 bytes
    CipherResult emptyMac = good;
    emptyMac.mac.clear();
    CipherResult shortNonce = good;
    shortNonce.nonce.chop(1);
    CipherResult longNonce = good;
    longNonce.nonce.append('\0');
    const std::vector<Case> cases = {
        {"15-byte tag", shortMac, key},
        {"empty tag", emptyMac, key},
        {"11-byte nonce", shortNonce, key},
        {"13-byte nonce", longNonce, key},
        {"31-byte key", good, secret(QByteArray(31, 'k'))},
        {"16-byte key", good, secret(QByteArray(16, 'k'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            AppCrypto::decryptBoxNow(AppCrypto::encodeBox(c.parts), c.key);
            ADD_FAILURE() << "decrypted";
        } catch (const CryptoAuthError &) {
            ADD_FAILURE() << "reached the cipher";
        } catch (const CryptoError &) {
        }
    }
    EXPECT_THROW(AppCrypto::encryptBytesNow("text", secret(QByteArray(16, 'k'))), CryptoError);
}

TEST(Boxes, BoxTextsMustBeBase64)
{
    const SecretBytes key = testKey();
    EncryptedBox box = AppCrypto::encodeBox(AppCrypto::encryptBytesNow("text", key));
    box.cipherText += "*";
    EXPECT_THROW(AppCrypto::decryptBoxNow(box, key), BoxFormatError);
}

TEST(Boxes, JsonBoxes)
{
    const SecretBytes key = testKey();
    Json object = Json::object();
    object["b"] = 1;
    object["a"] = QString::fromUtf8("\xD9\x86").toStdString();
    const EncryptedBox box = runTask(AppCrypto::encryptJsonBox(key, object, QByteArray("ad")));
    EXPECT_EQ(AppCrypto::decryptBoxNow(box, key, QByteArray("ad")), QByteArray(dumpJson(object).c_str()));
    EXPECT_EQ(runTask(AppCrypto::decryptJsonBox(key, box, QByteArray("ad"))), object);

    // Plain texts that decrypt but are not a JSON object.
    for (const QByteArray &plain : {QByteArray("[1,2]"), QByteArray("not json"), QByteArray("{\"a\":\"\xC3(\"}"),
                                    QByteArray("\"text\""), QByteArray()}) {
        SCOPED_TRACE(plain.toStdString());
        const EncryptedBox other = AppCrypto::encodeBox(AppCrypto::encryptBytesNow(plain, key));
        EXPECT_THROW(AppCrypto::decryptJsonBoxNow(key, other), BoxFormatError);
    }
}

// ---- keys ---------------------------------------------------------------------------------------------

TEST(DataKeys, WrapIsFreshAndUnwraps)
{
    const SecretBytes dataKey = runTask(AppCrypto::newDataKey());
    ASSERT_EQ(dataKey.size(), 32u);
    EXPECT_FALSE(dataKey == runTask(AppCrypto::newDataKey()));

    const QString password = QString::fromUtf8("correct horse \xF0\x9F\x90\xB4");
    const std::string first = runTask(AppCrypto::wrapDataKey(dataKey, password));
    const std::string second = runTask(AppCrypto::wrapDataKey(dataKey, password));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find('='), std::string::npos);
    for (const std::string &wrapped : {first, second}) {
        const auto key = runTask(AppCrypto::unwrapDataKey(wrapped, password));
        ASSERT_TRUE(key.has_value());
        EXPECT_TRUE(*key == dataKey);
    }

    // The wrapped text is the documented JSON object.
    const Json object = parseJson(base64UrlDecodePadded(first)->toStdString());
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object.begin().key(), "salt");
    EXPECT_EQ(base64Decode(object.at("salt").get<std::string>())->size(), 16);
    EXPECT_NO_THROW(boxFromJson(object.at("box")));

    // With its "=" fill put back it still unwraps.
    std::string padded = first;
    while (padded.size() % 4 != 0)
        padded += '=';
    EXPECT_TRUE(runTask(AppCrypto::unwrapDataKey(padded, password)).has_value());

    // A wrong password (passwords are not trimmed) is none, not an error.
    EXPECT_EQ(runTask(AppCrypto::unwrapDataKey(first, password + QLatin1Char(' '))), std::nullopt);
}

TEST(DataKeys, MalformedWrappedTextsGiveNone)
{
    const QByteArray salt(16, 's');
    auto wrapOf = [](const std::string &json) { return base64UrlNoPad(QByteArrayView(json)); };
    // A box of 16 bytes under the right password: decrypts, but is no data key.
    const SecretBytes k = runTask(AppCrypto::derivePasswordKey(salt, QStringLiteral("pw")));
    const std::string shortKeyBox =
        dumpJson(boxToJson(AppCrypto::encodeBox(AppCrypto::encryptBytesNow(QByteArray(16, 'd'), k))));
    const std::string goodBox = dumpJson(boxToJson(AppCrypto::encodeBox(AppCrypto::encryptBytesNow(QByteArray(32, 'd'), k))));
    const std::string saltText = base64Encode(salt);
    ASSERT_TRUE(runTask(AppCrypto::unwrapDataKey(wrapOf("{\"salt\":\"" + saltText + "\",\"box\":" + goodBox + "}"),
                                                 QStringLiteral("pw")))
                    .has_value());

    const std::vector<std::string> texts = {
        "",
        "not base64 *",
        "abcde",
        wrapOf("not json"),
        wrapOf("[1]"),
        wrapOf("{\"box\":" + goodBox + "}"),
        wrapOf("{\"salt\":5,\"box\":" + goodBox + "}"),
        wrapOf("{\"salt\":\"" + saltText + "\"}"),
        wrapOf("{\"salt\":\"" + saltText + "\",\"box\":\"text\"}"),
        wrapOf("{\"salt\":\"" + saltText + "\",\"box\":{\"nonce\":\"AAAA\"}}"),
        wrapOf("{\"salt\":\"not base64!\",\"box\":" + goodBox + "}"),
        wrapOf("{\"salt\":\"c2hvcnQ=\",\"box\":" + goodBox + "}"), // 5-byte salt
        wrapOf("{\"salt\":\"" + saltText + "\",\"box\":" + shortKeyBox + "}"),
        wrapOf(std::string("{\"salt\":\"\xC3(\"}")),
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(runTask(AppCrypto::unwrapDataKey(text, QStringLiteral("pw"))), std::nullopt);
    }
}

TEST(AuthSecret, SameForEveryFormOfTheAddress)
{
    const SecretString secretText = runTask(AppCrypto::deriveAuthSecret(QStringLiteral("User@Example.com"), QStringLiteral("pw")));
    EXPECT_EQ(secretText.size(), 43u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$"))
                    .match(QString::fromLatin1(secretText.data(), static_cast<qsizetype>(secretText.size())))
                    .hasMatch());
    EXPECT_EQ(runTask(AppCrypto::deriveAuthSecret(QStringLiteral("  user@EXAMPLE.COM\t"), QStringLiteral("pw"))), secretText);
    EXPECT_NE(runTask(AppCrypto::deriveAuthSecret(QStringLiteral("other@example.com"), QStringLiteral("pw"))), secretText);
    EXPECT_NE(runTask(AppCrypto::deriveAuthSecret(QStringLiteral("user@example.com"), QStringLiteral("pw "))), secretText);

    // The salt: the first 16 bytes of SHA-256 over the prefix and the normalized address.
    const QByteArray expectedSalt =
        QCryptographicHash::hash(QByteArray("marlix-auth-salt:user@example.com"), QCryptographicHash::Sha256).left(16);
    EXPECT_EQ(AppCrypto::authSaltOf(QStringLiteral(" User@Example.com ")), expectedSalt);
}

TEST(SecretWipe, OnlyBytesNobodyElseHoldsAreWiped)
{
    // Freed cache entries and key buffers are wiped in place; a buffer another array still holds
    // is that holder's data and must come through intact.
    const QByteArray text("plain attachment bytes");
    QByteArray alone(text.constData(), text.size());
    const char *where = alone.constData();
    EXPECT_TRUE(wipeIfUnshared(alone));
    EXPECT_EQ(alone.constData(), where) << "wiped where it lies, not in a copy";
    EXPECT_EQ(alone, QByteArray(text.size(), '\0'));

    QByteArray held(text.constData(), text.size());
    QByteArray sharing = held;
    EXPECT_FALSE(wipeIfUnshared(sharing));
    EXPECT_EQ(held, text);
    EXPECT_EQ(sharing, text);
    QByteArray empty;
    EXPECT_FALSE(wipeIfUnshared(empty));

    std::string token = "bearer-token-long-enough-for-the-heap";
    wipeText(token);
    EXPECT_TRUE(token.empty());
}

TEST(RecoveryKeys, FormAndNormalization)
{
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{4}(-[0-9A-F]{4}){7}$"));
    const QString key = AppCrypto::newRecoveryKey();
    EXPECT_EQ(key.size(), 39);
    EXPECT_TRUE(form.match(key).hasMatch()) << key.toStdString();
    EXPECT_NE(AppCrypto::newRecoveryKey(), key);

    QString typed = key.toLower();
    typed.replace(QLatin1Char('-'), QLatin1Char(' '));
    const QString normalized = AppCrypto::normalizeRecoveryKey(typed);
    EXPECT_EQ(normalized, QString(key).remove(QLatin1Char('-')));
    EXPECT_EQ(normalized.size(), 32);
    // Letters beyond F and other separators vanish.
    EXPECT_EQ(AppCrypto::normalizeRecoveryKey(QStringLiteral("ab-cd_ef:gh\t12\xA0")), QStringLiteral("ABCDEF12"));
}

TEST(RecoveryKeys, Proof)
{
    const SecretBytes key = testKey('q');
    const std::string proof = runTask(AppCrypto::recoveryProof(key));
    EXPECT_EQ(proof.size(), 43u);
    QByteArray input("marlix-rec-proof/1");
    input += QByteArray(32, 'q');
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256);
    EXPECT_EQ(proof, base64UrlNoPad(digest));
    EXPECT_NE(AppCrypto::recoveryProofNow(testKey('r')), proof);
}

} // namespace
