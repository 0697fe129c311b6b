// The sync engine against the local server on loopback, at 10,000 and at 100,000 items, each
// beside a bare HTTP client doing the same exchange with the same server in the same run (the
// server's own rate, which the engine should come close to):
// - first sync of a new device: every item pulled and stored, against the pages served;
// - first push of new items: every item uploaded and recorded, against batches of six uploaded
//   in parallel by six connections. The longest stall of the event loop during the push is
//   printed too (a timer that should tick every 1 ms).
//
// Options: --sizes=10000,100000 (the sizes to run), --only=pull or --only=push.

#include "core/item_store.h"
#include "core/json.h"
#include "core/note_api_client.h"
#include "core/sync_engine.h"

#include "server/note_server.h"

#include "loop_stall.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>

#include <httplib.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace marlix;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

std::unique_ptr<server::Server> benchServer;
// Counts sign-ups, so every account gets a distinct email and uid.
int accounts = 0;

httplib::Headers authHeaders(const std::string &token)
{
    return {{"x-marlix-platform", "windows"}, {"authorization", "Bearer " + token}};
}

std::string signUp()
{
    httplib::Client client("127.0.0.1", benchServer->port());
    const httplib::Headers headers{{"x-marlix-platform", "windows"}};
    const std::string email = "bench" + std::to_string(++accounts) + "@example.com";
    auto started = client.Post("/v1/signup/start", headers, R"({"email":")" + email + R"(","lang":"en"})",
                               "application/json");
    // Relies on the start reply carrying devCode, which main turns on through options.devCodes
    // before the server starts.
    const std::string code = parseJson(started->body).at("devCode").get<std::string>();
    Json finish = Json::object();
    finish["email"] = email;
    finish["code"] = code;
    char uid[32];
    // accounts = 1 gives BenchUser0000000000000000001: nine letters and nineteen digits, 28
    // characters, within the 32-byte buffer.
    std::snprintf(uid, sizeof uid, "BenchUser%019d", accounts);
    finish["uid"] = std::string(uid);
    finish["authSecret"] = "bench-secret";
    finish["recoveryProof"] = "bench-proof";
    finish["kdf"] = Json::object();
    finish["byMaster"] = "wrapped";
    finish["byRecovery"] = "wrapped";
    auto finished = client.Post("/v1/signup/finish", headers, dumpJson(finish), "application/json");
    return parseJson(finished->body).at("token").get<std::string>();
}

// About the size of an everyday note's envelope.
std::string itemBlob(int i)
{
    std::string blob(1100, 'A');
    for (std::size_t c = 0; c < blob.size(); ++c)
        blob[c] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[(c * 31 + i * 7) % 64];
    return blob;
}

std::string itemId(int i)
{
    // 1000000 + i keeps ids at seven digits for i below 9,000,000: i = 0 gives 1000000-bench.
    return std::to_string(1000000 + i) + "-bench";
}

std::string putBody(int i)
{
    Json body = Json::object();
    body["blob"] = itemBlob(i);
    body["base"] = 0;
    return dumpJson(body);
}

// Stores `count` items from several connections at once.
void populate(const std::string &token, int count)
{
    std::atomic<int> next{0};
    std::vector<std::thread> writers;
    // Eight writers share the atomic counter; next++ hands each index to exactly one thread, so
    // every item is written once. Keep-alive lets each writer reuse its connection.
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&] {
            httplib::Client writer("127.0.0.1", benchServer->port());
            writer.set_keep_alive(true);
            for (int i = next++; i < count; i = next++)
                writer.Put(("/v1/items/" + itemId(i)).c_str(), authHeaders(token), putBody(i), "application/json");
        });
    }
    for (auto &writer : writers)
        writer.join();
}

