/*
 * Builds the inputs shared by the envelope benchmarks: one random 32-byte key made on first use, a
 * note whose body has a chosen UTF-8 length, and the exact plaintext and associated data that an
 * envelope of that note encrypts. rawEncrypt and rawDecrypt then run AES-256-GCM directly with
 * that key and a nonce the caller supplies. This lets a benchmark set the envelope code against a
 * bare cipher pass over the same bytes. The cipher handle and the key are statics that are fetched
 * or generated once and reused by every later call.
 */
#include "envelope_fixture.h"

#include "core/item_envelope.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace marlix::bench {

namespace {

SecretBytes randomKey()
{
    SecretBytes k(32);
    RAND_bytes(k.data(), 32);
    return k;
}

QString bodyOf(std::size_t utf8Bytes)
{
    static const char *words[] = {"milk", "bread", "meeting", "at", "10:30,", "call", "\xD8\xAD\xD9\x84\xD9\x8A\xD8\xA8",
                                  "\xD8\xB4\xD8\xA7\xD9\x8A", "the", "project", "plan", "\"draft\"", "\xC3\xA9t\xC3\xA9",
                                  "notes", "-", "done\n"};
    std::string text;
    std::size_t i = 0;
    while (text.size() < utf8Bytes) {
        // The index moves by 7 per word, plus one extra step every third word, modulo the 16
        // words: i = 0, 1, 2, 3, 4 picks words 0, 7, 14, 6, 13, so the text does not fall into a
        // short repeating cycle.
        text += words[(i * 7 + i / 3) % (sizeof words / sizeof *words)];
        text += ' ';
        ++i;
    }
    text.resize(utf8Bytes);
    // Do not cut a multibyte letter in half.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    // After the continuation bytes (10xxxxxx) are gone, a lead byte (11xxxxxx) left at the end is
    // dropped as well. A multibyte letter at the end is therefore removed whole, even one the cut
    // left complete, and the body can come out a few bytes under utf8Bytes.
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0)
        text.pop_back();
    return QString::fromStdString(text);
}

const EVP_CIPHER *cipher()
{
    // Fetched on the first call from the default library context and kept for the run, so
    // rawEncrypt and rawDecrypt skip the algorithm lookup each time.
    static EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return c;
}

} // namespace

const SecretBytes &key()
{
    // Generated on the first call and returned by reference afterwards, so every envelope and
    // every raw pass in a run uses the same key.
    static const SecretBytes k = randomKey();
    return k;
}

NoteRecord noteOf(std::size_t bodyBytes)
{
    NoteRecord note;
    note.id = QString::fromStdString(noteId);
    note.title = QStringLiteral("Weekly plan");
    note.body = bodyOf(bodyBytes);
    note.createdAt = usFromMs(1'700'000'000'000);
    note.updatedAt = usFromMs(1'700'000'500'000);
    // The first run covers 12 UTF-16 units with its first flag set and large size; the second
    // covers the rest of body.size(), so a 100-unit body gives runs of 12 and 88.
    note.bodyRuns = {TextRun{12, true, false, TextSizeLevel::large},
                     TextRun{static_cast<std::int64_t>(note.body.size()) - 12, false, false, TextSizeLevel::normal}};
    note.tagIds = {QStringLiteral("9a7c1f7e-1111-4d7e-9a51-0c9b1f2e3d4a"), QStringLiteral("work")};
    note.location = QStringLiteral("Cairo");
    return note;
}

CipherInput versionedCipherInput(const NoteRecord &note)
{
    const QByteArray ad = itemAssociatedData(uid, noteId);
    const std::string blob = encodeVersionedEnvelopeNow(msFromUs(note.createdAt), key(), 0, noteId, noteToJson(note),
                                                        uid, msFromUs(note.updatedAt));
    const Json outer = decodeEnvelope(blob);
    // The envelope is sealed and then opened again with the same key and item binding, so `plain`
    // holds exactly the bytes the envelope encrypted, filler included.
    return CipherInput{AppCrypto::decryptBoxNow(boxFromJson(outer.at("payload")), key(), ad).toStdString(), ad};
}

CipherInput legacyCipherInput(const NoteRecord &note)
{
    return CipherInput{dumpJson(noteToJson(note)), QByteArray()};
}

void rawEncrypt(const std::string &plain, const QByteArray &ad, const unsigned char *nonce, std::string &out,
                unsigned char *tag)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex2(ctx, cipher(), key().data(), nonce, nullptr);
    EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(ad.constData()), int(ad.size()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                      reinterpret_cast<const unsigned char *>(plain.data()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + len, &len);
    // The 16-byte tag can be read only after the final step; `out` is written in place and never
    // resized.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(ctx);
}

bool rawDecrypt(const std::string &cipherText, const QByteArray &ad, const unsigned char *nonce, std::string &out,
                unsigned char *tag)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_DecryptInit_ex2(ctx, cipher(), key().data(), nonce, nullptr);
    EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(ad.constData()), int(ad.size()));
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                      reinterpret_cast<const unsigned char *>(cipherText.data()), int(cipherText.size()));
    // The expected tag must be set before the final step, which returns 1 only when the tag
    // matches both the ciphertext and the associated data.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
    const bool ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace marlix::bench
