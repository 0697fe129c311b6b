// Sealing and opening one note, against raw AES-256-GCM of the same plain text in the same run.
// Seal and open work on the note's data map, as the envelope functions do; the *Record cases add
// the conversion between the note record and its data map on either side.
// Prints, after the timings, each case's time per note divided by its raw cipher time.

#include "core/item_envelope.h"
#include "core/note_record.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <map>
#include <string>

using namespace marlix;

namespace {

const std::string uid = "BenchUser000000000000000000A";
const std::string noteId = "5f0c3c1e-2b7a-4d7e-9a51-0c9b1f2e3d4a";

SecretBytes benchKey()
{
    SecretBytes key(32);
    RAND_bytes(key.data(), 32);
    return key;
}

const SecretBytes &key()
{
    static const SecretBytes k = benchKey();
    return k;
}

// Words of an everyday note: mostly Latin, some Arabic, digits and punctuation, line breaks.
QString bodyOf(std::size_t utf8Bytes)
{
    static const char *words[] = {"milk", "bread", "meeting", "at", "10:30,", "call", "\xD8\xAD\xD9\x84\xD9\x8A\xD8\xA8",
                                  "\xD8\xB4\xD8\xA7\xD9\x8A", "the", "project", "plan", "\"draft\"", "\xC3\xA9t\xC3\xA9",
                                  "notes", "-", "done\n"};
    std::string text;
    std::size_t i = 0;
    while (text.size() < utf8Bytes) {
        text += words[(i * 7 + i / 3) % (sizeof words / sizeof *words)];
        text += ' ';
        ++i;
    }
    text.resize(utf8Bytes);
    // Do not cut a multibyte letter in half.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0)
        text.pop_back();
    return QString::fromStdString(text);
}

NoteRecord noteOf(std::size_t bodyBytes)
{
    NoteRecord note;
    note.id = QString::fromStdString(noteId);
    note.title = QStringLiteral("Weekly plan");
    note.body = bodyOf(bodyBytes);
    note.createdAt = usFromMs(1'700'000'000'000);
    note.updatedAt = usFromMs(1'700'000'500'000);
    note.bodyRuns = {TextRun{12, true, false, TextSizeLevel::large},
                     TextRun{static_cast<std::int64_t>(note.body.size()) - 12, false, false, TextSizeLevel::normal}};
    note.tagIds = {QStringLiteral("9a7c1f7e-1111-4d7e-9a51-0c9b1f2e3d4a"), QStringLiteral("work")};
    note.location = QStringLiteral("Cairo");
    return note;
}

std::size_t sizeOf(const benchmark::State &state)
{
    return static_cast<std::size_t>(state.range(0)) * 1024;
}

// The exact plain text the versioned envelope encrypts for this note.
std::string innerPlainOf(const NoteRecord &note)
{
    const std::string blob = encodeVersionedEnvelopeNow(1'700'000'000'000, key(), 0, noteId, noteToJson(note), uid,
                                                        1'700'000'500'000);
    const Json outer = decodeEnvelope(blob);
    return AppCrypto::decryptBoxNow(boxFromJson(outer.at("payload")), key(), itemAssociatedData(uid, noteId))
        .toStdString();
}

const EVP_CIPHER *cipher()
{
    static EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return c;
}

// One straightforward AES-256-GCM encryption: context, key and nonce set-up, associated data,
// the bytes, the tag.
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
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
    const bool ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

void BM_RawGcmEncrypt(benchmark::State &state)
{
    const std::string plain = innerPlainOf(noteOf(sizeOf(state)));
    const QByteArray ad = itemAssociatedData(uid, noteId);
    unsigned char nonce[12] = {1, 2, 3};
    unsigned char tag[16];
    std::string out(plain.size(), '\0');
    for (auto _ : state) {
        rawEncrypt(plain, ad, nonce, out, tag);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

void BM_RawGcmDecrypt(benchmark::State &state)
{
    const std::string plain = innerPlainOf(noteOf(sizeOf(state)));
    const QByteArray ad = itemAssociatedData(uid, noteId);
    unsigned char nonce[12] = {1, 2, 3};
    unsigned char tag[16];
    std::string cipherText(plain.size(), '\0');
    rawEncrypt(plain, ad, nonce, cipherText, tag);
    std::string out(plain.size(), '\0');
    for (auto _ : state) {
        if (!rawDecrypt(cipherText, ad, nonce, out, tag))
            state.SkipWithError("raw decryption failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

// The envelope alone: a data map in, a data map out (what sealNote and openEnvelope do).
void BM_SealVersioned(benchmark::State &state)
{
    const NoteRecord note = noteOf(sizeOf(state));
    const Json data = noteToJson(note);
    for (auto _ : state) {
        std::string blob = encodeVersionedEnvelopeNow(msFromUs(note.createdAt), key(), 0, noteId, data, uid,
                                                      msFromUs(note.updatedAt));
        benchmark::DoNotOptimize(blob.data());
    }
}

void BM_OpenVersioned(benchmark::State &state)
{
    const NoteRecord note = noteOf(sizeOf(state));
    const std::string blob = encodeVersionedEnvelopeNow(msFromUs(note.createdAt), key(), 0, noteId, noteToJson(note),
                                                        uid, msFromUs(note.updatedAt));
    for (auto _ : state) {
        OpenedItem item = openEnvelopeNow(blob, key(), noteId, uid, true);
        benchmark::DoNotOptimize(item.data.size());
    }
}

void BM_SealLegacy(benchmark::State &state)
{
    const NoteRecord note = noteOf(sizeOf(state));
    const Json data = noteToJson(note);
    for (auto _ : state) {
        std::string blob = encodeLegacyEnvelope(msFromUs(note.createdAt), 0, AppCrypto::encryptJsonBoxNow(key(), data),
                                                msFromUs(note.updatedAt));
        benchmark::DoNotOptimize(blob.data());
    }
}

void BM_OpenLegacy(benchmark::State &state)
{
    const NoteRecord note = noteOf(sizeOf(state));
    const std::string blob = encodeLegacyEnvelope(msFromUs(note.createdAt), 0,
                                                  AppCrypto::encryptJsonBoxNow(key(), noteToJson(note)),
                                                  msFromUs(note.updatedAt));
    for (auto _ : state) {
        OpenedItem item = openEnvelopeNow(blob, key(), noteId, uid, false);
        benchmark::DoNotOptimize(item.data.size());
    }
}

// With the note record on either side: the repositories' whole path (record to envelope and back).
void BM_SealRecord(benchmark::State &state)
{
    const NoteRecord note = noteOf(sizeOf(state));
    for (auto _ : state) {
        std::string blob = encodeVersionedEnvelopeNow(msFromUs(note.createdAt), key(), 0, noteId, noteToJson(note),
                                                      uid, msFromUs(note.updatedAt));
        benchmark::DoNotOptimize(blob.data());
    }
}

void BM_OpenRecord(benchmark::State &state)
{
    const NoteRecord note = noteOf(sizeOf(state));
    const std::string blob = encodeVersionedEnvelopeNow(msFromUs(note.createdAt), key(), 0, noteId, noteToJson(note),
                                                        uid, msFromUs(note.updatedAt));
    for (auto _ : state) {
        OpenedItem item = openEnvelopeNow(blob, key(), noteId, uid, true);
        NoteRecord read = noteFromJson(item.data, usFromMs(item.createdAt), note.id, usFromMs(item.updatedAt));
        benchmark::DoNotOptimize(read.body.constData());
    }
}

BENCHMARK(BM_RawGcmEncrypt)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawGcmDecrypt)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealVersioned)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenVersioned)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealLegacy)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenLegacy)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealRecord)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenRecord)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

