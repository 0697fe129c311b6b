// Cold load of a store of 10,000 and of 100,000 notes and the re-emitted list after one change,
// against a baseline of reading the same files and decrypting their payloads without any parsing.
//
// Prints the cold/baseline and re-emit/cold ratios, the heap peak of one cold load against the
// plaintext size, and the longest stall of the event loop while one note is saved and the list
// re-emitted (a timer that should tick every millisecond), beside an idle loop as long. Baseline and cold runs alternate, so
// both see the same load of a shared machine. Each size's figures, then 100,000 against 10,000.
// Options: --sizes=10000,100000.

#include "core/app_crypto.h"
#include "core/encryption_session.h"
#include "core/file_io.h"
#include "core/item_envelope.h"
#include "core/item_store.h"
#include "core/note_cache.h"
#include "core/notes_repository.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "core/state_error.h"

#include "heap_count.h"
#include "loop_stall.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include <unistd.h>


namespace marlix {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Not const: runSize sets it before each buildFixture, and buildFixture and the printout read it.
int kNotes = 10'000;
constexpr int kBodyBytes = 1024;
constexpr const char *kUid = "BenchUser0000000000000000001";

struct RawPayload {
    QByteArray nonce, cipherText, mac, associatedData;
};

struct Fixture {
    QTemporaryDir dir;
    fs::path folder;
    // Every Fixture gets the same 32 bytes, so the data key given to the session on the first
    // build still opens the envelopes of every later size.
    SecretBytes key{std::string(32, 'k')};
    std::vector<fs::path> files;
    // files and payloads are parallel: index i of each belongs to the same note, which
    // baselineOnce relies on.
    std::vector<RawPayload> payloads;
    // The serialised data maps alone, printed beside the plaintext size to show how much of it is
    // not the note's own data.
    std::size_t dataMapBytes = 0;
    std::size_t plaintextBytes = 0; // decrypted inner objects, filler included
    std::string changedId;
    // Two versions of the middle note that differ only in title; the re-emit rounds alternate
    // between them so each setEntry is a real change.
    std::string changedBlobs[2];
};

Fixture *fixture = nullptr;
// Only the first build sets up the process-wide session; later sizes replace fixture and keep it.
int fixtureCount = 0;

template<typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

std::string makeBody(std::mt19937 &random)
{
    static const char *words[] = {"note", "market", "tomorrow", "call", "list", "idea", "garden", "draft",
                                  "meeting", "bread", "travel", "review", "remember", "the", "and", "with"};
    std::string body;
    // Seeded with 7 by buildFixture, so every run and size produce the same bodies. About one word
    // in nine is followed by a line break, and since every word is ASCII, resize can cut anywhere.
    while (body.size() < kBodyBytes) {
        body += words[random() % 16];
        body += (random() % 9 == 0) ? '\n' : ' ';
    }
    body.resize(kBodyBytes);
    return body;
}

void buildFixture()
{
    fixture = new Fixture();
    // The support folder, secure store, item format, session and data key are process-wide, so
    // they are set only on the first build. sessionDir is static, so that folder lasts as long as
    // the process.
    if (fixtureCount++ == 0) {
        static QTemporaryDir sessionDir;
        setAppSupportFolder(fs::path(sessionDir.path().toStdString()));
        setSecureStore(std::make_shared<InMemorySecureStore>());
        itemFormatState().itemFormat = 2;
        wait(sessionHolder().startSession("bench@example.com", "token", kUid));
        wait(encryptionSession().setDataKey(fixture->key));
    }
    fixture->folder = fs::path(fixture->dir.path().toStdString()) / "items";
    fs::create_directories(fixture->folder);

    std::mt19937 random(7);
    for (int i = 0; i < kNotes; ++i) {
        NoteRecord note;
        note.title = QStringLiteral("Note %1").arg(i);
        note.body = QString::fromStdString(makeBody(random));
        // For 10,000 notes this pins 200 (indices 0, 50, ...) and archives 500 (indices 7, 27,
        // ...).
        note.pinned = i % 50 == 0;
        note.archived = i % 20 == 7;
        auto data = noteToJson(note);
        fixture->dataMapBytes += dumpJson(data).size();
        char id[40];
        // Eight random hex digits, then the index as twelve, give a 36-character id that fits the
        // 40-byte buffer with its terminator; the index part keeps every id distinct.
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", unsigned(random()), unsigned(i));
        // Creation times are one second apart; the last argument below adds up to 99,999 ms at
        // random.
        std::int64_t created = 1'700'000'000'000 + i * 1000LL;
        // Indices 3, 100, 197 and so on pass created + 5 as the third argument; the rest pass 0.
        auto blob = encodeVersionedEnvelopeNow(created, fixture->key, i % 97 == 3 ? created + 5 : 0, id, data, kUid,
                                               created + (random() % 100000));
        auto path = fixture->folder / (std::string(id) + ".json");
        {
            // Set-up only: no need to wait for the disk.
            std::ofstream out(path, std::ios::binary);
            out << itemEntryToJson(ItemEntry{makeBlob(blob), i + 1, false});
        }
        fixture->files.push_back(path);

        // What the baseline decrypts: the payload's raw parts, taken out here once.
        auto outer = decodeEnvelope(blob);
        auto box = AppCrypto::decodeBox(boxFromJson(outer["payload"]));
        // GCM ciphertext is as long as its plaintext, so summing ciphertext sizes gives the
        // plaintext size without decrypting anything.
        fixture->plaintextBytes += std::size_t(box.cipherText.size());
        fixture->payloads.push_back({box.nonce, box.cipherText, box.mac, itemAssociatedData(kUid, id)});
        // The middle note, number 5,000 of 10,000, is the one the re-emit rounds change; both
        // versions share the time created + 9, so only the title differs.
        if (i == kNotes / 2) {
            fixture->changedId = id;
            for (int v = 0; v < 2; ++v) {
                note.title = QStringLiteral("Changed %1").arg(v);
                fixture->changedBlobs[v] =
                    encodeVersionedEnvelopeNow(created, fixture->key, 0, id, noteToJson(note), kUid, created + 9);
            }
        }
    }
}

// The set-up's files are written back before anything is timed: a save's flush would otherwise
// wait for them.
void settleFixtureFiles()
{
    ::sync();
}

double minOf(std::vector<double> samples)
{
    return *std::min_element(samples.begin(), samples.end());
}

double maxOf(const std::vector<double> &samples)
{
    return *std::max_element(samples.begin(), samples.end());
}

double medianOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // For an even count this is the upper of the two middle values: 16 samples give index 8, the
    // ninth smallest.
    return samples[samples.size() / 2];
}

