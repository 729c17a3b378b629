#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <unordered_map>

#include <amqp.h>

#include "amqp/amqplink.h"
#include "amqp/amqptls.h"

// The connection thread of one AmqpClient: it owns the rabbitmq-c connection
// and is the only code that calls rabbitmq-c for it. It runs commands from the
// link in order (each RPC may block this thread, never the GUI), reads frames
// without blocking between commands, joins deliver/header/body frames into
// messages, answers a broker's close with close-ok, keeps heartbeats going by
// calling into rabbitmq-c at least every 100 ms, and reconnects after a loss
// when asked to. Each exchange or queue object gets its own channel, opened on
// first use in each connection. Over TLS the handshake, the certificate check
// included, is part of each connection attempt, on this thread too.
class AmqpConnection
{
public:
    explicit AmqpConnection(std::shared_ptr<AmqpLink> link);
    ~AmqpConnection();
    AmqpConnection(const AmqpConnection &) = delete;
    AmqpConnection &operator=(const AmqpConnection &) = delete;

    void run();

    // Connection attempts never follow each other faster than this, whatever
    // delay the client asked for.
    static constexpr int minimumRetryDelayMs = 500;
    // On top of that each attempt waits a random part of a spread that
    // doubles with every failure since the last connection, from 500 ms to
    // 3.5 s: when a node goes, its thousands of stations do not all knock on
    // the next node in the same instant, and a broker that is away is not
    // hammered, while one that is back is found within seconds.
    static constexpr int firstRetrySpreadMs = 500;
    static constexpr int longestRetrySpreadMs = 3500;
    static int retrySpreadMs(int failures);
    // A random wait in [0, retrySpreadMs(failures)].
    static int retryJitterMs(int failures);
    // Time-out of the TCP connect, the log-in handshake and every RPC.
    static constexpr int blockingTimeoutMs = 5000;
    // Dropped deliveries are logged at most once in this interval, with
    // their count.
    static constexpr int oversizeLogIntervalMs = 60000;

private:
    using Clock = std::chrono::steady_clock;

    struct PartialDelivery
    {
        bool active = false;
        bool headerSeen = false;
        quint32 object = 0;
        QString exchangeName;
        QString routingKey;
        quint64 deliveryTag = 0;
        bool redelivered = false;
        quint64 bodySize = 0;
        quint64 bodyReceived = 0;
        bool discard = false; // over maximumBodyBytes: counted, not kept
        QByteArray body;
    };

    // A channel in confirm mode: the broker numbers its publishes from 1 and
    // acknowledges them by that number; each is kept with the publish id the
    // client gave it until then.
    struct Confirms
    {
        quint64 nextTag = 1;
        std::deque<std::pair<quint64, quint64>> unconfirmed; // broker tag, publish id
    };

    void handle(AmqpCommand &command);
    // Sends the publishes among `commands` (the rest no longer matters once
    // the client is being destroyed) and empties the list.
    void flushPublishes(std::deque<AmqpCommand> &commands);
    void attemptConnection();
    int openTcpSocket(const QByteArray &host, int *status);
    void failAttempt(const QString &reason);
    void connectionLost(const QString &reason);
    void closeConnection(bool graceful);
    void scheduleRetry();
    // The node the next attempt goes to: the next of the list after a
    // failure or a loss.
    void moveToNextNode();
    // "host:port", the key of the process-wide failure log.
    QString brokerName() const;
    static bool isConnectedToItself(int fd);
    bool readFrames();
    void handleFrame(const amqp_frame_t &frame);
    void finishDelivery(PartialDelivery &delivery);
    void settlePublishes(amqp_channel_t channel, quint64 tag, bool multiple, bool acknowledged);
    void noteOversizeDrop();
    void logOversizeDrops(bool force);
    amqp_channel_t channelFor(quint32 object);
    void forgetChannel(amqp_channel_t channel);
    bool checkReply(quint32 object, amqp_channel_t channel, const char *what);
    void emitEvent(AmqpEvent::Kind kind, quint32 object = 0, const QString &text = QString());
    void flushEvents();

    std::shared_ptr<AmqpLink> m_link;
    amqp_connection_state_t m_conn = nullptr;
    AmqpConnectionParameters m_parameters; // host and port: the node of this attempt
    AmqpNode m_firstNode;
    size_t m_nodeIndex = 0; // 0: the first node, i: otherNodes[i - 1]
    bool m_wanted = false;
    quint64 m_session = 0;
    Clock::time_point m_nextAttempt;
    int m_failures = 0; // attempts failed or connections lost since the last connection
    Clock::time_point m_lastAttempt;
    bool m_attempted = false;
    TlsVerification m_tlsVerification;
    amqp_channel_t m_nextChannel = 1;
    std::unordered_map<quint32, amqp_channel_t> m_channelOfObject;
    std::unordered_map<amqp_channel_t, quint32> m_objectOfChannel;
    std::unordered_map<amqp_channel_t, PartialDelivery> m_partial;
    std::unordered_map<amqp_channel_t, Confirms> m_confirms;
    // The names of the last delivery: a queue's deliveries all come from one
    // exchange with one key, and share these instead of each decoding its own.
    QString m_lastExchangeName;
    QString m_lastRoutingKey;
    std::deque<AmqpEvent> m_outbox;
    int m_oversizeDropped = 0; // not yet logged
    Clock::time_point m_lastOversizeLog;
    bool m_oversizeLogged = false;
};

// Entry point of the thread.
void runAmqpConnection(std::shared_ptr<AmqpLink> link);
