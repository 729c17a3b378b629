/*
 * Sends station messages to the broker with publisher confirms, holding each one in a queue until
 * it is confirmed, superseded, dropped or a minute old. enviarMsg queues a message and either
 * writes it at once or opens a connection. openConnection picks the log-in, checks for a refusal
 * and uses either the shared client or a client of its own. sendMsgConnected declares the
 * exchange, and exchangeSendMsgDeclared makes the publisher ready and calls publishPending.
 * Confirmations remove messages from the queue. A failure or rejection discards the client, clears
 * every publish id and retries after a delay. dropExpired and the give-up timer drop messages once
 * they are too old.
 */
#include "station/brokerpublisher.h"

#include <algorithm>

#include <QDateTime>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqpqueue.h"
#include "settings/stationsettings.h"
#include "station/stationlog.h"
#include "station/stationmessages.h"

BrokerLogin brokerLogin(const StationSettings &settings, const BrokerOptions &options)
{
    // The fields follow BrokerLogin's aggregate order; the other nodes come from the options, not
    // from the settings.
    return {settings.servername, settings.virtualhost, settings.portbroker,
            settings.userbroker, settings.passbroker,  options.otherNodes};
}

BrokerPublisher::BrokerPublisher(QObject *parent)
    : QObject(parent)
{
    // All three timers are single-shot: an attempt timeout counts as a failure, the retry timer
    // reopens, and the give-up timer drops old messages.
    m_attemptTimer.setSingleShot(true);
    m_attemptTimer.setInterval(10000);
    m_retryTimer.setSingleShot(true);
    m_giveUpTimer.setSingleShot(true);
    connect(&m_attemptTimer, &QTimer::timeout, this, [this] { connectionFailed(QStringLiteral("tempo esgotado")); });
    connect(&m_retryTimer, &QTimer::timeout, this, &BrokerPublisher::openConnection);
    connect(&m_giveUpTimer, &QTimer::timeout, this, &BrokerPublisher::dropExpired);
}

BrokerPublisher::~BrokerPublisher()
{
    discardClient();
}

void BrokerPublisher::setRetryLimits(int giveUpAfterMs, int attemptTimeoutMs, int retryDelayMs)
{
    m_giveUpAfterMs = giveUpAfterMs;
    m_attemptTimer.setInterval(attemptTimeoutMs);
    // Only stored, because the retry timer takes its delay at each start.
    m_retryDelayMs = retryDelayMs;
}

void BrokerPublisher::setLogin(const BrokerLogin &login)
{
    m_login = login;
    // With no connection yet, clearing m_shared makes the next connection one of the publisher's
    // own, using this login.
    if (!m_sendClient) {
        m_shared = nullptr;
        return;
    }
    m_connecting = false;
    m_attemptTimer.stop();
    // The messages written on the old connection lose their publish ids here and go again on the
    // new one.
    discardClient();
    m_shared = nullptr; // a login of its own: a connection of its own
    openConnection();
}

void BrokerPublisher::shareClient(AmqpClient *client)
{
    if (client == m_shared)
        return;
    // True only when the current connection is the shared one; a connection of the publisher's
    // own, with a login of its own, keeps running.
    const bool wasUsed = m_sendClient && m_sendClient == m_shared;
    m_shared = client;
    // Messages written on the last connection and not confirmed go again on
    // this one.
    if (wasUsed || m_sendClient.isNull()) {
        m_connecting = false;
        m_attemptTimer.stop();
        discardClient();
    }
    // With the old client gone and messages waiting, they go on the new shared client (or on an
    // own one, when `client` is null).
    if (!m_sendClient && !m_pending.isEmpty())
        openConnection();
}

void BrokerPublisher::followSettings(const StationSettings &settings, const BrokerOptions &options)
{
    m_settings = &settings;
    m_options = &options;
}

