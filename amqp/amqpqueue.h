#pragma once

#include <memory>

#include <QObject>
#include <QQueue>
#include <QString>

#include "amqp/amqpmessage.h"

class AmqpClient;
class AmqpLink;

// A queue on the broker, made by AmqpClient::createQueue() and owned by the
// client. declare() → declared() (name() then holds the broker's name for a
// server-named queue, which gets a new name at each declaration, e.g. after a
// reconnection), bind() → bound(), consume() → consuming() and then the
// deliveries. Deliveries are kept here in arrival order; messageReceived() is
// emitted once per message, after it was added, and dequeue() takes the oldest.
// None is dropped however fast they come.
//
// declare(), bind() and consume() return false and send nothing while the
// client is not connected (see AmqpExchange for commands racing a loss).
class AmqpQueue : public QObject
{
    Q_OBJECT

public:
    enum QueueOption { NoOptions = 0x00, Passive = 0x01, Durable = 0x02, Exclusive = 0x04, AutoDelete = 0x08 };
    Q_DECLARE_FLAGS(QueueOptions, QueueOption)

    ~AmqpQueue() override;

    QString name() const { return m_name; }
    bool isDeclared() const { return m_declared; }
    bool isConsuming() const { return m_consuming; }

    bool declare(QueueOptions options = NoOptions);
    bool bind(const QString &exchangeName, const QString &routingKey);
    // Without noAck every message stays unacknowledged on the broker until
    // ack() is called for it.
    bool consume(bool noAck = false);
    bool ack(const AmqpMessage &message);

    bool isEmpty() const { return m_messages.isEmpty(); }
    int size() const { return m_messages.size(); }
    // The oldest message not yet taken; an empty message when there is none.
    AmqpMessage dequeue();

signals:
    void declared();
    void bound();
    void consuming();
    void messageReceived();
    void error(const QString &message);

private:
    friend class AmqpClient;
    AmqpQueue(const QString &name, quint32 id, std::shared_ptr<AmqpLink> link, AmqpClient *client);

    QString m_name;
    bool m_serverNamed;
    quint32 m_id;
    std::shared_ptr<AmqpLink> m_link;
    bool m_declared = false;
    bool m_consuming = false;
    QQueue<AmqpMessage> m_messages;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AmqpQueue::QueueOptions)
