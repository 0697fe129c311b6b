#include "shell/app_lock_status.h"
#include "shell/app_palette.h"
#include "shell/desktop_services.h"
#include "shell/root_app.h"
#include "shell/update_banner.h"
#include "shell/updater.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include "support/run_task.h"
#include "shell_fakes.h"
#include "update_peer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace marlix {
namespace {

using test::PeerAnswer;
using test::UpdatePeer;
using test::processEventsUntil;
using test::runTask;

// Version comparison -------------------------------------------------------------------------------

TEST(UpdaterVersions, ComparedAsNumbersAgainstTheRunningVersion)
{
    struct Row {
        const char *candidate;
        bool newer;
    };
    const Row rows[] = {
        {"1.2.7", false}, {"1.2.7+5", false}, {"1.2.7-beta", false}, {"1.2.8", true},
        {"1.10", true},   {"2", true},        {"1.2", false},        {"v1.3", false},
        {"abc", false},   {"", false},        {" 1 . 3 ", true},     {"1.2.7.9", false},
        {"1.3.0-rc+1", true}, {"0.9.9", false}, {"99999999999999999999.0", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(isNewerVersionThan(QString::fromUtf8(row.candidate), QStringLiteral("1.2.7")), row.newer)
            << row.candidate;
    EXPECT_EQ(versionParts(QStringLiteral("1.10")), (std::vector<std::int64_t>{1, 10, 0}));
    EXPECT_EQ(versionParts(QStringLiteral("4.x.2.8")), (std::vector<std::int64_t>{4, 0, 2, 8}));
    EXPECT_FALSE(isNewerVersion(QStringLiteral(MARLIX_PROJECT_VERSION)));
}

// Dismissal ----------------------------------------------------------------------------------------

TEST(UpdaterDismissal, SameVersionYoungerThanThreeDaysOrInTheFuture)
{
    const std::int64_t now = 1'800'000'000'000;
    struct Row {
        std::optional<std::string> stored;
        const char *version;
        bool dismissed;
    };
    const Row rows[] = {
        {std::nullopt, "1.3.0", false},
        {"1.3.0|" + std::to_string(now - 1000), "1.3.0", true},
        {"1.3.0|" + std::to_string(now - kUpdateDismissalMs + 1), "1.3.0", true},
        {"1.3.0|" + std::to_string(now - kUpdateDismissalMs), "1.3.0", false},
        {"1.3.0|" + std::to_string(now + 86'400'000), "1.3.0", true},
        {"1.3.0|" + std::to_string(now - 1000), "1.3.1", false},
        {"1.3.0|" + std::to_string(now - 1000), "1.3", false},
        {"1.3.0|12x", "1.3.0", false},
        {"1.3.0|", "1.3.0", false},
        {"1.3.0|1|2", "1.3.0", false},
        {"garbage", "1.3.0", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(isDismissalActive(row.stored, QString::fromUtf8(row.version), now), row.dismissed)
            << row.stored.value_or("(none)") << " " << row.version;
}

TEST(UpdaterDismissal, RememberedThroughTheStore)
{
    auto store = std::make_shared<test::RecordingSecureStore>();
    auto clock = std::make_shared<test::FakeClock>(0);
    clock->us = 1'800'000'000'000'000;
    UpdaterOptions options;
    options.clock = clock;
    options.store = store;
    Updater updater(options);
    runTask(updater.rememberUpdateDismissed(QStringLiteral("1.3.0")));
    EXPECT_EQ(store->values[kUpdateDismissedKey], "1.3.0|1800000000000");
    EXPECT_TRUE(runTask(updater.isUpdateDismissed(QStringLiteral("1.3.0"))));
    EXPECT_FALSE(runTask(updater.isUpdateDismissed(QStringLiteral("1.3.1"))));
    clock->us += kUpdateDismissalMs * 1000;
    EXPECT_FALSE(runTask(updater.isUpdateDismissed(QStringLiteral("1.3.0"))));
}

// Manifest -----------------------------------------------------------------------------------------

const std::string kSha(64, 'a');

TEST(UpdaterManifest, ReadingTable)
{
    const QString base = QStringLiteral("https://site.example/");
    struct Row {
        const char *name;
        std::string json;
        bool update;
        const char *page = "";
        bool setup = false;
        std::int64_t size = 0;
    };
    auto file = [](std::string fields) { return R"({"setup":{)" + fields + "}}"; };
    const std::string url = R"("url":"https://dl.example/s.exe")";
    const std::string sha = R"("sha256":" )" + std::string(64, 'A') + R"( ")";
    const Row rows[] = {
        {"not an object", R"([1])", false},
        {"no app", R"({"other":{}})", false},
        {"no windows", R"({"marlix_note":{"item_format":2}})", false},
        {"latest a number", R"({"marlix_note":{"windows":{"latest":2}}})", false},
        {"latest missing", R"({"marlix_note":{"windows":{}}})", false},
        {"latest blank", R"({"marlix_note":{"windows":{"latest":"  "}}})", false},
        {"not newer", R"({"marlix_note":{"windows":{"latest":"1.2.7"}}})", false},
        {"newer, default page", R"({"marlix_note":{"windows":{"latest":" 1.3.0 "}}})", true,
         "https://site.example/apps/marlix-note/"},
        {"blank page", R"({"marlix_note":{"windows":{"latest":"1.3.0","url":" "}}})", true,
         "https://site.example/apps/marlix-note/"},
        {"page kept untrimmed", R"({"marlix_note":{"windows":{"latest":"1.3.0","url":"https://x.example/p "}}})",
         true, "https://x.example/p "},
        {"page of another scheme", R"({"marlix_note":{"windows":{"latest":"1.3.0","url":"file:///etc/passwd"}}})",
         true, "https://site.example/apps/marlix-note/"},
        {"page a number", R"({"marlix_note":{"windows":{"latest":"1.3.0","url":5}}})", false},
        {"files not an object", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":[1]}}})", true,
         "https://site.example/apps/marlix-note/"},
        {"setup good", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(url + "," + sha + R"(,"size":42)") + "}}}",
         true, "https://site.example/apps/marlix-note/", true, 42},
        {"size real but whole", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(url + "," + sha + R"(,"size":42.0)") + "}}}",
         true, "https://site.example/apps/marlix-note/", true, 42},
        {"size fractional", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(url + "," + sha + R"(,"size":4.5)") + "}}}",
         true, "https://site.example/apps/marlix-note/", true, 0},
        {"size text", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(url + "," + sha + R"(,"size":"42")") + "}}}",
         true, "https://site.example/apps/marlix-note/", true, 0},
        {"size negative", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(url + "," + sha + R"(,"size":-1)") + "}}}",
         true, "https://site.example/apps/marlix-note/", true, 0},
        {"sha 63", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(url + R"(,"sha256":")" + std::string(63, 'a') + R"(")") + "}}}",
         true, "https://site.example/apps/marlix-note/", false},
        {"sha not hex", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(url + R"(,"sha256":")" + std::string(64, 'g') + R"(")") + "}}}",
         true, "https://site.example/apps/marlix-note/", false},
        {"sha null", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(url + R"(,"sha256":null)") + "}}}",
         true, "https://site.example/apps/marlix-note/", false},
        {"sha a number", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(url + R"(,"sha256":7)") + "}}}",
         false},
        {"url missing", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(sha) + "}}}",
         true, "https://site.example/apps/marlix-note/", false},
        {"url plain http", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(R"("url":"http://dl.example/s.exe",)" + sha) + "}}}",
         true, "https://site.example/apps/marlix-note/", false},
        {"url file scheme", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(R"("url":"file:///bin/sh",)" + sha) + "}}}",
         true, "https://site.example/apps/marlix-note/", false},
        {"url loopback http", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":)" + file(R"("url":"http://127.0.0.1:9/s.exe",)" + sha) + "}}}",
         true, "https://site.example/apps/marlix-note/", true},
        {"entry not an object", R"({"marlix_note":{"windows":{"latest":"1.3.0","files":{"setup":"x"}}}})", true,
         "https://site.example/apps/marlix-note/", false},
    };
    for (const Row &row : rows) {
        const auto info = readUpdateManifest(parseJson(row.json), base);
        ASSERT_EQ(info.has_value(), row.update) << row.name;
        if (!info)
            continue;
        EXPECT_EQ(info->version, QStringLiteral("1.3.0")) << row.name;
        EXPECT_EQ(info->pageUrl, QString::fromUtf8(row.page)) << row.name;
        EXPECT_EQ(hasSetupFile(*info), row.setup) << row.name;
        if (auto setup = setupFileOf(*info)) {
            EXPECT_EQ(setup->size, row.size) << row.name;
            EXPECT_EQ(setup->sha256, QString::fromStdString(kSha)) << row.name;
        }
    }
}

TEST(UpdaterManifest, ItemFormatHandedOverBeforeWindowsIsLookedAt)
{
    std::vector<Json> handed;
    auto record = [&](const Json &value) { handed.push_back(value); };
    EXPECT_FALSE(readUpdateManifest(parseJson(R"({"marlix_note":{"item_format":2}})"), {}, record));
    EXPECT_FALSE(readUpdateManifest(parseJson(R"({"marlix_note":{"item_format":"3","windows":{"latest":1}}})"), {}, record));
    EXPECT_FALSE(readUpdateManifest(parseJson(R"({"marlix_note":{"windows":{}}})"), {}, record));
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], Json(2));
    EXPECT_EQ(handed[1], Json("3"));
}

TEST(UpdaterManifest, VersionsUnsafeInAFileName)
{
    for (const char *bad : {"a/b", "a\\b", "1..2", "a:b", "1.3?", "", "1.3.", "a|b", "x\ny"})
        EXPECT_FALSE(isVersionSafeInFileName(QString::fromUtf8(bad))) << bad;
    for (const char *good : {"1.3.0", "1.3.0-beta+5", "2"})
        EXPECT_TRUE(isVersionSafeInFileName(QString::fromUtf8(good))) << good;
}

TEST(UpdaterTexts, StatusAndMegabytes)
{
    EXPECT_EQ(megabytesText(1048576), QStringLiteral("1.0"));
    EXPECT_EQ(megabytesText(1572864), QStringLiteral("1.5"));
    EXPECT_EQ(megabytesText(0), QStringLiteral("0.0"));
    EXPECT_FALSE(downloadFraction({UpdateStage::downloading, 10, 0, {}}));
    EXPECT_DOUBLE_EQ(*downloadFraction({UpdateStage::downloading, 30, 20, {}}), 1.0);
    EXPECT_DOUBLE_EQ(*downloadFraction({UpdateStage::downloading, 5, 20, {}}), 0.25);
    EXPECT_FALSE(updateStatusText({}));
}

PeerAnswer answerOf(QByteArray body, const std::function<void(PeerAnswer &)> &edit = {})
{
    PeerAnswer answer;
    answer.body = std::move(body);
    if (edit)
        edit(answer);
    return answer;
}

// Download against the local peer ---------------------------------------------------------------------

QByteArray installerBytes(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char('a' + i % 26));
    return bytes;
}

QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

struct DownloadFixture {
    UpdatePeer peer;
    QTemporaryDir temp;
    std::shared_ptr<test::ManualSleeper> sleeper = std::make_shared<test::ManualSleeper>();
    std::vector<QString> started;
    QByteArray startedContent;
    int exits = 0;
    bool startSucceeds = true;
    std::unique_ptr<Updater> updater;
    std::vector<UpdateStatus> statuses;

    DownloadFixture()
    {
        UpdaterOptions options;
        options.sleeper = sleeper;
        options.tempFolder = temp.path();
        options.siteBase = peer.base();
        options.startProgram = [this](const QString &path) {
            started.push_back(path);
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                startedContent = file.readAll();
            return startSucceeds;
        };
        options.exitApplication = [this] { ++exits; };
        options.applyItemFormat = [](const Json &) {};
        updater = std::make_unique<Updater>(options);
        QObject::connect(updater.get(), &Updater::statusChanged, updater.get(),
                         [this] { statuses.push_back(updater->status()); });
    }

    UpdateInfo info(const QByteArray &body, std::int64_t size, QString sha = {})
    {
        UpdateInfo info;
        info.version = QStringLiteral("1.3.0");
        info.pageUrl = QStringLiteral("https://site.example/apps/marlix-note/");
        info.files[QStringLiteral("setup")] = {peer.base() + QStringLiteral("setup.exe"), size,
                                               sha.isEmpty() ? hexOf(body) : sha};
        return info;
    }

    QString installerPath() const { return installerPathFor(temp.path(), QStringLiteral("1.3.0")); }
};

TEST(UpdaterDownload, OutcomesAgainstThePeer)
{
    const QByteArray body = installerBytes(200'000);
    struct Row {
        const char *name;
        PeerAnswer answer;
        std::int64_t manifestSize;
        QString sha;
        InstallResult result;
        std::optional<QString> reason;
    };
    const QString wrongSha(64, u'0');
    std::vector<Row> rows;
    rows.push_back({"correct", answerOf(body), body.size(), {}, InstallResult::started, std::nullopt});
    rows.push_back({"size 0: the digest decides", answerOf(body), 0, {}, InstallResult::started, std::nullopt});
    rows.push_back({"no content length", answerOf(body, [](PeerAnswer &a) { a.sendLength = false; }), body.size(), {}, InstallResult::started, std::nullopt});
    rows.push_back({"wrong digest", answerOf(body), body.size(), wrongSha, InstallResult::failed, QStringLiteral("checksum")});
    rows.push_back({"manifest size differs", answerOf(body), body.size() + 5, {}, InstallResult::failed, QStringLiteral("size")});
    rows.push_back({"longer than announced", answerOf(body), 1000, {}, InstallResult::failed, QStringLiteral("size")});
    rows.push_back({"cut short", answerOf(body, [](PeerAnswer &a) { a.closeAfter = 50'000; }), body.size(), {}, InstallResult::failed, QStringLiteral("network")});
    rows.push_back({"cut short without a length", answerOf(body, [](PeerAnswer &a) { a.sendLength = false; a.closeAfter = 50'000; }), 0, {},
                    InstallResult::failed, QStringLiteral("checksum")});
    rows.push_back({"not found", answerOf("nope", [](PeerAnswer &a) { a.status = 404; }), body.size(), {}, InstallResult::failed, QStringLiteral("http-404")});

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DownloadFixture f;
        f.peer.answer("/setup.exe", row.answer);
        // A stale file from an earlier run is replaced.
        {
            QFile stale(f.installerPath());
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("stale");
        }
        const auto result = runTask(f.updater->downloadAndRunInstaller(f.info(body, row.manifestSize, row.sha)));
        EXPECT_EQ(result, row.result);
        if (row.result == InstallResult::started) {
            ASSERT_EQ(f.started.size(), 1u);
            EXPECT_EQ(f.started[0], f.installerPath());
            EXPECT_EQ(f.startedContent, body);
            EXPECT_EQ(f.exits, 1);
            EXPECT_EQ(f.updater->status().stage, UpdateStage::ready);
            EXPECT_EQ(f.updater->status().received, body.size());
#ifndef _WIN32 // Windows keeps no mode bits: the download lives in the user's own folder
            const auto files = QFile::permissions(f.installerPath());
            EXPECT_FALSE(files & (QFile::ReadOther | QFile::WriteOther | QFile::WriteGroup));
#endif
        } else {
            EXPECT_TRUE(f.started.empty());
            EXPECT_EQ(f.exits, 0);
            EXPECT_EQ(f.updater->status().stage, UpdateStage::failed);
            EXPECT_EQ(f.updater->status().reason, row.reason);
            EXPECT_FALSE(QFile::exists(f.installerPath()));
        }
    }
}

TEST(UpdaterDownload, ProgressPerChunkWithTheExpectedTotal)
{
    const QByteArray body = installerBytes(300'000);
    for (bool sendLength : {true, false}) {
        for (std::int64_t manifestSize : {std::int64_t(300'000), std::int64_t(0)}) {
            SCOPED_TRACE(std::to_string(sendLength) + " " + std::to_string(manifestSize));
            DownloadFixture f;
            f.peer.answer("/setup.exe", answerOf(body, [sendLength](PeerAnswer &a) { a.sendLength = sendLength; }));
            runTask(f.updater->downloadAndRunInstaller(f.info(body, manifestSize)));
            ASSERT_GE(f.statuses.size(), 4u);
            EXPECT_EQ(f.statuses[0], (UpdateStatus{UpdateStage::downloading, 0, 0, {}}));
            EXPECT_EQ(f.statuses[1], (UpdateStatus{UpdateStage::downloading, 0, manifestSize, {}}));
            const std::int64_t total = sendLength ? body.size() : manifestSize;
            std::int64_t last = 0;
            for (std::size_t i = 2; i + 2 < f.statuses.size(); ++i) {
                EXPECT_EQ(f.statuses[i].stage, UpdateStage::downloading);
                EXPECT_GT(f.statuses[i].received, last);
                EXPECT_EQ(f.statuses[i].total, total);
                last = f.statuses[i].received;
            }
            EXPECT_EQ(last, body.size());
            EXPECT_EQ(f.statuses[f.statuses.size() - 2].stage, UpdateStage::verifying);
            EXPECT_EQ(f.statuses.back().stage, UpdateStage::ready);
            if (total == 0)
                EXPECT_EQ(*updateStatusText(f.statuses[2]), currentTexts().downloadingUpdate());
        }
    }
}

TEST(UpdaterDownload, StalledBodyAndSilentServerTimeOut)
{
    const QByteArray body = installerBytes(100'000);
    for (bool headers : {true, false}) {
        SCOPED_TRACE(headers ? "stalled body" : "no headers");
        DownloadFixture f;
        PeerAnswer answer = answerOf(body);
        if (headers)
            answer.stallAfter = 30'000;
        else
            answer.holdHeaders = true;
        f.peer.answer("/setup.exe", answer);
        std::optional<InstallResult> result;
        auto run = [&]() -> QCoro::Task<> { result = co_await f.updater->downloadAndRunInstaller(f.info(body, body.size())); };
        auto task = run();
        if (headers)
            ASSERT_TRUE(processEventsUntil([&] { return f.updater->status().received == 30'000; }));
        else
            ASSERT_TRUE(processEventsUntil([&] { return !f.peer.requests.isEmpty(); }));
        ASSERT_GE(f.sleeper->pendingCount(), 1u);
        // Data flowed since the watchdog's first look: it looks again before giving up.
        while (!result && f.sleeper->pendingCount() > 0)
            f.sleeper->releaseAll();
        ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, InstallResult::failed);
        EXPECT_EQ(f.updater->status().reason, QStringLiteral("network"));
        for (auto d : f.sleeper->durations)
            EXPECT_EQ(d, kInstallerSilenceTimeout);
        EXPECT_FALSE(QFile::exists(f.installerPath()));
        EXPECT_TRUE(f.started.empty());
    }
}

TEST(UpdaterDownload, CancelInEachStageStartsNothing)
{
    const QByteArray body = installerBytes(200'000);
    for (UpdateStage stage : {UpdateStage::downloading, UpdateStage::verifying, UpdateStage::ready}) {
        SCOPED_TRACE(int(stage));
        DownloadFixture f;
        f.peer.answer("/setup.exe", answerOf(body, [stage](PeerAnswer &a) { if (stage == UpdateStage::downloading) a.stallAfter = 20'000; }));
        bool reset = false;
        QObject::connect(f.updater.get(), &Updater::statusChanged, f.updater.get(), [&] {
            const auto &s = f.updater->status();
            if (!reset && s.stage == stage && (stage != UpdateStage::downloading || s.received > 0)) {
                reset = true;
                f.updater->resetUpdater();
            }
        });
        const auto result = runTask(f.updater->downloadAndRunInstaller(f.info(body, body.size())));
        EXPECT_TRUE(reset);
        EXPECT_EQ(result, InstallResult::cancelled);
        EXPECT_EQ(f.updater->status(), UpdateStatus{});
        EXPECT_TRUE(f.started.empty());
        EXPECT_EQ(f.exits, 0);
        EXPECT_FALSE(QFile::exists(f.installerPath()));
    }
}

TEST(UpdaterDownload, SecondRequestWhileRunningDoesNothing)
{
    const QByteArray body = installerBytes(100'000);
    DownloadFixture f;
    f.peer.answer("/setup.exe", answerOf(body, [](PeerAnswer &a) { a.stallAfter = 10'000; }));
    std::optional<InstallResult> first;
    auto run = [&]() -> QCoro::Task<> { first = co_await f.updater->downloadAndRunInstaller(f.info(body, body.size())); };
    auto task = run();
    ASSERT_TRUE(processEventsUntil([&] { return f.updater->status().received == 10'000; }));
    const auto before = f.updater->status();
    EXPECT_EQ(runTask(f.updater->downloadAndRunInstaller(f.info(body, body.size()))), InstallResult::alreadyRunning);
    EXPECT_EQ(f.updater->status(), before);
    f.updater->resetUpdater();
    ASSERT_TRUE(processEventsUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, InstallResult::cancelled);
}

TEST(UpdaterDownload, NoFileCases)
{
    const QByteArray body = installerBytes(1000);
    DownloadFixture f;
    f.peer.answer("/setup.exe", answerOf(body));
    UpdateInfo noSetup = f.info(body, body.size());
    noSetup.files.clear();
    EXPECT_EQ(runTask(f.updater->downloadAndRunInstaller(noSetup)), InstallResult::failed);
    EXPECT_EQ(f.updater->status().reason, QStringLiteral("no-file"));
    UpdateInfo unsafe = f.info(body, body.size());
    unsafe.version = QStringLiteral("../../x");
    EXPECT_EQ(runTask(f.updater->downloadAndRunInstaller(unsafe)), InstallResult::failed);
    EXPECT_EQ(f.updater->status().reason, QStringLiteral("no-file"));
    UpdateInfo local = f.info(body, body.size());
    local.files[QStringLiteral("setup")].url = QStringLiteral("file:///bin/sh");
    EXPECT_EQ(runTask(f.updater->downloadAndRunInstaller(local)), InstallResult::failed);
    EXPECT_EQ(f.updater->status().reason, QStringLiteral("no-file"));
    EXPECT_TRUE(f.peer.requests.isEmpty());
    // The installer that does not start counts as a failure, and its file goes.
    f.startSucceeds = false;
    EXPECT_EQ(runTask(f.updater->downloadAndRunInstaller(f.info(body, body.size()))), InstallResult::failed);
    EXPECT_EQ(f.updater->status().reason, QStringLiteral("network"));
    EXPECT_FALSE(QFile::exists(f.installerPath()));
    EXPECT_EQ(f.exits, 0);
}

// Manifest check against the peer --------------------------------------------------------------------

TEST(UpdaterCheck, ManifestFetchedFromTheSite)
{
    DownloadFixture f;
    std::vector<Json> formats;
    UpdaterOptions options = f.updater->options();
    options.applyItemFormat = [&](const Json &value) { formats.push_back(value); };
    Updater updater(options);
    const std::string manifest = R"({"marlix_note":{"item_format":2,"windows":{"latest":"1.4.0","files":{"setup":{"url":")"
        + f.peer.base().toStdString() + R"(setup.exe","sha256":")" + kSha + R"(","size":9}}}}})";
    f.peer.answer("/latest.json", answerOf(QByteArray::fromStdString(manifest)));
    auto info = runTask(updater.fetchUpdateInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, QStringLiteral("1.4.0"));
    EXPECT_EQ(info->pageUrl, f.peer.base() + QStringLiteral("apps/marlix-note/"));
    EXPECT_TRUE(hasSetupFile(*info));
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0], Json(2));
    ASSERT_EQ(f.peer.requests.size(), 1);
    EXPECT_TRUE(f.peer.requests[0].startsWith("/latest.json?t=")) << f.peer.requests[0].constData();

    for (PeerAnswer bad : {answerOf(QByteArray::fromStdString(manifest), [](PeerAnswer &a) { a.status = 500; }),
                           answerOf("not json"), answerOf("{\"marlix_note\":{\"windows\":{\"latest\":13}}}"),
                           answerOf(QByteArray(kMaxManifestBytes + 10, ' '))}) {
        f.peer.answer("/latest.json", bad);
        EXPECT_FALSE(runTask(updater.fetchUpdateInfo()));
    }
}

TEST(UpdaterCheck, SilentSiteGivesNoUpdateAfterSixSeconds)
{
    DownloadFixture f;
    f.peer.answer("/latest.json", answerOf(QByteArray(), [](PeerAnswer &a) { a.holdHeaders = true; }));
    std::optional<std::optional<UpdateInfo>> result;
    auto run = [&]() -> QCoro::Task<> { result = co_await f.updater->fetchUpdateInfo(); };
    auto task = run();
    ASSERT_TRUE(processEventsUntil([&] { return f.sleeper->pendingCount() == 1 && !f.peer.requests.isEmpty(); }));
    EXPECT_FALSE(result);
    f.sleeper->releaseAll();
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(f.sleeper->durations, std::vector<std::chrono::milliseconds>{kManifestTimeout});
}

// The install actions --------------------------------------------------------------------------------

TEST(UpdaterInstall, PageOpensOnlyWhenThereIsNoInstallerOrTheDownloadFailed)
{
    const QByteArray body = installerBytes(5000);
    struct Row {
        const char *name;
        bool setup;
        PeerAnswer answer;
        bool cancel;
        bool pageOpened;
    };
    const Row rows[] = {
        {"no setup file", false, answerOf(body), false, true},
        {"failed download", true, answerOf(QByteArray(), [](PeerAnswer &a) { a.status = 404; }), false, true},
        {"started", true, answerOf(body), false, false},
        {"dismissed mid-download", true, answerOf(body, [](PeerAnswer &a) { a.stallAfter = 1000; }), true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DownloadFixture f;
        f.peer.answer("/setup.exe", row.answer);
        std::vector<QString> opened;
        DesktopServices services;
        services.openUrl = [&](QString address) -> QCoro::Task<bool> {
            opened.push_back(address);
            co_return true;
        };
        setDesktopServices(services);
        UpdateInfo info = f.info(body, body.size());
        if (!row.setup)
            info.files.clear();
        QObject site;
        if (row.cancel) {
            QObject::connect(f.updater.get(), &Updater::statusChanged, &site, [&] {
                if (f.updater->status().received > 0)
                    f.updater->resetUpdater();
            });
        }
        runTask(installOrOpenPage(&site, f.updater.get(), info));
        setDesktopServices({});
        if (row.pageOpened)
            EXPECT_EQ(opened, std::vector<QString>{info.pageUrl});
        else
            EXPECT_TRUE(opened.empty());
    }
}

// The update sites ------------------------------------------------------------------------------

std::string manifestOffering(const std::string &version)
{
    return R"({"marlix_note":{"windows":{"latest":")" + version + R"(","files":{}}}})";
}

TEST(UpdateSites, HomeChecksStartTheMigrationOnceTheAnswerIsInAndShowTheBanner)
{
    DownloadFixture f;
    auto store = std::make_shared<test::RecordingSecureStore>();
    UpdaterOptions options = f.updater->options();
    options.store = store;
    Updater updater(options);
    f.peer.answer("/latest.json", answerOf(QByteArray::fromStdString(manifestOffering("1.4.0"))));
    QWidget home;
    std::vector<QString> banners;
    QPointer<HomeUpdateSite> site = new HomeUpdateSite(&home, [&](QWidget *banner) {
        banners.push_back(static_cast<UpdateBanner *>(banner)->version());
        delete banner;
    }, &updater);
    std::vector<int> migrationsSeenAtRequest;
    auto migrate = [&] { migrationsSeenAtRequest.push_back(f.peer.requests.size()); };

    runTask(runHomeStartupChecksOn(site, migrate));
    // The migration waited for the manifest's answer.
    EXPECT_EQ(migrationsSeenAtRequest, std::vector<int>{1});
    EXPECT_EQ(banners, std::vector<QString>{QStringLiteral("1.4.0")});

    // Again (the settings page closed): a new check; a newer version gets its banner.
    f.peer.answer("/latest.json", answerOf(QByteArray::fromStdString(manifestOffering("1.5.0"))));
    runTask(runHomeStartupChecksOn(site, migrate));
    EXPECT_EQ(f.peer.requests.size(), 2);
    EXPECT_EQ(migrationsSeenAtRequest, (std::vector<int>{1, 2}));
    EXPECT_EQ(banners, (std::vector<QString>{QStringLiteral("1.4.0"), QStringLiteral("1.5.0")}));

    // No site to show on, or no answer: the migration still starts.
    f.peer.answer("/latest.json", answerOf(QByteArray(), [](PeerAnswer &a) { a.status = 404; }));
    runTask(runHomeStartupChecksOn(site, migrate));
    runTask(runHomeStartupChecksOn(nullptr, migrate));
    EXPECT_EQ(migrationsSeenAtRequest.size(), 4u);
    EXPECT_EQ(banners.size(), 2u);
}

TEST(UpdateSites, OverlayBannerShowsOverTheLockScreenWithItsHintMuted)
{
    DownloadFixture f;
    auto store = std::make_shared<test::RecordingSecureStore>();
    test::ScopedStore scopedStore(store);
    UpdaterOptions options = f.updater->options();
    options.store = store;
    Updater updater(options);
    f.peer.answer("/latest.json", answerOf(QByteArray::fromStdString(manifestOffering("1.4.0"))));
    auto sources = std::make_shared<test::FakeGateSources>();
    sources->user = GateUser{QStringLiteral("uid-ada"), QStringLiteral("ada@example.com")};
    sources->key = true;
    markAppUnlocked();
    UpdateOverlay *overlay = nullptr;
    RootAppOptions rootOptions;
    rootOptions.gate.sources = sources;
    rootOptions.wrapNavigator = [&](QWidget *pages) {
        overlay = new UpdateOverlay(pages, sources, &updater);
        return overlay;
    };
    auto app = buildRootApp(std::move(rootOptions));
    app->resize(900, 700);
    app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return overlay->pendingUpdate().has_value(); }));
    EXPECT_EQ(overlay->banner(), nullptr) << "the home shows its own";

    store->values["marlix_applock_uid-ada"] = "true";
    markAppLocked();
    ASSERT_TRUE(processEventsUntil([&] { return app->isCovered() && overlay->banner() != nullptr; }));
    UpdateBanner *banner = overlay->banner();
    ASSERT_TRUE(processEventsUntil([&] { return banner->isVisible(); }));
    // On top of the lock screen: a click at its middle reaches the banner.
    const QPoint middle = banner->mapTo(app.get(), banner->rect().center());
    QWidget *hit = app->childAt(middle);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == banner || banner->isAncestorOf(hit));
    const QColor muted = paletteOf(banner).muted;
    banner->hintLabel()->ensurePolished();
    EXPECT_EQ(banner->hintLabel()->palette().color(QPalette::WindowText), muted);

    // A newer version makes a new banner: its hint is muted too.
    f.peer.answer("/latest.json", answerOf(QByteArray::fromStdString(manifestOffering("1.5.0"))));
    runTask(overlay->checkForUpdateInOverlay());
    ASSERT_TRUE(processEventsUntil([&] { return overlay->banner() && overlay->banner()->version() == "1.5.0"; }));
    UpdateBanner *again = overlay->banner();
    again->hintLabel()->ensurePolished();
    EXPECT_EQ(again->hintLabel()->palette().color(QPalette::WindowText), muted);
    app.reset();
    markAppLocked();
}

} // namespace
} // namespace marlix

namespace marlix {
namespace {

// The whole path on this platform: the peer serves a small program as the installer, the
// platform starts it only after its digest matched, and it leaves a mark beside itself.
TEST(UpdaterPlatform, VerifiedInstallerRunsThroughThePlatformLayer)
{
#ifdef Q_OS_WIN
    const QString standIn = QStringLiteral("installer_stand_in.exe");
#else
    const QString standIn = QStringLiteral("installer_stand_in");
#endif
    QFile programFile(QDir(QCoreApplication::applicationDirPath()).filePath(standIn));
    ASSERT_TRUE(programFile.open(QIODevice::ReadOnly)) << programFile.fileName().toStdString();
    const QByteArray program = programFile.readAll();
    for (bool digestMatches : {false, true}) {
        SCOPED_TRACE(digestMatches);
        DownloadFixture f;
        const QString mark = f.installerPath() + QStringLiteral(".ran");
        UpdaterOptions options = f.updater->options();
        options.startProgram = {}; // the platform's own
        int exits = 0;
        options.exitApplication = [&] { ++exits; };
        Updater updater(options);
        f.peer.answer("/setup.exe", answerOf(program));
        const auto result = runTask(updater.downloadAndRunInstaller(
            f.info(program, program.size(), digestMatches ? QString() : QString(64, u'1'))));
        if (!digestMatches) {
            EXPECT_EQ(result, InstallResult::failed);
            EXPECT_EQ(exits, 0);
            EXPECT_FALSE(QFile::exists(f.installerPath()));
            EXPECT_FALSE(QFile::exists(mark));
            continue;
        }
        EXPECT_EQ(result, InstallResult::started);
        EXPECT_EQ(exits, 1);
        ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(mark); }));
#ifndef Q_OS_WIN
        // Windows has no mode bits: the file stays in the user's own temporary folder.
        EXPECT_EQ(QFile::permissions(f.installerPath()) & (QFile::ExeGroup | QFile::ExeOther | QFile::WriteOther),
                  QFile::Permissions());
#endif
    }
}

} // namespace
} // namespace marlix