void BrokerPublisher::enviarMsg(const QString &msg)
{
    // A publish id of 0 marks a message not yet written on any connection.
    m_pending.enqueue({msg, QDateTime::currentMSecsSinceEpoch(), 0});
    // Arms the give-up timer for the oldest message when it is idle; for example, with a 60000 ms
    // limit a lone message expires 60000 ms from now.
    if (!m_giveUpTimer.isActive())
        dropExpired();
    // When the publisher is ready, publishPending writes the message behind those already in
    // flight, keeping the order.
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
    dropUnroutable();
    // If dropUnroutable emptied the queue, no connection is opened.
    if (m_pending.isEmpty())
        return;
    discardClient();
    const StationSettings &settings = m_settings ? *m_settings : stationSettings();
    const BrokerOptions &options = m_options ? *m_options : brokerOptions();
    // The login comes from setLogin first, then from the settings passed to followSettings, then
    // from the process's settings.
    const BrokerLogin login = m_login ? *m_login : brokerLogin(settings, options);
    const QString refusal = plainLaneRefusal(options, login);
    if (!refusal.isEmpty()) {
        // Retrying cannot help: the messages go now, each with the reason.
        m_giveUpTimer.stop();
        while (!m_pending.isEmpty()) {
            const QString text = m_pending.dequeue().text;
            qCWarning(lcBroker).noquote() << "mensagem descartada," << refusal << ":" << text;
            emit messageDropped(text);
        }
        return;
    }
    m_connecting = true;
    m_mode = options.mode;
    // The route follows the oldest message's restaurant; later messages for another restaurant
    // wait in publishPending until this route's messages are confirmed.
    m_route = brokerRoute(m_mode, messageRestaurant(m_pending.head().text));
    if (m_shared) {
        // The shared connection reconnects by itself: wait for it, within
        // the attempt's time.
        m_sendClient = m_shared;
        connect(m_sendClient, &AmqpClient::connected, this, &BrokerPublisher::sendMsgConnected);
        connect(m_sendClient, &AmqpClient::disconnected, this,
                [this] { connectionFailed(QStringLiteral("desconectado")); });
        // The attempt timer limits how long the publisher waits for the shared client; if it is
        // already up, the exchange is declared at once.
        m_attemptTimer.start();
        if (m_sendClient->isConnected())
            sendMsgConnected();
        return;
    }
    m_sendClient = new AmqpClient(this);
    // m_firstNode moves on after each failure, so a retry starts at the next node of the cluster.
    configureBrokerClient(*m_sendClient, login, m_firstNode);
    connect(m_sendClient, &AmqpClient::connected, this, &BrokerPublisher::sendMsgConnected);
    connect(m_sendClient, &AmqpClient::disconnected, this,
            [this] { connectionFailed(QStringLiteral("desconectado")); });
    connect(m_sendClient, &AmqpClient::error, this, &BrokerPublisher::connectionFailed);
    m_attemptTimer.start();
    m_sendClient->connectToHost();
}

void BrokerPublisher::sendMsgConnected()
{
    const BrokerRoute &route = m_route;
    // A fresh exchange object for each connection; after confirmPublishes, the confirmed and
    // rejected signals report on each publish.
    m_exchange = m_sendClient->createExchange(route.exchange);
    connect(m_exchange, &AmqpExchange::declared, this, &BrokerPublisher::exchangeSendMsgDeclared);
    connect(m_exchange, &AmqpExchange::confirmed, this, &BrokerPublisher::publishConfirmed);
    connect(m_exchange, &AmqpExchange::rejected, this, &BrokerPublisher::publishRejected);
    m_exchange->declare(route.type, route.passive ? AmqpExchange::Passive : AmqpExchange::NoOptions);
    m_exchange->confirmPublishes();
}

