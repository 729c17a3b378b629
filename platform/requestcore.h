#pragma once

#include <functional>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "platform/platformlog.h"

class QObject;

// Every exchange with the platform's REST service passes through one queue,
// in lanes, one per resource (requestLane): within a lane one request is on
// the wire at a time and the others wait their turn in the order they were
// sent; different lanes go side by side, so an approval's write never waits
// behind a slow order-list read or shop-status write. A request is sent with
// apiSend() and its answer,
// parsed as JSON, is handed to a function when it arrives; nothing waits.
// A null document is the only failure value: time-out, network or HTTP
// error, or a body that is not JSON. No caller waits for an answer in place:
// the code that needs it (the station core, every dialog) goes on in the
// function that gets it, so no station code runs inside another's wait.
//
// The host comes from platformClient().host. The host "localhost"
// (exactly) is development mode: plain HTTP to the development platform, GET
// to base B and PUT/POST to base A; every other host is "https://" + host.
// `path` begins with "/api/" and is appended to the base unchanged.

// How long a request waits for its answer.
constexpr int apiRequestTimeoutMs = 10000;
// The largest reply the station reads; a larger one is cut off, logged and
// handled as no answer, so a platform gone wrong cannot fill its memory.
constexpr qint64 apiReplyMaxBytes = 8 * 1024 * 1024;

// Default port of the development platform; the environment variable
// ZELPATO_DEV_PORT overrides it (tests run their own platform on a free port).
constexpr quint16 apiDevelopmentDefaultPort = 8088;

enum class ApiVerb { Get, Put, Post };

using ApiReply = std::function<void(const QJsonDocument &)>;

// Queues a request; `done` runs on the GUI thread with its answer once it
// has arrived (or failed). When `context` is given and destroyed before
// that, the request still runs its course but `done` is not called.
void apiSend(ApiVerb verb, const QJsonObject &body, const QString &path, const QString &apiKey, const QObject *context,
             ApiReply done);

// The lane a request goes in: "order/<number>" for one order's reads and
// status writes, none (empty: each goes on its own) for the order list,
// whose reader drops stale answers, "orderlist" for the other order reads
// (the poll), "shop" for the log-in and the shop's status, times and shifts,
// and the path's group ("itens", "apps") for the rest.
QString requestLane(const QString &path, const QJsonObject &body);

// A request is on the wire or waiting its turn.
bool apiBusy();

// How long a request may take on the wire (apiRequestTimeoutMs unless a
// test or benchmark shortens it).
void apiSetRequestTimeout(int ms);

// The development platform's origin, "http://localhost:" + its port, for the
// partners that development mode replaces with it (e.g. the push service).
QString apiDevelopmentOrigin();

// The base address a request of `verb` goes to for the configured `host`:
// a development base in development mode, "https://" + host otherwise.
QString apiBaseAddress(const QString &host, ApiVerb verb);
