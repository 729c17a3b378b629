/*
 * Turns this exchange object's calls on the GUI thread into commands posted on the shared link,
 * each stamped with the link's GUI session and this object's id. Every call except the destructor
 * first checks guiConnected and posts nothing while it is false.
 */
#include "amqp/amqpexchange.h"

#include "amqp/amqpclient.h"
#include "amqp/amqplink.h"

AmqpExchange::AmqpExchange(const QString &name, quint32 id, std::shared_ptr<AmqpLink> link, AmqpClient *client)
    : QObject(client)
    , m_name(name)
    , m_id(id)
    , m_link(std::move(link))
{ }

AmqpExchange::~AmqpExchange()
{
    // Frees this exchange's channel; a no-op once the client is stopping.
    m_link->post(AmqpCommand::release(m_link->guiSession, m_id));
}

bool AmqpExchange::declare(const QString &type, ExchangeOptions options)
{
    if (!m_link->guiConnected)
        return false;
    m_link->post(AmqpCommand::declareExchange(m_link->guiSession, m_id, m_name.toUtf8(), type.toUtf8(), options));
    return true;
}

bool AmqpExchange::confirmPublishes()
{
    if (!m_link->guiConnected)
        return false;
    m_link->post(AmqpCommand::confirmSelect(m_link->guiSession, m_id));
    return true;
}

quint64 AmqpExchange::publish(const QByteArray &payload, const QString &routingKey)
{
    if (!m_link->guiConnected) {
        qCDebug(lcAmqp) << "sem conexão; mensagem para" << m_name << "descartada";
        return 0;
    }
    // Only publishes that are actually posted advance the id, so the first one is 1 and a refused
    // publish leaves no gap.
    ++m_lastPublishId;
    m_link->post(
        AmqpCommand::publish(m_link->guiSession, m_id, m_name.toUtf8(), routingKey.toUtf8(), payload, m_lastPublishId));
    return m_lastPublishId;
}