void BrokerPublisher::exchangeSendMsgDeclared()
{
    auto *exchange = qobject_cast<AmqpExchange *>(sender());
    // A declaration from an exchange already discarded must not mark the new connection ready.
    if (!exchange || exchange != m_exchange) {
        qCDebug(lcBroker) << "aqui sendMsg";
        return;
    }
    // The attempt timer stops only now, so a slow declaration counts against the attempt too.
    m_attemptTimer.stop();
    m_connecting = false;
    m_ready = true;
    publishPending();
}

void BrokerPublisher::publishPending()
{
    bool inFlight = false;
    for (Pending &pending : m_pending) {
        if (pending.publishId != 0) {
            inFlight = true;
            continue;
        }
        // For example, if the head message is restaurant 3's and the next is restaurant 5's, the
        // loop stops; once 3's messages are confirmed, publishConfirmed calls back here, inFlight
        // stays false, and a connection is opened for 5's lane.
        if (brokerRoute(m_mode, messageRestaurant(pending.text)).exchange != m_route.exchange) {
            // Another restaurant's message (a new log-in): it goes on a new
            // connection, logged in as the settings say now, once those
            // before it are confirmed.
            if (!inFlight) {
                discardClient();
                openConnection();
            }
            return;
        }
        // A returned id of 0 means the message could not be written.
        pending.publishId = m_exchange->publish(pending.text.toUtf8());
        if (pending.publishId == 0) {
            // The connection went away before it told us: the message waits
            // for a new one, with those written but not confirmed.
            openConnection();
            return;
        }
        inFlight = true;
    }
}

void BrokerPublisher::publishConfirmed(quint64 firstId, quint64 lastId)
{
    // Answers from a discarded exchange are ignored; their messages already had their ids cleared
    // and go again.
    if (sender() != m_exchange)
        return;
    // A message given up meanwhile is no longer here; the others go in order.
    QStringList sent;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->publishId >= firstId && it->publishId <= lastId) {
            sent << it->text;
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    // The signals fire after the erase, so a handler sees pendingCount already lowered;
    // makeSharedPublisher's release depends on that.
    for (const QString &text : qAsConst(sent)) {
        qCDebug(lcBroker) << " [x] Message Sent - " << text;
        emit messageSent(text);
    }
    if (!sent.isEmpty()) {
        // Re-arms the give-up timer for the new oldest message.
        dropExpired();
        if (m_ready)
            publishPending();
    }
}

void BrokerPublisher::publishRejected(quint64 firstId, quint64 lastId)
{
    if (sender() != m_exchange)
        return;
    for (const Pending &pending : qAsConst(m_pending)) {
        if (pending.publishId >= firstId && pending.publishId <= lastId)
            qCWarning(lcBroker) << "o broker recusou a mensagem, nova tentativa:" << pending.text;
    }
    // Everything not yet confirmed goes out again, in order, on a new
    // connection.
    m_connecting = false;
    // With m_connecting cleared first, the failure is logged as a lost connection, not as a failed
    // attempt.
    connectionFailed(QStringLiteral("mensagem recusada"));
}

void BrokerPublisher::connectionFailed(const QString &why)
{
    const bool wasConnecting = m_connecting;
    ++m_firstNode;
    m_connecting = false;
    m_attemptTimer.stop();
    discardClient();
    dropExpired();
    // An empty queue needs no retry; the next enviarMsg opens a connection.
    if (m_pending.isEmpty()) {
        // The idle connection of messages already confirmed went away:
        // nothing is lost, the next message opens a new one.
        if (!wasConnecting)
            qCDebug(lcBroker) << "conexão de envio perdida" << why;
        return;
    }
    qCDebug(lcBroker) << "envio falhou (" << why << "), nova tentativa em" << m_retryDelayMs << "ms";
    // If a message arrives during this delay, enviarMsg opens at once, because m_connecting is
    // false.
    m_retryTimer.start(m_retryDelayMs);
}

