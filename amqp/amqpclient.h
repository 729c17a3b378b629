#pragma once

#include <deque>
#include <memory>
#include <thread>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class AmqpExchange;
class AmqpLink;
class AmqpQueue;
struct AmqpEvent;

// One connection to an AMQP 0-9-1 broker, seen from the GUI thread. All
// network work happens on a thread of its own (see AmqpConnection); this
// object only queues commands and turns what the thread reports into signals,
// so no call here ever waits on the network. connectToHost() returns at once;
// connected() follows when the log-in succeeded, error() when an attempt or the
// connection failed, disconnected() when a connection that was up went away.
// With automatic reconnection on, the client keeps trying after a failure or a
// loss (never faster than every 500 ms, plus a random wait that grows with
// the failures up to 3.5 s: AmqpConnection::retrySpreadMs) and emits
// connected() again; channels
// and server-named queues do not survive a reconnection, so the owner declares
// them again on each connected().
//
// The connection goes over TLS, verifying the broker's certificate and name,
// when tlsMode() says so; see usesTls().
//
// Exchanges and queues are made by the factories and owned by the client.
// Destroying the client stops its thread without waiting on the network for
// more than about 100 ms.
class AmqpClient : public QObject
{
    Q_OBJECT

public:
    // TlsAuto leaves TLS to brokerUsesTls() (the port and ZELPATO_BROKER_TLS);
    // the others force it on or off.
    enum TlsMode { TlsAuto, TlsOn, TlsOff };

    explicit AmqpClient(QObject *parent = nullptr);
    ~AmqpClient() override;

    QString host() const { return m_host; }
    void setHost(const QString &host);
    quint16 port() const { return m_port; }
    void setPort(quint16 port);
    QString virtualHost() const { return m_virtualHost; }
    void setVirtualHost(const QString &virtualHost);
    QString username() const { return m_username; }
    void setUsername(const QString &username);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool autoReconnect() const { return m_autoReconnect; }
    int reconnectDelayMs() const { return m_reconnectDelayMs; }
    void setAutoReconnect(bool enabled, int delayMs = 0);
    // Heartbeat interval offered to the broker; a dead peer is noticed after
    // about twice this. Takes effect at the next connection.
    int heartbeatSeconds() const { return m_heartbeatSeconds; }
    void setHeartbeatSeconds(int seconds);
    TlsMode tlsMode() const { return m_tlsMode; }
    void setTlsMode(TlsMode mode);
    // A PEM file of a CA trusted beside the system's CA store; when empty,
    // the one ZELPATO_BROKER_CA names, if any. Read by the connection thread.
    QString caFile() const { return m_caFile; }
    void setCaFile(const QString &file);
    // Whether a connection opened now goes over TLS. Both settings take
    // effect at the next connectToHost().
    bool usesTls() const;

    // Deliveries with a larger body are read off the connection and thrown
    // away without being kept or copied, and counted in the log once a
    // minute. Station messages are a few dozen bytes, while a broker takes
    // bodies of up to 128 MiB from anyone allowed to publish on the
    // exchange. Takes effect at the next connectToHost().
    static constexpr int kDefaultMaximumBodyBytes = 4096;
    int maximumBodyBytes() const { return m_maximumBodyBytes; }
    void setMaximumBodyBytes(int bytes);

    // Other nodes of the broker's cluster. After a failed attempt or a lost
    // connection the next attempt goes to the next node of host:port and
    // these, in turn; TLS and the log-in are the same on every node.
    // Takes effect at the next connectToHost().
    struct Node
    {
        QString host;
        quint16 port = 0;
    };
    QVector<Node> otherNodes() const { return m_otherNodes; }
    void setOtherNodes(const QVector<Node> &nodes);

    bool isConnected() const;
    // "host:port" of the node of the last connection.
    QString connectedNode() const { return m_connectedNode; }

    // What the connection thread reported is turned into signals this many
    // events at a time; after each such turn the event loop runs its timers
    // and input before the next, so a burst that piled up while the GUI
    // thread was busy does not hold it for its whole length.
    static constexpr int kEventsPerTurn = 2000;

    // An empty host (or port 0) keeps the configured one.
    void connectToHost(const QString &host = QString(), quint16 port = 0);
    void disconnectFromHost();

    // An empty exchange name is the broker's default exchange; an empty queue
    // name asks the broker to name the queue when it is declared.
    AmqpExchange *createExchange(const QString &name = QString());
    AmqpQueue *createQueue(const QString &name = QString());

signals:
    void connected();
    void disconnected();
    void error(const QString &message);

protected:
    bool event(QEvent *event) override;

private:
    void takeEvents();
    void dispatch(AmqpEvent &event);

    std::shared_ptr<AmqpLink> m_link;
    std::thread m_thread;
    QString m_host = QStringLiteral("localhost");
    quint16 m_port = 5672;
    QString m_virtualHost = QStringLiteral("/");
    QString m_username = QStringLiteral("guest");
    QString m_password = QStringLiteral("guest");
    bool m_autoReconnect = false;
    int m_reconnectDelayMs = 0;
    int m_heartbeatSeconds = 10;
    TlsMode m_tlsMode = TlsAuto;
    QString m_caFile;
    int m_maximumBodyBytes = kDefaultMaximumBodyBytes;
    QVector<Node> m_otherNodes;
    QString m_connectedNode;
    quint32 m_nextObject = 1;
    QHash<quint32, QPointer<AmqpExchange>> m_exchanges;
    QHash<quint32, QPointer<AmqpQueue>> m_queues;
    std::deque<AmqpEvent> m_pending;
};
