#pragma once

// Settings of the build the shell shows or talks to: the version, the makers' site (update
// manifest, download page, legal pages) and the support mailbox.

#include <QString>

namespace marlix {

// The running version ("1.2.7"), the project version of the build.
QString appVersionText();

// The makers' site, ending in "/".
QString siteBaseUrl();

// The support mailbox: its local part and domain, and the address they make.
QString supportMailLocalPart();
QString supportMailDomain();
QString supportAddress();

} // namespace marlix
