// The real program with the real application module against a real note server process: a new
// user signs up through the screens. Both processes run in a network namespace of their own, so
// the server can take the port the module is built for without meeting another test's server.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int processLimitMs = 120000;

QStringList reportLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool privateNetworkWorks()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            QStringLiteral("PATH=$PATH:/usr/sbin:/sbin; ip link set lo up")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

TEST(SignUpEndToEndTest, ANewUserSignsUpThroughTheScreensOfTheRealProgram)
{
    if (!privateNetworkWorks())
        GTEST_SKIP() << "no private network namespace here (unshare -rn), so the server's fixed port cannot be kept private";

    QTemporaryDir bundle;
    ASSERT_TRUE(bundle.isValid());
    const QDir dir(bundle.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("data")));
    const QString program = dir.filePath(QStringLiteral("marlix_note"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RUNNER_PATH), program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRIVER_MODULE_PATH), dir.filePath(QStringLiteral("data/app.so"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(APP_MODULE_PATH), dir.filePath(QStringLiteral("data/app-under-test.so"))));
    ASSERT_TRUE(QFile::link(QStringLiteral(BUNDLE_DIR "/data/app_assets"), dir.filePath(QStringLiteral("data/app_assets"))));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("runtime")));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString report = dir.filePath(QStringLiteral("driver.report"));
    const QString serverLog = dir.filePath(QStringLiteral("server.log"));

    // The server first (on the module's built-in address), then the program once it listens.
    const QString script = QStringLiteral(
        "PATH=$PATH:/usr/sbin:/sbin; ip link set lo up || exit 90\n"
        "\"$SERVER\" --host 127.0.0.1 --port 8787 --db :memory: --dev-codes > \"$SERVER_LOG\" 2>&1 &\n"
        "server=$!\n"
        "for i in $(seq 1 200); do grep -q listening \"$SERVER_LOG\" && break; sleep 0.1; done\n"
        "\"$PROGRAM\"; status=$?\n"
        "kill $server; wait $server\n"
        "exit $status\n");
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(BUNDLE_DIR));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("e2e"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data-home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config-home")));
    environment.insert(QStringLiteral("MARLIX_TEST_REPORT"), report);
    environment.insert(QStringLiteral("MARLIX_E2E_EMAIL"), QStringLiteral(" First.User@Example.com "));
    environment.insert(QStringLiteral("MARLIX_E2E_PASSWORD"), QStringLiteral("my first notes 2026"));
    environment.insert(QStringLiteral("SERVER"), QStringLiteral(SERVER_PATH));
    environment.insert(QStringLiteral("SERVER_LOG"), serverLog);
    environment.insert(QStringLiteral("PROGRAM"), program);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"), script});
    ASSERT_TRUE(process.waitForStarted());
    const bool finished = process.waitForFinished(processLimitMs);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    const QStringList lines = reportLines(report);
    ASSERT_TRUE(finished) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(process.exitCode(), 0) << lines.join(QLatin1Char('|')).toStdString();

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
    QDirIterator it(dir.filePath(QStringLiteral("data-home")), {QStringLiteral("session.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            session = QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(session.contains(QStringLiteral("\"first.user@example.com\""))) << session.toStdString();
}

} // namespace
