/*
 * Runs a fake delivery platform over HTTP for development and tests. An httplib server on its own
 * thread sends every request through Impl::serve. serve records the request and applies any
 * matching injected fault. It then answers REST calls under /prj from PlatformState and push calls
 * under /api/v1/notifications, while /_dev control routes let tests create orders, change
 * statuses, inspect records, add faults and schedule outages. The state, records, faults and hook
 * live in Impl behind one mutex, and messages the state produces reach the publisher hook only
 * after that lock is released. An outage stops the server on a separate thread and restarts it on
 * the same port, keeping the seeded state.
 */
#include "devplatform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUuid>

#include <httplib.h>

#include "platformstate.h"

// The seed resource lives in this static library: register it explicitly,
// a static initialiser alone would be dropped by the linker.
static void initSeedResource()
{
    Q_INIT_RESOURCE(devplatform);
}

namespace devplatform {

Q_LOGGING_CATEGORY(lcDev, "zelpato.devplatform")

namespace {

    // Fixed Basic credentials that every /prj call must present; serve builds the expected
    // Authorization value from them.
    const char *const kBasicUser = "admin";
    const char *const kBasicPassword = "MesaVerdeLuz8342";
    // Seed read when Options::seedFile is empty.
    const char *const kBuiltInSeed = ":/devplatform/seed/demo.json";

    // Splits the raw path at '/' and percent-decodes every piece after the first, the empty piece
    // before the leading slash being skipped. E.g. "/prj/a%20b/" gives ["prj", "a b", ""], so a
    // trailing slash leaves an empty last segment.
    QStringList decodedSegments(const QByteArray &rawPath)
    {
        QStringList segments;
        const QList<QByteArray> parts = rawPath.split('/');
        for (int i = 1; i < parts.size(); ++i)
            segments.append(QString::fromUtf8(QByteArray::fromPercentEncoding(parts.at(i))));
        return segments;
    }

    // The content type follows the body: anything that parses as JSON is sent as JSON, everything
    // else as plain text.
    void answer(httplib::Response &res, int status, const QByteArray &body)
    {
        res.status = status;
        const bool isJson = !QJsonDocument::fromJson(body).isNull();
        res.set_content(body.constData(), static_cast<size_t>(body.size()),
                        isJson ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
    }

    // Builds the object that GET /_dev/requests lists for one record; the body is turned into
    // UTF-8 text.
    QJsonObject requestJson(const RecordedRequest &r)
    {
        QJsonObject headers;
        for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it)
            headers.insert(it.key(), it.value());
        return QJsonObject {{QStringLiteral("method"), r.method},
                            {QStringLiteral("target"), r.target},
                            {QStringLiteral("path"), r.path},
                            {QStringLiteral("headers"), headers},
                            {QStringLiteral("body"), QString::fromUtf8(r.body)},
                            {QStringLiteral("challenged"), r.challenged},
                            {QStringLiteral("faulted"), r.faulted}};
    }

} // namespace

// Everything the server threads, the outage thread and the owner share. `mutex` guards the state,
// records, faults, pushes, publisher, error and `stopping`, and `stopSignal` wakes delayed or held
// answers when the server stops.
struct DevPlatform::Impl
{
    Options options;
    mutable std::mutex mutex;
    std::condition_variable stopSignal;
    bool stopping = false;

    PlatformState state;
    // Set by the first successful start and never cleared, so later starts keep what the station
    // wrote.
    bool seeded = false;
    QList<RecordedRequest> requests;
    QList<Fault> faults;
    QJsonArray pushes;
    std::function<void(const QByteArray &)> publisher;
    std::function<void(int ms)> outageRequested; // the control request asks DevPlatform for an outage
    QString error;

    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // Kept across stops so a restart with port 0 binds the port chosen the first time.
    quint16 boundPort = 0;

    // A scheduled outage: its thread, and what ends it early (destruction).
    std::thread outage;
    std::mutex outageMutex;
    std::condition_variable outageSignal;
    bool outageCancelled = false;
    // Atomic because isAway() reads it without any lock while the outage thread writes it.
    std::atomic<bool> away {false};

