#include "amqp/brokerlogin.h"

#include "amqp/amqpclient.h"

void configureBrokerClient(AmqpClient &client, const BrokerLogin &login)
{
    bool ok = false;
    const int port = login.port.toInt(&ok);
    client.setHost(login.host);
    client.setVirtualHost(login.virtualHost);
    client.setPort(quint16(ok ? port : 0));
    client.setUsername(login.user);
    client.setPassword(login.password);
}
