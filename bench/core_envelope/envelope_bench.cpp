// Sealing and opening one note, against raw AES-256-GCM of the very bytes the envelope encrypts
// (with its associated data), measured in the same run. Seal and open work on the note's data map,
// as the envelope functions do; the *Record cases add the conversion between the note record and
// its data map on either side.
//
// Each case alternates between short batches of the envelope operation and of the raw cipher and
// times both, so that a machine whose speed drifts (other work on it) slows both alike; each batch
// starts after one untimed run, so both sides are measured with their data in the cache. The raw
// side sets up a new cipher context with the key for every note, as the envelope code does.
// Prints, after the timings, each case's time per note divided by its raw cipher time.

#include "envelope_fixture.h"

#include "core/item_envelope.h"
#include "core/note_record.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace marlix;

namespace {

using bench::key;
using bench::noteId;
using bench::noteOf;
using bench::uid;

struct Case {
    std::function<void()> envelope;
    std::function<void()> raw;
};

std::int64_t createdMs(const NoteRecord &note)
{
    return msFromUs(note.createdAt);
}
std::int64_t updatedMs(const NoteRecord &note)
{
    return msFromUs(note.updatedAt);
}

std::function<void()> rawEncryptOf(const bench::CipherInput &input)
{
    return [input, out = std::string(input.plain.size(), '\0')]() mutable {
        static const unsigned char nonce[12] = {1, 2, 3};
        unsigned char tag[16];
        bench::rawEncrypt(input.plain, input.associatedData, nonce, out, tag);
        benchmark::DoNotOptimize(out.data());
    };
}

std::function<void()> rawDecryptOf(const bench::CipherInput &input)
{
    static const unsigned char nonce[12] = {1, 2, 3};
    std::string cipherText(input.plain.size(), '\0');
    std::string tag(16, '\0');
    bench::rawEncrypt(input.plain, input.associatedData, nonce, cipherText, reinterpret_cast<unsigned char *>(tag.data()));
    return [ad = input.associatedData, cipherText, tag, out = std::string(input.plain.size(), '\0')]() mutable {
        unsigned char expected[16];
        std::memcpy(expected, tag.data(), sizeof expected);
        if (!bench::rawDecrypt(cipherText, ad, nonce, out, expected))
            std::abort();
        benchmark::DoNotOptimize(out.data());
    };
}

Case sealVersioned(const NoteRecord &note)
{
    return {[note, data = noteToJson(note)] {
                std::string blob = encodeVersionedEnvelopeNow(createdMs(note), key(), 0, noteId, data, uid, updatedMs(note));
                benchmark::DoNotOptimize(blob.data());
            },
            rawEncryptOf(bench::versionedCipherInput(note))};
}

Case openVersioned(const NoteRecord &note)
{
    return {[blob = encodeVersionedEnvelopeNow(createdMs(note), key(), 0, noteId, noteToJson(note), uid, updatedMs(note))] {
                OpenedItem item = openEnvelopeNow(blob, key(), noteId, uid, true);
                benchmark::DoNotOptimize(item.data.size());
            },
            rawDecryptOf(bench::versionedCipherInput(note))};
}

Case sealLegacy(const NoteRecord &note)
{
    return {[note, data = noteToJson(note)] {
                std::string blob = encodeLegacyEnvelopeNow(createdMs(note), key(), 0, data, updatedMs(note));
                benchmark::DoNotOptimize(blob.data());
            },
            rawEncryptOf(bench::legacyCipherInput(note))};
}

Case openLegacy(const NoteRecord &note)
{
    return {[blob = encodeLegacyEnvelopeNow(createdMs(note), key(), 0, noteToJson(note), updatedMs(note))] {
                OpenedItem item = openEnvelopeNow(blob, key(), noteId, uid, false);
                benchmark::DoNotOptimize(item.data.size());
            },
            rawDecryptOf(bench::legacyCipherInput(note))};
}

// With the note record on either side: the repositories' whole path (record to envelope and back).
Case sealRecord(const NoteRecord &note)
{
    return {[note] {
                std::string blob =
                    encodeVersionedEnvelopeNow(createdMs(note), key(), 0, noteId, noteToJson(note), uid, updatedMs(note));
                benchmark::DoNotOptimize(blob.data());
            },
            rawEncryptOf(bench::versionedCipherInput(note))};
}

Case openRecord(const NoteRecord &note)
{
    return {[note, blob = encodeVersionedEnvelopeNow(createdMs(note), key(), 0, noteId, noteToJson(note), uid,
                                                     updatedMs(note))] {
                OpenedItem item = openEnvelopeNow(blob, key(), noteId, uid, true);
                NoteRecord read = noteFromJson(item.data, usFromMs(item.createdAt), note.id, usFromMs(item.updatedAt));
                benchmark::DoNotOptimize(read.body.constData());
            },
            rawDecryptOf(bench::versionedCipherInput(note))};
}

template<Case (*caseOf)(const NoteRecord &)>
void paired(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const auto kib = static_cast<std::size_t>(state.range(0));
    const Case c = caseOf(noteOf(kib * 1024));
    // About a tenth of a millisecond of raw cipher work per batch.
    const std::size_t batch = std::max<std::size_t>(1, 128 / kib);
    Clock::duration envelopeTime{}, rawTime{};
    std::int64_t notes = 0;
    for (auto _ : state) {
        c.envelope();
        const auto start = Clock::now();
        for (std::size_t i = 0; i < batch; ++i)
            c.envelope();
        const auto middle = Clock::now();
        c.raw();
        const auto rawStart = Clock::now();
        for (std::size_t i = 0; i < batch; ++i)
            c.raw();
        const auto end = Clock::now();
        envelopeTime += middle - start;
        rawTime += end - rawStart;
        notes += static_cast<std::int64_t>(batch);
    }
    const auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    state.counters["envelope_us"] = micros(envelopeTime) / static_cast<double>(notes);
    state.counters["raw_us"] = micros(rawTime) / static_cast<double>(notes);
    state.counters["ratio"] = micros(envelopeTime) / micros(rawTime);
}

void BM_SealVersioned(benchmark::State &state)
{
    paired<sealVersioned>(state);
}
void BM_OpenVersioned(benchmark::State &state)
{
    paired<openVersioned>(state);
}
void BM_SealLegacy(benchmark::State &state)
{
    paired<sealLegacy>(state);
}
void BM_OpenLegacy(benchmark::State &state)
{
    paired<openLegacy>(state);
}
void BM_SealRecord(benchmark::State &state)
{
    paired<sealRecord>(state);
}
void BM_OpenRecord(benchmark::State &state)
{
    paired<openRecord>(state);
}

BENCHMARK(BM_SealVersioned)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenVersioned)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealLegacy)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenLegacy)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealRecord)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenRecord)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