    void serve(const httplib::Request &req, httplib::Response &res);
    void serveControl(const QString &method, const QStringList &segments, const QByteArray &body,
                      httplib::Response &res);
    void servePush(const RecordedRequest &recorded, httplib::Response &res);
    void publish(const QList<QByteArray> &messages);
    bool takeFault(const QString &target, Fault *fault);
};

// Copies the hook under the lock and calls it after releasing it, so the hook never runs with the
// mutex held; with no hook set the messages are only logged.
void DevPlatform::Impl::publish(const QList<QByteArray> &messages)
{
    std::function<void(const QByteArray &)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex);
        hook = publisher;
    }
    for (const QByteArray &message : messages) {
        qCDebug(lcDev) << "publish" << message;
        if (hook)
            hook(message);
    }
}

// The first fault whose path is a prefix of the raw target (also accepted
// without the leading "/prj"; an empty path matches every request); a
// counted fault is used up here.
bool DevPlatform::Impl::takeFault(const QString &target, Fault *fault)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Faults are tried in the order they were added; the first match wins.
    for (int i = 0; i < faults.size(); ++i) {
        Fault &f = faults[i];
        // E.g. a fault on "/api/x" matches both "/api/x/1" and "/prj/api/x/1"; mid(4) drops "/prj"
        // and keeps the slash.
        const bool matches = target.startsWith(f.path)
            || (target.startsWith(QLatin1String("/prj/")) && target.mid(4).startsWith(f.path));
        if (!matches)
            continue;
        *fault = f;
        // A count of 0 or less means unlimited (the control route defaults it to -1); a count of 2
        // matches twice and is removed on the second use.
        if (f.count > 0 && --f.count == 0)
            faults.removeAt(i);
        return true;
    }
    return false;
}

void DevPlatform::Impl::serve(const httplib::Request &req, httplib::Response &res)
{
    // The target is raw and still percent-encoded; the query is cut off, so faults and records see
    // the path only.
    const QByteArray rawTarget = QByteArray::fromStdString(req.target);
    const int query = rawTarget.indexOf('?');
    const QByteArray rawPath = query < 0 ? rawTarget : rawTarget.left(query);
    const QStringList segments = decodedSegments(rawPath);
    const QString method = QString::fromStdString(req.method);
    const QByteArray body = QByteArray::fromStdString(req.body);

    // Control routes are neither recorded nor faulted nor checked for credentials.
    if (!segments.isEmpty() && segments.first() == QLatin1String("_dev")) {
        serveControl(method, segments.mid(1), body, res);
        return;
    }

    RecordedRequest recorded;
    recorded.method = method;
    recorded.target = QString::fromUtf8(rawPath);
    // The normalised path comes from the decoded segments, e.g. the raw "/prj/a%20b" gives "/prj/a
    // b".
    recorded.path = QLatin1Char('/') + segments.join(QLatin1Char('/'));
    for (const auto &header : req.headers) {
        // httplib adds the connection's addresses as pseudo headers.
        if (header.first == "REMOTE_ADDR" || header.first == "REMOTE_PORT" || header.first == "LOCAL_ADDR"
            || header.first == "LOCAL_PORT")
            continue;
        // Names are lower-cased and repeated headers joined with ", ", so the lookups below use
        // lower-case names.
        const QString name = QString::fromStdString(header.first).toLower();
        const QString value = QString::fromStdString(header.second);
        recorded.headers.insert(
            name,
            recorded.headers.contains(name) ? recorded.headers.value(name) + QStringLiteral(", ") + value : value);
    }
    recorded.body = body;
    // The Authorization header must equal this text exactly, prefix and padding included.
    const QByteArray expected = "Basic " + QByteArray(QByteArray(kBasicUser) + ':' + kBasicPassword).toBase64();
    const bool authenticated = recorded.headers.value(QStringLiteral("authorization")).toUtf8() == expected;
    // The internet probe of development mode asks for "/prj/" without
    // credentials on purpose; only REST calls count.
    recorded.challenged = !authenticated && segments.size() > 2 && segments.at(0) == QLatin1String("prj")
        && segments.at(1) == QLatin1String("api");
    // Matching uses the raw target, so a fault path must be written percent-encoded, as clients
    // send it.
    Fault fault;
    const bool hasFault = takeFault(recorded.target, &fault);
    // Runs when this function returns, after the answer was made: the answer
    // leaves only then.
    struct HeldAnswer
    {
        Impl *impl;
        int ms;
        // The wait ends early once stopping is set, so stop() does not sit through a long hold.
        ~HeldAnswer()
        {
            if (ms <= 0)
                return;
            std::unique_lock<std::mutex> lock(impl->mutex);
            impl->stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return impl->stopping; });
        }
    } held {this, hasFault ? fault.holdMs : 0};
    // A fault with status 0 only delays or holds; the request then goes on normally and is not
    // marked faulted.
    recorded.faulted = hasFault && fault.status != 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.append(recorded);
    }
    qCDebug(lcDev) << method << recorded.target;

    if (hasFault) {
        // delayMs waits before the answer is built and holdMs after it; both end early when the
        // server stops.
        if (fault.delayMs > 0) {
            std::unique_lock<std::mutex> lock(mutex);
            stopSignal.wait_for(lock, std::chrono::milliseconds(fault.delayMs), [this] { return stopping; });
        }
        if (fault.status != 0) {
            answer(res, fault.status, fault.body);
            return;
        }
    }

    // Push calls are matched before the /prj rule and need no Basic credentials.
    if (recorded.path == QLatin1String("/api/v1/notifications")) {
        if (method != QLatin1String("POST")) {
            answer(res, 404, errorBody(QStringLiteral("operação desconhecida")));
            return;
        }
        servePush(recorded, res);
        return;
    }
    if (segments.isEmpty() || segments.first() != QLatin1String("prj")) {
        answer(res, 404, errorBody(QStringLiteral("caminho desconhecido: %1").arg(recorded.path)));
        return;
    }

    // Every /prj call without the right credentials, the probe on "/prj/" included, gets a 401
    // challenge; only /prj/api calls were counted as challenged above.
    if (!authenticated) {
        res.set_header("WWW-Authenticate", "Basic realm=\"zelpato\"");
        answer(res, 401, errorBody(QStringLiteral("credenciais inválidas")));
        return;
    }

    Reply reply;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The key is compared inside the lock because the state holds it; segments.mid(1) hands
        // the state the path after "prj".
        if (recorded.headers.value(QStringLiteral("x-api-key")) != state.apiKey()) {
            reply.status = 403;
            reply.body = errorBody(QStringLiteral("chave de API inválida"));
        } else {
            reply = state.handle(method, segments.mid(1), body, QDateTime::currentSecsSinceEpoch());
        }
    }
    // publish runs before serve returns, so the hook is called before the response is sent.
    answer(res, reply.status, reply.body);
    publish(reply.published);
}

