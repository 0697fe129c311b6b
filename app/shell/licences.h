#pragma once

// Licence texts of the fonts and the place-name data. Registering a collector loads nothing;
// texts are read only when something collects them.

#include <QString>
#include <QStringList>

#include <functional>

namespace marlix {

struct LicenceEntry {
    QStringList packages;
    QString text;
};

// Gives entries one at a time to the consumer until it returns false.
using LicenceConsumer = std::function<bool(const LicenceEntry &entry)>;
using LicenceCollector = std::function<void(const LicenceConsumer &consumer)>;

void registerLicenceCollector(LicenceCollector collector);
void collectLicences(const LicenceConsumer &consumer);
void clearLicenceCollectors();

// The fonts' licences, then the place table's, read from the assets folder (and cached).
LicenceCollector fontAndPlaceLicences(QString assetsFolder);

} // namespace marlix
