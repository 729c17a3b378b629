#pragma once

#include <deque>
#include <mutex>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class AmqpClient;
class AmqpExchange;

namespace devplatform {

// Where the development platform publishes: the same broker settings the
// station uses, and the station's exchange.
struct BrokerOptions
{
    QString host = QStringLiteral("localhost");
    quint16 port = 5672;
    QString virtualHost = QStringLiteral("/");
    QString username = QStringLiteral("guest");
    QString password = QStringLiteral("guest");
    QString exchange = QStringLiteral("logs");
    int reconnectDelayMs = 500;
    // AMQP over TLS even on a port other than 5671 (where it is TLS anyway,
    // as for every client); the broker's certificate is verified, and
    // `caFile` (PEM) is trusted beside the system's CA store.
    bool tls = false;
    QString caFile;
    // Where orders are announced: on `exchange` (the stations' fanout
    // exchange), on each message's restaurant's lane (the fanout exchange
    // `lanePrefix` + the restaurant, the message's second field), or on both
    // while restaurants move to lanes one at a time.
    enum class Announce { Logs, Lanes, Both };
    Announce announce = Announce::Logs;
    QString lanePrefix = QStringLiteral("zelpato.r.");
};

// The platform's side of the broker: one connection, kept up by the client's
// automatic reconnection, on which the fanout exchange is declared (not
// durable, not auto-delete, as the stations declare it) and every message
// handed over is published, in the order it was handed over. A restaurant's
// lane is declared by the broker's administrator with its user, never here
// (the platform's user may only write on the lanes): it is looked up
// (passive) before its first message on each connection; a restaurant with
// no lane yet gets a warning and its lane messages are dropped, its stations
// being on "logs" or on their poll.
//
// The object lives on the main thread, where the AMQP objects must be used,
// but post() may be called from any thread (the REST server's threads call it
// through the platform's publisher hook): it only queues the message and wakes
// the main thread. While the broker is away the messages wait here, at most
// `capacity` of them; beyond that the oldest are dropped (and logged), since
// the stations also poll for new orders and the newest news matters most.
// A message handed to the client just before a connection loss that has not
// been noticed yet is lost with the connection: there are no publisher
// confirmations on this link.
class BrokerPublisher : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultCapacity = 10000;

    explicit BrokerPublisher(const BrokerOptions &options, int capacity = kDefaultCapacity, QObject *parent = nullptr);
    ~BrokerPublisher() override;

    BrokerOptions options() const { return m_options; }
    // Whether the connection goes over TLS (the options, the port and
    // ZELPATO_BROKER_TLS decide).
    bool usesTls() const;
    // Opens the connection; the client keeps retrying when the broker is not
    // there (or goes away later).
    void start();
    // The exchanges announced on, for messages: "logs", or "logs\" and \"zelpato.r.<restaurant>".
    QString exchangeNames() const;
    // True while connected with the exchange declared (main thread only).
    bool isReady() const { return m_ready; }

    // Thread-safe.
    void post(const QByteArray &message);
    int pendingCount() const;
    int droppedCount() const;
    int publishedCount() const;

signals:
    // The connection is up and the exchange declared; waiting messages follow.
    void ready();
    // A connection that was ready went away.
    void lost();

private:
    void onConnected();
    void onDisconnected();
    void onDeclared();
    void onError(const QString &message);
    void flush();
    // The lane of `restaurant` on this connection, looked up on first use.
    AmqpExchange *lane(int restaurant);

    BrokerOptions m_options;
    const int m_capacity;
    AmqpClient *m_client = nullptr;
    AmqpExchange *m_exchange = nullptr; // null when only lanes are announced
    QHash<int, AmqpExchange *> m_lanes; // of this connection, by restaurant
    bool m_ready = false;
    bool m_errorLogged = false;

    mutable std::mutex m_mutex;
    std::deque<QByteArray> m_pending; // guarded by m_mutex
    bool m_flushQueued = false; // guarded by m_mutex
    int m_dropped = 0; // guarded by m_mutex
    int m_published = 0; // guarded by m_mutex
};

} // namespace devplatform
