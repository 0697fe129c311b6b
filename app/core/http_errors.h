#pragma once

// Failures of an HTTP exchange that are not a server's answer: the request did not get through,
// or the answer did not start in time. Neither is a refusal by the server.

#include <QNetworkReply>

#include <stdexcept>
#include <string>

namespace marlix {

// No connection, name resolution, TLS, a dropped connection: the HTTP client's own error.
class TransportError : public std::runtime_error {
public:
    TransportError(QNetworkReply::NetworkError kind, const std::string &message);

    QNetworkReply::NetworkError kind() const { return kind_; }
    // The enum name of the kind ("ConnectionRefusedError", ...).
    std::string kindName() const;

private:
    QNetworkReply::NetworkError kind_;
};

// The status line and headers did not arrive within the time limit.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a finished reply's error is a failure of the transfer itself, as opposed to the
// error Qt also sets for 4xx and 5xx statuses.
bool isTransportFailure(QNetworkReply::NetworkError error);

} // namespace marlix
