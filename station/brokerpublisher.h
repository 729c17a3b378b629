#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>

#include "amqp/brokerlogin.h"
#include "station/brokeroptions.h"

class AmqpClient;
class AmqpExchange;
struct StationSettings;

// The broker login of the station's settings, with the other nodes of
// `options`.
BrokerLogin brokerLogin(const StationSettings &settings, const BrokerOptions &options);

// Publishes station messages on the exchange of the station's broker mode
// ("logs", or the lane of the message's restaurant: brokeroptions.h). Every message handed to
// enviarMsg goes out, in the order given, and counts as sent only once the
// broker has confirmed it (publisher confirms): until then it stays pending.
// The connection stays open after a message went out and carries the next
// ones; when there is none (first message, or the last one was lost) a fresh
// connection is opened and the waiting messages are published once the
// exchange is declared, so a message handed over meanwhile joins them instead
// of cancelling them. A lost or refused connection, or a message the broker
// refuses, is not fatal: the pending messages, those written but not yet
// confirmed included, go out again on a new connection until they are a
// minute old, then they are dropped with a warning and messageDropped().
// A message the broker confirms after a reconnection may so arrive twice;
// the station messages are states, not counts, so a repeat changes nothing.
// A message dropped while a broker that holds publishers (memory alarm)
// still has it may yet go out when the broker lets it go.
// The main window and each order dialog own one.
//
// Each connection logs in with the station's settings as they stand when it
// is opened, unless the publisher was given a login of its own (the order
// dialog's configurarBroker). After a failed connection the next one starts
// at the next node of the login's cluster.
class BrokerPublisher : public QObject
{
    Q_OBJECT

public:
    explicit BrokerPublisher(QObject *parent = nullptr);
    ~BrokerPublisher() override;

    // How long a message is retried before it is dropped, and how long one
    // connection attempt may take. Tests shorten them.
    void setRetryLimits(int giveUpAfterMs, int attemptTimeoutMs, int retryDelayMs);
    int pendingCount() const { return m_pending.size(); }

    // From now on every connection logs in with these values instead of the
    // station's settings; a connection opened with other values is dropped
    // (messages waiting on it go on a new one).
    void setLogin(const BrokerLogin &login);
    // The station's settings and broker options this publisher's connections
    // follow (unless setLogin gave a login of its own); until called, the
    // process's.
    void followSettings(const StationSettings &settings, const BrokerOptions &options);
    // From now on the messages go on a channel of `client`, a connection
    // someone else keeps up (the station's receiving chain, with the same
    // log-in), instead of one of this publisher's own: a station holds one
    // connection to the broker, not two. The client reconnects by itself;
    // messages not confirmed when it is lost or replaced go again once it is
    // back. Null: connections of its own again.
    void shareClient(AmqpClient *client);

    // A state message `heard` on the broker replaces the pending messages of
    // the same state (stateMessageKey): they are not sent again after a lost
    // connection, where a late repeat would undo the newer state. The one
    // equal to it (this publisher's own, heard back) counts as sent.
    void supersede(const QString &heard);

public slots:
    void enviarMsg(const QString &msg);

signals:
    void messageSent(const QString &msg);
    void messageDropped(const QString &msg);

private slots:
    void sendMsgConnected();
    void exchangeSendMsgDeclared();

private:
    struct Pending
    {
        QString text;
        qint64 firstTryMs = 0;
        quint64 publishId = 0; // written on the current connection, awaiting the broker's answer
    };

    void openConnection();
    void publishPending();
    void publishConfirmed(quint64 firstId, quint64 lastId);
    void publishRejected(quint64 firstId, quint64 lastId);
    void connectionFailed(const QString &why);
    // Drops the messages older than the give-up time and arms the timer for
    // the next one.
    void dropExpired();
    // In lane mode, drops the messages that name no restaurant.
    void dropUnroutable();
    void discardClient();

    QQueue<Pending> m_pending;
    std::optional<BrokerLogin> m_login;
    const StationSettings *m_settings = nullptr;
    const BrokerOptions *m_options = nullptr;
    QPointer<AmqpClient> m_sendClient; // this publisher's own, or m_shared
    QPointer<AmqpExchange> m_exchange;
    QPointer<AmqpClient> m_shared;
    bool m_connecting = false; // a connection for the waiting messages is being opened
    bool m_ready = false; // connected with the exchange declared
    BrokerOptions::Mode m_mode = BrokerOptions::Mode::Logs; // of the current connection
    BrokerRoute m_route; // of the current connection
    int m_firstNode = 0; // where the next connection starts in the node list
    QTimer m_attemptTimer; // limits one connection attempt
    QTimer m_retryTimer; // delay before the next attempt
    QTimer m_giveUpTimer; // the oldest pending message's minute is up
    int m_giveUpAfterMs = 60000;
    int m_retryDelayMs = 2000;
};

// A publisher shared by those that hand it messages (an order dialog and the
// actions it asked for) and that may all go before their messages are out:
// when the last owner lets go, it is deleted at once if nothing is pending,
// otherwise once the last pending message has been sent or dropped.
std::shared_ptr<BrokerPublisher> makeSharedPublisher();
