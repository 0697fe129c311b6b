#include "shell/build_settings.h"

#include "shell/generated_build_settings.h"

namespace marlix {

QString appVersionText()
{
    return QStringLiteral(MARLIX_APP_VERSION);
}

QString siteBaseUrl()
{
    return QStringLiteral(MARLIX_SITE_BASE_URL);
}

QString supportMailLocalPart()
{
    return QStringLiteral(MARLIX_SUPPORT_MAIL_LOCAL);
}

QString supportMailDomain()
{
    return QStringLiteral(MARLIX_SUPPORT_MAIL_DOMAIN);
}

QString supportAddress()
{
    return supportMailLocalPart() + u'@' + supportMailDomain();
}

} // namespace marlix
