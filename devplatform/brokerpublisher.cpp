/*
 * Publishes messages on the broker from the publisher's own thread while post may be called from
 * others: post appends under a mutex to a bounded queue, dropping the oldest when it is full, and
 * queues at most one flush at a time. flush publishes only after the exchanges are declared, to
 * the main exchange, to a per-restaurant lane named by the prefix and the id in a message's second
 * colon-separated field, or to both, as the announce option chooses. A lost connection clears
 * readiness; each new one declares the main exchange again, or counts as declared at once when
 * only lanes are used, and drops the lanes so they are looked up again. The pending, dropped and
 * published counts are read under the same mutex.
 */
#include "brokerpublisher.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"

namespace devplatform {

Q_LOGGING_CATEGORY(lcDevBroker, "zelpato.devplatform.broker")

BrokerPublisher::BrokerPublisher(const BrokerOptions &options, int capacity, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_capacity(capacity > 0 ? capacity : 1)
    , m_client(new AmqpClient(this))
{
    m_client->setHost(m_options.host);
    m_client->setPort(m_options.port);
    m_client->setVirtualHost(m_options.virtualHost);
    m_client->setUsername(m_options.username);
    m_client->setPassword(m_options.password);
    m_client->setAutoReconnect(true, m_options.reconnectDelayMs);
    // Without tls the client's own default mode stays; TLS is not forced off.
    if (m_options.tls)
        m_client->setTlsMode(AmqpClient::TlsOn);
    m_client->setCaFile(m_options.caFile);
    // In Lanes mode there is no main exchange, and onConnected then treats the connection as ready
    // at once.
    if (m_options.announce != BrokerOptions::Announce::Lanes) {
        m_exchange = m_client->createExchange(m_options.exchange);
        connect(m_exchange, &AmqpExchange::declared, this, &BrokerPublisher::onDeclared);
    }

    connect(m_client, &AmqpClient::connected, this, &BrokerPublisher::onConnected);
    connect(m_client, &AmqpClient::disconnected, this, &BrokerPublisher::onDisconnected);
    connect(m_client, &AmqpClient::error, this, &BrokerPublisher::onError);
}

QString BrokerPublisher::exchangeNames() const
{
    switch (m_options.announce) {
    case BrokerOptions::Announce::Logs:
        return m_options.exchange;
    case BrokerOptions::Announce::Lanes:
        return m_options.lanePrefix + QStringLiteral("<restaurant>");
    case BrokerOptions::Announce::Both:
        break;
    }
    // For Both, names A and B give `A" and "B<restaurant>`, meant to be printed between quotes.
    return m_options.exchange + QStringLiteral("\" and \"") + m_options.lanePrefix + QStringLiteral("<restaurant>");
}

bool BrokerPublisher::usesTls() const
{
    return m_client->usesTls();
}

BrokerPublisher::~BrokerPublisher()
{
    // The destructor only reports what is left; pending messages are not published.
    const int left = pendingCount();
    if (left > 0)
        qCWarning(lcDevBroker) << "closing with" << left << "messages not published";
}

void BrokerPublisher::start()
{
    qCDebug(lcDevBroker) << "connecting to" << m_options.host << m_options.port << m_options.virtualHost
                         << (m_client->usesTls() ? "over TLS" : "");
    m_client->connectToHost();
}

void BrokerPublisher::post(const QByteArray &message)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // When full the oldest message goes, so a capacity of 1 keeps only the newest.
        if (static_cast<int>(m_pending.size()) >= m_capacity) {
            qCWarning(lcDevBroker) << "dropping" << m_pending.front() << "- broker away and" << m_capacity
                                   << "messages waiting";
            m_pending.pop_front();
            ++m_dropped;
        }
        m_pending.push_back(message);
        // Only the post that sets the flag wakes the publisher, so a burst of posts queues a
        // single flush; the invoke happens after the lock is released.
        if (!m_flushQueued) {
            m_flushQueued = true;
            wake = true;
        }
    }
    if (wake)
        QMetaObject::invokeMethod(this, &BrokerPublisher::flush, Qt::QueuedConnection);
}

int BrokerPublisher::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_pending.size());
}

int BrokerPublisher::droppedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

int BrokerPublisher::publishedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_published;
}