// Answers like a push service: an id and the number of recipients.
void DevPlatform::Impl::servePush(const RecordedRequest &recorded, httplib::Response &res)
{
    // Any JSON object is accepted; it is stored with the caller's authorization header for GET
    // /_dev/pushes, and the recipient count comes from the state.
    const QJsonDocument doc = QJsonDocument::fromJson(recorded.body);
    if (!doc.isObject()) {
        answer(res, 400,
               QJsonDocument(
                   QJsonObject {{QStringLiteral("errors"), QJsonArray {QStringLiteral("body is not a JSON object")}}})
                   .toJson(QJsonDocument::Compact));
        return;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    int recipients = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        recipients = state.pushRecipients();
        pushes.append(
            QJsonObject {{QStringLiteral("id"), id},
                         {QStringLiteral("authorization"), recorded.headers.value(QStringLiteral("authorization"))},
                         {QStringLiteral("body"), doc.object()}});
    }
    answer(res, 200,
           QJsonDocument(QJsonObject {{QStringLiteral("id"), id}, {QStringLiteral("recipients"), recipients}})
               .toJson(QJsonDocument::Compact));
}

void DevPlatform::Impl::serveControl(const QString &method, const QStringList &segments, const QByteArray &body,
                                     httplib::Response &res)
{
    // A missing or invalid body gives a null document whose object() is empty, so each route below
    // tests isObject where the body matters.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QString what = segments.value(0);
    const QByteArray done
        = QJsonDocument(QJsonObject {{QStringLiteral("status"), true}}).toJson(QJsonDocument::Compact);

    // POST /_dev/orders: an empty body creates an order from an empty object, and the rows come
    // from the body's "items". The state's result is returned as id_pedido unchanged.
    if (what == QLatin1String("orders") && segments.size() == 1 && method == QLatin1String("POST")) {
        if (!doc.isObject() && !body.trimmed().isEmpty()) {
            answer(res, 400, errorBody(QStringLiteral("corpo não é um objeto JSON")));
            return;
        }
        QList<QByteArray> published;
        int number = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            number = state.createOrder(doc.object(), doc.object().value(QStringLiteral("items")).toArray(),
                                       QDateTime::currentSecsSinceEpoch(), &published);
        }
        answer(res, 200,
               QJsonDocument(QJsonObject {{QStringLiteral("id_pedido"), number}}).toJson(QJsonDocument::Compact));
        publish(published);
        return;
    }
    // POST /_dev/orders/<n>/status with {"status": n} and an optional "info_final". setOrderStatus
    // gives 1 on success and 0 for an unknown order, answered 200 and 404; any other result is
    // answered 400. Messages are published in every case.
    if (what == QLatin1String("orders") && segments.size() == 3 && segments.at(2) == QLatin1String("status")
        && method == QLatin1String("POST")) {
        bool numberOk = false;
        const int number = segments.at(1).toInt(&numberOk);
        const QJsonValue status = doc.object().value(QStringLiteral("status"));
        if (!numberOk || !doc.isObject() || !status.isDouble()) {
            answer(res, 400, errorBody(QStringLiteral("esperado {\"status\": n}")));
            return;
        }
        QList<QByteArray> published;
        int result = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            result = state.setOrderStatus(number, status.toInt(),
                                          doc.object().value(QStringLiteral("info_final")).toString(), &published);
        }
        if (result == 1)
            answer(res, 200, done);
        else
            answer(
                res, result == 0 ? 404 : 400,
                errorBody(result == 0 ? QStringLiteral("pedido não encontrado") : QStringLiteral("status inválido")));
        publish(published);
        return;
    }
    if (what == QLatin1String("requests") && segments.size() == 1) {
        // GET lists and DELETE clears the records; other methods leave the block, releasing the
        // lock, and reach the 404 at the end.
        std::lock_guard<std::mutex> lock(mutex);
        if (method == QLatin1String("GET")) {
            QJsonArray list;
            for (const RecordedRequest &r : qAsConst(requests))
                list.append(requestJson(r));
            answer(res, 200, QJsonDocument(list).toJson(QJsonDocument::Compact));
            return;
        }
        if (method == QLatin1String("DELETE")) {
            requests.clear();
            answer(res, 200, done);
            return;
        }
    }
    if (what == QLatin1String("faults") && segments.size() == 1) {
        if (method == QLatin1String("POST")) {
            const QJsonObject o = doc.object();
            // Only path is required; missing delay_ms, hold_ms and status read as 0 and count as
            // -1. E.g. {"path": "/prj/api", "status": 503, "count": 1} fails the next matching
            // call once.
            if (!doc.isObject() || !o.value(QStringLiteral("path")).isString()) {
                answer(res, 400, errorBody(QStringLiteral("esperado {\"path\": ...}")));
                return;
            }
            Fault fault;
            fault.path = o.value(QStringLiteral("path")).toString();
            fault.delayMs = o.value(QStringLiteral("delay_ms")).toInt();
            fault.holdMs = o.value(QStringLiteral("hold_ms")).toInt();
            fault.status = o.value(QStringLiteral("status")).toInt();
            fault.body = o.value(QStringLiteral("body")).toString().toUtf8();
            fault.count = o.value(QStringLiteral("count")).toInt(-1);
            std::lock_guard<std::mutex> lock(mutex);
            faults.append(fault);
            answer(res, 200, done);
            return;
        }
        if (method == QLatin1String("DELETE")) {
            std::lock_guard<std::mutex> lock(mutex);
            faults.clear();
            answer(res, 200, done);
            return;
        }
    }
    if (what == QLatin1String("outage") && segments.size() == 1 && method == QLatin1String("POST")) {
        // The outage begins only after the 100 ms grace in goAwayFor, letting this answer leave
        // first.
        const int ms = doc.object().value(QStringLiteral("ms")).toInt();
        if (!doc.isObject() || ms <= 0) {
            answer(res, 400, errorBody(QStringLiteral("esperado {\"ms\": n}")));
            return;
        }
        answer(res, 200, done);
        if (outageRequested)
            outageRequested(ms);
        return;
    }
    if (what == QLatin1String("pushes") && segments.size() == 1 && method == QLatin1String("GET")) {
        std::lock_guard<std::mutex> lock(mutex);
        answer(res, 200, QJsonDocument(pushes).toJson(QJsonDocument::Compact));
        return;
    }
    // The whole PlatformState as JSON, the same snapshot DevPlatform::state() returns.
    if (what == QLatin1String("state") && segments.size() == 1 && method == QLatin1String("GET")) {
        std::lock_guard<std::mutex> lock(mutex);
        answer(res, 200, QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact));
        return;
    }
    answer(res, 404, errorBody(QStringLiteral("controle desconhecido")));
}

