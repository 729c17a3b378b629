#pragma once

#include <QString>

class AmqpClient;

// Where and as whom a client logs in to the broker, as settings hold it.
struct BrokerLogin
{
    QString host;
    QString virtualHost;
    QString port;       // as typed; converted when applied
    QString user;
    QString password;
};

// Applies a broker login to a client: host, virtual host, port (the text as
// an integer, 0 when it is not a number), user, password.
void configureBrokerClient(AmqpClient &client, const BrokerLogin &login);
