/*
 * Connects an AMQP client as guest to a broker on 127.0.0.1. On each connection it declares the
 * station exchange as fanout, then an exclusive server-named queue, binds the queue and starts
 * consuming. Every payload received is appended to m_received as UTF-8 text. m_ready becomes true
 * only when the current queue is consuming and false on disconnection; start() waits for it and
 * publish() checks it.
 */
#include "brokerpeer.h"

#include <QTest>

#include "amqp/amqpexchange.h"
#include "amqp/amqpqueue.h"
#include "station/stationmessages.h"

BrokerPeer::BrokerPeer(QObject *parent)
    : QObject(parent)
{
    m_client.setHost(QStringLiteral("127.0.0.1"));
    m_client.setPort(brokerPort());
    m_client.setVirtualHost(QStringLiteral("/"));
    m_client.setUsername(QStringLiteral("guest"));
    m_client.setPassword(QStringLiteral("guest"));
    m_client.setAutoReconnect(true, 0);
    connect(&m_client, &AmqpClient::connected, this, &BrokerPeer::subscribe);
    connect(&m_client, &AmqpClient::disconnected, this, [this] { m_ready = false; });
}

quint16 BrokerPeer::brokerPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ZELPATO_AMQP_PORT", &ok);
    // An unset or non-numeric variable gives 25700.
    return ok ? quint16(port) : quint16(25700);
}

bool BrokerPeer::start(int timeoutMs)
{
    if (!m_client.isConnected())
        m_client.connectToHost();
    // qWaitFor keeps the event loop running, so the declare, bind and consume chain can advance
    // while it waits; it returns false on timeout.
    return QTest::qWaitFor([this] { return m_ready; }, timeoutMs);
}

bool BrokerPeer::publish(const QByteArray &payload)
{
    return m_ready && m_exchange && m_exchange->publish(payload, QString());
}

QStringList BrokerPeer::receivedStartingWith(const QString &prefix) const
{
    QStringList matching;
    for (const QString &text : m_received) {
        if (text.startsWith(prefix))
            matching.append(text);
    }
    return matching;
}

// Channels and server-named queues do not survive a reconnection: the whole
// chain is declared again on every connection.
void BrokerPeer::subscribe()
{
    // Cleared first so that publish() refuses until this new chain is consuming.
    m_ready = false;
    m_exchange = m_client.createExchange(QString::fromLatin1(kStationExchange));
    AmqpQueue *queue = m_client.createQueue();
    m_queue = queue;
    connect(m_exchange, &AmqpExchange::declared, this, [queue] { queue->declare(AmqpQueue::Exclusive); });
    connect(queue, &AmqpQueue::declared, this, [queue] {
        queue->bind(QString::fromLatin1(kStationExchange), queue->name());
    });
    connect(queue, &AmqpQueue::bound, this, [queue] { queue->consume(true); });
    // A queue from an earlier connection that reports consuming late cannot mark the newer chain
    // ready.
    connect(queue, &AmqpQueue::consuming, this, [this, queue] { m_ready = (queue == m_queue); });
    connect(queue, &AmqpQueue::messageReceived, this, [this, queue] {
        while (!queue->isEmpty())
            m_received.append(QString::fromUtf8(queue->dequeue().payload()));
    });
    m_exchange->declare(QStringLiteral("fanout"));
}