std::vector<double> baselineSamples, coldSamples, reemitSamples;
volatile std::size_t totalSink = 0;

// Only file reads and GCM decryption of parts split out at set-up, with no JSON, store or list, so
// the cold/baseline ratio shows what the store adds on top of them.
double baselineOnce()
{
    auto start = SteadyClock::now();
    std::size_t total = 0;
    for (std::size_t i = 0; i < fixture->files.size(); ++i) {
        auto bytes = readFileBytes(fixture->files[i]);
        const auto &p = fixture->payloads[i];
        auto plain = crypto::aesGcmDecrypt(p.cipherText, fixture->key, p.nonce, p.mac, p.associatedData);
        total += bytes.size() + std::size_t(plain.size());
    }
    // Kept, so the reads and decryptions are not optimised away.
    totalSink += total;
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A fresh store on the folder, loaded, and the sorted active-notes list of its first reload.
struct ColdResult {
    std::shared_ptr<ItemStore> store;
    std::unique_ptr<NoteListStream> stream;
    // Shared with the listener, which keeps them alive and at a fixed address when the ColdResult
    // is moved out of coldLoad.
    std::shared_ptr<int> emissions = std::make_shared<int>(0);
    std::shared_ptr<std::size_t> lastSize = std::make_shared<std::size_t>(0);
};

ColdResult coldLoad()
{
    ColdResult result;
    result.store = std::make_shared<ItemStore>(fixture->folder);
    wait(result.store->loadItemStore());
    result.stream = std::make_unique<NoteListStream>(result.store, isActiveNote, compareNotes);
    auto emissions = result.emissions;
    auto lastSize = result.lastSize;
    result.stream->listen([emissions, lastSize](const SharedNoteList &list) {
        ++*emissions;
        *lastSize = list.size();
    });
    // Returns only after the first emission, so a cold time includes building and sorting the
    // list, not just loading the store.
    while (*result.emissions == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return result;
}

double coldOnce()
{
    // Cleared so no round reuses notes opened by the round before.
    noteCache().clear();
    auto start = SteadyClock::now();
    auto result = coldLoad();
    auto seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (*result.lastSize == 0)
        std::fprintf(stderr, "empty list\n");
    return seconds;
}

void coldLoadAgainstBaseline(int rounds)
{
    // The side that goes first alternates each round, so over 16 rounds each goes first 8 times
    // and both share any drift in machine load.
    bool baselineFirst = true;
    for (int r = 0; r < rounds; ++r) {
        if (baselineFirst) {
            baselineSamples.push_back(baselineOnce());
            coldSamples.push_back(coldOnce());
        } else {
            coldSamples.push_back(coldOnce());
            baselineSamples.push_back(baselineOnce());
        }
        baselineFirst = !baselineFirst;
    }
}

void reemitAfterOneNoteChanged(int rounds)
{
    noteCache().clear();
    auto result = coldLoad();
    int version = 0;
    for (int r = 0; r < rounds; ++r) {
        auto seen = *result.emissions;
        auto start = SteadyClock::now();
        // version ^= 1 alternates changedBlobs[0] and [1], so consecutive rounds never set the
        // same content. The clock runs until the stream has emitted once more.
        result.store->setEntry(fixture->changedId, ItemEntry{makeBlob(fixture->changedBlobs[version]), 1, true});
        result.store->notifyChanged();
        while (*result.emissions == seen)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        reemitSamples.push_back(std::chrono::duration<double>(SteadyClock::now() - start).count());
        version ^= 1;
    }
}

class NoBlobDeleter final : public AttachmentBlobDeleter {
public:
    // Saves in this benchmark never need an attachment blob deleted, so the deleter does nothing.
    QCoro::Task<> deleteBlob(QString) override { co_return; }
};

struct StallFigures {
    std::vector<double> saves; // each save's longest stall, ms
    std::vector<double> idle;  // an idle loop for as long, right after each save, ms
    std::vector<double> saveTimes; // from the call to a durable file and the re-emitted list, ms
};

// A note saved through the repository, as the editor saves it, until its file is written and the
// list shows it: the longest time the event loop could not run a 1 ms timer, each save beside an
// idle loop of the same length right after it (what the machine's load alone costs then).
StallFigures stallsOfSaves(int rounds)
{
    noteCache().clear();
    auto result = coldLoad();
    NotesRepository notes(std::make_shared<NoBlobDeleter>());
    notes.bindStore(result.store);
    auto all = wait(notes.loadAllNotes(result.store));
    // The middle note of the loaded notes is retitled every round, so each save is a change.
    NoteRecord saved = all[all.size() / 2];
    StallFigures figures;
    LoopStallWatch watch;
    for (int r = 0; r < rounds; ++r) {
        saved.title = QStringLiteral("Saved %1").arg(r);
        const auto seen = *result.emissions;
        watch.start();
        // Let the timer start ticking before the save begins.
        const auto settle = SteadyClock::now() + std::chrono::milliseconds(5);
        while (SteadyClock::now() < settle)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        watch.restartGap();
        bool done = false;
        // The note is taken by value, so the task owns its copy; done is set only after saveNote
        // has finished, and the loop below also waits for the list to re-emit.
        auto save = [](NotesRepository &notes, NoteRecord note, bool &done) -> QCoro::Task<> {
            co_await notes.saveNote(std::move(note));
            done = true;
        };
        const auto start = SteadyClock::now();
        auto running = save(notes, saved, done);
        while (!done || *result.emissions == seen)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        const double took = std::chrono::duration<double>(SteadyClock::now() - start).count();
        figures.saves.push_back(watch.stop());
        figures.saveTimes.push_back(took * 1e3);
        // The idle loop runs for at least 5 ms, so a save that took 2 ms is compared with 5 ms of
        // idle loop.
        figures.idle.push_back(longestIdleStallMs(std::max(took, 0.005)));
    }
    return figures;
}

struct MemoryFigures {
    long long peak = 0;
    long long store = 0;
    long long notes = 0;
};

// One cold load with every allocation counted.
MemoryFigures measureMemory()
{
    MemoryFigures figures;
    noteCache().clear();
    heapcount::start();
    {
        auto store = std::make_shared<ItemStore>(fixture->folder);
        wait(store->loadItemStore());
        // What is live right after the item store loads is counted as the store's share; what
        // opening its notes adds on top is the notes' share.
        figures.store = heapcount::live();
        auto opened = openStoreNotes(*store);
        figures.notes = heapcount::live() - figures.store;
    }
    noteCache().clear();
    heapcount::start();
    {
        auto result = coldLoad();
        // Read while the loaded store and its stream are still alive, so the peak covers a full
        // cold load with its sorted list.
        figures.peak = heapcount::peak();
    }
    heapcount::stop();
    noteCache().clear();
    return figures;
}

struct SizeFigures {
    double baseline = 0, cold = 0, reemit = 0, peak = 0, plaintext = 0, stall = 0, idleStall = 0;
};

SizeFigures runSize(int notes)
{
    kNotes = notes;
    baselineSamples.clear();
    coldSamples.clear();
    reemitSamples.clear();
    buildFixture();
    settleFixtureFiles();
    // Above 20,000 notes fewer rounds run: 4 cold/baseline pairs and 10 saves instead of 16 and
    // 20.
    const bool large = notes > 20'000;
    coldLoadAgainstBaseline(large ? 4 : 16);
    reemitAfterOneNoteChanged(60);
    const auto stalls = stallsOfSaves(large ? 10 : 20);

    auto memory = measureMemory();
    double baseline = medianOf(baselineSamples);
    double cold = medianOf(coldSamples);
    double reemit = medianOf(reemitSamples);
    const double mib = 1 << 20;
    double plaintext = double(fixture->plaintextBytes);
    std::printf("\n%d notes with %d-byte bodies: plaintext %.2f MiB (data maps %.2f MiB, filler and times the rest)\n",
                kNotes, kBodyBytes, plaintext / mib, double(fixture->dataMapBytes) / mib);
    std::printf("baseline, read + decrypt (median of %zu): %.1f ms, min %.1f ms\n", baselineSamples.size(),
                baseline * 1e3, minOf(baselineSamples) * 1e3);
    std::printf("cold load + sorted list (median of %zu):  %.1f ms, min %.1f ms\n", coldSamples.size(), cold * 1e3,
                minOf(coldSamples) * 1e3);
    // The same ratio by medians and by minimums: 300 ms cold against 150 ms baseline gives 2.00.
    std::printf("  cold / baseline: %.2f by medians, %.2f by minimums (target <= 2.5)\n", cold / baseline,
                minOf(coldSamples) / minOf(baselineSamples));
    std::printf("re-emit after one change (median of %zu): %.3f ms = %.3f %% of cold (target <= 0.2 %%)\n",
                reemitSamples.size(), reemit * 1e3, 100.0 * reemit / cold);
    const double stall = maxOf(stalls.saves), idleStall = maxOf(stalls.idle);
    std::printf("longest event-loop stall while a note is saved (file durable) and the list re-emitted, over %zu "
                "saves: median %.1f ms, longest %.1f ms (target <= 16); an idle loop as long right after each: "
                "median %.1f ms, longest %.1f ms; a save took %.1f ms (median)\n",
                stalls.saves.size(), medianOf(stalls.saves), stall, medianOf(stalls.idle), idleStall,
                medianOf(stalls.saveTimes));
    std::printf("cold heap peak: %.2f MiB = %.2f x plaintext, %.2f x data maps (target <= 2.5 x plaintext)\n",
                double(memory.peak) / mib, double(memory.peak) / plaintext,
                double(memory.peak) / double(fixture->dataMapBytes));
    std::printf("  the store's blobs and entries %.2f MiB, the opened notes with their cache %.2f MiB\n",
                double(memory.store) / mib, double(memory.notes) / mib);
    std::fflush(stdout);
    SizeFigures figures{baseline, cold, reemit, double(memory.peak), plaintext, stall, idleStall};
    noteCache().clear();
    // Deleting the fixture removes its temporary folder of item files before the next size builds
    // its own.
    delete fixture;
    fixture = nullptr;
    return figures;
}

} // namespace
} // namespace marlix

