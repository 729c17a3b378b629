#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QString>

#include "amqp/amqpexchange.h"
#include "amqp/amqplog.h"
#include "amqp/amqpmessage.h"
#include "amqp/amqpqueue.h"

class QObject;

// What one AmqpClient and its connection thread share. The GUI side appends
// commands and wakes the thread; the thread appends events and posts one
// notification to the client whenever the event list goes from empty to
// non-empty, so a burst of deliveries costs one trip through the event loop,
// not one per message. Both sides hold the link through a shared pointer, so a
// thread that outlives its client (still inside a blocking connect) finds the
// link intact and only learns that nobody listens any more.
struct AmqpNode
{
    QByteArray host;
    quint16 port = 0;
};

struct AmqpConnectionParameters
{
    QByteArray host;
    quint16 port = 0;
    // Nodes of the same cluster tried in turn after host:port, each time a
    // connection attempt fails or a connection is lost.
    std::vector<AmqpNode> otherNodes;
    QByteArray virtualHost;
    QByteArray username;
    QByteArray password;
    bool autoReconnect = false;
    int reconnectDelayMs = 0;
    int heartbeatSeconds = 10;
    bool tls = false;
    QByteArray caFile; // PEM file of a CA trusted beside the system's; empty for none
    quint64 maximumBodyBytes = 0; // larger deliveries are read and thrown away
};

// One request from the GUI side to the connection thread. Each kind is made
// by its own named constructor below, the one place that fills its members.
struct AmqpCommand
{
    enum Kind {
        Connect,
        Disconnect,
        DeclareExchange,
        ConfirmSelect,
        Publish,
        DeclareQueue,
        BindQueue,
        Consume,
        Ack,
        Release
    };

    static AmqpCommand connect(AmqpConnectionParameters parameters);
    static AmqpCommand disconnect();
    // Closes the channel of an exchange or queue object, deleting the queue
    // `deleteQueue` on it first when one is named.
    static AmqpCommand release(quint64 session, quint32 object, const QByteArray &deleteQueue = QByteArray());
    static AmqpCommand declareExchange(quint64 session, quint32 object, const QByteArray &exchange,
                                       const QByteArray &type, AmqpExchange::ExchangeOptions options);
    static AmqpCommand confirmSelect(quint64 session, quint32 object);
    static AmqpCommand publish(quint64 session, quint32 object, const QByteArray &exchange,
                               const QByteArray &routingKey, const QByteArray &payload, quint64 publishId);
    // An empty name asks the broker to name the queue.
    static AmqpCommand declareQueue(quint64 session, quint32 object, const QByteArray &queue,
                                    AmqpQueue::QueueOptions options);
    static AmqpCommand bindQueue(quint64 session, quint32 object, const QByteArray &queue, const QByteArray &exchange,
                                 const QByteArray &routingKey);
    static AmqpCommand consume(quint64 session, quint32 object, const QByteArray &queue, bool noAck);
    static AmqpCommand ack(quint64 session, quint32 object, quint64 deliveryTag);

    Kind kind = Connect;
    // The connection the GUI side knew of when it gave the command (a count of
    // connected() signals). A command for an older connection is dropped: its
    // channels and exclusive queues died with that connection.
    quint64 session = 0;
    quint32 object = 0;
    AmqpConnectionParameters parameters;
    QByteArray name; // exchange or queue name
    QByteArray type; // exchange type
    QByteArray target; // exchange a queue is bound to
    QByteArray routingKey;
    QByteArray payload;
    AmqpExchange::ExchangeOptions exchangeOptions;
    AmqpQueue::QueueOptions queueOptions;
    bool noAck = false;
    quint64 deliveryTag = 0; // Ack: the delivery; Publish: the publish id (0 when unconfirmed)

private:
    AmqpCommand(Kind commandKind, quint64 commandSession, quint32 commandObject);
};

struct AmqpEvent
{
    enum Kind {
        Connected,
        Disconnected,
        Error,
        ExchangeDeclared,
        QueueDeclared,
        QueueBound,
        Consuming,
        Delivery,
        ObjectError,
        PublishConfirmed,
        PublishRejected
    };

    Kind kind = Error;
    quint32 object = 0;
    QString text;
    // PublishConfirmed / PublishRejected: the publish ids from publishId to
    // lastPublishId (one broker answer may settle many).
    quint64 publishId = 0;
    quint64 lastPublishId = 0;
    AmqpMessage message;
};

class AmqpLink
{
public:
    AmqpLink();
    ~AmqpLink();
    AmqpLink(const AmqpLink &) = delete;
    AmqpLink &operator=(const AmqpLink &) = delete;

    // GUI side.
    void post(AmqpCommand &&command);
    std::deque<AmqpEvent> takeEvents();

    // Connection thread side.
    std::deque<AmqpCommand> takeCommands();
    void deliver(std::deque<AmqpEvent> &events);
    bool waitForWork(int socketFd, int timeoutMs); // true when the socket is readable
    // Waits for a connecting socket to become writable: 1 when it is, 0 at
    // the time-out, -1 when the client asked the thread to stop meanwhile.
    int waitForConnect(int socketFd, int timeoutMs);
    void setSocket(int fd);

    // Destruction of the client: asks the thread to stop and waits at most
    // `waitMs` for it; returns whether it has finished.
    bool stopAndWait(int waitMs);
    void markFinished();
    bool stopRequested() const { return m_stop.load(); }

    QObject *receiver = nullptr; // guarded by m_mutex; null once the client is gone
    int notifyEventType = 0;

    // Read and written on the GUI thread only.
    quint64 guiSession = 0;
    bool guiConnected = false;

private:
    void wake();

    std::mutex m_mutex;
    std::condition_variable m_finishedCondition;
    std::deque<AmqpCommand> m_commands;
    std::deque<AmqpEvent> m_events;
    std::atomic<bool> m_stop {false};
    bool m_finished = false;
    int m_socketFd = -1;
    int m_wakeFd = -1;
};
