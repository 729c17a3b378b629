#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "amqp/brokerlogin.h"

class AmqpClient;
class AmqpExchange;
class AmqpQueue;

// The receiving half of a broker link: one client that, on every
// connection, declares the fanout exchange, declares an exclusive queue that
// the broker names, binds it to the exchange with its own name as key,
// consumes it without acknowledgement and hands every payload on. Channels
// and server-named queues do not survive a reconnection, so the whole chain
// runs again each time the client (re)connects; the client reconnects by
// itself. A channel error or a consumer the broker cancels (the queue
// deleted, the exchange declared with another type) stops the consuming
// while the connection stays up: the chain then runs again on the same
// connection, after 1 s and then waiting twice as long each time it fails
// again (at most 30 s). Used by the station and by the tests' stand-in
// stations alike.
//
// setRoute() makes it a chain on another exchange: one the broker's
// administrator declared (checked with a passive declaration, as a station
// may not declare it), with a binding key of the caller's choosing.
class ReceivingChain : public QObject
{
    Q_OBJECT

public:
    explicit ReceivingChain(const QString &exchange, QObject *parent = nullptr);
    ~ReceivingChain() override;

    // Logs in with `login` and opens the connection (reconnecting by itself
    // after a loss); the chain follows.
    void start(const BrokerLogin &login);
    // Throws the client away and starts again on a new one: the station's
    // broker watch does this while the connection is down.
    void restart(const BrokerLogin &login);

    // The exchange, its type, whether it is only checked (passive) and the
    // binding key (empty: the queue's own name, for a fanout exchange).
    // Takes effect the next time the chain runs (rebuildNow() for now).
    void setRoute(const QString &exchange, const QString &type, bool passive, const QString &bindingKey);
    QString exchangeName() const { return m_exchangeName; }
    QString bindingKey() const { return m_bindingKey; }

    // Runs the chain again at once on the connection that is up (nothing
    // while the client is reconnecting: the new connection runs it).
    void rebuildNow();

    bool isConnected() const;
    // Bound and consuming on the current connection.
    bool isConsuming() const { return m_consuming; }
    // How many times the chain has come to consume so far: a change means
    // messages published meanwhile may have been missed.
    int consumptions() const { return m_consumptions; }
    AmqpClient *client() const { return m_client; }

signals:
    void payloadReceived(const QByteArray &payload);
    // The queue consumes: from now on every message published on the
    // exchange arrives here.
    void consuming();
    // Consuming stopped while the connection stays up; the chain is rebuilt.
    void consumingStopped(const QString &reason);

public slots:
    // The chain's steps, each started by the previous step's signal.
    void clientConnected();
    void exchangeDeclared();
    void queueDeclared();
    void queueBound();
    void messageReceived();

private:
    void makeClient();
    void chainBroken(QObject *object, const QString &reason);
    void rebuild();

    QString m_exchangeName;
    QString m_exchangeType = QStringLiteral("fanout");
    bool m_passive = false;
    QString m_bindingKey;
    AmqpClient *m_client = nullptr;
    QPointer<AmqpExchange> m_exchange;
    QPointer<AmqpQueue> m_queue;
    bool m_consuming = false;
    int m_consumptions = 0;
    QTimer *m_rebuildTimer;
    int m_rebuildDelayMs;
};
