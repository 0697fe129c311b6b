// The real program with the real application module against a real note server process: the
// driver opens every screen and overlay it reaches from the home, reads each as a screen reader
// does (names, roles, states, covered pages) and walks it with Tab and Escape, in Arabic and then
// in English (the same stops in the same order, each row in its reading direction); any problem it
// reports fails the test.
#include "support/e2e_process.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace marlix::test::e2e;

TEST(ScreensWalkProcessTest, EveryScreenReadsAndTabsWithoutAProblem)
{
    if (!privateNetworkWorks())
        GTEST_SKIP() << "no private network namespace here (unshare -rn), so the server's fixed port cannot be kept private";

    const ProcessPaths paths{QStringLiteral(RUNNER_PATH), QStringLiteral(DRIVER_MODULE_PATH),
                             QStringLiteral(APP_MODULE_PATH), QStringLiteral(SERVER_PATH), QStringLiteral(BUNDLE_DIR)};
    const auto run = runDriverProcess(paths,
                                      QStringLiteral("\"$PROGRAM\"; echo \"ended $?\" >> \"$MARLIX_TEST_REPORT\"\n"
                                                     "kill $server; wait $server\n"
                                                     "exit 0\n"),
                                      QStringLiteral("reader@example.com"), QStringLiteral("every screen by keyboard 2026"),
                                      330000);
    ASSERT_TRUE(run.prepared);
    const std::string all = run.lines.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(run.finished) << all;
    ASSERT_EQ(run.exitCode, 0) << all;

    EXPECT_TRUE(run.lines.contains(QStringLiteral("walked"))) << all;
    EXPECT_TRUE(run.lines.contains(QStringLiteral("ended 0"))) << all;
    // Each screen was read and walked in both languages, right to left and then left to right:
    // "seen <screen> items <n> stops <m> direction <d>", both counts above zero.
    for (const char *screen : {"home wide", "archive", "trash", "templates", "tags", "tag dialog", "settings", "help",
                               "home narrow", "home menu", "editor page", "editor pane"}) {
        for (const char *round : {"", " en"}) {
            const QString prefix = QStringLiteral("seen ") + QLatin1String(screen) + QLatin1String(round) + QStringLiteral(" items ");
            const auto line = std::find_if(run.lines.begin(), run.lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
            ASSERT_NE(line, run.lines.end()) << screen << round << ": " << all;
            const QStringList counts = line->mid(prefix.size()).split(QRegularExpression(QStringLiteral(" (stops|direction) ")));
            ASSERT_EQ(counts.size(), 3) << line->toStdString();
            EXPECT_GT(counts[0].toInt(), 0) << line->toStdString();
            EXPECT_GT(counts[1].toInt(), 0) << line->toStdString();
            EXPECT_EQ(counts[2], QLatin1String(*round ? "ltr" : "rtl")) << line->toStdString();
        }
    }
    QStringList problems;
    for (const auto &line : run.lines)
        if (line.startsWith(QStringLiteral("problem ")) || line.startsWith(QStringLiteral("cannot open ")))
            problems << line;
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

} // namespace
