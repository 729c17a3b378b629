#include "platform/requestcore.h"

#include <QByteArray>
#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "platform/platformclient.h"


namespace {

// The fixed credential pair of the platform's HTTP Basic authentication.
const QString kApiUser = QStringLiteral("admin");
const QString kApiPassword = QStringLiteral("MesaVerdeLuz8342");

// The development hosts. They are two different names of this machine on
// purpose: reads and writes reach the development platform under different
// Host headers, as they reach two different hosts of the real platform.
const QString kDevelopmentBaseA = QStringLiteral("http://localhost:%1/prj");
const QString kDevelopmentBaseB = QStringLiteral("http://127.0.0.1:%1/prj");

quint16 developmentPort()
{
    bool ok = false;
    const uint port = qEnvironmentVariable("ZELPATO_DEV_PORT").toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return apiDevelopmentDefaultPort;
    return static_cast<quint16>(port);
}

// The log-in path carries the password's digest, which no log line shows.
QString loggablePath(const QString &path)
{
    const QString login = QStringLiteral("/api/merchants/getid/");
    if (!path.startsWith(login))
        return path;
    const int digest = path.lastIndexOf(QLatin1Char('/'));
    return digest > login.size() ? path.left(digest + 1) + QStringLiteral("***") : path;
}

QString errorName(QNetworkReply::NetworkError error)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(error);
}

QJsonDocument apiRequest(ApiVerb verb, const QJsonObject &body, const QString &path, const QString &apiKey)
{
    QJsonDocument result;
    PlatformClient &client = platformClient();
    if (client.busy)
        return result;
    client.busy = true;

    QUrl url(apiBaseAddress(client.host, verb) + path, QUrl::TolerantMode);
    url.setUserName(kApiUser, QUrl::DecodedMode);
    url.setPassword(kApiPassword, QUrl::DecodedMode);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Qt sends the URL's credentials only after a 401 challenge, and a new
    // manager per call forgets them: every call would go out twice, and a
    // platform that refuses without a Basic challenge would lock the station
    // out. The same pair goes with the first attempt.
    request.setRawHeader(QByteArrayLiteral("Authorization"),
                         "Basic " + (kApiUser + QLatin1Char(':') + kApiPassword).toUtf8().toBase64());
    request.setRawHeader(QByteArrayLiteral("X-API-KEY"), apiKey.toLocal8Bit());

    // One manager per call: nothing (connections, cookies, credentials) is
    // carried from one request to the next.
    QNetworkAccessManager manager;
    QNetworkReply *reply = nullptr;
    switch (verb) {
    case ApiVerb::Get:
        reply = manager.get(request);
        break;
    case ApiVerb::Put:
        reply = manager.put(request, QJsonDocument(body).toJson());
        break;
    case ApiVerb::Post:
        reply = manager.post(request, QJsonDocument(body).toJson());
        break;
    }

    QTimer timer;
    timer.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(apiRequestTimeoutMs);
    loop.exec();

    if (!timer.isActive()) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("timeout ") + loggablePath(path) << errorName(reply->error());
        QObject::disconnect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        reply->abort();
        client.busy = false;
        delete reply;
        return result;
    }
    timer.stop();

    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("saiu > error ") + loggablePath(path)
                                        << errorName(reply->error());
        client.busy = false;
        delete reply;
        return result;
    }

    if (verb != ApiVerb::Get)
        qCDebug(lcPlatform).noquote() << QStringLiteral("saiu > OK ") + loggablePath(path) << errorName(reply->error());
    result = QJsonDocument::fromJson(reply->readAll());
    const QString tag = verb == ApiVerb::Post ? QStringLiteral("apiNetworkPost ") : QStringLiteral("apiNetworkGet ");
    qCDebug(lcPlatform).noquote() << tag + QString::fromUtf8(result.toJson(QJsonDocument::Compact))
                                  << reply->errorString();
    qCDebug(lcPlatform).noquote() << QStringLiteral("object ")
            + QString::fromUtf8(QJsonDocument(result.object()).toJson(QJsonDocument::Compact));
    client.busy = false;
    delete reply;
    return result;
}

} // namespace

QString apiDevelopmentOrigin()
{
    return QStringLiteral("http://localhost:%1").arg(developmentPort());
}

QString apiBaseAddress(const QString &host, ApiVerb verb)
{
    // Case-sensitive on purpose: "LocalHost" is an ordinary host name.
    if (host == QLatin1String("localhost"))
        return (verb == ApiVerb::Get ? kDevelopmentBaseB : kDevelopmentBaseA).arg(developmentPort());
    return QStringLiteral("https://") + host;
}

QJsonDocument apiNetworkGet(const QString &path, const QString &apiKey)
{
    return apiRequest(ApiVerb::Get, QJsonObject(), path, apiKey);
}

QJsonDocument apiNetworkPut(const QJsonObject &body, const QString &path, const QString &apiKey)
{
    return apiRequest(ApiVerb::Put, body, path, apiKey);
}

QJsonDocument apiNetworkPost(const QJsonObject &body, const QString &path, const QString &apiKey)
{
    return apiRequest(ApiVerb::Post, body, path, apiKey);
}