// Keeps the console output and remembers each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the run; otherwise the single run does.
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                times[name] = run.GetAdjustedRealTime();
        }
    }
    double timeOf(const std::string &name) const
    {
        if (auto it = medians.find(name); it != medians.end())
            return it->second;
        auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> times;
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio to raw AES-256-GCM of the same plain text (target: at most 3.0)\n");
    for (const char *size : {"1", "256"}) {
        const auto raw = [&](const char *what) { return reporter.timeOf(std::string(what) + "/" + size); };
        for (const auto &[name, baseline] : {std::pair{"BM_SealVersioned", "BM_RawGcmEncrypt"},
                                             std::pair{"BM_OpenVersioned", "BM_RawGcmDecrypt"},
                                             std::pair{"BM_SealLegacy", "BM_RawGcmEncrypt"},
                                             std::pair{"BM_OpenLegacy", "BM_RawGcmDecrypt"},
                                             std::pair{"BM_SealRecord", "BM_RawGcmEncrypt"},
                                             std::pair{"BM_OpenRecord", "BM_RawGcmDecrypt"}}) {
            const double base = raw(baseline);
            const double time = raw(name);
            if (base > 0 && time > 0)
                std::printf("  %-18s %4s KiB body: %9.2f us vs %9.2f us raw  ratio %.2f\n", name, size, time, base,
                            time / base);
        }
    }
    return 0;
}
