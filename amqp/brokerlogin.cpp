/*
 * Turns a broker login, with its port and nodes kept as typed text, into an AmqpClient's settings.
 * Ports and "host:port" nodes are parsed strictly, and entries that fail are logged rather than
 * applied. The node list is rotated so that a chosen node becomes the client's host and port. The
 * parsing helpers also stand alone, for checking typed text before it is saved.
 */
#include "amqp/brokerlogin.h"

#include <algorithm>

#include "amqp/amqpclient.h"
#include "amqp/amqplog.h"

bool brokerPortFromText(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    // toUInt accepts the whole unsigned range, so these bounds reject 0 and anything over 16 bits:
    // "70000" fails here instead of becoming 4464 after truncation.
    if (!ok || value < 1 || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

bool isBrokerPortOutOfRange(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A leading sign is skipped before the digit check, so "-5" and "+70000" count as out-of-range
    // numbers, while a lone sign, an empty text or letters are not numbers at all and return
    // false.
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

bool brokerNodeFromText(const QString &text, QString *host, quint16 *port)
{
    const QString trimmed = text.trimmed();
    // The port follows the last colon; no colon, or a colon in first place with no host before it,
    // fails at once.
    const int colon = trimmed.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    quint16 value = 0;
    if (!brokerPortFromText(trimmed.mid(colon + 1), &value))
        return false;
    const QString name = trimmed.left(colon).trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char(' ')))
        return false;
    *host = name;
    *port = value;
    return true;
}

void configureBrokerClient(AmqpClient &client, const BrokerLogin &login, int firstNode)
{
    quint16 port = 0;
    // On failure port keeps its 0, and that 0 is still applied below.
    if (!brokerPortFromText(login.port, &port))
        qCWarning(lcAmqp).noquote()
            << QStringLiteral("porta do broker inválida \"%1\" (1 a 65535): a ligação ao broker fica desligada")
                   .arg(login.port);
    QVector<AmqpClient::Node> nodes {{login.host, port}};
    for (const QString &text : login.otherNodes) {
        AmqpClient::Node node;
        if (brokerNodeFromText(text, &node.host, &node.port))
            nodes.append(node);
        else
            qCWarning(lcAmqp).noquote()
                << QStringLiteral("nó do broker inválido \"%1\" (host:porta): deixado de fora").arg(text);
    }
    // The double modulo keeps a negative firstNode in range: with 3 nodes and firstNode -1, (-1 %
    // 3 + 3) % 3 = 2, so the third node leads.
    const int first = nodes.size() > 1 ? ((firstNode % nodes.size()) + nodes.size()) % nodes.size() : 0;
    std::rotate(nodes.begin(), nodes.begin() + first, nodes.end());
    client.setHost(nodes.first().host);
    client.setPort(nodes.first().port);
    client.setOtherNodes(nodes.mid(1));
    client.setVirtualHost(login.virtualHost);
    client.setUsername(login.user);
    client.setPassword(login.password);
}