void BrokerPublisher::onConnected()
{
    // Reset so the next outage is reported once again.
    m_errorLogged = false;
    // Channels do not survive a reconnection: declare again every time, and
    // look the lanes up again.
    qDeleteAll(m_lanes);
    m_lanes.clear();
    if (!m_exchange) {
        onDeclared();
        return;
    }
    // When the declaration cannot be sent, onDeclared never comes and the messages keep waiting.
    if (!m_exchange->declare(QStringLiteral("fanout")))
        qCWarning(lcDevBroker) << "cannot declare" << m_options.exchange;
}

AmqpExchange *BrokerPublisher::lane(int restaurant)
{
    // A missing entry is inserted as null through the reference and filled by createExchange
    // below.
    AmqpExchange *&lane = m_lanes[restaurant];
    if (lane)
        return lane;
    const QString name = m_options.lanePrefix + QString::number(restaurant);
    lane = m_client->createExchange(name);
    // A missing lane closes its own channel only; the next message of that
    // restaurant looks it up again.
    connect(lane, &AmqpExchange::error, this, [this, restaurant, name, exchange = lane](const QString &message) {
        qCWarning(lcDevBroker) << "lane" << name << "not usable (" << message
                               << "): declare it with scripts/lane-user; its messages are dropped";
        if (m_lanes.value(restaurant) == exchange)
            m_lanes.remove(restaurant);
        exchange->deleteLater();
    });
    // Frames of one channel keep their order: what is published right after
    // the look-up is taken only if the lane is there.
    lane->declare(QStringLiteral("fanout"), AmqpExchange::Passive);
    return lane;
}

void BrokerPublisher::onDeclared()
{
    m_ready = true;
    qCDebug(lcDevBroker) << "exchanges declared:" << exchangeNames();
    emit ready();
    // Publishes whatever waited while the exchanges were not yet declared.
    flush();
}

void BrokerPublisher::onDisconnected()
{
    const bool wasReady = m_ready;
    m_ready = false;
    qCWarning(lcDevBroker) << "broker connection lost; messages wait for the reconnection";
    // Emitted only when the connection had been ready, so repeated failed attempts emit lost()
    // once.
    if (wasReady)
        emit lost();
}

// The client reports every failed attempt while it retries; one line per
// outage is enough.
void BrokerPublisher::onError(const QString &message)
{
    if (m_errorLogged)
        return;
    m_errorLogged = true;
    qCWarning(lcDevBroker) << "broker:" << message << "- retrying";
}

void BrokerPublisher::flush()
{
    std::deque<QByteArray> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared first, so a post arriving during this flush queues another one; when not ready
        // the messages stay pending for onDeclared's flush.
        m_flushQueued = false;
        if (!m_ready)
            return;
        // The whole queue is taken at once, so the lock is not held while publishing.
        batch.swap(m_pending);
    }
    int sent = 0;
    while (!batch.empty()) {
        // The lane is the restaurant's id, the message's second field.
        const QByteArray &message = batch.front();
        const int start = message.indexOf(':') + 1;
        const int end = start > 0 ? message.indexOf(':', start) : -1;
        bool isNumber = false;
        // For "x:42:rest", start is 2, end is 4 and "42" gives 42; with no colon start is 0 and
        // the restaurant 0; with no second colon the rest of the message is read.
        const int restaurant = start > 0 ? message.mid(start, end < 0 ? -1 : end - start).toInt(&isNumber) : 0;
        // A failed publish stops the batch with this message still at its front.
        if (m_exchange && !m_exchange->publish(message))
            break;
        // Lanes are used only outside Logs mode and only for a positive numeric id.
        if (m_options.announce != BrokerOptions::Announce::Logs && isNumber && restaurant > 0
            && !lane(restaurant)->publish(message))
            break; // a message already on "logs" goes there again, which repeats no state
        qCDebug(lcDevBroker) << "published" << batch.front();
        batch.pop_front();
        ++sent;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_published += sent;
    if (batch.empty())
        return;
    // The connection went away under us: what is left goes back in front of
    // anything posted meanwhile, keeping the order, within the bound; the
    // client's disconnected() follows.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        batch.push_back(*it);
    // For example with capacity 3, leftovers a, b and pending c, d make a, b, c, d, and a is
    // dropped, leaving b, c, d.
    while (static_cast<int>(batch.size()) > m_capacity) {
        qCWarning(lcDevBroker) << "dropping" << batch.front() << "- broker away and" << m_capacity
                               << "messages waiting";
        batch.pop_front();
        ++m_dropped;
    }
    m_pending.swap(batch);
}

} // namespace devplatform
