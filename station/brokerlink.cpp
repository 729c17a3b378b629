#include "station/brokerlink.h"

#include <QDateTime>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqpqueue.h"
#include "settings/stationsettings.h"
#include "station/stationlog.h"
#include "station/stationmessages.h"

BrokerLogin brokerLogin(const StationSettings &settings)
{
    return {settings.servername, settings.virtualhost, settings.portbroker, settings.userbroker,
            settings.passbroker};
}


BrokerPublisher::BrokerPublisher(QObject *parent)
    : QObject(parent)
{
    m_attemptTimer.setSingleShot(true);
    m_attemptTimer.setInterval(10000);
    m_retryTimer.setSingleShot(true);
    connect(&m_attemptTimer, &QTimer::timeout, this, [this] {
        connectionFailed(QStringLiteral("tempo esgotado"));
    });
    connect(&m_retryTimer, &QTimer::timeout, this, &BrokerPublisher::openConnection);
}

BrokerPublisher::~BrokerPublisher()
{
    discardClient();
}

void BrokerPublisher::setRetryLimits(int giveUpAfterMs, int attemptTimeoutMs, int retryDelayMs)
{
    m_giveUpAfterMs = giveUpAfterMs;
    m_attemptTimer.setInterval(attemptTimeoutMs);
    m_retryDelayMs = retryDelayMs;
}

void BrokerPublisher::setLogin(const BrokerLogin &login)
{
    m_login = login;
    if (!m_sendClient)
        return;
    m_connecting = false;
    m_attemptTimer.stop();
    discardClient();
    openConnection();
}

void BrokerPublisher::enviarMsg(const QString &msg)
{
    m_pending.enqueue({msg, QDateTime::currentMSecsSinceEpoch()});
    if (m_ready) {
        publishPending();
        return;
    }
    // A connection already being opened takes this message along; a retry
    // that is waiting goes ahead now.
    if (!m_connecting)
        openConnection();
}

void BrokerPublisher::openConnection()
{
    m_retryTimer.stop();
    if (m_pending.isEmpty())
        return;
    discardClient();
    m_connecting = true;
    m_sendClient = new AmqpClient(this);
    configureBrokerClient(*m_sendClient, m_login ? *m_login : brokerLogin(stationSettings()));
    connect(m_sendClient, &AmqpClient::connected, this, &BrokerPublisher::sendMsgConnected);
    connect(m_sendClient, &AmqpClient::disconnected, this, [this] {
        connectionFailed(QStringLiteral("desconectado"));
    });
    connect(m_sendClient, &AmqpClient::error, this, &BrokerPublisher::connectionFailed);
    m_attemptTimer.start();
    m_sendClient->connectToHost();
}

void BrokerPublisher::sendMsgConnected()
{
    m_exchange = m_sendClient->createExchange(QString::fromLatin1(kStationExchange));
    connect(m_exchange, &AmqpExchange::declared, this, &BrokerPublisher::exchangeSendMsgDeclared);
    m_exchange->declare(QStringLiteral("fanout"));
}

void BrokerPublisher::exchangeSendMsgDeclared()
{
    auto *exchange = qobject_cast<AmqpExchange *>(sender());
    if (!exchange || exchange != m_exchange) {
        qCDebug(lcBroker) << "aqui sendMsg";
        return;
    }
    m_attemptTimer.stop();
    m_connecting = false;
    m_ready = true;
    publishPending();
}

void BrokerPublisher::publishPending()
{
    while (!m_pending.isEmpty()) {
        const QString text = m_pending.head().text;
        if (!m_exchange->publish(text.toUtf8(), QString())) {
            // The connection went away before it told us: the message waits
            // for a new one.
            openConnection();
            return;
        }
        m_pending.dequeue();
        qCDebug(lcBroker) << " [x] Message Sent - " << text;
        emit messageSent(text);
    }
}

void BrokerPublisher::connectionFailed(const QString &why)
{
    if (!m_connecting) {
        // The idle connection of messages already sent went away: nothing is
        // lost, the next message opens a new one.
        qCDebug(lcBroker) << "conexão de envio perdida" << why;
        discardClient();
        return;
    }
    m_connecting = false;
    m_attemptTimer.stop();
    discardClient();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (!m_pending.isEmpty() && now - m_pending.head().firstTryMs >= m_giveUpAfterMs) {
        const Pending dropped = m_pending.dequeue();
        qCWarning(lcBroker) << "mensagem descartada, broker inacessível:" << dropped.text;
        emit messageDropped(dropped.text);
    }
    if (m_pending.isEmpty())
        return;
    qCDebug(lcBroker) << "envio falhou (" << why << "), nova tentativa em" << m_retryDelayMs << "ms";
    m_retryTimer.start(m_retryDelayMs);
}

void BrokerPublisher::discardClient()
{
    if (!m_sendClient)
        return;
    m_sendClient->disconnect(this);
    // Deleted later: this may run inside one of the client's own signals.
    m_sendClient->deleteLater();
    m_sendClient = nullptr;
    m_exchange = nullptr;
    m_ready = false;
}
