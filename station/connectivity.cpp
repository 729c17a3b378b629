#include "station/connectivity.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "platform/requestcore.h"

QString internetProbeAddress(const QString &host)
{
    const QString configured = qEnvironmentVariable("ZELPATO_PROBE_URL");
    if (!configured.isEmpty())
        return configured;
    if (host == QLatin1String("localhost"))
        return apiBaseAddress(host, ApiVerb::Get) + QLatin1Char('/');
    return QString::fromLatin1(kDefaultProbeAddress);
}

bool probeInternet(const QUrl &url, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager.get(request);
    QTimer timer;
    timer.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    if (!reply->isFinished())
        reply->abort();
    const bool reachable = reply->bytesAvailable() > 0;
    delete reply;
    return reachable;
}