// The server's side of a first sync: every page fetched by a bare client that only reads the cursor.
double servePages(const std::string &token, int count)
{
    httplib::Client client("127.0.0.1", benchServer->port());
    client.set_keep_alive(true);
    const auto start = SteadyClock::now();
    std::int64_t since = 0;
    std::int64_t items = 0;
    for (;;) {
        auto reply = client.Get(("/v1/sync?since=" + std::to_string(since)).c_str(), authHeaders(token));
        const auto &body = reply->body;
        // Only three things are read from a page: whether "more":true appears, the number after
        // the first "rev":, and the count of '{' less one for the page's own object, taken as its
        // items.
        const auto more = body.find("\"more\":true") != std::string::npos;
        const auto at = body.find("\"rev\":");
        // stoll reads the digits at the start of these 20 characters and stops at the first
        // non-digit.
        since = std::stoll(body.substr(at + 6, 20));
        items += static_cast<std::int64_t>(std::count(body.begin(), body.end(), '{')) - 1;
        if (!more)
            break;
    }
    const double seconds = secondsSince(start);
    // A count that does not match is reported but still timed.
    if (items != count)
        std::fprintf(stderr, "served %lld items, not %d\n", static_cast<long long>(items), count);
    return seconds;
}

// A new device: an empty store pulls every item and stores it.
double firstSync(const std::shared_ptr<NoteApiClient> &client, const std::string &token, const fs::path &folder,
                 int count)
{
    auto store = std::make_shared<ItemStore>(folder);
    auto engine = SyncEngine::attach(store, std::make_shared<SyncRemote>(client, token));
    // The store is loaded before the clock starts, so only the pull itself is timed.
    QCoro::waitFor(store->loadItemStore());
    const auto start = SteadyClock::now();
    QCoro::waitFor(store->syncNow());
    const double seconds = secondsSince(start);
    if (store->liveItemIds().size() != static_cast<std::size_t>(count) || engine->lastError())
        std::fprintf(stderr, "the pull did not bring every item\n");
    // The store is disposed and its folder removed, so the next round starts as a new device
    // again.
    store->disposeItemStore();
    fs::remove_all(folder);
    return seconds;
}

// The server's side of a first push: batches of six sent in parallel over six connections, each
// batch after the one before has been answered.
double barePush(const std::string &token, int count)
{
    constexpr int kParallel = 6;
    std::barrier batchDone(kParallel);
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    const auto start = SteadyClock::now();
    for (int t = 0; t < kParallel; ++t) {
        senders.emplace_back([&, t] {
            httplib::Client sender("127.0.0.1", benchServer->port());
            sender.set_keep_alive(true);
            // Every thread runs the same number of batches and arrives at the barrier even without
            // an item. With count 10,000 there are 1,667 batches, and in the last one threads 4
            // and 5 (indices 10,000 and 10,001) only arrive.
            for (int batch = 0; batch * kParallel < count; ++batch) {
                const int i = batch * kParallel + t;
                if (i < count) {
                    auto reply = sender.Put(("/v1/items/" + itemId(i)).c_str(), authHeaders(token), putBody(i),
                                            "application/json");
                    if (!reply || reply->status != 200)
                        ++refused;
                }
                // No thread starts the next batch until all six uploads of this one have been
                // answered.
                batchDone.arrive_and_wait();
            }
        });
    }
    for (auto &sender : senders)
        sender.join();
    const double seconds = secondsSince(start);
    if (refused)
        std::fprintf(stderr, "the server refused %d bare uploads\n", refused.load());
    return seconds;
}

struct PushFigures {
    double seconds = 0;
    double longestStallMs = 0;
};

// A device with `count` new items pushes them all.
PushFigures enginePush(const std::shared_ptr<NoteApiClient> &client, const std::string &token,
                       const fs::path &folder, int count)
{
    auto store = std::make_shared<ItemStore>(folder);
    auto engine = SyncEngine::attach(store, std::make_shared<SyncRemote>(client, token));
    QCoro::waitFor(store->loadItemStore());
    ItemBlobList items;
    items.reserve(count);
    for (int i = 0; i < count; ++i)
        items.emplace_back(itemId(i), itemBlob(i));
    // All items are stored locally before timing, so the timed syncNow has every one of them to
    // upload.
    QCoro::waitFor(store->putItems(std::move(items)));

    PushFigures figures;
    LoopStallWatch watch;
    const auto start = SteadyClock::now();
    watch.start();
    QCoro::waitFor(store->syncNow());
    figures.seconds = secondsSince(start);
    figures.longestStallMs = watch.stop();
    // Items still dirty after the sync, or an engine error, mean not everything got through.
    if (store->hasDirtyItems() || engine->lastError())
        std::fprintf(stderr, "the push did not get every item through\n");
    store->disposeItemStore();
    fs::remove_all(folder);
    return figures;
}

