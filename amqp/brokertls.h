#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Brokers serve AMQP over TLS (amqps) on this port, beside plain AMQP on 5672.
constexpr quint16 kAmqpsPort = 5671;

// Environment variables of the broker link over TLS. The first forces TLS on
// or off for brokers on other ports; the second names a PEM file of a private
// CA trusted beside the system's CA store.
constexpr char kBrokerTlsVariable[] = "ZELPATO_BROKER_TLS";
constexpr char kBrokerCaVariable[] = "ZELPATO_BROKER_CA";

// What ZELPATO_BROKER_TLS asks for. Unset or empty leaves TLS to the port;
// 1/true/yes/on force it and 0/false/no/off refuse it (any case, spaces
// around ignored). Anything else is Invalid: a typo must not quietly send
// the broker password in plain AMQP.
enum class BrokerTlsChoice { ByPort, On, Off, Invalid };
BrokerTlsChoice brokerTlsChoice(const QByteArray &value);

// Empty when `value` is a valid ZELPATO_BROKER_TLS, otherwise the sentence
// that tells the technician what is wrong.
QString brokerTlsVariableError(const QByteArray &value);

// Whether a connection to a broker on `port` goes over TLS, with `forced` the
// value of ZELPATO_BROKER_TLS (see brokerTlsChoice): forced on or off
// whatever the port, or by the port, where 5671 is TLS and every other port
// plain. An invalid value means TLS: the station refuses to start with one,
// and any other client fails closed rather than in the clear.
bool brokerUsesTls(quint16 port, const QByteArray &forced);
