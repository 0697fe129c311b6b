#pragma once

// What the engine needs to know to run the application module.

#include <QString>
#include <QStringList>

namespace marlix::engine {

struct EngineProject {
    QString assetsPath;            // data/app_assets
    QString icuDataPath;           // data/icudtl.dat (Qt uses the system's ICU; kept for the layout)
    QString applicationModulePath; // data/app.so
    QString entryPoint = QStringLiteral("main");
    QStringList entryPointArguments;

    // The project of a "data" folder: its assets, ICU data file and application module.
    static EngineProject forDataFolder(const QString &dataFolder);
};

} // namespace marlix::engine