DevPlatform::DevPlatform(const Options &options)
    : d(new Impl)
{
    // Registers the resource before any start() reads the built-in seed.
    initSeedResource();
    d->options = options;
    // The control route reaches goAwayFor through this hook, since Impl holds no pointer back to
    // DevPlatform.
    d->outageRequested = [this](int ms) { goAwayFor(ms); };
}

// Cancels a pending or running outage and joins its thread first, so it cannot restart the server
// after the stop below.
DevPlatform::~DevPlatform()
{
    {
        std::lock_guard<std::mutex> lock(d->outageMutex);
        d->outageCancelled = true;
    }
    d->outageSignal.notify_all();
    if (d->outage.joinable())
        d->outage.join();
    stop();
}

void DevPlatform::goAwayFor(int ms)
{
    // A previous outage thread is joined before a new one replaces it, since assigning to a
    // joinable std::thread terminates the program; a second request therefore waits until the
    // first outage ends.
    if (d->outage.joinable())
        d->outage.join();
    // Set before the thread starts, so isAway() is true at once.
    d->away = true;
    // The thread holds outageMutex throughout; wait_for releases it while waiting, which lets the
    // destructor set outageCancelled.
    d->outage = std::thread([this, ms] {
        std::unique_lock<std::mutex> lock(d->outageMutex);
        // Lets the request that asked for the outage get its answer.
        if (d->outageSignal.wait_for(lock, std::chrono::milliseconds(100), [this] { return d->outageCancelled; })) {
            d->away = false;
            return;
        }
        qCDebug(lcDev) << "away for" << ms << "ms";
        // Stopping from this thread joins the server thread; the later start() binds the
        // remembered port, since boundPort is kept.
        stop();
        d->outageSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return d->outageCancelled; });
        // A cancelled outage leaves the server stopped; the destructor's own stop() then finds
        // nothing to do.
        if (!d->outageCancelled)
            start();
        d->away = false;
        qCDebug(lcDev) << "answering again";
    });
}

