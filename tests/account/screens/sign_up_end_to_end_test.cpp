// The real program with the real application module against a real note server process: a new
// user signs up through the screens. Both processes run in a network namespace of their own, so
// the server can take the port the module is built for without meeting another test's server.
#include "support/e2e_bundle.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace marlix::test::e2e;

constexpr int processLimitMs = 120000;

TEST(SignUpEndToEndTest, ANewUserSignsUpThroughTheScreensOfTheRealProgram)
{
    if (!privateNetworkWorks())
        GTEST_SKIP() << "no private network namespace here (unshare -rn), so the server's fixed port cannot be kept private";

    const Bundle bundle(QStringLiteral(RUNNER_PATH), QStringLiteral(DRIVER_MODULE_PATH), QStringLiteral(APP_MODULE_PATH),
                        QStringLiteral(BUNDLE_DIR "/data/app_assets"));
    ASSERT_TRUE(bundle.isValid());

    // The server first (on the module's built-in address), then the program once it listens.
    const QString script = serverStartScript() + QStringLiteral("\"$PROGRAM\"; status=$?\n"
                                                                "kill $server; wait $server\n"
                                                                "exit $status\n");
    int exitCode = -1;
    const bool finished = bundle.run(script,
                                     bundle.environment(QStringLiteral(BUNDLE_DIR), QStringLiteral(SERVER_PATH),
                                                        QStringLiteral(" First.User@Example.com "),
                                                        QStringLiteral("my first notes 2026")),
                                     processLimitMs, &exitCode);
    const QStringList lines = reportLines(bundle.report());
    ASSERT_TRUE(finished) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(exitCode, 0) << lines.join(QLatin1Char('|')).toStdString();

    ASSERT_GE(lines.size(), 7) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("started 0"));
    EXPECT_EQ(lines[1], QStringLiteral("welcome"));
    EXPECT_EQ(lines[2], QStringLiteral("sign-up form"));
    // The development server's code arrived pre-filled in the code page.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^code [0-9]{6}$")).match(lines[3]).hasMatch()) << lines[3].toStdString();
    EXPECT_EQ(lines[4], QStringLiteral("recovery key shown continue disabled"));
    EXPECT_EQ(lines[5], QStringLiteral("after the box continue enabled"));
    EXPECT_EQ(lines[6], QStringLiteral("home"));

    // The session the app saved names the new user by the normalised address.
    QString session;
    QDirIterator it(bundle.filePath(QStringLiteral("data-home")), {QStringLiteral("session.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            session = QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(session.contains(QStringLiteral("\"first.user@example.com\""))) << session.toStdString();
}

} // namespace
