#pragma once

// For the process tests of the end-to-end drivers (e2e_driver.h): one call that lays out the bundle
// (e2e_bundle.h), runs a shell script after the server's start in a network namespace of its own,
// and gives back the driver's report as lines. The script gets $SERVER, $SERVER_LOG, $PROGRAM and
// $MARLIX_TEST_REPORT.

#include "support/e2e_bundle.h"

namespace marlix::test::e2e {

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

// Runs `script` (after serverStartScript()) with the account of `email` and `password`; `extra`
// adds to the environment. Gives up after `limitMs`.
inline ProcessRun runDriverProcess(const ProcessPaths &paths, const QString &script, const QString &email,
                                   const QString &password, int limitMs,
                                   const QProcessEnvironment &extra = QProcessEnvironment())
{
    ProcessRun run;
    const Bundle bundle(paths.runner, paths.driver, paths.module, paths.bundle + QStringLiteral("/data/app_assets"));
    if (!bundle.isValid())
        return run;
    run.prepared = true;
    QProcessEnvironment environment = bundle.environment(paths.bundle, paths.server, email, password);
    environment.insert(extra);
    run.finished = bundle.run(serverStartScript() + script, environment, limitMs, &run.exitCode);
    run.lines = reportLines(bundle.report());
    return run;
}

} // namespace marlix::test::e2e
