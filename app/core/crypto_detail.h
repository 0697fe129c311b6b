#pragma once

// AES-256-GCM on caller-owned buffers, for the envelope code that builds its texts in place.
// Lengths are checked as in AppCrypto: key 32, nonce 12, tag 16 bytes, before any decryption.

#include "core/secret_bytes.h"

#include <QByteArrayView>

#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>

namespace marlix::detail {

// Writes plain.size() bytes of cipher text to `out` and 16 bytes of tag to `tag`. `out` may be
// plain.data() itself (in place); otherwise the two must not overlap.
void gcmEncryptInto(const SecretBytes &key, QByteArrayView nonce, QByteArrayView associatedData,
                    QByteArrayView plain, char *out, char *tag);
// Writes cipherText.size() plain bytes to `out`; CryptoAuthError (and `out` wiped) when the tag
// does not verify. `out` may be cipherText.data() itself (in place); otherwise no overlap.
void gcmDecryptInto(const SecretBytes &key, QByteArrayView nonce, QByteArrayView associatedData,
                    QByteArrayView cipherText, QByteArrayView tag, char *out);

// A fresh random 12-byte nonce. Drawn from the secure random source in blocks: a nonce is public
// and only has to be unpredictable and never repeat, and one draw per nonce cost more than the
// cipher of a small item. A forked child starts with an empty block.
void fillNonce(char *out);

// Zeroes bytes that held plain text, in a way the compiler cannot drop as a dead store.
inline void wipe(void *data, std::size_t size)
{
    if (size == 0)
        return;
#if defined(__GNUC__) || defined(__clang__)
    std::memset(data, 0, size);
    __asm__ __volatile__("" : : "r"(data) : "memory");
#else
    OPENSSL_cleanse(data, size);
#endif
}

} // namespace marlix::detail
