#pragma once

// All encryption, key derivation and hashing of the application: AES-256-GCM, Argon2id, SHA-256
// and the secure random source, with the formats built from them.
//
// Every operation involving the cipher, the key derivation or hashing is a task. Item-sized
// AES-GCM and SHA-256 run inside the task; Argon2id runs on a worker thread and is awaited, so the
// UI loop never waits for it. The *Now functions are the same steps done at once, for code that
// is already inside a task or on a worker.

#include "core/json.h"
#include "core/secret_bytes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marlix {

// A key, nonce or tag of the wrong length, or a failure inside the crypto library.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The authentication tag did not verify: a changed nonce, cipher text, tag, key or associated data.
class CryptoAuthError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

// A box whose JSON is missing a key, has a key of the wrong type or a text that is not base64,
// or a decrypted box whose plain text is not the JSON object it should be.
class BoxFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One AES-GCM result.
struct CipherResult {
    QByteArray nonce;      // 12 bytes
    QByteArray cipherText; // as long as the plain text
    QByteArray mac;        // 16 bytes
};

// The JSON form of one AES-GCM result: standard base64 texts.
struct EncryptedBox {
    std::string nonce;
    std::string cipherText;
    std::string mac;

    bool operator==(const EncryptedBox &) const = default;
};

// {"nonce","cipherText","mac"} in that order.
Json boxToJson(const EncryptedBox &box);
// Requires all three keys as texts; BoxFormatError otherwise (also when `value` is no object).
EncryptedBox boxFromJson(const Json &value);

class AppCrypto {
public:
    static constexpr int keyLength = 32;
    static constexpr int nonceLength = 12;
    static constexpr int macLength = 16;
    static constexpr int saltLength = 16;

    // Argon2id parameters, also announced to the server at sign-up.
    static constexpr std::uint32_t kdfParallelism = 1;
    static constexpr std::uint32_t kdfMemoryKiB = 19456;
    static constexpr std::uint32_t kdfIterations = 2;
    static constexpr int kdfOutputLength = 32;

    // Fixed for all time: accounts made with one value only work with the same value.
    static constexpr std::string_view authSaltPrefix = "marlix-auth-salt:";
    static constexpr std::string_view proofPrefix = "marlix-rec-proof/1";
    static_assert(authSaltPrefix.size() == 17);
    static_assert(proofPrefix.size() == 18);

    // --- AES-256-GCM -------------------------------------------------------------------------
    static QCoro::Task<CipherResult> encryptBytes(QByteArray bytes, SecretBytes key,
                                                  QByteArray associatedData = {});
    // The box of the object's compact UTF-8 JSON text.
    static QCoro::Task<EncryptedBox> encryptJsonBox(SecretBytes key, Json object,
                                                    QByteArray associatedData = {});
    // CryptoAuthError when the tag does not verify; BoxFormatError when a text is not base64;
    // CryptoError for a wrong key, nonce or tag length.
    static QCoro::Task<QByteArray> decryptBox(EncryptedBox box, SecretBytes key,
                                              QByteArray associatedData = {});
    // As decryptBox, then strict UTF-8 and JSON; BoxFormatError when the plain text is not a
    // JSON object.
    static QCoro::Task<Json> decryptJsonBox(SecretBytes key, EncryptedBox box,
                                            QByteArray associatedData = {});

    static CipherResult encryptBytesNow(QByteArrayView bytes, const SecretBytes &key,
                                        QByteArrayView associatedData = {});
    static EncryptedBox encryptJsonBoxNow(const SecretBytes &key, const Json &object,
                                          QByteArrayView associatedData = {});
    static QByteArray decryptBoxNow(const EncryptedBox &box, const SecretBytes &key,
                                    QByteArrayView associatedData = {});
    static Json decryptJsonBoxNow(const SecretBytes &key, const EncryptedBox &box,
                                  QByteArrayView associatedData = {});

    // Between a cipher result and its box (standard base64 both ways). decodeBox throws
    // BoxFormatError for a text that is not base64; lengths are checked when decrypting.
    static EncryptedBox encodeBox(const CipherResult &result);
    static CipherResult decodeBox(const EncryptedBox &box);

