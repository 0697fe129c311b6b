#include "http_errors.h"

#include <QMetaEnum>

namespace marlix {

TransportError::TransportError(QNetworkReply::NetworkError kind, const std::string &message)
    : std::runtime_error(message), kind_(kind)
{
}

std::string TransportError::kindName() const
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(kind_);
    return name ? std::string(name) : std::string("UnknownNetworkError");
}

bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // 1..199: connection, TLS and proxy failures. ProtocolFailure: the transfer broke off (a
    // truncated body, a broken HTTP/2 stream). The 2xx..4xx codes only mirror an HTTP status.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure;
}

} // namespace marlix
