#pragma once

#include <memory>

#include <QObject>
#include <QString>

class AmqpClient;
class AmqpLink;

// An exchange on the broker, made by AmqpClient::createExchange() and owned by
// the client. declare() sends exchange.declare and declared() follows the
// broker's answer. publish() sends basic.publish without properties and
// returns a publish id, counting from 1 on each exchange object.
//
// After confirmPublishes() the broker answers every later publish of this
// exchange object: confirmed(first, last) once it has taken the messages of
// those ids (routed them, or found no queue for them), rejected(first, last)
// when it could not. One answer may cover a range of ids. A publish left
// without an answer when the connection is lost may or may not have been
// taken; the publisher decides whether to send it again.
//
// All three return false (publish: 0), and send nothing, while the client is
// not connected:
// nothing is kept for later, because the caller learns of the connection from
// connected() and declares again then anyway. A publish made after declare()
// but before declared() goes out after the declaration (commands keep their
// order). A command given just before a connection loss that the GUI thread
// has not heard of yet is dropped silently; disconnected() follows.
class AmqpExchange : public QObject
{
    Q_OBJECT

public:
    enum ExchangeOption { NoOptions = 0x00, Passive = 0x01, Durable = 0x02, AutoDelete = 0x04, Internal = 0x08 };
    Q_DECLARE_FLAGS(ExchangeOptions, ExchangeOption)

    ~AmqpExchange() override;

    QString name() const { return m_name; }
    bool isDeclared() const { return m_declared; }

    bool declare(const QString &type = QStringLiteral("direct"), ExchangeOptions options = NoOptions);
    bool confirmPublishes();
    // The publish id, or 0 when nothing was sent.
    quint64 publish(const QByteArray &payload, const QString &routingKey = QString());

signals:
    void declared();
    void confirmed(quint64 firstId, quint64 lastId);
    void rejected(quint64 firstId, quint64 lastId);
    // A failed declaration; the exchange may be declared again.
    void error(const QString &message);

private:
    friend class AmqpClient;
    AmqpExchange(const QString &name, quint32 id, std::shared_ptr<AmqpLink> link, AmqpClient *client);

    QString m_name;
    quint32 m_id;
    std::shared_ptr<AmqpLink> m_link;
    bool m_declared = false;
    quint64 m_lastPublishId = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AmqpExchange::ExchangeOptions)
