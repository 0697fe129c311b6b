// Runs one envelope case a fixed number of times, for instruction counts that do not depend on the
// machine's load. The timed benchmark is core_envelope_bench; this is its steady companion:
//
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runCase*' \
//       core_envelope_count open 1 2000
//
// then the total instructions divided by the count is the cost of one operation. One warm-up run
// before the measured ones keeps one-time set-up out of the figure.
//
// Cases: seal, open (versioned), seal-legacy, open-legacy, seal-record, open-record (with the note
// record on either side), raw-encrypt, raw-decrypt, raw-encrypt-legacy, raw-decrypt-legacy (the
// baselines of core_envelope_bench). The second argument is the body size in KiB.

#include "envelope_fixture.h"

#include "core/item_envelope.h"
#include "core/note_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace marlix;
using namespace marlix::bench;

namespace {

std::int64_t createdMs(const NoteRecord &note)
{
    return msFromUs(note.createdAt);
}
std::int64_t updatedMs(const NoteRecord &note)
{
    return msFromUs(note.updatedAt);
}

std::string versionedBlob(const NoteRecord &note)
{
    return encodeVersionedEnvelopeNow(createdMs(note), key(), 0, noteId, noteToJson(note), uid, updatedMs(note));
}

std::string legacyBlob(const NoteRecord &note)
{
    return encodeLegacyEnvelopeNow(createdMs(note), key(), 0, noteToJson(note), updatedMs(note));
}

// One operation of a case, returning something that depends on its result.
using Operation = std::function<std::size_t()>;

Operation rawEncryptOf(CipherInput input)
{
    return [input = std::move(input), out = std::string()]() mutable {
        static const unsigned char nonce[12] = {1, 2, 3};
        unsigned char tag[16];
        out.resize(input.plain.size());
        rawEncrypt(input.plain, input.associatedData, nonce, out, tag);
        return static_cast<std::size_t>(tag[0]);
    };
}

Operation rawDecryptOf(CipherInput input)
{
    static const unsigned char nonce[12] = {1, 2, 3};
    std::string cipherText(input.plain.size(), '\0');
    unsigned char tag[16];
    rawEncrypt(input.plain, input.associatedData, nonce, cipherText, tag);
    std::string out(input.plain.size(), '\0');
    return [ad = input.associatedData, cipherText, tag = std::string(reinterpret_cast<char *>(tag), 16),
            out]() mutable {
        unsigned char t[16];
        std::memcpy(t, tag.data(), 16);
        if (!rawDecrypt(cipherText, ad, nonce, out, t))
            std::abort();
        return static_cast<std::size_t>(out[0]);
    };
}

Operation operationOf(const std::string &name, const NoteRecord &note)
{
    if (name == "seal") {
        return [data = noteToJson(note), &note] {
            return encodeVersionedEnvelopeNow(createdMs(note), key(), 0, noteId, data, uid, updatedMs(note)).size();
        };
    }
    if (name == "open") {
        return [blob = versionedBlob(note)] { return openEnvelopeNow(blob, key(), noteId, uid, true).data.size(); };
    }
    if (name == "seal-legacy") {
        return [data = noteToJson(note), &note] {
            return encodeLegacyEnvelopeNow(createdMs(note), key(), 0, data, updatedMs(note)).size();
        };
    }
    if (name == "open-legacy") {
        return [blob = legacyBlob(note)] { return openEnvelopeNow(blob, key(), noteId, uid, false).data.size(); };
    }
    if (name == "seal-record") {
        return [&note] { return versionedBlob(note).size(); };
    }
    if (name == "open-record") {
        return [blob = versionedBlob(note), &note] {
            const OpenedItem item = openEnvelopeNow(blob, key(), noteId, uid, true);
            return static_cast<std::size_t>(
                noteFromJson(item.data, usFromMs(item.createdAt), note.id, usFromMs(item.updatedAt)).body.size());
        };
    }
    if (name == "raw-encrypt")
        return rawEncryptOf(versionedCipherInput(note));
    if (name == "raw-decrypt")
        return rawDecryptOf(versionedCipherInput(note));
    if (name == "raw-encrypt-legacy")
        return rawEncryptOf(legacyCipherInput(note));
    if (name == "raw-decrypt-legacy")
        return rawDecryptOf(legacyCipherInput(note));
    return {};
}

// The measured part, kept out of line so that callgrind can be switched on for it alone.
[[gnu::noinline]] std::size_t runCase(const Operation &operation, long count)
{
    std::size_t sum = 0;
    for (long i = 0; i < count; ++i)
        sum += operation();
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <case> <body KiB> [count]\n", argv[0]);
        return 2;
    }
    const NoteRecord note = noteOf(static_cast<std::size_t>(std::atol(argv[2])) * 1024);
    const Operation operation = operationOf(argv[1], note);
    if (!operation) {
        std::fprintf(stderr, "unknown case %s\n", argv[1]);
        return 2;
    }
    const long count = argc > 3 ? std::atol(argv[3]) : 1000;
    operation(); // warm-up
    const std::size_t sum = runCase(operation, count);
    std::printf("%s %s KiB: %ld runs (%zu)\n", argv[1], argv[2], count, sum);
    return 0;
}