bool DevPlatform::isAway() const
{
    return d->away;
}

// The seed is read by the first successful start only: a stop and start
// (an outage for the station) keeps what the station wrote, and port 0 is
// bound again to the same port.
bool DevPlatform::start()
{
    // Already running counts as success; the error text is left as it is.
    if (isRunning())
        return true;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->error.clear();
        // A failed seed leaves seeded false, so the next start reads the file again.
        if (!d->seeded) {
            const QString file
                = d->options.seedFile.isEmpty() ? QString::fromLatin1(kBuiltInSeed) : d->options.seedFile;
            QFile seed(file);
            if (!seed.open(QIODevice::ReadOnly)) {
                d->error = QStringLiteral("cannot read seed %1: %2").arg(file, seed.errorString());
                qCWarning(lcDev) << d->error;
                return false;
            }
            QString error;
            if (!d->state.loadSeed(seed.readAll(), QDateTime::currentSecsSinceEpoch(), &error)) {
                d->error = QStringLiteral("bad seed %1: %2").arg(file, error);
                qCWarning(lcDev) << d->error;
                return false;
            }
            d->seeded = true;
        }
        d->stopping = false;
    }

    auto server = std::make_unique<httplib::Server>();
    server->set_keep_alive_timeout(1);
    // httplib's default also sets SO_REUSEPORT, which would let a second
    // platform share a busy port silently; a busy port must fail start().
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    Impl *impl = d.get();
    // The handler holds a raw Impl pointer; the destructor stops the server and joins its thread
    // before Impl goes away.
    const auto handler = [impl](const httplib::Request &req, httplib::Response &res) { impl->serve(req, res); };
    // Matches any path, so every request of these methods reaches serve, which does all the
    // routing.
    const char *any = "[\\s\\S]*";
    server->Get(any, handler);
    server->Post(any, handler);
    server->Put(any, handler);
    server->Delete(any, handler);
    server->Patch(any, handler);

    const std::string host = d->options.address.toStdString();
    // An explicit port wins; otherwise the port of a previous start is reused, and 0 the first
    // time asks the system for a free one.
    const int wanted = d->options.port != 0 ? d->options.port : d->boundPort;
    int port = wanted;
    if (wanted == 0)
        port = server->bind_to_any_port(host);
    else if (!server->bind_to_port(host, wanted))
        port = -1;
    // Binding failed: the new server object is discarded, so isRunning() stays false.
    if (port <= 0) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->error = QStringLiteral("cannot listen on %1:%2").arg(d->options.address).arg(wanted);
        qCWarning(lcDev) << d->error;
        return false;
    }
    d->boundPort = static_cast<quint16>(port);
    d->server = std::move(server);
    httplib::Server *raw = d->server.get();
    // listen_after_bind blocks this thread until stop(); the server object stays owned by
    // d->server meanwhile.
    d->thread = std::thread([raw] { raw->listen_after_bind(); });
    // stop() only works once the server loop runs.
    for (int i = 0; i < 5000 && !raw->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait above gives up after about 5000 tries of 1 ms; start() returns true even then.
    qCDebug(lcDev) << "listening on" << d->options.address << d->boundPort;
    return true;
}

