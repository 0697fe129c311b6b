// The home over 10,000 notes of 1 KiB, each figure against a baseline measured in the same run:
//   open vault to first painted list  /  the store's cold load and sorted list
//   the list widget's heap             /  the notes' decrypted size
//   one search keystroke               /  a plain substring scan of the same titles and bodies
// Baseline and measured runs alternate, so both see the same load of a shared machine.

#include "core/encryption_session.h"
#include "core/item_envelope.h"
#include "core/item_store.h"
#include "core/note_cache.h"
#include "core/notes_repository.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "shell/navigator.h"
#include "workspace/home/home_screen.h"
#include "workspace/home/note_list_view.h"

#include "heap_count.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

namespace marlix {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kNotes = 10'000;
constexpr int kBodyBytes = 1024;
constexpr const char *kUid = "BenchUser0000000000000000001";

class KeepBlobs final : public AttachmentBlobDeleter {
public:
    QCoro::Task<> deleteBlob(QString) override { co_return; }
};

// The home's services for the runs: no update check, no blob deletions on a server.
HomeServices benchServices()
{
    HomeServices services;
    services.runStartupChecks = []() -> QCoro::Task<> { co_return; };
    services.editorServices.attachmentDeleter = std::make_shared<KeepBlobs>();
    return services;
}

struct Fixture {
    QTemporaryDir dir;
    fs::path folder;
    SecretBytes key{std::string(32, 'k')};
    std::size_t decryptedBytes = 0; // titles and bodies as UTF-8
};
Fixture *fixture = nullptr;

template<typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void buildFixture()
{
    fixture = new Fixture();
    setAppSupportFolder(fs::path(fixture->dir.path().toStdString()));
    setSecureStore(std::make_shared<InMemorySecureStore>());
    installItemSessionHooks();
    itemFormatState().itemFormat = 2;
    wait(sessionHolder().startSession("bench@example.com", "token", kUid));
    wait(encryptionSession().setDataKey(fixture->key));
    fixture->folder = sessionHolder().store()->folder();
    static const char *words[] = {"note", "market", "tomorrow", "call", "list", "idea", "garden", "draft",
                                  "meeting", "bread", "travel", "review", "remember", "the", "and", "with"};
    std::mt19937 random(11);
    for (int i = 0; i < kNotes; ++i) {
        NoteRecord note;
        note.title = QStringLiteral("Note %1").arg(i);
        std::string body;
        while (body.size() < kBodyBytes) {
            body += words[random() % 16];
            body += (random() % 9 == 0) ? '\n' : ' ';
        }
        body.resize(kBodyBytes);
        note.body = QString::fromStdString(body);
        note.pinned = i % 50 == 0;
        fixture->decryptedBytes += note.title.toUtf8().size() + body.size();
        char id[40];
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", unsigned(random()), unsigned(i));
        const std::int64_t created = 1'700'000'000'000 + i * 1000LL;
        auto blob = encodeVersionedEnvelopeNow(created, fixture->key, 0, id, noteToJson(note), kUid, created + 5);
        std::ofstream out(fixture->folder / (std::string(id) + ".json"), std::ios::binary);
        out << itemEntryToJson(ItemEntry{makeBlob(blob), i + 1, false});
    }
    // The session's store reads the files again, as after an unlock.
    wait(sessionHolder().openUserStore(*sessionHolder().user(), "token"));
}

double seconds(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The store's cold load and the sorted active list of its first reload.
double baselineColdList()
{
    noteCache().clear();
    const auto start = SteadyClock::now();
    auto store = std::make_shared<ItemStore>(fixture->folder);
    wait(store->loadItemStore());
    NoteListStream stream(store, isActiveNote, compareNotes);
    bool emitted = false;
    stream.listen([&](const SharedNoteList &list) { emitted = !list.empty(); });
    while (!emitted)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return seconds(start);
}

// Paints the viewport now and reports when it did.
struct PaintProbe : QObject {
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// From the open vault to the first painted card list: the same cold store load, then the home.
double homeColdList()
{
    noteCache().clear();
    const auto start = SteadyClock::now();
    wait(sessionHolder().openUserStore(*sessionHolder().user(), "token"));
    Navigator nav;
    nav.resize(1280, 800);
    auto *home = new HomeScreen(benchServices());
    nav.push(new AppRoute(home));
    PaintProbe probe;
    home->notesList()->viewport()->installEventFilter(&probe);
    nav.show();
    while (!(home->controller()->hasDelivered() && probe.painted && home->notesList()->noteModel()->rowCount() > 0))
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double elapsed = seconds(start);
    home->notesList()->viewport()->removeEventFilter(&probe);
    return elapsed;
}

void BM_HomeFirstPaintAgainstStoreColdList(benchmark::State &state)
{
    std::vector<double> base, home;
    bool baseFirst = true;
    for (auto _ : state) {
        if (baseFirst) {
            base.push_back(baselineColdList());
            home.push_back(homeColdList());
        } else {
            home.push_back(homeColdList());
            base.push_back(baselineColdList());
        }
        baseFirst = !baseFirst;
    }
    state.counters["ratio"] = median(home) / median(base);
    std::printf("home first paint / store cold list: %.3f (%.1f ms / %.1f ms)\n", median(home) / median(base),
                median(home) * 1e3, median(base) * 1e3);
}

void BM_ListWidgetMemoryAgainstDecryptedSize(benchmark::State &state)
{
    for (auto _ : state) {
        // The notes are decrypted first (the cache holds them); what the home adds on top is its own.
        {
            auto store = requireItemStore();
            auto opened = openStoreNotes(*store);
            benchmark::DoNotOptimize(opened);
        }
        Navigator nav;
        nav.resize(1280, 800);
        HomeServices services = benchServices();
        heapcount::start();
        auto *home = new HomeScreen(std::move(services));
        nav.push(new AppRoute(home));
        PaintProbe probe;
        home->notesList()->viewport()->installEventFilter(&probe);
        nav.show();
        while (!(home->controller()->hasDelivered() && probe.painted && home->notesList()->noteModel()->rowCount() > 0))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const long long added = heapcount::live();
        heapcount::stop();
        home->notesList()->viewport()->removeEventFilter(&probe);
        const double ratio = double(added) / double(fixture->decryptedBytes);
        state.counters["ratio"] = ratio;
        std::printf("home heap / decrypted notes: %.3f (%lld bytes / %zu bytes)\n", ratio, added,
                    fixture->decryptedBytes);
    }
}

void BM_SearchKeystrokeAgainstSubstringScan(benchmark::State &state)
{
    Navigator nav;
    nav.resize(1280, 800);
    auto *home = new HomeScreen(benchServices());
    nav.push(new AppRoute(home));
    nav.show();
    while (!home->controller()->hasDelivered())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const SharedNoteList notes = home->controller()->allNotes();
    const QStringList queries{QStringLiteral("m"), QStringLiteral("me"), QStringLiteral("mee"), QStringLiteral("meet"),
                              QStringLiteral("meeti"), QStringLiteral("gard"), QStringLiteral("zzz")};
    std::vector<double> base, search, settled;
    int q = 0;
    for (auto _ : state) {
        const QString text = queries[q++ % queries.size()];
        auto start = SteadyClock::now();
        std::size_t hits = 0;
        for (const auto &note : notes)
            hits += note->title.contains(text) || note->body.contains(text);
        benchmark::DoNotOptimize(hits);
        base.push_back(seconds(start));

        start = SteadyClock::now();
        home->searchField()->setText(text);
        home->notesList()->viewport()->repaint();
        search.push_back(seconds(start));
        // The later cards are laid out a batch at a time after the first paint; count them too.
        auto *bar = home->notesList()->verticalScrollBar();
        int previous = -1;
        while (bar->maximum() != previous) {
            previous = bar->maximum();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        settled.push_back(seconds(start));
    }
    state.counters["ratio"] = median(search) / median(base);
    std::printf("search keystroke to painted list / substring scan: %.3f (%.2f ms / %.2f ms)\n",
                median(search) / median(base), median(search) * 1e3, median(base) * 1e3);
    std::printf("search keystroke to fully laid out list / substring scan: %.3f (%.2f ms)\n",
                median(settled) / median(base), median(settled) * 1e3);
}

BENCHMARK(BM_HomeFirstPaintAgainstStoreColdList)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ListWidgetMemoryAgainstDecryptedSize)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchKeystrokeAgainstSubstringScan)->Unit(benchmark::kMillisecond)->Iterations(70);

} // namespace
} // namespace marlix

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    marlix::setHomeAnimationsEnabled(false);
    marlix::buildFixture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
