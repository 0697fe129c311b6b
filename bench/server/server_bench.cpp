// Throughput of the note server on 127.0.0.1: 10,000 pushes of 2 KiB items in parallel
// batches of six, then pulls of all of them in pages. The server's CPU time (the process's
// minus the client threads') is set against the bare SQLite work for the same rows, measured
// in the same run on the same kind of database. These figures are the baseline for the sync
// engine's own benchmark.

#include "server/database.h"
#include "server/note_server.h"
#include "server/schema.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using marlix::server::Database;
using marlix::server::Query;
using marlix::server::Transaction;

constexpr int kItems = 10000;
constexpr size_t kBlobBytes = 2048;
constexpr int kBatch = 6;
constexpr int kPullRounds = 3;
constexpr int kPageSize = 500;
constexpr auto kRunLimit = std::chrono::seconds(150);

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string itemId(int i)
{
    return "item-" + std::to_string(i);
}

// Envelope-like text: URL-safe base64 characters, different for every item.
std::string blobFor(int i)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string blob(kBlobBytes, 'A');
    // The seed mixes in the index, so each item starts the generator at a different state. Every
    // step keeps the top 6 bits of x (x >> 26 is 0..63), which is one index into the 64-character
    // alphabet.
    uint32_t x = 2166136261u ^ static_cast<uint32_t>(i);
    for (char &c : blob) {
        x = x * 1664525u + 1013904223u;
        c = alphabet[x >> 26];
    }
    return blob;
}

// Prints the reason and ends the run with status 1. The exception handler in main also ends the
// run through it.
[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "server_bench: %s\n", what.c_str());
    std::exit(1);
}

// Results of one measured phase. They hold wall seconds, server CPU seconds (process CPU less
// client-side CPU) and items moved, which report divides by.
struct Figures {
    double wall = 0;
    double serverCpu = 0;
    long items = 0;
};

// Creates the one account that every request below uses and returns its bearer token. The devCode
// field from signup/start becomes the code for signup/finish, so the server must run with devCodes
// on, as main sets it. A body that is not JSON throws and is caught in main.
std::string signUp(int port)
{
    httplib::Client client("127.0.0.1", port);
    auto start = client.Post("/v1/signup/start", R"({"email":"bench@example.com","lang":"en"})", "application/json");
    if (!start || start->status != 200)
        fail("signup/start failed");
    Json finish = Json::object();
    finish["email"] = "bench@example.com";
    finish["code"] = Json::parse(start->body)["devCode"];
    finish["uid"] = "BenchUser0000000000000000000";
    finish["authSecret"] = "bench-secret";
    finish["recoveryProof"] = "bench-proof";
    finish["kdf"] = Json{{"alg", "argon2id"}, {"m", 19456}, {"t", 2}, {"p", 1}};
    finish["byMaster"] = "bench-master";
    finish["byRecovery"] = "bench-recovery";
    auto done = client.Post("/v1/signup/finish", finish.dump(), "application/json");
    if (!done || done->status != 200)
        fail("signup/finish failed");
    return Json::parse(done->body)["token"].get<std::string>();
}

