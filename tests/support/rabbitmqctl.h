#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// rabbitmqctl against one of the tests' RabbitMQ nodes, which are named
// after their AMQP port.

// "zelpato-<port>@localhost", the name the service starters give the node
// listening on `port`.
QString rabbitNodeName(quint16 port);

// The node of the tests' broker: ZELPATO_RABBIT_NODE when set, else the
// node named after testBrokerPort().
QString testBrokerNode();

// Runs `rabbitmqctl -q -n <node> <arguments>` and waits up to a minute. True
// on exit 0; the standard output goes to `output`, and to the warnings with
// the standard error when it failed.
bool rabbitmqctl(const QString &node, const QStringList &arguments, QByteArray *output = nullptr);
