#pragma once

#include <QByteArray>
#include <QString>

// One message taken off a broker queue: the body exactly as it was published
// and where it came from. A plain value; copies share the payload bytes.
class AmqpMessage
{
public:
    AmqpMessage() = default;
    AmqpMessage(const QByteArray &payload, const QString &exchangeName, const QString &routingKey, quint64 deliveryTag,
                bool redelivered);

    QByteArray payload() const { return m_payload; }
    QString exchangeName() const { return m_exchangeName; }
    QString routingKey() const { return m_routingKey; }
    quint64 deliveryTag() const { return m_deliveryTag; }
    bool isRedelivered() const { return m_redelivered; }

private:
    QByteArray m_payload;
    QString m_exchangeName;
    QString m_routingKey;
    quint64 m_deliveryTag = 0;
    bool m_redelivered = false;
};
