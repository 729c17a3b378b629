#pragma once

#include <functional>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "amqp/brokerlogin.h"
#include "amqp/receivingchain.h"

class AmqpExchange;

// The port of the tests' RabbitMQ node: ZELPATO_AMQP_PORT, 25700 (the port
// scripts/test gives it) when unset.
quint16 testBrokerPort();

// The log-in of the tests' node on 127.0.0.1 (guest/guest, virtual host "/"),
// at `port` (the node's own port when 0).
BrokerLogin testBrokerLogin(quint16 port = 0);

// Declares restaurant `restaurant`'s lane (a durable fanout exchange) on the
// tests' node as guest, as the broker's administrator does; true once the
// broker has taken it.
bool declareLane(int restaurant, quint16 port = 0);

// The test's own station on the broker: it publishes on a fanout exchange
// ("logs" unless told otherwise) and hears everything published there, like
// a second station would, through the same receiving chain as the station
// (declared again on every connection; the client reconnects by itself).
// isReady() tells when its queue consumes.
class BrokerPeer : public QObject
{
public:
    explicit BrokerPeer(const QString &exchange = QString(), QObject *parent = nullptr);

    // Hears and speaks on restaurant `restaurant`'s lane of the lanes'
    // exchange instead, as a lane station does (before start()).
    void setLane(int restaurant);

    // Keeps only the payloads that pass `keep` (every payload when unset).
    void setFilter(const std::function<bool(const QByteArray &)> &keep) { m_keep = keep; }

    // Connects (to the tests' node unless `login` says otherwise) and waits
    // until the queue consumes.
    bool start(int timeoutMs = 10000);
    bool start(const BrokerLogin &login, int timeoutMs = 10000);
    bool isReady() const { return m_chain.isConsuming(); }

    bool publish(const QByteArray &payload);
    QStringList received() const { return m_received; }
    QStringList receivedStartingWith(const QString &prefix) const;
    void clear() { m_received.clear(); }

private:
    void openExchange();

    QString m_exchangeName;
    int m_lane = 0; // 0: the fanout exchange
    ReceivingChain m_chain;
    QPointer<AmqpExchange> m_exchange;
    std::function<bool(const QByteArray &)> m_keep;
    QStringList m_received;
    bool m_started = false;
};
