#pragma once

#include <QByteArray>
#include <QtGlobal>

// Brokers serve AMQP over TLS (amqps) on this port, beside plain AMQP on 5672.
constexpr quint16 kAmqpsPort = 5671;

// Environment variables of the broker link over TLS. "1" in the first forces
// TLS and "0" plain AMQP for brokers on other ports; the second names a PEM
// file of a private CA trusted beside the system's CA store.
constexpr char kBrokerTlsVariable[] = "ZELPATO_BROKER_TLS";
constexpr char kBrokerCaVariable[] = "ZELPATO_BROKER_CA";

// Whether a connection to a broker on `port` goes over TLS, with `forced` the
// value of ZELPATO_BROKER_TLS: "1" is TLS and "0" plain AMQP whatever the
// port; anything else (unset, empty, a typo) leaves it to the port, where
// 5671 is TLS and every other port plain.
bool brokerUsesTls(quint16 port, const QByteArray &forced);
