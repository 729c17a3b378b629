/*
 * Blocking helpers that make the client's asynchronous AMQP calls run one after another. Each step
 * sends a request and then spins the event loop through a QSignalSpy until the matching signal
 * arrives or 10 s pass. subscribe first runs declareExchange, then takes a new queue through
 * declare, bind and consume in that order, because each step needs the broker's answer to the one
 * before.
 */
#include "amqpsubscribe.h"

#include <QSignalSpy>

#include "amqp/amqpclient.h"
#include "amqp/amqpqueue.h"

bool connectAndWait(AmqpClient &client)
{
    // The spy exists before connectToHost runs, so a signal emitted during that call is still
    // caught.
    QSignalSpy connected(&client, &AmqpClient::connected);
    client.connectToHost();
    return connected.wait(10000) && client.isConnected();
}

AmqpExchange *declareExchange(AmqpClient &client, const QString &name, AmqpExchange::ExchangeOptions options)
{
    AmqpExchange *exchange = client.createExchange(name);
    QSignalSpy declared(exchange, &AmqpExchange::declared);
    if (!exchange->declare(QStringLiteral("fanout"), options) || !declared.wait(10000))
        return nullptr;
    return exchange;
}

AmqpQueue *subscribe(AmqpClient &client, const QString &exchangeName, AmqpExchange::ExchangeOptions options)
{
    if (!declareExchange(client, exchangeName, options))
        return nullptr;
    AmqpQueue *queue = client.createQueue();
    QSignalSpy declared(queue, &AmqpQueue::declared);
    // The bind below uses the broker-assigned queue name as routing key, so an empty name stops
    // here.
    if (!queue->declare(AmqpQueue::Exclusive) || !declared.wait(10000) || queue->name().isEmpty())
        return nullptr;
    QSignalSpy bound(queue, &AmqpQueue::bound);
    if (!queue->bind(exchangeName, queue->name()) || !bound.wait(10000))
        return nullptr;
    QSignalSpy consuming(queue, &AmqpQueue::consuming);
    if (!queue->consume(true) || !consuming.wait(10000))
        return nullptr;
    return queue;
}
