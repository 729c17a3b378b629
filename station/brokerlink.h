#pragma once

#include <optional>

#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include "amqp/brokerlogin.h"

class AmqpClient;
class AmqpExchange;
struct StationSettings;

// The broker login of the station's settings.
BrokerLogin brokerLogin(const StationSettings &settings);

// Publishes station messages on the "logs" exchange. Every message handed to
// enviarMsg goes out, in the order given. The connection stays open after a
// message went out and carries the next ones; when there is none (first
// message, or the last one was lost) a fresh connection is opened and the
// waiting messages are published once the exchange is declared, so a message
// handed over meanwhile joins them instead of cancelling them. A lost or
// refused connection is not fatal: the waiting messages are tried again on a
// new connection until they are a minute old, then dropped with a warning
// (the receiving side already shows the operator that the broker is down).
// The main window and each order dialog own one.
//
// Each connection logs in with the station's settings as they stand when it
// is opened, unless the publisher was given a login of its own (the order
// dialog's configurarBroker).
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
    };

    void openConnection();
    void publishPending();
    void connectionFailed(const QString &why);
    void discardClient();

    QQueue<Pending> m_pending;
    std::optional<BrokerLogin> m_login;
    AmqpClient *m_sendClient = nullptr;
    AmqpExchange *m_exchange = nullptr;
    bool m_connecting = false;     // a connection for the waiting messages is being opened
    bool m_ready = false;          // connected with the exchange declared
    QTimer m_attemptTimer;         // limits one connection attempt
    QTimer m_retryTimer;           // delay before the next attempt
    int m_giveUpAfterMs = 60000;
    int m_retryDelayMs = 2000;
};
