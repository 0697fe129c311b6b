// The real program with the real application module, a real store and a real note server
// process: text typed with key events into a new note (in the wide window's pane, and in a page
// of a narrow window) survives the process being ended right after the last key. A SIGTERM 100 ms
// after it goes through the window's flush; a SIGKILL 1.5 s after it finds the autosave done.
// Both processes run in a network namespace of their own, so the server can take the port the
// module is built for without meeting another test's server.
#include "support/e2e_bundle.h"

#include <gtest/gtest.h>

namespace {

using namespace marlix::test::e2e;

constexpr int processLimitMs = 240000;

TEST(TypedTextProcessTest, TextTypedRightBeforeATermOrAKillIsThereAfterARestart)
{
    if (!privateNetworkWorks())
        GTEST_SKIP() << "no private network namespace here (unshare -rn), so the server's fixed port cannot be kept private";

    const Bundle bundle(QStringLiteral(RUNNER_PATH), QStringLiteral(DRIVER_MODULE_PATH), QStringLiteral(APP_MODULE_PATH),
                        QStringLiteral(BUNDLE_DIR "/data/app_assets"));
    ASSERT_TRUE(bundle.isValid());

    // One server for every start of the program; each start reports how it ended.
    const QString script = serverStartScript() + QStringLiteral(
        "run() { MARLIX_E2E_STEP=$1 MARLIX_E2E_TEXT=\"$2\" \"$PROGRAM\"; echo \"$1 ended $?\" >> \"$MARLIX_TEST_REPORT\"; }\n"
        "run pane-term 'typed in the pane right before a TERM'\n"
        "run page-term 'typed in a page right before a TERM'\n"
        "run pane-kill 'typed in the pane well before a KILL'\n"
        "run page-kill 'typed in a page well before a KILL'\n"
        "run list ''\n"
        "kill $server; wait $server\n"
        "exit 0\n");
    int exitCode = -1;
    const bool finished = bundle.run(script,
                                     bundle.environment(QStringLiteral(BUNDLE_DIR), QStringLiteral(SERVER_PATH),
                                                        QStringLiteral("writer@example.com"),
                                                        QStringLiteral("nothing typed is lost 2026")),
                                     processLimitMs, &exitCode);
    const QStringList lines = reportLines(bundle.report());
    const std::string all = lines.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(finished) << all;
    ASSERT_EQ(exitCode, 0) << all;

    for (const char *step : {"pane-term", "page-term", "pane-kill", "page-kill"})
        EXPECT_TRUE(lines.contains(QStringLiteral("typed ") + QLatin1String(step))) << step << ": " << all;
    // TERM ends the program in order (its flush ran); KILL is 128 + 9.
    EXPECT_TRUE(lines.contains(QStringLiteral("pane-term ended 0"))) << all;
    EXPECT_TRUE(lines.contains(QStringLiteral("page-term ended 0"))) << all;
    EXPECT_TRUE(lines.contains(QStringLiteral("pane-kill ended 137"))) << all;
    EXPECT_TRUE(lines.contains(QStringLiteral("page-kill ended 137"))) << all;
    ASSERT_TRUE(lines.contains(QStringLiteral("listed"))) << all;

    for (const char *text : {"typed in the pane right before a TERM", "typed in a page right before a TERM",
                             "typed in the pane well before a KILL", "typed in a page well before a KILL"}) {
        bool found = false;
        for (const auto &line : lines)
            found = found || (line.startsWith(QStringLiteral("note ")) && line.contains(QLatin1String(text)));
        EXPECT_TRUE(found) << text << ": " << all;
    }
}

} // namespace
