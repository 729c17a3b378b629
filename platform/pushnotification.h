#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

class QObject;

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

// What a push's sender hears: the reply's network error code, 0 when the
// service took the message, OperationCanceledError after the time-out.
using PushReply = std::function<void(int error)>;

// Posts the push and returns at once. `done` runs on the GUI thread when the
// service has answered, or after `timeoutMs`, when the request is aborted;
// when `context` is given and is gone by then, the push still runs its
// course but `done` is not called. The server's certificate is verified as
// for any HTTPS request.
void sendPushNotification(const QString &appId, const QString &authorization, const QString &message, int timeoutMs,
                          const QObject *context, PushReply done);
