#pragma once

// For the process tests of the end-to-end drivers (e2e_driver.h): lays out a bundle with the real
// runner, a driver module as data/app.so and the real module beside it, and runs a shell script
// in a network namespace of its own (so the server takes the port the module is built for
// without meeting another test's server). The script gets $SERVER, $SERVER_LOG, $PROGRAM and
// $MARLIX_TEST_REPORT; the driver's report comes back as lines.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace marlix::test::e2e {

inline QStringList reportLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline bool privateNetworkWorks()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            QStringLiteral("PATH=$PATH:/usr/sbin:/sbin; ip link set lo up")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// The start of every script: the loopback up and a server on the module's port, ready.
inline const char *const kStartServerScript =
    "PATH=$PATH:/usr/sbin:/sbin; ip link set lo up || exit 90\n"
    "\"$SERVER\" --host 127.0.0.1 --port 8787 --db :memory: --dev-codes > \"$SERVER_LOG\" 2>&1 &\n"
    "server=$!\n"
    "for i in $(seq 1 200); do grep -q listening \"$SERVER_LOG\" && break; sleep 0.1; done\n";

struct ProcessRun {
    bool prepared = false;
    bool finished = false;
    int exitCode = -1;
    QStringList lines;
};

struct ProcessPaths {
    QString runner;
    QString driver;
    QString module;
    QString server;
    QString bundle; // the build's bundle, for its libraries and assets
};

// Runs `script` (after kStartServerScript) with the account of `email` and `password`; `extra`
// adds to the environment. Gives up after `limitMs`.
inline ProcessRun runDriverProcess(const ProcessPaths &paths, const QString &script, const QString &email,
                                   const QString &password, int limitMs,
                                   const QProcessEnvironment &extra = QProcessEnvironment())
{
    ProcessRun run;
    QTemporaryDir bundle;
    if (!bundle.isValid())
        return run;
    const QDir dir(bundle.path());
    const QString program = dir.filePath(QStringLiteral("marlix_note"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    if (!dir.mkpath(QStringLiteral("data")) || !dir.mkpath(QStringLiteral("runtime"))
        || !QFile::copy(paths.runner, program) || !QFile::copy(paths.driver, dir.filePath(QStringLiteral("data/app.so")))
        || !QFile::copy(paths.module, dir.filePath(QStringLiteral("data/app-under-test.so")))
        || !QFile::link(paths.bundle + QStringLiteral("/data/app_assets"), dir.filePath(QStringLiteral("data/app_assets"))))
        return run;
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    run.prepared = true;
    const QString report = dir.filePath(QStringLiteral("driver.report"));

    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), paths.bundle);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("e2e"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data-home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config-home")));
    environment.insert(QStringLiteral("MARLIX_TEST_REPORT"), report);
    environment.insert(QStringLiteral("MARLIX_E2E_EMAIL"), email);
    environment.insert(QStringLiteral("MARLIX_E2E_PASSWORD"), password);
    environment.insert(QStringLiteral("SERVER"), paths.server);
    environment.insert(QStringLiteral("SERVER_LOG"), dir.filePath(QStringLiteral("server.log")));
    environment.insert(QStringLiteral("PROGRAM"), program);
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                                              QString::fromLatin1(kStartServerScript) + script});
    if (!process.waitForStarted())
        return run;
    run.finished = process.waitForFinished(limitMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.lines = reportLines(report);
    return run;
}

} // namespace marlix::test::e2e
