/*
 * Keeps a consumer on one exchange alive across reconnections and broker faults. Each connected()
 * runs the chain: declare the exchange, then an exclusive queue, then bind it, then consume, each
 * step started by the signal of the step before. Deliveries are drained and re-emitted as
 * payloadReceived. A fault of the current exchange or queue starts a single-shot rebuild timer,
 * whose delay doubles from 1 s up to 30 s and returns to 1 s once consumption starts. setRoute()
 * takes effect only at the next run of the chain.
 */
#include "amqp/receivingchain.h"

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqplink.h"
#include "amqp/amqpmessage.h"
#include "amqp/amqpqueue.h"

namespace {

constexpr int kFirstRebuildMs = 1000;
constexpr int kLongestRebuildMs = 30000;

} // namespace

ReceivingChain::ReceivingChain(const QString &exchange, QObject *parent)
    : QObject(parent)
    , m_exchangeName(exchange)
    , m_rebuildTimer(new QTimer(this))
    , m_rebuildDelayMs(kFirstRebuildMs)
{
    m_rebuildTimer->setSingleShot(true);
    connect(m_rebuildTimer, &QTimer::timeout, this, &ReceivingChain::rebuild);
    makeClient();
}

ReceivingChain::~ReceivingChain()
{
    // The client is a child of this object and is deleted after this body; cutting its connections
    // first keeps any signal it sends while going down from reaching this chain's handlers.
    m_client->disconnect(this);
}

void ReceivingChain::makeClient()
{
    m_client = new AmqpClient(this);
    // The client reconnects on its own; the chain only rebuilds its broker objects on each
    // connected().
    m_client->setAutoReconnect(true, 0);
    connect(m_client, &AmqpClient::connected, this, &ReceivingChain::clientConnected);
    connect(m_client, &AmqpClient::disconnected, this, [this] {
        m_consuming = false;
        // A new connection runs the whole chain anyway.
        m_rebuildTimer->stop();
    });
}

void ReceivingChain::start(const BrokerLogin &login)
{
    configureBrokerClient(*m_client, login);
    m_client->connectToHost();
}

void ReceivingChain::restart(const BrokerLogin &login)
{
    // The old client is cut off before deletion, so its teardown signals never touch the chain,
    // and the new client starts fresh with the new login.
    m_client->disconnect(this);
    delete m_client;
    m_consuming = false;
    m_rebuildTimer->stop();
    makeClient();
    start(login);
}

void ReceivingChain::setRoute(const QString &exchange, const QString &type, bool passive, const QString &bindingKey)
{
    m_exchangeName = exchange;
    m_exchangeType = type;
    m_passive = passive;
    m_bindingKey = bindingKey;
}

bool ReceivingChain::isConnected() const
{
    return m_client->isConnected();
}

void ReceivingChain::clientConnected()
{
    m_consuming = false;
    // The last connection's objects died with it on the broker; here they
    // would pile up on the client with every reconnection.
    delete m_exchange;
    // Deleting a queue posts a release of its channel and, for a server-named queue it declared, a
    // delete of that queue on the broker.
    delete m_queue;
    AmqpExchange *exchange = m_client->createExchange(m_exchangeName);
    m_exchange = exchange;
    connect(exchange, &AmqpExchange::declared, this, &ReceivingChain::exchangeDeclared);
    connect(exchange, &AmqpExchange::error, this,
            [this, exchange](const QString &reason) { chainBroken(exchange, reason); });
    exchange->declare(m_exchangeType, m_passive ? AmqpExchange::Passive : AmqpExchange::NoOptions);
}

void ReceivingChain::chainBroken(QObject *object, const QString &reason)
{
    // Handlers capture the object that failed, so an error from an exchange or queue that a later
    // run already replaced changes nothing.
    if (object != m_exchange && object != m_queue)
        return; // a fault of a chain already replaced
    m_consuming = false;
    qCWarning(lcAmqp).noquote()
        << QStringLiteral("recepção parada (%1); a cadeia recomeça em %2 ms").arg(reason).arg(m_rebuildDelayMs);
    // An exchange and a queue failing together schedule one rebuild, not two, and the logged delay
    // is the one already running.
    if (!m_rebuildTimer->isActive())
        m_rebuildTimer->start(m_rebuildDelayMs);
    emit consumingStopped(reason);
}

void ReceivingChain::rebuildNow()
{
    // Skips the backoff wait but leaves the delay unchanged; without a connection the reconnection
    // will run the chain anyway.
    if (!m_client->isConnected())
        return;
    m_rebuildTimer->stop();
    m_consuming = false;
    clientConnected();
}

void ReceivingChain::rebuild()
{
    if (!m_client->isConnected())
        return; // the reconnection runs the chain
    // The doubled delay is for the next fault: 1000 ms is waited first, then 2000, 4000, 8000,
    // 16000, then 30000 (32000 capped) from then on.
    m_rebuildDelayMs = qMin(m_rebuildDelayMs * 2, kLongestRebuildMs);
    clientConnected();
}

void ReceivingChain::exchangeDeclared()
{
    AmqpQueue *queue = m_client->createQueue();
    m_queue = queue;
    connect(queue, &AmqpQueue::declared, this, &ReceivingChain::queueDeclared);
    connect(queue, &AmqpQueue::bound, this, &ReceivingChain::queueBound);
    connect(queue, &AmqpQueue::messageReceived, this, &ReceivingChain::messageReceived);
    connect(queue, &AmqpQueue::consuming, this, [this, queue] {
        // A consuming() from a replaced queue must not mark the new chain live or reset its
        // backoff.
        if (queue != m_queue)
            return;
        m_consuming = true;
        ++m_consumptions;
        m_rebuildDelayMs = kFirstRebuildMs;
        emit consuming();
    });
    connect(queue, &AmqpQueue::error, this, [this, queue](const QString &reason) { chainBroken(queue, reason); });
    queue->declare(AmqpQueue::Exclusive);
}

void ReceivingChain::queueDeclared()
{
    auto *queue = qobject_cast<AmqpQueue *>(sender());
    if (!queue)
        return;
    // With no binding key set, the queue is bound with its own name as the key, which for a
    // server-named queue is the broker's name from the declaration.
    queue->bind(m_exchangeName, m_bindingKey.isEmpty() ? queue->name() : m_bindingKey);
}

void ReceivingChain::queueBound()
{
    auto *queue = qobject_cast<AmqpQueue *>(sender());
    if (!queue)
        return;
    qCDebug(lcAmqp) << " [*] Waiting for logs. To exit press CTRL+C";
    // With noAck the broker counts each message as settled on sending, so no ack() is ever posted.
    queue->consume(true);
}

void ReceivingChain::messageReceived()
{
    auto *queue = qobject_cast<AmqpQueue *>(sender());
    if (!queue)
        return;
    // One signal is sent per message, but the first drains them all; later signals find the queue
    // empty and emit nothing.
    while (!queue->isEmpty())
        emit payloadReceived(queue->dequeue().payload());
}
