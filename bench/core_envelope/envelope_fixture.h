#pragma once

// What the envelope benchmarks seal and open, and the raw cipher they are held against, shared by
// the timed benchmark and the instruction-count driver so that both measure the same bytes.

#include "core/note_record.h"
#include "core/secret_bytes.h"

#include <QByteArray>

#include <cstddef>
#include <string>

namespace marlix::bench {

inline const std::string uid = "BenchUser000000000000000000A";
inline const std::string noteId = "5f0c3c1e-2b7a-4d7e-9a51-0c9b1f2e3d4a";

// One random data key for the whole run.
const SecretBytes &key();

// An everyday note whose body is about `bodyBytes` bytes of UTF-8: mostly Latin words, some
// Arabic, digits, punctuation, quotes and line breaks, with two style runs, two tags and a place.
NoteRecord noteOf(std::size_t bodyBytes);

// The exact bytes an envelope of `note` encrypts, and the associated data they are bound to:
// the inner object with its filler under the item binding (versioned), or the bare data map
// without associated data (unversioned).
struct CipherInput {
    std::string plain;
    QByteArray associatedData;
};
CipherInput versionedCipherInput(const NoteRecord &note);
CipherInput legacyCipherInput(const NoteRecord &note);

// One plain AES-256-GCM encryption or decryption under key(), as a caller of the library would
// write it: a new context, key and nonce set-up (the key schedule included, as in the envelope
// code), the associated data, the bytes, the tag. `out` must be as long as the input.
void rawEncrypt(const std::string &plain, const QByteArray &ad, const unsigned char *nonce, std::string &out,
                unsigned char *tag);
bool rawDecrypt(const std::string &cipherText, const QByteArray &ad, const unsigned char *nonce, std::string &out,
                unsigned char *tag);

} // namespace marlix::bench
