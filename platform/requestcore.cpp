#include "platform/requestcore.h"

#include <QByteArray>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QHash>
#include <QQueue>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "platform/platformclient.h"
#include "platform/replysummary.h"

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

// One request: what goes out, and who hears the answer.
struct QueuedRequest
{
    ApiVerb verb = ApiVerb::Get;
    QJsonObject body;
    QString path;
    QString apiKey;
    bool hasContext = false;
    QPointer<const QObject> context;
    ApiReply done;
    quint64 sequence = 0; // order of sending, across lanes
};

// One resource's requests: one on the wire at a time, the rest waiting in
// the order they were sent.
struct Lane
{
    QQueue<QueuedRequest> waiting;
    QueuedRequest current;
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    QTimer *timer = nullptr;
    bool oversize = false; // cut off at apiReplyMaxBytes
};

// The station's platform requests, in lanes (requestLane): in order within a
// lane, lanes side by side, at most kMaxOnTheWire on the wire at once. Lives
// on the GUI thread for the whole process.
class RequestQueue : public QObject
{
public:
    // As many as Qt's network access opens to one host at once.
    static constexpr int kMaxOnTheWire = 6;

    void enqueue(QueuedRequest request)
    {
        request.sequence = ++m_sequence;
        QString name = requestLane(request.path, request.body);
        // A read in no lane goes beside every other.
        if (name.isEmpty())
            name = QStringLiteral("read/") + QString::number(request.sequence);
        m_lanes[name].waiting.enqueue(std::move(request));
        startWaiting();
    }

    bool busy() const
    {
        for (const Lane &lane : m_lanes) {
            if (lane.reply || !lane.waiting.isEmpty())
                return true;
        }
        return false;
    }
    void setTimeout(int ms) { m_timeoutMs = ms; }

private:
    // Starts the waiting requests that may go: the oldest first, one per
    // idle lane, while the wire has room.
    void startWaiting();
    void start(const QString &name, Lane &lane);
    void finish(const QString &name, bool timedOut);

    QHash<QString, Lane> m_lanes;
    int m_onTheWire = 0;
    quint64 m_sequence = 0;
    int m_timeoutMs = apiRequestTimeoutMs;
};

RequestQueue &requestQueue()
{
    static RequestQueue *queue = new RequestQueue;
    return *queue;
}

void RequestQueue::startWaiting()
{
    while (m_onTheWire < kMaxOnTheWire) {
        QString oldest;
        quint64 oldestSequence = 0;
        for (auto it = m_lanes.cbegin(); it != m_lanes.cend(); ++it) {
            const Lane &lane = it.value();
            if (lane.reply || lane.waiting.isEmpty())
                continue;
            const quint64 sequence = lane.waiting.head().sequence;
            if (oldestSequence == 0 || sequence < oldestSequence) {
                oldest = it.key();
                oldestSequence = sequence;
            }
        }
        if (oldestSequence == 0)
            return;
        start(oldest, m_lanes[oldest]);
    }
}

void RequestQueue::start(const QString &name, Lane &lane)
{
    lane.current = lane.waiting.dequeue();
    const QueuedRequest &current = lane.current;
    const PlatformClient &client = platformClient();

    QUrl url(apiBaseAddress(client.host, current.verb) + current.path, QUrl::TolerantMode);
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
    request.setRawHeader(QByteArrayLiteral("X-API-KEY"), current.apiKey.toLocal8Bit());
    // The credentials and the key go to the platform's own origin only: a
    // redirect elsewhere (another host, port or scheme) fails the request
    // instead of carrying them there. Qt 5 and Qt 6 differ in their default.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    // One manager per request: nothing (connections, cookies, credentials)
    // is carried from one request to the next.
    lane.manager = new QNetworkAccessManager(this);
    switch (current.verb) {
    case ApiVerb::Get:
        lane.reply = lane.manager->get(request);
        break;
    case ApiVerb::Put:
        lane.reply = lane.manager->put(request, QJsonDocument(current.body).toJson());
        break;
    case ApiVerb::Post:
        lane.reply = lane.manager->post(request, QJsonDocument(current.body).toJson());
        break;
    }
    ++m_onTheWire;
    lane.timer = new QTimer(lane.manager);
    lane.timer->setSingleShot(true);
    connect(lane.timer, &QTimer::timeout, this, [this, name] { finish(name, true); });
    connect(lane.reply, &QNetworkReply::finished, this, [this, name] { finish(name, false); });
    lane.oversize = false;
    connect(lane.reply, &QNetworkReply::downloadProgress, this, [this, name](qint64 received, qint64 total) {
        if (received <= apiReplyMaxBytes && total <= apiReplyMaxBytes)
            return;
        Lane &cut = m_lanes[name];
        cut.oversize = true;
        cut.reply->abort(); // finishes it
    });
    lane.timer->start(m_timeoutMs);
}

