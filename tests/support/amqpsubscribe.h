#pragma once

#include <QString>

#include "amqp/amqpexchange.h"

class AmqpClient;
class AmqpQueue;

// The steps of the AMQP tests that wait for the broker's answer, each for at
// most 10 s. A null pointer or false when the broker did not answer in time
// or refused.

// Connects the configured client.
bool connectAndWait(AmqpClient &client);

// A fanout exchange of the client, declared.
AmqpExchange *declareExchange(AmqpClient &client, const QString &name,
                              AmqpExchange::ExchangeOptions options = AmqpExchange::NoOptions);

// A station's receiving chain: the fanout exchange declared, a server-named
// exclusive queue bound to it (routing key: the queue's name) and consumed
// without acknowledgements.
AmqpQueue *subscribe(AmqpClient &client, const QString &exchangeName,
                     AmqpExchange::ExchangeOptions options = AmqpExchange::NoOptions);
