#include "server_url.h"

#include "core/server_config.h"

#include <QHostAddress>

namespace marlix {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    QHostAddress address;
    if (!address.setAddress(bare))
        return false;
    return address.isLoopback();
}

QString checkedServerOrigin(const QString &address)
{
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw InsecureServerUrlError("server address is not a valid URL");
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        throw InsecureServerUrlError("server address must be a bare origin");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        if (!isLoopbackHost(url.host()))
            throw InsecureServerUrlError("plain HTTP is only allowed to this machine");
    } else if (scheme != QLatin1String("https")) {
        throw InsecureServerUrlError("server address must use HTTPS");
    }
    QString origin = url.toString(QUrl::FullyEncoded);
    while (origin.endsWith(u'/'))
        origin.chop(1);
    return origin;
}

QString noteApiBaseUrl()
{
    return QStringLiteral(MARLIX_NOTE_API_BASE_URL);
}

QString filesBaseUrl()
{
    return QStringLiteral(MARLIX_FILES_BASE_URL);
}

} // namespace marlix