    // --- keys ----------------------------------------------------------------------------------
    // Argon2id (p 1, m 19456 KiB, t 2, 32 bytes) over the password's UTF-8 bytes with the salt;
    // no secret, no associated data. Runs on a worker thread.
    static QCoro::Task<SecretBytes> derivePasswordKey(QByteArray salt, QString password);
    static SecretBytes derivePasswordKeyNow(QByteArrayView salt, const SecretBytes &passwordUtf8);

    static QCoro::Task<SecretBytes> newDataKey();
    static SecretBytes newDataKeyNow();

    // URL-safe base64 without fill of {"salt": std base64 of 16 bytes, "box": box of the key}.
    static QCoro::Task<std::string> wrapDataKey(SecretBytes dataKey, QString password);
    // None for any failure: malformed text, wrong JSON, wrong password, tag mismatch.
    static QCoro::Task<std::optional<SecretBytes>> unwrapDataKey(std::string wrapped, QString password);

    // 43 characters: URL-safe base64 without fill of the password key salted with the first 16
    // bytes of SHA-256(authSaltPrefix + normalized e-mail).
    // The result is wiped when it goes away.
    static QCoro::Task<SecretString> deriveAuthSecret(QString email, QString password);
    static QByteArray authSaltOf(const QString &email);

    // 32 upper-case hex digits from 16 random bytes, in 8 groups of 4 joined by "-".
    static QString newRecoveryKey();
    // Upper-cased, every character other than 0-9 and A-F removed.
    static QString normalizeRecoveryKey(const QString &typed);
    // 43 characters: URL-safe base64 without fill of SHA-256(proofPrefix + key bytes).
    static QCoro::Task<std::string> recoveryProof(SecretBytes dataKey);
    static std::string recoveryProofNow(const SecretBytes &dataKey);

    // --- primitives ------------------------------------------------------------------------------
    static QCoro::Task<QByteArray> sha256(QByteArray bytes);
    static QByteArray sha256Now(QByteArrayView bytes);
    // Lower-case hex of the digest.
    static std::string sha256HexNow(QByteArrayView bytes);
    // Bytes from the secure random source; throws CryptoError when it fails.
    static QByteArray secureRandomBytes(int count);
};

// Lower-level forms of the primitives, kept apart so known-answer tests can pin every input.
namespace crypto {

// AES-256-GCM with a given nonce. The key must be 32 bytes and the nonce 12 (CryptoError).
CipherResult aesGcmEncryptWithNonce(QByteArrayView plain, const SecretBytes &key, QByteArrayView nonce,
                                    QByteArrayView associatedData);
// Checks key 32, nonce 12 and tag 16 bytes before decrypting (CryptoError); CryptoAuthError
// when the tag does not verify.
QByteArray aesGcmDecrypt(QByteArrayView cipherText, const SecretBytes &key, QByteArrayView nonce,
                         QByteArrayView mac, QByteArrayView associatedData);

struct Argon2idParams {
    std::uint32_t iterations = AppCrypto::kdfIterations;
    std::uint32_t memoryKiB = AppCrypto::kdfMemoryKiB;
    std::uint32_t parallelism = AppCrypto::kdfParallelism;
    std::size_t outputLength = AppCrypto::kdfOutputLength;
};
// Argon2id version 1.3, with optional secret and associated data; CryptoError when the library
// refuses the input.
SecretBytes argon2id(const Argon2idParams &params, const SecretBytes &password, QByteArrayView salt,
                     const SecretBytes &secret = {}, QByteArrayView associatedData = {});

// The two halves of unwrapDataKey around its key derivation: the parts of a wrapped data key
// text (none when it is not one), and the data key inside its box under the password key (none
// for a wrong key, a damaged box or anything but 32 bytes).
struct WrappedDataKey {
    QByteArray salt;
    EncryptedBox box;
};
std::optional<WrappedDataKey> readWrappedDataKey(std::string_view wrapped);
std::optional<SecretBytes> openWrappedDataKey(const EncryptedBox &box, const SecretBytes &passwordKey);

} // namespace crypto

} // namespace marlix
