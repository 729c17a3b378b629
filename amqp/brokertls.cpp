/*
 * Reads a ZELPATO_BROKER_TLS value into a choice and decides TLS per connection. The error text
 * and the port decision both go through brokerTlsChoice, so they agree on which values are valid.
 */
#include "amqp/brokertls.h"

BrokerTlsChoice brokerTlsChoice(const QByteArray &value)
{
    const QByteArray word = value.trimmed().toLower();
    if (word.isEmpty())
        return BrokerTlsChoice::ByPort;
    if (word == "1" || word == "true" || word == "yes" || word == "on")
        return BrokerTlsChoice::On;
    if (word == "0" || word == "false" || word == "no" || word == "off")
        return BrokerTlsChoice::Off;
    return BrokerTlsChoice::Invalid;
}

QString brokerTlsVariableError(const QByteArray &value)
{
    if (brokerTlsChoice(value) != BrokerTlsChoice::Invalid)
        return QString();
    return QStringLiteral("%1=\"%2\" is not a valid value; use 1, true, yes or on for TLS, "
                          "0, false, no or off for plain AMQP, or leave it unset")
        .arg(QLatin1String(kBrokerTlsVariable), QString::fromLocal8Bit(value));
}

bool brokerUsesTls(quint16 port, const QByteArray &forced)
{
    switch (brokerTlsChoice(forced)) {
    case BrokerTlsChoice::On:
    // Invalid shares On's result, so a mistyped value such as "ture" still connects over TLS, not
    // plain AMQP.
    case BrokerTlsChoice::Invalid:
        return true;
    case BrokerTlsChoice::Off:
        return false;
    case BrokerTlsChoice::ByPort:
        break;
    }
    return port == kAmqpsPort;
}
