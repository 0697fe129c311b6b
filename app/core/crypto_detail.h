#pragma once

// AES-256-GCM on caller-owned buffers, for the envelope code that builds its texts in place.
// Lengths are checked as in AppCrypto: key 32, nonce 12, tag 16 bytes, before any decryption.

#include "core/secret_bytes.h"

#include <QByteArrayView>

#include <cstddef>

namespace marlix::detail {

// Writes plain.size() bytes of cipher text to `out` and 16 bytes of tag to `tag`.
void gcmEncryptInto(const SecretBytes &key, QByteArrayView nonce, QByteArrayView associatedData,
                    QByteArrayView plain, char *out, char *tag);
// Writes cipherText.size() plain bytes to `out`; CryptoAuthError (and `out` wiped) when the tag
// does not verify.
void gcmDecryptInto(const SecretBytes &key, QByteArrayView nonce, QByteArrayView associatedData,
                    QByteArrayView cipherText, QByteArrayView tag, char *out);

// A fresh random 12-byte nonce. Drawn from the secure random source in blocks: a nonce is public
// and only has to be unpredictable and never repeat, and one draw per nonce cost more than the
// cipher of a small item. A forked child starts with an empty block.
void fillNonce(char *out);

} // namespace marlix::detail