void BrokerPublisher::supersede(const QString &heard)
{
    const QString key = stateMessageKey(heard);
    // An empty key means `heard` is not a state message, so nothing is replaced.
    if (key.isEmpty() || m_pending.isEmpty())
        return;
    QStringList delivered;
    bool removed = false;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (stateMessageKey(it->text) != key) {
            ++it;
            continue;
        }
        // The copy equal to `heard` counts as sent even without a confirmation; older states of
        // the same key leave without messageDropped.
        if (it->text == heard)
            delivered << it->text;
        else
            qCInfo(lcBroker) << "mensagem superada por uma mais nova, não reenviada:" << it->text;
        it = m_pending.erase(it);
        removed = true;
    }
    for (const QString &text : qAsConst(delivered))
        emit messageSent(text);
    // Removing the head may change the oldest message, so the give-up timer is re-armed.
    if (removed)
        dropExpired();
}

void BrokerPublisher::dropUnroutable()
{
    const BrokerOptions &options = m_options ? *m_options : brokerOptions();
    // In logs mode every message goes on "logs" and needs no restaurant.
    if (options.mode != BrokerOptions::Mode::Lanes)
        return;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (messageRestaurant(it->text) != 0) {
            ++it;
            continue;
        }
        const QString text = it->text;
        it = m_pending.erase(it);
        qCWarning(lcBroker) << "mensagem sem restaurante, não há faixa para ela:" << text;
        emit messageDropped(text);
    }
}

void BrokerPublisher::dropExpired()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Messages join the queue with the current time, so the queue is ordered by age and the loop
    // stops at the first message still in time.
    while (!m_pending.isEmpty() && now - m_pending.head().firstTryMs >= m_giveUpAfterMs) {
        const Pending dropped = m_pending.dequeue();
        qCWarning(lcBroker) << "mensagem descartada, broker inacessível:" << dropped.text;
        emit messageDropped(dropped.text);
    }
    // With nothing pending there is nothing to retry, so the waiting retry is cancelled as well.
    if (m_pending.isEmpty()) {
        m_giveUpTimer.stop();
        m_retryTimer.stop();
        return;
    }
    // The time left to the oldest message; for example, a first try at 1000 with a 60000 limit and
    // now at 31000 gives 30000. The max keeps it from going below 0.
    m_giveUpTimer.start(int(std::max<qint64>(0, m_pending.head().firstTryMs + m_giveUpAfterMs - now)));
}

void BrokerPublisher::discardClient()
{
    // Every id is cleared, since ids belong to one connection and each pending message must be
    // written again.
    for (Pending &pending : m_pending)
        pending.publishId = 0;
    if (!m_sendClient) {
        m_exchange = nullptr;
        m_ready = false;
        return;
    }
    // Cutting the signals first keeps a late disconnected or error signal from the old client from
    // reaching this publisher.
    m_sendClient->disconnect(this);
    // Deleted later: this may run inside one of the client's own signals.
    if (m_sendClient == m_shared) {
        // Only this publisher's channel goes; the connection is the chain's.
        if (m_exchange) {
            m_exchange->disconnect(this);
            m_exchange->deleteLater();
        }
    } else {
        m_sendClient->deleteLater();
    }
    m_sendClient = nullptr;
    m_exchange = nullptr;
    m_ready = false;
}

std::shared_ptr<BrokerPublisher> makeSharedPublisher()
{
    // The deleter runs when the last shared_ptr owner lets go, not when the publisher's work is
    // done.
    return std::shared_ptr<BrokerPublisher>(new BrokerPublisher, [](BrokerPublisher *publisher) {
        if (publisher->pendingCount() == 0) {
            delete publisher;
            return;
        }
        // Checked after each sent or dropped message; deleteLater, because it runs inside the
        // publisher's own signal.
        auto release = [publisher] {
            if (publisher->pendingCount() == 0)
                publisher->deleteLater();
        };
        QObject::connect(publisher, &BrokerPublisher::messageSent, publisher, release);
        QObject::connect(publisher, &BrokerPublisher::messageDropped, publisher, release);
    });
}