int main(int argc, char **argv)
{
    using namespace marlix;
    QCoreApplication app(argc, argv);
    std::vector<int> sizes{10'000, 100'000};
    for (int i = 1; i < argc; ++i) {
        // "--sizes=10000,100000" yields 10000, then 100000; atoi reads each number up to its
        // comma, and a missing comma ends the list.
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            sizes.clear();
            for (const char *at = argv[i] + 8; *at;) {
                sizes.push_back(std::atoi(at));
                const char *comma = std::strchr(at, ',');
                if (!comma)
                    break;
                at = comma + 1;
            }
        }
    }
    std::map<int, SizeFigures> figures;
    for (int size : sizes)
        figures[size] = runSize(size);
    // The map is ordered by size, so begin is the smallest and rbegin the largest; each ratio is
    // large over small, and 10,000 against 100,000 gives 10.0 times the notes.
    if (figures.size() >= 2) {
        const auto &[small, a] = *figures.begin();
        const auto &[large, b] = *figures.rbegin();
        std::printf("\n%d against %d notes (%.1f times the notes): baseline x%.2f, cold load x%.2f (target <= 10.5), "
                    "re-emit x%.2f, heap peak x%.2f, longest stall of a save x%.2f\n",
                    large, small, double(large) / small, b.baseline / a.baseline, b.cold / a.cold, b.reemit / a.reemit,
                    b.peak / a.peak, b.stall / a.stall);
    }
    return 0;
}