// Six client threads, one request each per batch, a barrier between batches.
Figures pushOverHttp(int port, const std::string &token)
{
    // The loop runs over batch starts, not items, so each thread calls arrive_and_wait the same
    // number of times and the barrier never waits on a thread that has finished. 10,000 / 6 gives
    // 1,667 rounds. In the last one (first = 9,996), threads 4 and 5 would get items 10,000 and
    // 10,001, so they skip the request and only arrive.
    std::barrier batchDone(kBatch);
    // Summed CPU time of the client threads, taken from the process figure afterwards. Threads add
    // to it through a compare-exchange loop.
    std::atomic<double> clientCpu{0};
    std::atomic<int> failures{0};
    // Read before any client thread starts, so the difference covers the server's threads and the
    // clients together.
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wall0 = wallSeconds();
    std::vector<std::thread> threads;
    for (int t = 0; t < kBatch; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            // One connection per thread is kept open, so connection setup is not repeated for
            // every push.
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const httplib::Headers headers{{"authorization", "Bearer " + token}, {"x-marlix-platform", "windows"}};
            const double mine0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            for (int first = 0; first < kItems; first += kBatch) {
                const int i = first + t;
                if (i < kItems) {
                    Json body = Json::object();
                    body["blob"] = blobFor(i);
                    body["base"] = 0;
                    auto res = client.Put("/v1/items/" + itemId(i), headers, body.dump(), "application/json");
                    if (!res || res->status != 200)
                        ++failures;
                }
                batchDone.arrive_and_wait();
            }
            // This thread's own CPU over all its rounds. compare_exchange_weak reloads seen on
            // failure, so the loop retries with the current sum until its addition lands.
            double spent = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mine0;
            double seen = clientCpu.load();
            while (!clientCpu.compare_exchange_weak(seen, seen + spent)) {
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    Figures f;
    f.wall = wallSeconds() - wall0;
    // What remains after the client threads' CPU is removed is the server's share. The main thread
    // only waits in join during this phase.
    f.serverCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - clientCpu.load();
    f.items = kItems;
    // Failures are checked only after timing, so a failed push never stops a thread from reaching
    // the barrier.
    if (failures.load() != 0)
        fail(std::to_string(failures.load()) + " pushes failed");
    return f;
}

// Pulls everything kPullRounds times over one connection, each round starting from since = 0 and
// following each page's rev and more fields until more is false. The server's CPU is the process's
// minus this thread's, the only client thread here. main gives the server a page size of 500.
Figures pullOverHttp(int port, const std::string &token)
{
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const httplib::Headers headers{{"authorization", "Bearer " + token}, {"x-marlix-platform", "windows"}};
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double mine0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double wall0 = wallSeconds();
    Figures f;
    for (int round = 0; round < kPullRounds; ++round) {
        long since = 0;
        long seen = 0;
        for (bool more = true; more;) {
            auto res = client.Get("/v1/sync?since=" + std::to_string(since), headers);
            if (!res || res->status != 200)
                fail("pull failed");
            Json page = Json::parse(res->body);
            seen += static_cast<long>(page["items"].size());
            // The next request is sent with the rev this page returned.
            since = page["rev"].get<long>();
            more = page["more"].get<bool>();
        }
        // A round that moved any other count would make the figures incomparable with the raw
        // pull, which reads exactly kItems rows per round.
        if (seen != kItems)
            fail("pulled " + std::to_string(seen) + " items instead of " + std::to_string(kItems));
        f.items += seen;
    }
    f.wall = wallSeconds() - wall0;
    const double mine = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mine0;
    f.serverCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - mine;
    return f;
}

// The statements one push runs for its item, one transaction each, on this thread.
double rawPushCpu(Database &db)
{
    // The account is inserted under uid 'raw' before the clock starts, so only the per-item work
    // is timed. Its counter supplies the revisions below.
    db.query("INSERT INTO accounts (uid, email, salt, auth_hash, proof_hash, kdf, by_master, by_recovery, created_at) "
             "VALUES ('raw', 'raw@example.com', x'00', x'00', x'00', '{}', 'm', 'r', 0)")
        .run();
    const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kItems; ++i) {
        const std::string id = itemId(i);
        const std::string blob = blobFor(i);
        Transaction tx(db);
        {
            // Every id is new, so this lookup must find nothing. A row here means the database was
            // not fresh.
            Query q = db.query("SELECT rev, blob FROM items WHERE uid = ? AND id = ?", "raw", id);
            if (q.step())
                fail("raw item exists");
        }
        int64_t rev = 0;
        {
            // The counter is raised and read back in one statement through RETURNING, so rev is
            // the value after the increment.
            Query q = db.query("UPDATE accounts SET counter = counter + 1 WHERE uid = ? RETURNING counter", "raw");
            if (!q.step())
                fail("raw counter");
            rev = q.integer(0);
        }
        // The conflict branch of this upsert is not taken here, because the lookup above found no
        // row.
        db.query("INSERT INTO items (uid, id, rev, blob) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT (uid, id) DO UPDATE SET rev = excluded.rev, blob = excluded.blob",
                 "raw", id, rev, blob)
            .run();
        tx.commit();
    }
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
}

// The queries one pull runs for its pages, the rows read into strings.
double rawPullCpu(Database &db)
{
    // Each page asks for up to kPageSize + 1 rows in one transaction. The extra row only proves
    // that more remain and is not read. With 10,000 items, pages 1 to 19 stop at row 501, and page
    // 20 returns exactly 500 rows with more false.
    const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int round = 0; round < kPullRounds; ++round) {
        int64_t since = 0;
        long seen = 0;
        for (bool more = true; more;) {
            Transaction tx(db);
            int rows = 0;
            int64_t last = since;
            more = false;
            {
                Query q = db.query("SELECT id, rev, blob FROM items WHERE uid = ? AND rev > ? ORDER BY rev LIMIT ?",
                                   "raw", since, int64_t{kPageSize} + 1);
                while (q.step()) {
                    if (rows == kPageSize) {
                        more = true;
                        break;
                    }
                    std::string id = q.text(0);
                    last = q.integer(1);
                    std::string blob = q.text(2);
                    // Every row must carry an id and a blob of full length.
                    if (id.empty() || blob.size() != kBlobBytes)
                        fail("raw pull row");
                    ++rows;
                }
            }
            {
                // The account's counter is read inside the same transaction, once per page. The
                // step's result is not used.
                Query q = db.query("SELECT counter FROM accounts WHERE uid = ?", "raw");
                q.step();
            }
            tx.commit();
            seen += rows;
            // The next page starts after the highest rev of this one. An empty page leaves since
            // unchanged with more false, which ends the round.
            since = last;
        }
        if (seen != kItems)
            fail("raw pull saw " + std::to_string(seen));
    }
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
}

