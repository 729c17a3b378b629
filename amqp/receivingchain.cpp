#include "amqp/receivingchain.h"

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqplink.h"
#include "amqp/amqpmessage.h"
#include "amqp/amqpqueue.h"

ReceivingChain::ReceivingChain(const QString &exchange, QObject *parent)
    : QObject(parent)
    , m_exchangeName(exchange)
{
    makeClient();
}

ReceivingChain::~ReceivingChain()
{
    m_client->disconnect(this);
}

void ReceivingChain::makeClient()
{
    m_client = new AmqpClient(this);
    m_client->setAutoReconnect(true, 0);
    connect(m_client, &AmqpClient::connected, this, &ReceivingChain::clientConnected);
    connect(m_client, &AmqpClient::disconnected, this, [this] { m_consuming = false; });
}

void ReceivingChain::start(const BrokerLogin &login)
{
    configureBrokerClient(*m_client, login);
    m_client->connectToHost();
}

void ReceivingChain::restart(const BrokerLogin &login)
{
    m_client->disconnect(this);
    delete m_client;
    m_consuming = false;
    makeClient();
    start(login);
}

bool ReceivingChain::isConnected() const
{
    return m_client->isConnected();
}

void ReceivingChain::clientConnected()
{
    m_consuming = false;
    // The last connection's objects died with it on the broker; here they
    // would pile up on the client with every reconnection.
    delete m_exchange;
    delete m_queue;
    m_exchange = m_client->createExchange(m_exchangeName);
    connect(m_exchange, &AmqpExchange::declared, this, &ReceivingChain::exchangeDeclared);
    m_exchange->declare(QStringLiteral("fanout"));
}

void ReceivingChain::exchangeDeclared()
{
    AmqpQueue *queue = m_client->createQueue();
    m_queue = queue;
    connect(queue, &AmqpQueue::declared, this, &ReceivingChain::queueDeclared);
    connect(queue, &AmqpQueue::bound, this, &ReceivingChain::queueBound);
    connect(queue, &AmqpQueue::messageReceived, this, &ReceivingChain::messageReceived);
    connect(queue, &AmqpQueue::consuming, this, [this, queue] {
        if (queue != m_queue)
            return;
        m_consuming = true;
        emit consuming();
    });
    queue->declare(AmqpQueue::Exclusive);
}

void ReceivingChain::queueDeclared()
{
    auto *queue = qobject_cast<AmqpQueue *>(sender());
    if (!queue)
        return;
    queue->bind(m_exchangeName, queue->name());
}

void ReceivingChain::queueBound()
{
    auto *queue = qobject_cast<AmqpQueue *>(sender());
    if (!queue)
        return;
    qCDebug(lcAmqp) << " [*] Waiting for logs. To exit press CTRL+C";
    queue->consume(true);
}

void ReceivingChain::messageReceived()
{
    auto *queue = qobject_cast<AmqpQueue *>(sender());
    if (!queue)
        return;
    while (!queue->isEmpty())
        emit payloadReceived(queue->dequeue().payload());
}
