// The home's search over 10,000 and over 100,000 notes of 1 KiB, the filtering step of a keystroke
// alone (no widgets), against a plain substring scan of the same titles and bodies for the same
// text in the same run. Words are typed letter by letter from an empty field: the first letter is
// a new query, each later one extends it and narrows the result before it. Prints the median and
// the 95th percentile of the extending keystrokes, then 100,000 against 10,000.
// Options: --sizes=10000,100000.

#include "workspace/home/note_search.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace marlix;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kBodyBytes = 1024;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The calling thread's own CPU time: what the other processes of a loaded machine do not add.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The home benchmark's notes: titles "Note N", bodies of everyday words.
SharedNoteList makeNotes(int count)
{
    static const char *words[] = {"note", "market", "tomorrow", "call", "list", "idea", "garden", "draft",
                                  "meeting", "bread", "travel", "review", "remember", "the", "and", "with"};
    std::mt19937 random(11);
    SharedNoteList notes;
    notes.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto note = std::make_shared<NoteRecord>();
        note->id = QString::number(i);
        note->title = QStringLiteral("Note %1").arg(i);
        std::string body;
        while (body.size() < kBodyBytes) {
            body += words[random() % 16];
            body += (random() % 9 == 0) ? '\n' : ' ';
        }
        body.resize(kBodyBytes);
        note->body = QString::fromStdString(body);
        notes.push_back(std::move(note));
    }
    return notes;
}

struct Figures {
    double scan = 0, newQuery = 0, extendMedian = 0, extendP95 = 0;
};

Figures runSize(int count)
{
    const auto notes = makeNotes(count);
    const QStringList words{QStringLiteral("meeting"), QStringLiteral("garden"), QStringLiteral("remember"),
                            QStringLiteral("Note 12"), QStringLiteral("zebra")};
    std::vector<double> scans, firsts, extensions;
    std::vector<double> cpuScans, cpuFirsts, cpuExtensions;
    std::vector<double> extensionRatios; // each extending keystroke against the scan for its own text
    std::map<QString, double> slowest;     // each extending text's longest time
    std::size_t sink = 0;
    const int rounds = count > 20'000 ? 3 : 10;
    for (int r = 0; r < rounds; ++r) {
        for (const auto &word : words) {
            SearchResult previous = searchNotes(notes, QString(), std::nullopt);
            for (qsizetype n = 1; n <= word.size(); ++n) {
                const QString text = word.left(n);
                auto start = SteadyClock::now();
                double cpuStart = threadCpuSeconds();
                std::size_t hits = 0;
                for (const auto &note : notes)
                    hits += note->title.contains(text) || note->body.contains(text);
                scans.push_back(secondsSince(start));
                cpuScans.push_back(threadCpuSeconds() - cpuStart);
                start = SteadyClock::now();
                cpuStart = threadCpuSeconds();
                auto result = searchNotes(notes, text, std::nullopt, &previous);
                (n == 1 ? firsts : extensions).push_back(secondsSince(start));
                (n == 1 ? cpuFirsts : cpuExtensions).push_back(threadCpuSeconds() - cpuStart);
                if (n > 1) {
                    extensionRatios.push_back(extensions.back() / scans.back());
                    slowest[text] = std::max(slowest[text], extensions.back());
                }
                if (result.notes.size() != hits)
                    std::fprintf(stderr, "the search found %zu notes, the scan %zu\n", result.notes.size(), hits);
                sink += hits;
                previous = std::move(result);
            }
        }
    }
    Figures figures;
    figures.scan = percentile(scans, 0.5);
    figures.newQuery = percentile(firsts, 0.5);
    figures.extendMedian = percentile(extensions, 0.5);
    figures.extendP95 = percentile(extensions, 0.95);
    std::printf("\n%d notes of %d bytes (%zu matches seen)\n", count, kBodyBytes, sink);
    std::printf("substring scan of every note: median %.2f ms\n", figures.scan * 1e3);
    std::printf("new query (first letter): median %.2f ms = %.3f x the scan (target <= 1.0)\n",
                figures.newQuery * 1e3, figures.newQuery / figures.scan);
    std::printf("extending keystroke over %zu keystrokes: median %.3f ms = %.3f x the scan, 95th percentile %.3f ms "
                "= %.3f x the scan (target <= 0.15)\n",
                extensions.size(), figures.extendMedian * 1e3, figures.extendMedian / figures.scan,
                figures.extendP95 * 1e3, figures.extendP95 / figures.scan);
    std::printf("  each extending keystroke against the scan for the same text: median %.3f, 95th percentile %.3f\n",
                percentile(extensionRatios, 0.5), percentile(extensionRatios, 0.95));
    const double cpuScan = percentile(cpuScans, 0.5);
    std::printf("  the same on the thread's CPU time (without what other processes take): scan %.2f ms, new query "
                "%.3f x, extending keystroke median %.3f x, 95th percentile %.3f x\n",
                cpuScan * 1e3, percentile(cpuFirsts, 0.5) / cpuScan, percentile(cpuExtensions, 0.5) / cpuScan,
                percentile(cpuExtensions, 0.95) / cpuScan);
    std::vector<std::pair<double, QString>> ranked;
    for (const auto &[text, seconds] : slowest)
        ranked.emplace_back(seconds, text);
    std::sort(ranked.rbegin(), ranked.rend());
    std::printf("  slowest extending texts:");
    for (std::size_t i = 0; i < std::min<std::size_t>(4, ranked.size()); ++i)
        std::printf(" \"%s\" %.2f ms", qPrintable(ranked[i].second), ranked[i].first * 1e3);
    std::printf("\n");
    std::fflush(stdout);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes{10'000, 100'000};
    for (int i = 1; i < argc; ++i) {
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
    std::map<int, Figures> figures;
    for (int size : sizes)
        figures[size] = runSize(size);
    if (figures.size() >= 2) {
        const auto &[small, a] = *figures.begin();
        const auto &[large, b] = *figures.rbegin();
        std::printf("\n%d against %d notes: substring scan x%.2f, new query x%.2f, extending keystroke x%.2f "
                    "(median) x%.2f (95th)\n",
                    large, small, b.scan / a.scan, b.newQuery / a.newQuery, b.extendMedian / a.extendMedian,
                    b.extendP95 / a.extendP95);
    }
    return 0;
}