std::vector<int> parseSizes(const char *text)
{
    std::vector<int> sizes;
    for (const char *at = text; *at;) {
        sizes.push_back(std::atoi(at));
        const char *comma = std::strchr(at, ',');
        if (!comma)
            break;
        at = comma + 1;
    }
    return sizes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes{10'000, 100'000};
    bool pull = true, push = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0)
            sizes = parseSizes(argv[i] + 8);
        else if (std::strcmp(argv[i], "--only=pull") == 0)
            push = false;
        else if (std::strcmp(argv[i], "--only=push") == 0)
            pull = false;
    }

    server::ServerOptions options;
    // Makes the signup reply carry the code that signUp reads.
    options.devCodes = true;
    benchServer = std::make_unique<server::Server>(options);
    benchServer->start();
    auto client = std::make_shared<NoteApiClient>(QString::fromStdString(benchServer->baseUrl()));
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());

    struct Row {
        double engineSeconds = 0, bareSeconds = 0, stallMs = 0;
    };
    std::map<int, Row> pulls, pushes;
    for (int size : sizes) {
        if (pull) {
            // One account per size, filled once and then read by every round.
            const auto token = signUp();
            populate(token, size);
            // Alternated, so both see the same load; 100,000 items run once.
            const int rounds = size <= 20'000 ? 3 : 1;
            // Starting at 1e9 s means the first round's times replace these; the shortest time
            // over the rounds is kept for each side.
            Row best{1e9, 1e9, 0};
            for (int r = 0; r < rounds; ++r) {
                best.bareSeconds = std::min(best.bareSeconds, servePages(token, size));
                best.engineSeconds = std::min(
                    best.engineSeconds, firstSync(client, token, root / ("pull-" + std::to_string(size)), size));
            }
            pulls[size] = best;
            std::printf("first sync of %d items: stored %.0f items/s (%.2f s), served %.0f items/s (%.2f s): "
                        "ratio %.2f (target: at least 0.5)\n",
                        size, size / best.engineSeconds, best.engineSeconds, size / best.bareSeconds,
                        best.bareSeconds, best.bareSeconds / best.engineSeconds);
            std::fflush(stdout);
        }
        if (push) {
            Row row;
            // The bare and engine pushes each get a fresh account, so neither uploads over items
            // the other already stored.
            row.bareSeconds = barePush(signUp(), size);
            const auto figures = enginePush(client, signUp(), root / ("push-" + std::to_string(size)), size);
            row.engineSeconds = figures.seconds;
            row.stallMs = figures.longestStallMs;
            pushes[size] = row;
            // An idle loop as long as the push, capped at 30 s, gives the stall that machine load
            // alone causes.
            const double idle = longestIdleStallMs(std::min(row.engineSeconds, 30.0));
            std::printf("first push of %d new items: %.2f s (%.0f items/s); bare batches of 6: %.2f s "
                        "(%.0f items/s): ratio %.2f; longest event-loop stall %.1f ms (an idle loop: %.1f ms)\n",
                        size, row.engineSeconds, size / row.engineSeconds, row.bareSeconds, size / row.bareSeconds,
                        row.bareSeconds / row.engineSeconds, row.stallMs, idle);
            std::fflush(stdout);
        }
    }
    // Needs two sizes; it compares the largest with the smallest, both for engine time and for
    // item count.
    auto quotient = [](const std::map<int, Row> &rows, const char *what) {
        if (rows.size() < 2)
            return;
        const auto &small = *rows.begin();
        const auto &large = *rows.rbegin();
        std::printf("%s: %d items take %.2f times as long as %d (%.1f times the items)\n", what, large.first,
                    large.second.engineSeconds / small.second.engineSeconds, small.first,
                    double(large.first) / small.first);
    };
    quotient(pulls, "first sync");
    quotient(pushes, "first push");
    benchServer->stop();
    return 0;
}
