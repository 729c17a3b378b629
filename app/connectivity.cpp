/*
 * Chooses the probe address: the development platform's GET base for localhost, otherwise a public
 * site.
 */
#include "app/connectivity.h"

#include "platform/requestcore.h"

QString internetProbeAddress(const QString &host)
{
    if (host == QLatin1String("localhost"))
        return apiBaseAddress(host, ApiVerb::Get) + QLatin1Char('/');
    return QStringLiteral("http://www.wikipedia.org/");
}