// Prints one phase: HTTP items per second from wall time, then server and raw CPU in ms and per
// item, and their ratio. Both per-item figures divide by the HTTP item count. For pulls that count
// covers all three rounds, as the raw time does.
void report(const char *what, const Figures &http, double rawCpu)
{
    std::printf("%s\n", what);
    std::printf("  over HTTP:  %8.0f items/s  (%ld items in %.3f s wall)\n", static_cast<double>(http.items) / http.wall,
                http.items, http.wall);
    std::printf("  server CPU: %8.1f ms  (%.1f us per item)\n", http.serverCpu * 1e3,
                http.serverCpu * 1e6 / static_cast<double>(http.items));
    std::printf("  raw SQLite: %8.1f ms  (%.1f us per item, same rows and statements, one thread)\n", rawCpu * 1e3,
                rawCpu * 1e6 / static_cast<double>(http.items));
    std::printf("  ratio server CPU / raw SQLite CPU: %.2f\n", http.serverCpu / rawCpu);
}

} // namespace

int main()
{
    // The watchdog is detached, so it never holds up the end of main. std::_Exit stops the process
    // at once, without destructors or exit handlers, which leaves the temporary folder in place.
    std::thread([] {
        std::this_thread::sleep_for(kRunLimit);
        std::fprintf(stderr, "server_bench: still running after %lld s, stopped\n",
                     static_cast<long long>(kRunLimit.count()));
        std::_Exit(1);
    }).detach();

    // The process id keeps concurrent runs apart. remove_all first clears a leftover folder of the
    // same name.
    const auto folder = std::filesystem::temp_directory_path() / ("marlix-server-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    try {
        marlix::server::ServerOptions options;
        options.databasePath = (folder / "server.db").string();
        options.devCodes = true;
        // Matches the raw pull's page size, so both read the same number of rows per page.
        options.pageSize = kPageSize;
        Figures push;
        Figures pull;
        {
            marlix::server::Server server(options);
            const int port = server.start();
            const std::string token = signUp(port);
            push = pushOverHttp(port, token);
            pull = pullOverHttp(port, token);
            server.stop();
        }

        // A second file in the freshly made folder, prepared with the same schema call, so the raw
        // statements start on empty tables.
        Database db((folder / "raw.db").string());
        marlix::server::prepareSchema(db);
        const double rawPush = rawPushCpu(db);
        const double rawPull = rawPullCpu(db);

        std::printf("note server on 127.0.0.1: %d items of %zu bytes, SQLite file database (WAL)\n", kItems,
                    kBlobBytes);
        report("push: PUT /v1/items/{id} in parallel batches of 6", push, rawPush);
        std::printf("\n");
        report(("pull: GET /v1/sync in pages of " + std::to_string(kPageSize) + ", " + std::to_string(kPullRounds)
                + " full pulls")
                   .c_str(),
               pull, rawPull);
    } catch (const std::exception &e) {
        // The folder is removed before fail, because fail ends the process without returning here.
        std::filesystem::remove_all(folder);
        fail(e.what());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
