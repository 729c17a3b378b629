#include "amqp/amqpqueue.h"

#include "amqp/amqpclient.h"
#include "amqp/amqplink.h"

AmqpQueue::AmqpQueue(const QString &name, quint32 id, std::shared_ptr<AmqpLink> link, AmqpClient *client)
    : QObject(client)
    , m_name(name)
    , m_serverNamed(name.isEmpty())
    , m_id(id)
    , m_link(std::move(link))
{ }

AmqpQueue::~AmqpQueue()
{
    // Closing the channel ends the consumer, so the broker stops sending to a
    // queue object nobody reads any more. A queue the broker named for this
    // object is deleted with it: left bound until the connection closes, it
    // would go on collecting what its exchange carries (on the shared "logs"
    // exchange, every restaurant's traffic) while nobody reads it.
    const bool ours = m_serverNamed && m_declared && !m_name.isEmpty();
    m_link->post(AmqpCommand::release(m_link->guiSession, m_id, ours ? m_name.toUtf8() : QByteArray()));
}

bool AmqpQueue::declare(QueueOptions options)
{
    if (!m_link->guiConnected)
        return false;
    // Names beginning with "amq." are the broker's to give: a server-named
    // queue asks for a fresh one every time.
    m_link->post(
        AmqpCommand::declareQueue(m_link->guiSession, m_id, m_serverNamed ? QByteArray() : m_name.toUtf8(), options));
    return true;
}

bool AmqpQueue::bind(const QString &exchangeName, const QString &routingKey)
{
    if (!m_link->guiConnected)
        return false;
    m_link->post(
        AmqpCommand::bindQueue(m_link->guiSession, m_id, m_name.toUtf8(), exchangeName.toUtf8(), routingKey.toUtf8()));
    return true;
}

bool AmqpQueue::consume(bool noAck)
{
    if (!m_link->guiConnected)
        return false;
    m_link->post(AmqpCommand::consume(m_link->guiSession, m_id, m_name.toUtf8(), noAck));
    return true;
}

bool AmqpQueue::ack(const AmqpMessage &message)
{
    if (!m_link->guiConnected)
        return false;
    m_link->post(AmqpCommand::ack(m_link->guiSession, m_id, message.deliveryTag()));
    return true;
}

AmqpMessage AmqpQueue::dequeue()
{
    return m_messages.isEmpty() ? AmqpMessage() : m_messages.dequeue();
}
