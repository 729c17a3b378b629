#include "platform/pushnotification.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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
    const QJsonObject body {
        {QStringLiteral("app_id"), appId},
        {QStringLiteral("included_segments"), QStringLiteral("Active Users")},
        {QStringLiteral("data"),
         QJsonObject {{QStringLiteral("title"), QStringLiteral("titulo")},
                      {QStringLiteral("subtitle"), QStringLiteral("subtitulo")}}},
        {QStringLiteral("contents"), QJsonObject {{QStringLiteral("en"), message}}},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

void sendPushNotification(const QString &appId, const QString &authorization, const QString &message, int timeoutMs,
                          const QObject *context, PushReply done)
{
    QNetworkRequest request {QUrl(pushNotificationUrl())};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!authorization.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"),
                             QByteArrayLiteral("Basic ") + authorization.toLocal8Bit());
    // The TLS configuration stays Qt's default, which verifies the service's
    // certificate, and no redirect leads elsewhere: the Authorization header
    // must only reach the push service.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    const QByteArray body = pushNotificationBody(appId, message);
    qCDebug(lcPlatform).noquote() << QStringLiteral("jsondoc onesignal ") + replySummary(QJsonDocument::fromJson(body));

    // The manager lives as long as its one request; the time-out aborts the
    // request, which then finishes like any other.
    auto *manager = new QNetworkAccessManager;
    QNetworkReply *reply = manager->post(request, body);
    auto *timer = new QTimer(manager);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);

    const bool hasContext = context != nullptr;
    const QPointer<const QObject> receiver(context);
    const bool withKey = !authorization.isEmpty();
    QObject::connect(reply, &QNetworkReply::finished, manager, [=]() mutable {
        timer->stop();
        // An aborted reply is closed: there is nothing to read.
        const QJsonDocument answer = QJsonDocument::fromJson(reply->isOpen() ? reply->readAll() : QByteArray());
        const int error = reply->error();
        // The key itself stays out of the log: it only says whether one was sent.
        qCDebug(lcPlatform).noquote() << QStringLiteral("networkPost onesignal ") + QString::number(error)
                                      << replySummary(answer) << reply->errorString()
                                      << (withKey ? QStringLiteral("Basic ***") : QStringLiteral("sem autorização"));
        reply->deleteLater();
        manager->deleteLater();
        // Taken out of the connection, so that what it holds (the sender's
        // guard against a second press) goes once it has run.
        const PushReply handler = std::move(done);
        done = nullptr;
        if (handler && (!hasContext || receiver))
            handler(error);
    });
    timer->start(timeoutMs);
}
