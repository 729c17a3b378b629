/*
 * Synchronous HTTP for tests. httpCall sends one request with any method and waits in a nested
 * event loop until either the reply finishes or a single-shot timer fires. platformHeaders builds
 * the Authorization and API key headers that the platform's endpoints are called with.
 */
#include "httpcall.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "devplatform/devplatform.h"

HttpReply httpCall(const QByteArray &method, const QString &url, const QByteArray &body, const HttpHeaders &headers,
                   int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    QNetworkReply *answer = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(answer, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // The loop ends on whichever comes first: the reply's finished signal or the timer.
    loop.exec();
    HttpReply reply;
    // An unfinished reply means the timer won, so the reply is aborted and status stays 0. A
    // finished reply without an HTTP status, such as a refused connection, also gives 0, because
    // the invalid attribute converts to 0.
    if (answer->isFinished()) {
        reply.status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply.body = answer->readAll();
        reply.wwwAuthenticate = answer->rawHeader("WWW-Authenticate");
    } else {
        answer->abort();
    }
    // The reply is deleted here while the manager that created it still exists.
    delete answer;
    return reply;
}

QByteArray platformAuthorization()
{
    return "Basic " + QByteArray("admin:MesaVerdeLuz8342").toBase64();
}

HttpHeaders platformHeaders(const QString &apiKey)
{
    // An empty apiKey takes the demo restaurant's key.
    return {{"Authorization", platformAuthorization()},
            {"X-API-KEY", (apiKey.isEmpty() ? devplatform::DevPlatform::demoApiKey() : apiKey).toUtf8()}};
}
