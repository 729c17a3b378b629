#include "brokerpeer.h"

#include <QTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "station/brokeroptions.h"
#include "station/stationmessages.h"

quint16 testBrokerPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ZELPATO_AMQP_PORT", &ok);
    return ok ? quint16(port) : quint16(25700);
}

BrokerLogin testBrokerLogin(quint16 port)
{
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
        if (!m_keep || m_keep(payload))
            m_received.append(QString::fromUtf8(payload));
    });
}

bool BrokerPeer::start(int timeoutMs)
{
    return start(testBrokerLogin(), timeoutMs);
}

bool BrokerPeer::start(const BrokerLogin &login, int timeoutMs)
{
    if (!m_started) {
        m_started = true;
        m_chain.start(login);
    }
    return QTest::qWaitFor([this] { return isReady(); }, timeoutMs);
}

void BrokerPeer::setLane(int restaurant)
{
    m_lane = restaurant;
    const BrokerRoute route = brokerRoute(BrokerOptions::Mode::Lanes);
    m_exchangeName = route.exchange;
    m_chain.setRoute(route.exchange, route.type, route.passive, QString::number(restaurant));
}

bool BrokerPeer::publish(const QByteArray &payload)
{
    // On a lane every message travels with its restaurant as routing key.
    const QString key = messageRoutingKey(m_lane == 0 ? BrokerOptions::Mode::Logs : BrokerOptions::Mode::Lanes,
                                          QString::fromUtf8(payload));
    return isReady() && m_exchange && m_exchange->publish(payload, key);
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

// The chain's exchange is its own; publishing goes through a second one on
// the same connection, made again with every connection like the chain.
void BrokerPeer::openExchange()
{
    m_exchange = m_chain.client()->createExchange(m_exchangeName);
    if (m_lane == 0)
        m_exchange->declare(QStringLiteral("fanout"));
    else
        m_exchange->declare(QStringLiteral("topic"), AmqpExchange::Passive);
}
