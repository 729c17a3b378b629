#include "amqp/brokerlogin.h"

#include "amqp/amqpclient.h"
#include "amqp/amqplog.h"

bool brokerPortFromText(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

bool isBrokerPortOutOfRange(const QString &text)
{
    const QString trimmed = text.trimmed();
    int digits = trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (digits == trimmed.size())
        return false;
    for (int i = digits; i < trimmed.size(); ++i) {
        if (trimmed.at(i) < QLatin1Char('0') || trimmed.at(i) > QLatin1Char('9'))
            return false;
    }
    quint16 port = 0;
    return !brokerPortFromText(trimmed, &port);
}

void configureBrokerClient(AmqpClient &client, const BrokerLogin &login)
{
    quint16 port = 0;
    if (!brokerPortFromText(login.port, &port))
        qCWarning(lcAmqp).noquote() << QStringLiteral("invalid broker port \"%1\" (1 to 65535): the broker link stays off")
                                           .arg(login.port);
    client.setHost(login.host);
    client.setVirtualHost(login.virtualHost);
    client.setPort(port);
    client.setUsername(login.user);
    client.setPassword(login.password);
}
