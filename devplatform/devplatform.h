#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

// The development platform: a stand-in for the ordering platform's REST
// service (and, through the publisher hook, its broker messages), so the
// station runs and is tested end to end on one machine. It serves the REST
// operations under "/prj", keeps its state in memory (seeded from a JSON
// file), checks the Basic credentials and the X-API-KEY header, and offers a
// control interface under "/_dev/" for tests. Used in-process by tests and as
// the zelpato-devplatform executable by the demo.
namespace devplatform {

struct Options
{
    QString address = QStringLiteral("127.0.0.1"); // listen address
    quint16 port = 8088; // 0 picks a free port
    QString seedFile; // empty: the built-in demo seed
};

// One request as the server received it (control requests are not logged).
struct RecordedRequest
{
    QString method;
    QString target; // raw request target, percent-escapes as sent, without query
    QString path; // target with percent-escapes decoded
    QMap<QString, QString> headers; // names in lower case
    QByteArray body;
    // A REST call (under "/prj/api/") that arrived without the platform's
    // Basic credentials, so the platform answered with a challenge (401)
    // unless a fault answered first.
    bool challenged = false;
    // Answered by a scripted fault's status instead of being served.
    bool faulted = false;
};

// A scripted misbehaviour for requests whose raw target starts with `path`.
struct Fault
{
    QString path;
    int delayMs = 0; // answer this much later (the request is still served)
    // Serve at once but hold the answer back this long: the caller gets the
    // state as it was when its request arrived, late, as from a slow link.
    int holdMs = 0;
    int status = 0; // answer with this HTTP status instead (0: serve normally)
    QByteArray body; // with status != 0: this body (e.g. non-JSON text)
    int count = -1; // how many requests it applies to; -1 for all
};

class DevPlatform
{
public:
    explicit DevPlatform(const Options &options = Options());
    ~DevPlatform();
    DevPlatform(const DevPlatform &) = delete;
    DevPlatform &operator=(const DevPlatform &) = delete;

    // Loads the seed and listens on a background thread. False (with
    // errorString) when the seed is unreadable or the address cannot be bound.
    // Only the first successful start reads the seed: a stop and start (an
    // outage for the station) keeps the state, and port 0 binds the same port.
    bool start();
    void stop();
    bool isRunning() const;
    // Stops answering for `ms` milliseconds, the state kept: the listening
    // socket closes (connections are refused) and every connection is cut,
    // as when the platform is unreachable; then it answers again on the
    // same port. Returns at once; the outage starts a moment later, so that
    // a control request asking for it still gets its answer.
    void goAwayFor(int ms);
    bool isAway() const;
    quint16 port() const;
    QString errorString() const;

    // Control, also reachable over HTTP under "/_dev/".
    QList<RecordedRequest> requests() const;
    // How many of requests() were challenged for missing credentials.
    int challengedRequests() const;
    void clearRequests();
    void addFault(const Fault &fault);
    void clearFaults();
    // Creates a new customer order (status 0, "PEDIDO NOVO") from the given
    // fields and item rows (defaults filled in) and returns its number (0
    // before the seed is loaded). Fields may give "minutes_ago" or "epoch".
    int createOrder(const QJsonObject &order = QJsonObject(), const QJsonArray &items = QJsonArray());
    // Changes an order's status as the REST service would (publishing too).
    bool setOrderStatus(int orderNumber, int status, const QString &infoFinal = QString());
    QJsonArray pushNotifications() const;
    QJsonObject state() const; // the whole in-memory state, for tests

    // Broker side: called with "pedido_novo:<restaurant>:<order>" when an
    // order is created and "aprovado:…" / "cancelado:…" when an order's status
    // becomes 1 / 2. Called from the server's threads.
    void setPublisher(std::function<void(const QByteArray &message)> publisher);

    // The demo restaurant's log-in, as seeded.
    static QString demoUser();
    static QString demoPassword();
    static QString demoApiKey();
    static int demoRestaurantId();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace devplatform
