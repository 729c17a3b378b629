#pragma once

#include <QString>
#include <QStringList>

class AmqpClient;

// Where and as whom a client logs in to the broker, as settings hold it.
struct BrokerLogin
{
    QString host;
    QString virtualHost;
    QString port; // as typed; converted when applied
    QString user;
    QString password;
    // Other nodes of the broker's cluster, "host:port" each, tried in turn
    // after host:port.
    QStringList otherNodes;
};

// The port of a broker login: a decimal number from 1 to 65535 (spaces
// around allowed). False, and `port` left alone, for anything else.
bool brokerPortFromText(const QString &text, quint16 *port);

// Whether `text` is a whole number (spaces around allowed) outside 1 to
// 65535: a port typed wrong that must not be saved (read as 16 bits it would
// name another port).
bool isBrokerPortOutOfRange(const QString &text);

// A node written "host:port" (the port as brokerPortFromText() reads it).
// False, and nothing set, for anything else.
bool brokerNodeFromText(const QString &text, QString *host, quint16 *port);

// Applies a broker login to a client: host, virtual host, port, user,
// password. A port that brokerPortFromText() refuses is logged and applied
// as 0, which the client never connects to (each attempt fails at once and
// says why), so the broker link stays down instead of reaching some other
// port, where the password might go in plain AMQP. Whether the
// connection goes over TLS follows from the port (5671) or
// ZELPATO_BROKER_TLS when the client connects (see brokerUsesTls()), and the
// host is the name the broker's certificate must carry.
//
// The other nodes go to the client as its failover list (a node that
// brokerNodeFromText() refuses is logged and left out). `firstNode` starts
// the list further on: node `firstNode` modulo their number is the client's
// host:port and the others follow in turn, so a caller that makes a new
// client after each failure reaches every node.
void configureBrokerClient(AmqpClient &client, const BrokerLogin &login, int firstNode = 0);
