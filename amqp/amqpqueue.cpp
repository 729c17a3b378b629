#include "amqp/amqpqueue.h"

#include "amqp/amqpclient.h"
#include "amqp/amqplink.h"

AmqpQueue::AmqpQueue(const QString &name, quint32 id, std::shared_ptr<AmqpLink> link, AmqpClient *client)
    : QObject(client)
    , m_name(name)
    , m_serverNamed(name.isEmpty())
    , m_id(id)
    , m_link(std::move(link))
{
}

AmqpQueue::~AmqpQueue()
{
    // Closing the channel ends the consumer, so the broker stops sending to a
    // queue object nobody reads any more.
    AmqpCommand command;
    command.kind = AmqpCommand::Release;
    command.session = m_link->guiSession;
    command.object = m_id;
    m_link->post(std::move(command));
}

bool AmqpQueue::declare(QueueOptions options)
{
    if (!m_link->guiConnected)
        return false;
    AmqpCommand command;
    command.kind = AmqpCommand::DeclareQueue;
    command.session = m_link->guiSession;
    command.object = m_id;
    // Names beginning with "amq." are the broker's to give: a server-named
    // queue asks for a fresh one every time.
    command.name = m_serverNamed ? QByteArray() : m_name.toUtf8();
    command.flags = int(options);
    m_link->post(std::move(command));
    return true;
}

bool AmqpQueue::bind(const QString &exchangeName, const QString &routingKey)
{
    if (!m_link->guiConnected)
        return false;
    AmqpCommand command;
    command.kind = AmqpCommand::BindQueue;
    command.session = m_link->guiSession;
    command.object = m_id;
    command.name = m_name.toUtf8();
    command.target = exchangeName.toUtf8();
    command.routingKey = routingKey.toUtf8();
    m_link->post(std::move(command));
    return true;
}

bool AmqpQueue::consume(bool noAck)
{
    if (!m_link->guiConnected)
        return false;
    AmqpCommand command;
    command.kind = AmqpCommand::Consume;
    command.session = m_link->guiSession;
    command.object = m_id;
    command.name = m_name.toUtf8();
    command.flags = noAck ? 1 : 0;
    m_link->post(std::move(command));
    return true;
}

bool AmqpQueue::ack(const AmqpMessage &message)
{
    if (!m_link->guiConnected)
        return false;
    AmqpCommand command;
    command.kind = AmqpCommand::Ack;
    command.session = m_link->guiSession;
    command.object = m_id;
    command.deliveryTag = message.deliveryTag();
    m_link->post(std::move(command));
    return true;
}

AmqpMessage AmqpQueue::dequeue()
{
    return m_messages.isEmpty() ? AmqpMessage() : m_messages.dequeue();
}
