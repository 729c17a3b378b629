#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP answer as the tests look at it.
struct HttpReply
{
    int status = 0; // 0: no answer in time
    QByteArray body;
    QByteArray wwwAuthenticate; // the challenge of a 401
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One blocking HTTP exchange with a JSON content type, waiting in a local
// event loop. The URL is taken as written, so "%2F" stays an escape inside
// its segment. A request still unanswered after `timeoutMs` is aborted.
HttpReply httpCall(const QByteArray &method, const QString &url, const QByteArray &body = QByteArray(),
                   const HttpHeaders &headers = HttpHeaders(), int timeoutMs = 30000);

// The platform's Basic credentials, as the station sends them.
QByteArray platformAuthorization();
// Those credentials and the API key (the demo restaurant's when empty).
HttpHeaders platformHeaders(const QString &apiKey = QString());
