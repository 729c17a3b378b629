/*
 * Picks the probe address and runs one GET probe with a timeout, reporting only whether any body
 * bytes came back.
 */
#include "station/connectivity.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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

void probeInternet(const QUrl &url, int timeoutMs, const QObject *context, std::function<void(bool)> done)
{
    // One manager per probe, gone with its reply: a probe every 5 s all day
    // keeps nothing.
    auto *manager = new QNetworkAccessManager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager->get(request);
    auto *timer = new QTimer(manager);
    timer->setSingleShot(true);
    QPointer<const QObject> guard(context);
    const bool hasContext = context != nullptr;
    // finish runs on whichever comes first, the reply's end or the timeout. It disconnects both
    // sources at once so the other cannot call it a second time. Deleting the manager later also
    // takes the reply and the timer, both owned by it.
    auto finish = [manager, reply, timer, guard, hasContext, done = std::move(done)] {
        timer->stop();
        reply->disconnect();
        timer->disconnect();
        if (!reply->isFinished())
            reply->abort();
        const bool reachable = reply->bytesAvailable() > 0;
        manager->deleteLater();
        // hasContext tells apart a context never given, which always reports, from one that was
        // given and has since been destroyed, whose QPointer is now null.
        if (done && (!hasContext || guard))
            done(reachable);
    };
    QObject::connect(reply, &QNetworkReply::finished, manager, finish);
    QObject::connect(timer, &QTimer::timeout, manager, finish);
    timer->start(timeoutMs);
}
