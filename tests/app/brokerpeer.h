#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "amqp/amqpclient.h"

class AmqpExchange;
class AmqpQueue;

// The test's own station on the broker: it publishes on the "logs" exchange
// and hears everything published there through a server-named exclusive
// queue, like a second station would. It reconnects by itself and subscribes
// again on every connection; isReady() tells when its queue is consuming.
class BrokerPeer : public QObject
{
public:
    explicit BrokerPeer(QObject *parent = nullptr);

    // The test node's port: ZELPATO_AMQP_PORT, 35672 when unset.
    static quint16 brokerPort();

    // Connects and waits until the queue consumes.
    bool start(int timeoutMs = 10000);
    bool isReady() const { return m_ready; }

    bool publish(const QByteArray &payload);
    QStringList received() const { return m_received; }
    QStringList receivedStartingWith(const QString &prefix) const;
    void clear() { m_received.clear(); }

private:
    void subscribe();

    AmqpClient m_client;
    QPointer<AmqpExchange> m_exchange;
    QPointer<AmqpQueue> m_queue;
    bool m_ready = false;
    QStringList m_received;
};
