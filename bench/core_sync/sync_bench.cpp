// First sync of a new device: 10,000 items pulled from the local server on loopback and stored,
// against the rate at which the same server serves the same pages to a bare HTTP client in the
// same run. The client should not be the bottleneck.

#include "core/item_store.h"
#include "core/json.h"
#include "core/note_api_client.h"
#include "core/sync_engine.h"

#include "server/note_server.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace marlix;

namespace {

constexpr int kItems = 10'000;

struct Fixture {
    std::unique_ptr<server::Server> server;
    std::string token;
    QTemporaryDir folder;
};

Fixture &fixture()
{
    static Fixture *f = nullptr;
    if (f)
        return *f;
    f = new Fixture;
    server::ServerOptions options;
    options.devCodes = true;
    f->server = std::make_unique<server::Server>(options);
    f->server->start();

    httplib::Client client("127.0.0.1", f->server->port());
    const httplib::Headers headers{{"x-marlix-platform", "windows"}};
    auto started = client.Post("/v1/signup/start", headers, R"({"email":"bench@example.com","lang":"en"})",
                               "application/json");
    const std::string code = parseJson(started->body).at("devCode").get<std::string>();
    Json finish = Json::object();
    finish["email"] = "bench@example.com";
    finish["code"] = code;
    finish["uid"] = "BenchUser0000000000000000000";
    finish["authSecret"] = "bench-secret";
    finish["recoveryProof"] = "bench-proof";
    finish["kdf"] = Json::object();
    finish["byMaster"] = "wrapped";
    finish["byRecovery"] = "wrapped";
    auto finished = client.Post("/v1/signup/finish", headers, dumpJson(finish), "application/json");
    f->token = parseJson(finished->body).at("token").get<std::string>();

    // Items of about the size of an everyday note's envelope, stored from several connections.
    std::atomic<int> next{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&] {
            httplib::Client writer("127.0.0.1", f->server->port());
            writer.set_keep_alive(true);
            const httplib::Headers auth{{"x-marlix-platform", "windows"}, {"authorization", "Bearer " + f->token}};
            for (int i = next++; i < kItems; i = next++) {
                Json body = Json::object();
                std::string blob(1100, 'A');
                for (std::size_t c = 0; c < blob.size(); ++c)
                    blob[c] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[(c * 31 + i * 7) % 64];
                body["blob"] = blob;
                body["base"] = 0;
                writer.Put(("/v1/items/" + std::to_string(100000 + i) + "-bench").c_str(), auth, dumpJson(body),
                           "application/json");
            }
        });
    }
    for (auto &writer : writers)
        writer.join();
    return *f;
}

// The server's side alone: every page fetched and read by a bare client.
void BM_ServerServesPages(benchmark::State &state)
{
    auto &f = fixture();
    httplib::Client client("127.0.0.1", f.server->port());
    client.set_keep_alive(true);
    const httplib::Headers auth{{"x-marlix-platform", "windows"}, {"authorization", "Bearer " + f.token}};
    std::int64_t items = 0;
    for (auto _ : state) {
        std::int64_t since = 0;
        for (;;) {
            auto reply = client.Get(("/v1/sync?since=" + std::to_string(since)).c_str(), auth);
            // Only the cursor is read: the bare client does no work on the items.
            const auto &body = reply->body;
            const auto more = body.find("\"more\":true") != std::string::npos;
            const auto at = body.find("\"rev\":");
            since = std::stoll(body.substr(at + 6, 20));
            items += static_cast<std::int64_t>(std::count(body.begin(), body.end(), '{')) - 1;
            if (!more)
                break;
        }
    }
    state.SetItemsProcessed(items);
}

// A new device: an empty store pulls every item and writes one file each.
void BM_FirstSyncOfANewDevice(benchmark::State &state)
{
    auto &f = fixture();
    auto client = std::make_shared<NoteApiClient>(QString::fromStdString(f.server->baseUrl()));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = std::filesystem::path(f.folder.path().toStdString()) / std::to_string(round++);
        auto store = std::make_shared<ItemStore>(folder);
        auto engine = SyncEngine::attach(store, std::make_shared<SyncRemote>(client, f.token));
        QCoro::waitFor(store->loadItemStore());
        state.ResumeTiming();

        QCoro::waitFor(store->syncNow());

        state.PauseTiming();
        if (store->liveItemIds().size() != static_cast<std::size_t>(kItems) || engine->lastError())
            state.SkipWithError("the pull did not bring every item");
        store->disposeItemStore();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_ServerServesPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FirstSyncOfANewDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                rates[run.benchmark_name()] = run.counters.count("items_per_second")
                    ? static_cast<double>(run.counters.at("items_per_second"))
                    : 0.0;
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double served = reporter.rates["BM_ServerServesPages/iterations:5/real_time"];
    const double pulled = reporter.rates["BM_FirstSyncOfANewDevice/iterations:5/real_time"];
    std::printf("\nfirst sync of %d items: %.0f items/s stored, server serves %.0f items/s\n", kItems, pulled, served);
    std::printf("ratio (target: at least 0.5): %.2f\n", served > 0 ? pulled / served : 0.0);
    fixture().server->stop();
    return 0;
}
