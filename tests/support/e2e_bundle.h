#pragma once

// For the end-to-end tests: a bundle in a temporary folder laid out as the engine expects it (the
// program, a driver module where the engine looks for data/app.so, the real module beside it as
// data/app-under-test.so, the assets), the environment a run inside it takes, and the lines the
// driver reported (tests/support/e2e_driver.h). The runs go through `unshare -rn`, so the server
// can take the port the module is built for without meeting another test's server.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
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

// Whether this machine gives a process a network namespace of its own.
inline bool privateNetworkWorks()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            QStringLiteral("PATH=$PATH:/usr/sbin:/sbin; ip link set lo up")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// The lines a shell script starts with: the loopback up, the server on the module's built-in
// address, and a wait until it listens; `$server` is its process.
inline QString serverStartScript()
{
    return QStringLiteral("PATH=$PATH:/usr/sbin:/sbin; ip link set lo up || exit 90\n"
                          "\"$SERVER\" --host 127.0.0.1 --port 8787 --db :memory: --dev-codes > \"$SERVER_LOG\" 2>&1 &\n"
                          "server=$!\n"
                          "for i in $(seq 1 200); do grep -q listening \"$SERVER_LOG\" && break; sleep 0.1; done\n");
}

class Bundle {
public:
    // Lays the bundle out from the built files; isValid() says whether every step worked.
    Bundle(const QString &runnerPath, const QString &driverPath, const QString &modulePath, const QString &assetsDir)
        : dir_(folder_.path())
    {
        program_ = dir_.filePath(QStringLiteral("marlix_note"));
        runtime_ = dir_.filePath(QStringLiteral("runtime"));
        report_ = dir_.filePath(QStringLiteral("driver.report"));
        serverLog_ = dir_.filePath(QStringLiteral("server.log"));
        valid_ = folder_.isValid() && dir_.mkpath(QStringLiteral("data")) && QFile::copy(runnerPath, program_)
                 && QFile::copy(driverPath, dir_.filePath(QStringLiteral("data/app.so")))
                 && QFile::copy(modulePath, dir_.filePath(QStringLiteral("data/app-under-test.so")))
                 && QFile::link(assetsDir, dir_.filePath(QStringLiteral("data/app_assets")))
                 && dir_.mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(runtime_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    bool isValid() const { return valid_; }
    QString filePath(const QString &relative) const { return dir_.filePath(relative); }
    const QString &report() const { return report_; }

    // Offscreen, with its own runtime, data and configuration folders, the report file, and the
    // server, its log and the program for the script; `libraries` is where the shared libraries are.
    QProcessEnvironment environment(const QString &libraries, const QString &serverPath, const QString &email,
                                    const QString &password) const
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), libraries);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        environment.insert(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("e2e"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data-home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config-home")));
        environment.insert(QStringLiteral("MARLIX_TEST_REPORT"), report_);
        environment.insert(QStringLiteral("MARLIX_E2E_EMAIL"), email);
        environment.insert(QStringLiteral("MARLIX_E2E_PASSWORD"), password);
        environment.insert(QStringLiteral("SERVER"), serverPath);
        environment.insert(QStringLiteral("SERVER_LOG"), serverLog_);
        environment.insert(QStringLiteral("PROGRAM"), program_);
        return environment;
    }

    // Runs `script` with that environment in a network namespace of its own, waiting at most
    // `limitMs`; false when it had to be killed.
    bool run(const QString &script, const QProcessEnvironment &environment, int limitMs, int *exitCode) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"), script});
        if (!process.waitForStarted())
            return false;
        const bool finished = process.waitForFinished(limitMs);
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        *exitCode = process.exitCode();
        return finished;
    }

private:
    QTemporaryDir folder_;
    QDir dir_;
    QString program_;
    QString runtime_;
    QString report_;
    QString serverLog_;
    bool valid_ = false;
};

} // namespace marlix::test::e2e
