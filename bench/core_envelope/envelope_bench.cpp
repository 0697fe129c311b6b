// Sealing and opening one note, against raw AES-256-GCM of the same plain text in the same run.
// Seal and open work on the note's data map, as the envelope functions do; the *Record cases add
// the conversion between the note record and its data map on either side.
// Prints, after the timings, each case's time per note divided by its raw cipher time.

#include "envelope_fixture.h"

#include "core/item_envelope.h"
#include "core/note_record.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace marlix;

namespace {

using bench::key;
using bench::noteId;
using bench::noteOf;
using bench::rawDecrypt;
using bench::rawEncrypt;
using bench::uid;

std::size_t sizeOf(const benchmark::State &state)
{
    return static_cast<std::size_t>(state.range(0)) * 1024;
}

template<bench::CipherInput (*inputOf)(const NoteRecord &)>
void rawGcmEncrypt(benchmark::State &state)
{
    const bench::CipherInput input = inputOf(noteOf(sizeOf(state)));
    unsigned char nonce[12] = {1, 2, 3};
    unsigned char tag[16];
    std::string out(input.plain.size(), '\0');
    for (auto _ : state) {
        rawEncrypt(input.plain, input.associatedData, nonce, out, tag);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.plain.size()));
}

template<bench::CipherInput (*inputOf)(const NoteRecord &)>
void rawGcmDecrypt(benchmark::State &state)
{
    const bench::CipherInput input = inputOf(noteOf(sizeOf(state)));
    unsigned char nonce[12] = {1, 2, 3};
    unsigned char tag[16];
    std::string cipherText(input.plain.size(), '\0');
    rawEncrypt(input.plain, input.associatedData, nonce, cipherText, tag);
    std::string out(input.plain.size(), '\0');
    for (auto _ : state) {
        if (!rawDecrypt(cipherText, input.associatedData, nonce, out, tag))
            state.SkipWithError("raw decryption failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.plain.size()));
}

// The baselines: the very bytes each envelope form encrypts, with its associated data.
void BM_RawGcmEncrypt(benchmark::State &state)
{
    rawGcmEncrypt<bench::versionedCipherInput>(state);
}
void BM_RawGcmDecrypt(benchmark::State &state)
{
    rawGcmDecrypt<bench::versionedCipherInput>(state);
}
void BM_RawGcmEncryptLegacy(benchmark::State &state)
{
    rawGcmEncrypt<bench::legacyCipherInput>(state);
}
void BM_RawGcmDecryptLegacy(benchmark::State &state)
{
    rawGcmDecrypt<bench::legacyCipherInput>(state);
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
        std::string blob = encodeLegacyEnvelopeNow(msFromUs(note.createdAt), key(), 0, data, msFromUs(note.updatedAt));
        benchmark::DoNotOptimize(blob.data());
    }
}

void BM_OpenLegacy(benchmark::State &state)
{
    const NoteRecord note = noteOf(sizeOf(state));
    const std::string blob =
        encodeLegacyEnvelopeNow(msFromUs(note.createdAt), key(), 0, noteToJson(note), msFromUs(note.updatedAt));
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
BENCHMARK(BM_RawGcmEncryptLegacy)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawGcmDecryptLegacy)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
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
    // Ratios are only as steady as the machine: by default every case runs in several short
    // repetitions, shuffled among the others, and the medians are compared. Flags given on the
    // command line come later and win.
    std::vector<char *> args{argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_min_time=0.05", "--benchmark_report_aggregates_only=true"};
    for (std::string &flag : defaults)
        args.push_back(flag.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio to raw AES-256-GCM of the same plain text (target: at most 3.0)\n");
    for (const char *size : {"1", "256"}) {
        const auto raw = [&](const char *what) { return reporter.timeOf(std::string(what) + "/" + size); };
        for (const auto &[name, baseline] : {std::pair{"BM_SealVersioned", "BM_RawGcmEncrypt"},
                                             std::pair{"BM_OpenVersioned", "BM_RawGcmDecrypt"},
                                             std::pair{"BM_SealLegacy", "BM_RawGcmEncryptLegacy"},
                                             std::pair{"BM_OpenLegacy", "BM_RawGcmDecryptLegacy"},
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
