// Attachment blobs of 50 MiB: encryption and decryption through the files service (worker thread
// included) against raw AES-256-GCM over the same bytes in the same run, and the peak extra
// memory of each step against the file size.

#include "core/files_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

using namespace marlix;

namespace {

// The plaintext plus the 12-byte nonce offset and 16-byte tag used by BM_RawGcmEncryptFreshOutput
// (28 bytes in all) comes to exactly 50 MiB.
constexpr qsizetype kFileSize = 50 * 1024 * 1024 - 28;

const QByteArray &plainFile()
{
    // Filled once on first use and held for the whole run; main calls this before measuring memory
    // so the fill is never charged to a step.
    static const QByteArray bytes = [] {
        QByteArray b(kFileSize, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), static_cast<int>(b.size()));
        return b;
    }();
    return bytes;
}

// 32 random bytes, the key length AES-256 needs, shared by the raw passes and BM_SealBlobNow.
const QByteArray &rawKey()
{
    static const QByteArray key = [] {
        QByteArray k(32, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char *>(k.data()), 32);
        return k;
    }();
    return key;
}

// The baseline: one EVP pass over the same bytes into a buffer made beforehand.
void rawGcm(bool encrypt, const unsigned char *in, qsizetype length, unsigned char *out, unsigned char *tag)
{
    // Decryption must use the same nonce and key as the encryption that produced `in`, so both
    // directions take the nonce from this one static.
    static const unsigned char nonce[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    const auto *key = reinterpret_cast<const unsigned char *>(rawKey().constData());
    if (encrypt) {
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
        // The whole file goes through in one update; 50 MiB fits in an int, so the cast keeps the
        // length.
        EVP_EncryptUpdate(ctx, out, &n, in, static_cast<int>(length));
        EVP_EncryptFinal_ex(ctx, out + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    } else {
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
        EVP_DecryptUpdate(ctx, out, &n, in, static_cast<int>(length));
        // The expected tag is set before the final step, because GCM checks it there.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
        EVP_DecryptFinal_ex(ctx, out + n, &n);
    }
    EVP_CIPHER_CTX_free(ctx);
}

void BM_RawGcmEncrypt(benchmark::State &state)
{
    // Allocated once outside the loop, so the baseline times only the cipher and never an
    // allocation.
    QByteArray out(kFileSize, Qt::Uninitialized);
    unsigned char tag[16];
    for (auto _ : state) {
        rawGcm(true, reinterpret_cast<const unsigned char *>(plainFile().constData()), kFileSize,
               reinterpret_cast<unsigned char *>(out.data()), tag);
        benchmark::DoNotOptimize(out.data());
    }
    // Bytes per iteration times iterations lets the report show throughput beside time.
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_RawGcmDecrypt(benchmark::State &state)
{
    QByteArray cipher(kFileSize, Qt::Uninitialized);
    QByteArray out(kFileSize, Qt::Uninitialized);
    unsigned char tag[16];
    // The ciphertext and its tag are made once before timing, and every iteration decrypts the
    // same bytes.
    rawGcm(true, reinterpret_cast<const unsigned char *>(plainFile().constData()), kFileSize,
           reinterpret_cast<unsigned char *>(cipher.data()), tag);
    for (auto _ : state) {
        rawGcm(false, reinterpret_cast<const unsigned char *>(cipher.constData()), kFileSize,
               reinterpret_cast<unsigned char *>(out.data()), tag);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_EncryptFileBytes(benchmark::State &state)
{
    for (auto _ : state) {
        // The static buffer stays held by plainFile(), so the service gets bytes the caller still
        // keeps.
        auto file = QCoro::waitFor(FilesService::encryptFileBytes(plainFile()));
        benchmark::DoNotOptimize(file.blob.constData());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// As after a download: the blob is in memory of its own and handed over.
// As with a file just read and handed to the upload: nobody else holds its buffer.
void BM_EncryptHandedOver(benchmark::State &state)
{
    for (auto _ : state) {
        // The deep copy is made with the timer paused and then moved in, so only the hand-over is
        // timed and the service holds the only reference.
        state.PauseTiming();
        QByteArray read(plainFile().constData(), plainFile().size());
        state.ResumeTiming();
        auto file = QCoro::waitFor(FilesService::encryptFileBytes(std::move(read)));
        benchmark::DoNotOptimize(file.blob.constData());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_DecryptBlob(benchmark::State &state)
{
    // Encrypted once before timing; each iteration decrypts a fresh copy of this blob with the key
    // that came back with it.
    const auto file = QCoro::waitFor(FilesService::encryptFileBytes(plainFile()));
    const QString key = QString::fromStdString(file.key);
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray downloaded(file.blob.constData(), file.blob.size());
        state.ResumeTiming();
        auto plain = QCoro::waitFor(FilesService::decryptBlob(std::move(downloaded), key));
        benchmark::DoNotOptimize(plain.constData());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Raw AES-GCM that, like any encryption returning a new blob, writes into newly allocated memory.
void BM_RawGcmEncryptFreshOutput(benchmark::State &state)
{
    unsigned char tag[16];
    for (auto _ : state) {
        // Allocated inside the timed loop, with room for a 12-byte prefix and a 16-byte tag, so
        // this raw pass pays for new memory the way a call returning a new blob does.
        QByteArray out(kFileSize + 28, Qt::Uninitialized);
        rawGcm(true, reinterpret_cast<const unsigned char *>(plainFile().constData()), kFileSize,
               reinterpret_cast<unsigned char *>(out.data()) + 12, tag);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The same work without the worker thread, to show what the thread hop costs.
void BM_SealBlobNow(benchmark::State &state)
{
    // A fixed 12-byte nonce lets the synchronous seal run on the calling thread with no worker
    // hop.
    const QByteArray nonce(12, 'n');
    for (auto _ : state) {
        auto blob = FilesService::sealBlobNow(plainFile(), rawKey(), nonce);
        benchmark::DoNotOptimize(blob.constData());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Wall-clock time is used because the service works on another thread whose CPU time the default
// per-thread timer would miss. MinTime and UseRealTime also produce the name suffix that ratio in
// main looks up.
BENCHMARK(BM_SealBlobNow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawGcmEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawGcmEncryptFreshOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EncryptFileBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EncryptHandedOver)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawGcmDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecryptBlob)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Only per-iteration rows are kept, not aggregates, so each name maps to one time. A run
        // that errored leaves no entry, and its ratio then prints 0.
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

// Resident set size in bytes: now, and the high-water mark since the last reset.
long long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::string(field).size()));
    return -1;
}

void resetPeak()
{
    // Writing 5 to clear_refs resets the process's VmHWM to its current resident size, so the next
    // VmHWM read covers only what follows.
    std::ofstream("/proc/self/clear_refs") << "5";
}

template<typename Step>
double peakExtraOverFileSize(Step step)
{
    resetPeak();
    const long long before = statusKiB("VmRSS:");
    step();
    const long long peak = statusKiB("VmHWM:");
    // The difference is in KiB, so it is scaled to bytes and divided by the file size. For
    // example, before = 60,000 KiB and peak = 162,400 KiB give 102,400 KiB, 100 MiB, about 2.0.
    return static_cast<double>(peak - before) * 1024.0 / static_cast<double>(kFileSize);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Touching the file here puts its 50 MiB into the resident size before the first measured
    // step.
    plainFile();

    // Memory first, before the timing runs leave buffers in the allocator.
    QByteArray blob;
    QString key;
    // The blob and key are kept for the decryption measure below, which then starts from a
    // ciphertext nothing else holds.
    const double encryptMemory = peakExtraOverFileSize([&] {
        auto file = QCoro::waitFor(FilesService::encryptFileBytes(plainFile()));
        blob = std::move(file.blob);
        key = QString::fromStdString(file.key);
    });
    // The first measure already passed a buffer the caller keeps, so its figure serves as the
    // kept-by-caller row.
    const double sharedEncryptMemory = encryptMemory;
    // Copied before measuring so the copy is already in `before`, then moved into the step so the
    // service holds the only reference.
    QByteArray handed(plainFile().constData(), plainFile().size());
    const double handedEncryptMemory = peakExtraOverFileSize([&] {
        auto file = QCoro::waitFor(FilesService::encryptFileBytes(std::move(handed)));
        benchmark::DoNotOptimize(file.blob.constData());
    });
    QByteArray plain;
    const double decryptMemory = peakExtraOverFileSize(
        [&] { plain = QCoro::waitFor(FilesService::decryptBlob(std::move(blob), key)); });
    // Checked against the original bytes; a mismatch makes the exit code 1.
    const bool roundTrip = plain == plainFile();
    plain.clear();
    // Both buffers are released before the timed runs start.
    blob.clear();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Raw time over the service's time, so a value above 1 means the service is faster: 20 ms raw
    // against 25 ms gives 0.80. A name missing from the map reads as 0 through operator[], and the
    // ratio is then 0.
    const auto ratio = [&](std::string raw, std::string ours) {
        const std::string suffix = "/min_time:2.000/real_time";
        const double base = reporter.times[raw + suffix];
        const double time = reporter.times[ours + suffix];
        return base > 0 && time > 0 ? base / time : 0.0;
    };
    std::printf("\n50 MiB attachment blob, throughput against raw AES-256-GCM of the same bytes (target: at least 0.6)\n");
    std::printf("  encrypt, bytes handed over:   %.2f\n", ratio("BM_RawGcmEncrypt", "BM_EncryptHandedOver"));
    std::printf("  encrypt, bytes kept by caller: %.2f (%.2f against raw writing new memory too)\n",
                ratio("BM_RawGcmEncrypt", "BM_EncryptFileBytes"), ratio("BM_RawGcmEncryptFreshOutput", "BM_EncryptFileBytes"));
    std::printf("  decrypt: %.2f\n", ratio("BM_RawGcmDecrypt", "BM_DecryptBlob"));
    std::printf("peak extra memory over the file size (target: at most 2.5)\n");
    std::printf("  encrypt, bytes handed over:   %.2f\n  encrypt, bytes kept by caller: %.2f\n  decrypt: %.2f\n",
                handedEncryptMemory, sharedEncryptMemory, decryptMemory);
    std::printf("round trip intact: %s\n", roundTrip ? "yes" : "NO");
    return roundTrip ? 0 : 1;
}
