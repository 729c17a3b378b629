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
// an integer, 0 when it is not a number), user, password. Whether the
// connection goes over TLS follows from the port (5671) or
// ZELPATO_BROKER_TLS when the client connects (see brokerUsesTls()), and the
// host is the name the broker's certificate must carry.
void configureBrokerClient(AmqpClient &client, const BrokerLogin &login);