// Keeps the console output and remembers each case's figures: the medians of the repetitions
// when there are several, else the single run's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double envelope = 0;
        double raw = 0;
        double ratio = 0;
    };

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration)
                continue;
            auto counter = [&run](const char *name) {
                auto it = run.counters.find(name);
                return it == run.counters.end() ? 0.0 : double(it->second);
            };
            const Figures figures{counter("envelope_us"), counter("raw_us"), counter("ratio")};
            const std::string name = run.run_name.str();
            if (median)
                medians[name] = figures;
            else
                singles[name] = figures;
        }
    }

    std::optional<Figures> figuresOf(const std::string &name) const
    {
        if (auto it = medians.find(name); it != medians.end())
            return it->second;
        if (auto it = singles.find(name); it != singles.end())
            return it->second;
        return std::nullopt;
    }

private:
    std::map<std::string, Figures> medians;
    std::map<std::string, Figures> singles;
};

} // namespace

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    // Steady state: the allocator keeps the memory it was given instead of handing it back
    // between iterations (and mapping fresh pages for large buffers), else the page faults of the
    // machine, not the code, make the figures of the large cases.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    // By default every case runs in several short repetitions, shuffled among the others, and
    // the medians are reported. Flags given on the command line come later and win.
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
        for (const char *name :
             {"BM_SealVersioned", "BM_OpenVersioned", "BM_SealLegacy", "BM_OpenLegacy", "BM_SealRecord", "BM_OpenRecord"}) {
            if (const auto figures = reporter.figuresOf(std::string(name) + "/" + size))
                std::printf("  %-18s %4s KiB body: %9.2f us vs %9.2f us raw  ratio %.2f\n", name, size,
                            figures->envelope, figures->raw, figures->ratio);
        }
    }
    return 0;
}
