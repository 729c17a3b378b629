/*
 * Test-side broker access. testBrokerPort and testBrokerLogin give the local node's address, and
 * declareLane creates a lane exchange through a client that lives only for the call. BrokerPeer
 * wraps a ReceivingChain, which owns the connection and the consuming queue. Each time the chain
 * reports consuming, openExchange makes a separate publishing exchange on that connection.
 * Payloads the chain delivers pass the optional filter and are kept as text. publish needs the
 * chain to be consuming and the guarded exchange object to still exist.
 */
#include "brokerpeer.h"

#include <QSignalSpy>
#include <QTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "station/brokeroptions.h"
#include "station/stationmessages.h"

quint16 testBrokerPort()
{
    bool ok = false;
    // ok stays false when the variable is unset or not a number, and both cases fall back to the
    // default port.
    const int port = qEnvironmentVariableIntValue("ZELPATO_AMQP_PORT", &ok);
    return ok ? quint16(port) : quint16(25700);
}

BrokerLogin testBrokerLogin(quint16 port)
{
    // A port of 0 selects testBrokerPort(). The port travels as a string.
    return {QStringLiteral("127.0.0.1"), QStringLiteral("/"),     QString::number(port ? port : testBrokerPort()),
            QStringLiteral("guest"),     QStringLiteral("guest"), QStringList()};
}

BrokerPeer::BrokerPeer(const QString &exchange, QObject *parent)
    : QObject(parent)
    , m_exchangeName(exchange.isEmpty() ? QString::fromLatin1(kStationExchange) : exchange)
    , m_chain(m_exchangeName)
{
    connect(&m_chain, &ReceivingChain::consuming, this, &BrokerPeer::openExchange);
    connect(&m_chain, &ReceivingChain::payloadReceived, this, [this](const QByteArray &payload) {
        // Without a filter every payload is kept. Kept payloads are decoded as UTF-8.
        if (!m_keep || m_keep(payload))
            m_received.append(QString::fromUtf8(payload));
    });
}

bool declareLane(int restaurant, quint16 port)
{
    AmqpClient admin;
    configureBrokerClient(admin, testBrokerLogin(port));
    QSignalSpy connected(&admin, &AmqpClient::connected);
    admin.connectToHost();
    // Gives up after 10 s without a connection. The declare answer then gets another 10 s.
    if (!connected.wait(10000))
        return false;
    AmqpExchange *lane = admin.createExchange(laneExchange(restaurant));
    QSignalSpy declared(lane, &AmqpExchange::declared);
    return lane->declare(QStringLiteral("fanout"), AmqpExchange::Durable) && declared.wait(10000);
}

bool BrokerPeer::start(int timeoutMs)
{
    return start(testBrokerLogin(), timeoutMs);
}

bool BrokerPeer::start(const BrokerLogin &login, int timeoutMs)
{
    // Only the first call starts the chain. Later calls, for instance after a timeout, just wait
    // again for consuming.
    if (!m_started) {
        m_started = true;
        m_chain.start(login);
    }
    return QTest::qWaitFor([this] { return isReady(); }, timeoutMs);
}

void BrokerPeer::setLane(int restaurant)
{
    m_lane = restaurant;
    // In lanes mode the route supplies the exchange, its type and the passive flag. A nonzero
    // m_lane then makes openExchange declare passively as well.
    const BrokerRoute route = brokerRoute(BrokerOptions::Mode::Lanes, restaurant);
    m_exchangeName = route.exchange;
    m_chain.setRoute(route.exchange, route.type, route.passive, QString());
}

bool BrokerPeer::publish(const QByteArray &payload)
{
    return isReady() && m_exchange && m_exchange->publish(payload);
}

QStringList BrokerPeer::receivedStartingWith(const QString &prefix) const
{
    QStringList matching;
    // Keeps arrival order. An empty prefix returns every received text.
    for (const QString &text : m_received) {
        if (text.startsWith(prefix))
            matching.append(text);
    }
    return matching;
}

// The chain's exchange is its own; publishing goes through a second one on
// the same connection, made again with every connection like the chain.
void BrokerPeer::openExchange()
{
    m_exchange = m_chain.client()->createExchange(m_exchangeName);
    // A plain peer creates its fanout exchange if it is missing. A lane peer declares passively,
    // which only checks for a lane that must already exist, e.g. one made by declareLane.
    if (m_lane == 0)
        m_exchange->declare(QStringLiteral("fanout"));
    else
        m_exchange->declare(QStringLiteral("fanout"), AmqpExchange::Passive);
}
