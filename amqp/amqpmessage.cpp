/*
 * Copies each given field into the value unchanged; nothing is checked or converted here.
 */
#include "amqp/amqpmessage.h"

AmqpMessage::AmqpMessage(const QByteArray &payload, const QString &exchangeName, const QString &routingKey,
                         quint64 deliveryTag, bool redelivered)
    : m_payload(payload)
    , m_exchangeName(exchangeName)
    , m_routingKey(routingKey)
    , m_deliveryTag(deliveryTag)
    , m_redelivered(redelivered)
{ }