void DevPlatform::stop()
{
    // Does nothing without a server, so stop() may be called again, as the destructor does after
    // an outage.
    if (!d->server)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Set under the mutex before the notify, so delayed and held answers see it, end their
        // waits, and the server's workers can finish before the join.
        d->stopping = true;
    }
    d->stopSignal.notify_all();
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->server.reset();
}

bool DevPlatform::isRunning() const
{
    // Only the server object decides, and an outage clears it through stop(), so isRunning() is
    // false while away.
    return d->server != nullptr;
}

quint16 DevPlatform::port() const
{
    return d->boundPort;
}

QString DevPlatform::errorString() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->error;
}

QList<RecordedRequest> DevPlatform::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

// Counts recorded /prj/api calls that lacked the right Basic credentials.
int DevPlatform::challengedRequests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(
        std::count_if(d->requests.cbegin(), d->requests.cend(), [](const RecordedRequest &r) { return r.challenged; }));
}

void DevPlatform::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

void DevPlatform::addFault(const Fault &fault)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.append(fault);
}

void DevPlatform::clearFaults()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.clear();
}

// Returns 0 before the first successful start, when no seed is loaded; the messages are published
// after the lock is released.
int DevPlatform::createOrder(const QJsonObject &order, const QJsonArray &items)
{
    QList<QByteArray> published;
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->seeded)
            return 0;
        number = d->state.createOrder(order, items, QDateTime::currentSecsSinceEpoch(), &published);
    }
    d->publish(published);
    return number;
}

// True only when the state reports 1; any messages produced are published either way.
bool DevPlatform::setOrderStatus(int orderNumber, int status, const QString &infoFinal)
{
    QList<QByteArray> published;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        result = d->state.setOrderStatus(orderNumber, status, infoFinal, &published);
    }
    d->publish(published);
    return result == 1;
}

QJsonArray DevPlatform::pushNotifications() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->pushes;
}

QJsonObject DevPlatform::state() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->state.toJson();
}

// Used by the next publish call; a call already running keeps the hook it copied.
void DevPlatform::setPublisher(std::function<void(const QByteArray &)> publisher)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->publisher = std::move(publisher);
}

QString DevPlatform::demoUser()
{
    return QStringLiteral("demo");
}
QString DevPlatform::demoPassword()
{
    return QStringLiteral("demo");
}
QString DevPlatform::demoApiKey()
{
    return QStringLiteral("ZP-DEV-KEY-0001");
}
// A constant, not read from the loaded seed.
int DevPlatform::demoRestaurantId()
{
    return 42;
}

} // namespace devplatform
