#pragma once

// The addresses of the note API and the files server. Both are build settings. Plain HTTP is
// accepted only for this machine (127.0.0.0/8, ::1, "localhost"); anything else must be HTTPS,
// checked with the system's certificate rules.

#include <QString>
#include <QUrl>

#include <stdexcept>

namespace marlix {

class InsecureServerUrlError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Whether the host names this machine.
bool isLoopbackHost(const QString &host);

// The origin (scheme, host, port and an optional path prefix, without a trailing "/") of a
// server address that passes the rule above; InsecureServerUrlError otherwise (also for a
// malformed address, user info, a query or a fragment).
QString checkedServerOrigin(const QString &address);

// The build's server addresses, as configured.
QString noteApiBaseUrl();
QString filesBaseUrl();

} // namespace marlix
