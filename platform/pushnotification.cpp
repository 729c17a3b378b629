#include "platform/pushnotification.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "platform/platformclient.h"
#include "platform/replysummary.h"
#include "platform/requestcore.h"

namespace {

const QString kPushPath = QStringLiteral("/api/v1/notifications");

} // namespace

QString pushNotificationUrl()
{
    if (platformClient().host == QLatin1String("localhost"))
        return apiDevelopmentOrigin() + kPushPath;
    return QStringLiteral("https://") + QLatin1String(pushServiceHost) + kPushPath;
}

QByteArray pushNotificationBody(const QString &appId, const QString &message)
{
    const QJsonObject body{
        {QStringLiteral("app_id"), appId},
        {QStringLiteral("included_segments"), QStringLiteral("Active Users")},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("title"), QStringLiteral("titulo")},
                                             {QStringLiteral("subtitle"), QStringLiteral("subtitulo")}}},
        {QStringLiteral("contents"), QJsonObject{{QStringLiteral("en"), message}}},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

int sendPushNotification(const QString &appId, const QString &authorization, const QString &message,
                         int timeoutMs)
{
    QNetworkRequest request{QUrl(pushNotificationUrl())};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!authorization.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic ") + authorization.toLocal8Bit());
    // The TLS configuration stays Qt's default, which verifies the service's
    // certificate: the Authorization header must only reach the push service.

    const QByteArray body = pushNotificationBody(appId, message);
    qCDebug(lcPlatform).noquote() << QStringLiteral("jsondoc onesignal ") + replySummary(QJsonDocument::fromJson(body));

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.post(request, body);

    QTimer timer;
    timer.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        QObject::disconnect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        reply->abort();
    }

    const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
    const int error = reply->error();
    // The key itself stays out of the log: it only says whether one was sent.
    qCDebug(lcPlatform).noquote() << QStringLiteral("networkPost onesignal ") + QString::number(error)
                                  << replySummary(answer) << reply->errorString()
                                  << (authorization.isEmpty() ? QStringLiteral("sem autorização") : QStringLiteral("Basic ***"));
    delete reply;
    return error;
}
