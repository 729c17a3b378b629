#include "platform/requestcore.h"

#include <QByteArray>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQueue>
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
};

// The station's platform requests, one on the wire at a time. Lives on the
// GUI thread for the whole process.
class RequestQueue : public QObject
{
public:
    void enqueue(QueuedRequest request)
    {
        m_waiting.enqueue(std::move(request));
        if (!m_reply)
            startNext();
    }

    bool busy() const { return m_reply || !m_waiting.isEmpty(); }
    void setTimeout(int ms) { m_timeoutMs = ms; }

private:
    void startNext();
    void finish(bool timedOut);

    QQueue<QueuedRequest> m_waiting;
    QueuedRequest m_current;
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_timer = nullptr;
    int m_timeoutMs = apiRequestTimeoutMs;
};

RequestQueue &requestQueue()
{
    static RequestQueue *queue = new RequestQueue;
    return *queue;
}

void RequestQueue::startNext()
{
    if (m_waiting.isEmpty())
        return;
    m_current = m_waiting.dequeue();
    const PlatformClient &client = platformClient();

    QUrl url(apiBaseAddress(client.host, m_current.verb) + m_current.path, QUrl::TolerantMode);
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
    request.setRawHeader(QByteArrayLiteral("X-API-KEY"), m_current.apiKey.toLocal8Bit());

    // One manager per request: nothing (connections, cookies, credentials)
    // is carried from one request to the next.
    m_manager = new QNetworkAccessManager(this);
    switch (m_current.verb) {
    case ApiVerb::Get:
        m_reply = m_manager->get(request);
        break;
    case ApiVerb::Put:
        m_reply = m_manager->put(request, QJsonDocument(m_current.body).toJson());
        break;
    case ApiVerb::Post:
        m_reply = m_manager->post(request, QJsonDocument(m_current.body).toJson());
        break;
    }
    m_timer = new QTimer(m_manager);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { finish(true); });
    connect(m_reply, &QNetworkReply::finished, this, [this] { finish(false); });
    m_timer->start(m_timeoutMs);
}

void RequestQueue::finish(bool timedOut)
{
    QNetworkReply *reply = m_reply;
    QNetworkAccessManager *manager = m_manager;
    m_reply = nullptr;
    m_manager = nullptr;
    m_timer->stop();
    m_timer = nullptr;
    reply->disconnect(this);

    const QString path = loggablePath(m_current.path);
    QJsonDocument result;
    // A reply that finished is never a time-out, whenever the time-out is
    // looked at.
    if (timedOut && !reply->isFinished()) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("timeout ") + path << errorName(reply->error());
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("saiu > error ") + path << errorName(reply->error());
    } else {
        if (m_current.verb != ApiVerb::Get)
            qCDebug(lcPlatform).noquote() << QStringLiteral("saiu > OK ") + path << errorName(reply->error());
        result = QJsonDocument::fromJson(reply->readAll());
        // The log's tags for a reply, which its readers search for; a PUT's
        // reply goes under the GET one.
        const QString tag
            = m_current.verb == ApiVerb::Post ? QStringLiteral("apiNetworkPost ") : QStringLiteral("apiNetworkGet ");
        // Replies carry customers' details and tokens: the log shows their shape.
        qCDebug(lcPlatform).noquote() << tag + replySummary(result) << reply->errorString();
        qCDebug(lcPlatform).noquote() << QStringLiteral("object ") + replySummary(QJsonDocument(result.object()));
    }
    reply->deleteLater();
    manager->deleteLater();

    // The next request goes out before this one's answer is handled, so a
    // request the handler sends waits behind those already queued.
    const QueuedRequest finished = std::move(m_current);
    m_current = QueuedRequest();
    startNext();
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

bool apiBusy()
{
    return requestQueue().busy();
}

void apiSetRequestTimeout(int ms)
{
    requestQueue().setTimeout(ms > 0 ? ms : apiRequestTimeoutMs);
}