void RequestQueue::finish(const QString &name, bool timedOut)
{
    Lane &lane = m_lanes[name];
    QNetworkReply *reply = lane.reply;
    QNetworkAccessManager *manager = lane.manager;
    lane.reply = nullptr;
    lane.manager = nullptr;
    lane.timer->stop();
    lane.timer = nullptr;
    reply->disconnect(this);
    --m_onTheWire;

    const QueuedRequest &current = lane.current;
    const QString path = loggablePath(current.path);
    QJsonDocument result;
    // A reply that finished is never a time-out, whenever the time-out is
    // looked at.
    if (lane.oversize) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("resposta maior que %1 MiB recusada ").arg(apiReplyMaxBytes >> 20) + path;
    } else if (timedOut && !reply->isFinished()) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("timeout ") + path << errorName(reply->error());
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("saiu > error ") + path << errorName(reply->error());
    } else {
        if (current.verb != ApiVerb::Get)
            qCDebug(lcPlatform).noquote() << QStringLiteral("saiu > OK ") + path << errorName(reply->error());
        result = QJsonDocument::fromJson(reply->readAll());
        // The log's tags for a reply, which its readers search for; a PUT's
        // reply goes under the GET one.
        const QString tag
            = current.verb == ApiVerb::Post ? QStringLiteral("apiNetworkPost ") : QStringLiteral("apiNetworkGet ");
        // Replies carry customers' details and tokens: the log shows their shape.
        qCDebug(lcPlatform).noquote() << tag + replySummary(result) << reply->errorString();
        qCDebug(lcPlatform).noquote() << QStringLiteral("object ") + replySummary(QJsonDocument(result.object()));
    }
    reply->deleteLater();
    manager->deleteLater();

    // The next requests go out before this one's answer is handled, so a
    // request the handler sends waits behind those already queued in its
    // lane.
    const QueuedRequest finished = std::move(lane.current);
    lane.current = QueuedRequest();
    if (lane.waiting.isEmpty())
        m_lanes.remove(name);
    startWaiting();
    if (finished.done && (!finished.hasContext || finished.context))
        finished.done(result);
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

void apiSend(ApiVerb verb, const QJsonObject &body, const QString &path, const QString &apiKey, const QObject *context,
             ApiReply done)
{
    QueuedRequest request;
    request.verb = verb;
    request.body = body;
    request.path = path;
    request.apiKey = apiKey;
    request.hasContext = context != nullptr;
    request.context = context;
    request.done = std::move(done);
    requestQueue().enqueue(std::move(request));
}

QString requestLane(const QString &path, const QJsonObject &body)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts); // "api", group, operation, ...
    const QString group = parts.value(1);
    const QString operation = parts.value(2);
    if (group == QLatin1String("orders")) {
        if (operation == QLatin1String("orderstatus"))
            return QStringLiteral("order/") + QString::number(body.value(QStringLiteral("id_pedido")).toInt());
        if (operation == QLatin1String("userorder") || operation == QLatin1String("readorder"))
            return QStringLiteral("order/") + parts.value(4);
        // The station judges each list read by when it was sent and drops a
        // stale answer: a new read need not wait for an old one.
        if (operation == QLatin1String("orderlist"))
            return QString();
        return QStringLiteral("orderlist");
    }
    // The log-in, the shop's status, times and shifts: one resource, the shop.
    if (group == QLatin1String("merchants"))
        return QStringLiteral("shop");
    // The menu's writes and the reads that show them stay in one order.
    return group.isEmpty() ? QStringLiteral("other") : group;
}

bool apiBusy()
{
    return requestQueue().busy();
}

void apiSetRequestTimeout(int ms)
{
    requestQueue().setTimeout(ms > 0 ? ms : apiRequestTimeoutMs);
}
