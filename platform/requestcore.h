#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "platform/platformlog.h"

// The three request functions through which every exchange with the
// platform's REST service passes. Each call blocks its caller (but not the
// application: it waits in a local event loop) until the answer arrives or
// apiRequestTimeoutMs has passed, and returns the answer parsed as JSON. A
// null document is the only failure value: busy, time-out, network or HTTP
// error, or a body that is not JSON. Only one request is in flight in the
// whole station; a call made while platformClient().busy is set returns a
// null document at once, without a request and without a log line.
//
// The host comes from platformClient().host. The host "localhost"
// (exactly) is development mode: plain HTTP to the development platform, GET
// to base B and PUT/POST to base A; every other host is "https://" + host.
// `path` begins with "/api/" and is appended to the base unchanged.

// How long a request waits for its answer.
constexpr int apiRequestTimeoutMs = 10000;

// Default port of the development platform; the environment variable
// ZELPATO_DEV_PORT overrides it (tests run their own platform on a free port).
constexpr quint16 apiDevelopmentDefaultPort = 8088;

enum class ApiVerb { Get, Put, Post };

// The development platform's origin, "http://localhost:" + its port, for the
// partners that development mode replaces with it (e.g. the push service).
QString apiDevelopmentOrigin();

// The base address a request of `verb` goes to for the configured `host`:
// a development base in development mode, "https://" + host otherwise.
QString apiBaseAddress(const QString &host, ApiVerb verb);

QJsonDocument apiNetworkGet(const QString &path, const QString &apiKey);
QJsonDocument apiNetworkPut(const QJsonObject &body, const QString &path, const QString &apiKey);
QJsonDocument apiNetworkPost(const QJsonObject &body, const QString &path, const QString &apiKey);
