#pragma once

#include <functional>

#include <QString>
#include <QUrl>

class QObject;

// The internet probe of the connectivity watch.

// Where the probe asks: the address in ZELPATO_PROBE_URL when it is set (in
// both modes, so tests can point it at a local server); otherwise, in
// development mode (host "localhost") the development platform, and else an
// address made to answer connectivity checks with a few bytes over plain
// HTTP (a site's root page would now redirect with an empty body, and cost
// tens of kilobytes every 5 s on a metered line).
QString internetProbeAddress(const QString &host);

constexpr char kDefaultProbeAddress[] = "http://detectportal.firefox.com/success.txt";

// How long one probe may take, so the 5 s cadence keeps its pace.
constexpr int kInternetProbeTimeoutMs = 4000;

// GETs `url` without waiting, for at most `timeoutMs`, and follows redirects that are no less safe than
// the original (HTTP to HTTPS yes, HTTPS to HTTP no). True when the final
// reply has at least one byte of body, whatever its status code; false for
// an empty body, a network error or no answer in time. `done` gets the
// result on the GUI thread, unless `context` was given and is gone by then.
void probeInternet(const QUrl &url, int timeoutMs, const QObject *context, std::function<void(bool)> done);
