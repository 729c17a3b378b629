#include "amqp/amqpexchange.h"

#include "amqp/amqpclient.h"
#include "amqp/amqplink.h"

AmqpExchange::AmqpExchange(const QString &name, quint32 id, std::shared_ptr<AmqpLink> link, AmqpClient *client)
    : QObject(client)
    , m_name(name)
    , m_id(id)
    , m_link(std::move(link))
{
}

AmqpExchange::~AmqpExchange()
{
    // Frees this exchange's channel; a no-op once the client is stopping.
    AmqpCommand command;
    command.kind = AmqpCommand::Release;
    command.session = m_link->guiSession;
    command.object = m_id;
    m_link->post(std::move(command));
}

bool AmqpExchange::declare(const QString &type, ExchangeOptions options)
{
    if (!m_link->guiConnected)
        return false;
    AmqpCommand command;
    command.kind = AmqpCommand::DeclareExchange;
    command.session = m_link->guiSession;
    command.object = m_id;
    command.name = m_name.toUtf8();
    command.type = type.toUtf8();
    command.flags = int(options);
    m_link->post(std::move(command));
    return true;
}

bool AmqpExchange::confirmPublishes()
{
    if (!m_link->guiConnected)
        return false;
    AmqpCommand command;
    command.kind = AmqpCommand::ConfirmSelect;
    command.session = m_link->guiSession;
    command.object = m_id;
    m_link->post(std::move(command));
    return true;
}

quint64 AmqpExchange::publish(const QByteArray &payload, const QString &routingKey)
{
    if (!m_link->guiConnected) {
        qCDebug(lcAmqp) << "not connected, message to" << m_name << "dropped";
        return 0;
    }
    AmqpCommand command;
    command.kind = AmqpCommand::Publish;
    command.session = m_link->guiSession;
    command.object = m_id;
    command.name = m_name.toUtf8();
    command.routingKey = routingKey.toUtf8();
    command.payload = payload;
    command.deliveryTag = ++m_lastPublishId;
    m_link->post(std::move(command));
    return m_lastPublishId;
}
