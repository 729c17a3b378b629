#pragma once

#include <QByteArray>
#include <QString>

// One push message to the users of the customer app, posted to the push
// service's REST API. This is not a platform request: it goes to another
// host, outside the request core's one-at-a-time rule and credentials. In
// development mode (host "localhost") it goes to the development platform,
// which records it.

// The push service's host.
constexpr char pushServiceHost[] = "onesignal.com";

// How long a push waits for its reply before it gives up.
constexpr int pushReplyTimeoutMs = 15000;

// Where the push goes: "https://" + pushServiceHost + "/api/v1/notifications",
// or the development platform's same path in development mode.
QString pushNotificationUrl();

// The request body for `appId` and `message`, as indented JSON.
QByteArray pushNotificationBody(const QString &appId, const QString &message);

// Posts the push and waits (in a local event loop) for the reply, at most
// `timeoutMs`; then the request is aborted. Returns the reply's network
// error code: 0 when the service took it, OperationCanceledError after the
// time-out. The server's certificate is verified as for any HTTPS request.
int sendPushNotification(const QString &appId, const QString &authorization, const QString &message,
                         int timeoutMs = pushReplyTimeoutMs);
