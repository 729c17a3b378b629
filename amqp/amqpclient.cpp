/*
 * Runs the GUI-thread half of an AMQP client. Setters only store settings. connectToHost() copies
 * them into a Connect command, posts it on the AmqpLink it shares with the connection thread, and
 * starts that thread once. The thread's reports come back as a custom Qt event, which event()
 * hands to takeEvents() and dispatch(), and these turn them into signals on the client, its
 * exchanges and its queues. Objects are found by numeric id in two hashes, so events carrying an
 * id reach the right object. Destruction either joins the thread or passes it to a process-wide
 * list that is joined at exit.
 */
#include "amqp/amqpclient.h"

#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>

#include "amqp/amqpconnection.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqplink.h"
#include "amqp/amqpqueue.h"
#include "amqp/brokertls.h"

namespace {

// Registers a Qt event type on the first call and returns that same number afterwards, so every
// client in the process shares one type; initialising a function-local static is thread-safe in
// C++11.
int notifyEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

// How long destroying a client may hold the GUI thread for its thread to end.
constexpr int stopWaitMs = 100;

// Connection threads whose client is gone while they were still inside a
// call that cannot be cut short (a TLS handshake, a name look-up). They end
// on their own time-out; they are joined when the application object goes,
// and at the latest when this list is destroyed, so none runs beside the
// static destructors of the libraries it calls.
class AbandonedThreads
{
public:
    // Joins whatever is still listed, which covers threads added while no application object
    // existed and so no post routine was registered.
    ~AbandonedThreads() { joinAll(); }

    void add(std::thread thread)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.push_back(std::move(thread));
        // The post routine is registered once per batch. joinAll() clears the flag, so threads
        // added after an earlier join get a fresh routine.
        if (!m_routineAdded && QCoreApplication::instance()) {
            m_routineAdded = true;
            qAddPostRoutine(joinAbandonedThreads);
        }
    }

    // Swaps the list out under the lock and joins outside it. A long join then does not block
    // add() on another thread, and no thread is joined twice.
    void joinAll()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
            m_routineAdded = false;
        }
        for (std::thread &thread : threads)
            thread.join();
    }

    static void joinAbandonedThreads() { instance().joinAll(); }

    // Built on first use and destroyed with the other statics, which is when the destructor's
    // joinAll() runs for anything left.
    static AbandonedThreads &instance()
    {
        static AbandonedThreads threads;
        return threads;
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    bool m_routineAdded = false;
};

} // namespace

AmqpClient::AmqpClient(QObject *parent)
    : QObject(parent)
    , m_link(std::make_shared<AmqpLink>())
{
    // Set before any thread starts, so the notifications the link raises arrive as events that
    // event() recognises.
    m_link->receiver = this;
    m_link->notifyEventType = notifyEventType();
}

AmqpClient::~AmqpClient()
{
    if (m_thread.joinable()) {
        // Gives the thread at most stopWaitMs to end; only when it did is join() sure not to hold
        // the GUI thread.
        if (m_link->stopAndWait(stopWaitMs)) {
            m_thread.join();
        } else {
            // Still inside a call that cannot be cut short; it ends on its
            // own time-out, finds nobody listening and is joined at exit.
            qCDebug(lcAmqp) << "a thread da conexão termina sozinha";
            // Moving it out leaves m_thread not joinable, so its destructor does not call
            // std::terminate. The thread holds its own copy of the shared link, so the link
            // outlives the client.
            AbandonedThreads::instance().add(std::move(m_thread));
        }
    }
}

void AmqpClient::setHost(const QString &host)
{
    m_host = host;
}

void AmqpClient::setPort(quint16 port)
{
    m_port = port;
}

void AmqpClient::setVirtualHost(const QString &virtualHost)
{
    m_virtualHost = virtualHost;
}

void AmqpClient::setUsername(const QString &username)
{
    m_username = username;
}

void AmqpClient::setPassword(const QString &password)
{
    m_password = password;
}

void AmqpClient::setAutoReconnect(bool enabled, int delayMs)
{
    m_autoReconnect = enabled;
    // A negative delay becomes 0; the connection thread still applies its own minimum between
    // attempts.
    m_reconnectDelayMs = qMax(0, delayMs);
}

void AmqpClient::setHeartbeatSeconds(int seconds)
{
    m_heartbeatSeconds = qMax(0, seconds);
}

void AmqpClient::setTlsMode(TlsMode mode)
{
    m_tlsMode = mode;
}

void AmqpClient::setCaFile(const QString &file)
{
    m_caFile = file;
}

void AmqpClient::setMaximumBodyBytes(int bytes)
{
    m_maximumBodyBytes = qMax(0, bytes);
}

bool AmqpClient::usesTls() const
{
    // An explicit mode wins. Only TlsAuto asks brokerUsesTls, reading the environment variable on
    // each call, so a change to it counts at the next connect.
    if (m_tlsMode != TlsAuto)
        return m_tlsMode == TlsOn;
    return brokerUsesTls(m_port, qgetenv(kBrokerTlsVariable));
}

void AmqpClient::setOtherNodes(const QVector<Node> &nodes)
{
    m_otherNodes = nodes;
}

bool AmqpClient::isConnected() const
{
    return m_link->guiConnected;
}

void AmqpClient::connectToHost(const QString &host, quint16 port)
{
    if (!host.isEmpty())
        m_host = host;
    if (port != 0)
        m_port = port;

    // Everything is copied into UTF-8 bytes here, so setters called later reach the thread only
    // through the next connectToHost().
    AmqpConnectionParameters parameters;
    parameters.host = m_host.toUtf8();
    parameters.port = m_port;
    for (const Node &node : qAsConst(m_otherNodes))
        parameters.otherNodes.push_back({node.host.toUtf8(), node.port});
    parameters.virtualHost = m_virtualHost.toUtf8();
    parameters.username = m_username.toUtf8();
    parameters.password = m_password.toUtf8();
    parameters.autoReconnect = m_autoReconnect;
    parameters.reconnectDelayMs = m_reconnectDelayMs;
    parameters.heartbeatSeconds = m_heartbeatSeconds;
    parameters.maximumBodyBytes = quint64(m_maximumBodyBytes);
    parameters.tls = usesTls();
    if (parameters.tls)
        parameters.caFile = m_caFile.isEmpty() ? qgetenv(kBrokerCaVariable) : QFile::encodeName(m_caFile);
    // Queued before the thread starts, so a new thread finds the command on its first
    // takeCommands().
    m_link->post(AmqpCommand::connect(std::move(parameters)));

    // Started once; later calls only send another Connect to the same thread.
    if (!m_thread.joinable())
        m_thread = std::thread(runAmqpConnection, m_link);
}

void AmqpClient::disconnectFromHost()
{
    // Without a thread there was never a connect, so there is nothing to tell.
    if (!m_thread.joinable())
        return;
    m_link->post(AmqpCommand::disconnect());
    // Cleared at once so isConnected() turns false without waiting. The thread emits Disconnected
    // only when a connection was actually up.
    m_link->guiConnected = false;
}

AmqpExchange *AmqpClient::createExchange(const QString &name)
{
    // Ids start at 1 and only grow, so 0 stays free for events that concern no object, and an id
    // is not reused after its object goes.
    const quint32 id = m_nextObject++;
    auto *exchange = new AmqpExchange(name, id, m_link, this);
    m_exchanges.insert(id, exchange);
    // Removes the hash entry however the exchange is destroyed; using this as the context means
    // the lambda is not run once the client is gone.
    connect(exchange, &QObject::destroyed, this, [this, id] { m_exchanges.remove(id); });
    return exchange;
}

AmqpQueue *AmqpClient::createQueue(const QString &name)
{
    const quint32 id = m_nextObject++;
    auto *queue = new AmqpQueue(name, id, m_link, this);
    m_queues.insert(id, queue);
    connect(queue, &QObject::destroyed, this, [this, id] { m_queues.remove(id); });
    return queue;
}

bool AmqpClient::event(QEvent *event)
{
    // Only the client's registered notification type is handled here; every other event goes to
    // QObject.
    if (event->type() == QEvent::Type(m_link->notifyEventType)) {
        takeEvents();
        return true;
    }
    return QObject::event(event);
}

void AmqpClient::takeEvents()
{
    // Events wait in m_pending so that a slot running a nested event loop,
    // which may come back here, carries on with the next event instead of
    // overtaking the ones still waiting.
    std::deque<AmqpEvent> fresh = m_link->takeEvents();
    for (AmqpEvent &event : fresh)
        m_pending.push_back(std::move(event));

    // Guards the loop: if a slot deletes the client, the loop stops before it touches freed
    // members.
    QPointer<AmqpClient> self(this);
    for (int turn = 0; !m_pending.empty(); ++turn) {
        // Example: with 4500 events waiting, the first round dispatches 2000 and posts a new
        // notification, the next round does 2000 more, and a third does the last 500.
        if (turn == kEventsPerTurn) {
            // The rest after the event loop's other work; events posted now
            // wait for its next round.
            QCoreApplication::postEvent(this, new QEvent(QEvent::Type(m_link->notifyEventType)));
            return;
        }
        AmqpEvent event = std::move(m_pending.front());
        m_pending.pop_front();
        dispatch(event);
        if (!self)
            return; // a slot deleted the client
    }
}

void AmqpClient::dispatch(AmqpEvent &event)
{
    switch (event.kind) {
    case AmqpEvent::Connected:
        // Raised once per Connected, in step with the thread's session count, which rises once per
        // successful log-in. The thread drops commands whose session is not its current one.
        ++m_link->guiSession;
        m_link->guiConnected = true;
        m_connectedNode = event.text;
        emit connected();
        return;
    case AmqpEvent::Disconnected:
        // Channels do not survive a disconnection, so every object loses its declared and
        // consuming state until the owner declares it again.
        m_link->guiConnected = false;
        for (const QPointer<AmqpExchange> &exchange : qAsConst(m_exchanges))
            if (exchange)
                exchange->m_declared = false;
        for (const QPointer<AmqpQueue> &queue : qAsConst(m_queues))
            if (queue) {
                queue->m_declared = false;
                queue->m_consuming = false;
            }
        emit disconnected();
        return;
    case AmqpEvent::Error:
        emit error(event.text);
        return;
    default:
        break;
    }

    if (event.kind == AmqpEvent::PublishConfirmed || event.kind == AmqpEvent::PublishRejected) {
        // Publish answers go only to exchanges. When the id is no longer in the hash because the
        // exchange was destroyed, the event is dropped.
        if (AmqpExchange *exchange = m_exchanges.value(event.object)) {
            if (event.kind == AmqpEvent::PublishConfirmed)
                emit exchange->confirmed(event.publishId, event.lastPublishId);
            else
                emit exchange->rejected(event.publishId, event.lastPublishId);
        }
        return;
    }
    // An ObjectError counts as an exchange's only when its id is in m_exchanges; otherwise it
    // falls through to the queue lookup below.
    if (event.kind == AmqpEvent::ExchangeDeclared
        || (event.kind == AmqpEvent::ObjectError && m_exchanges.contains(event.object))) {
        AmqpExchange *exchange = m_exchanges.value(event.object);
        if (!exchange)
            return;
        if (event.kind == AmqpEvent::ExchangeDeclared) {
            exchange->m_declared = true;
            emit exchange->declared();
        } else {
            exchange->m_declared = false;
            // A slot connected to the exchange's error may delete the client; the guard keeps the
            // client's own error() from being emitted on a dead object.
            QPointer<AmqpClient> self(this);
            emit exchange->error(event.text);
            if (self)
                emit error(event.text);
        }
        return;
    }

    AmqpQueue *queue = m_queues.value(event.object);
    // An ObjectError whose id is in neither hash (object gone, or id 0 from a channel with no
    // owner) is still reported on the client.
    if (!queue) {
        if (event.kind == AmqpEvent::ObjectError)
            emit error(event.text);
        return;
    }
    switch (event.kind) {
    case AmqpEvent::QueueDeclared:
        // For a server-named queue the broker's reply carries the generated name, which replaces
        // the empty one.
        queue->m_name = event.text;
        queue->m_declared = true;
        emit queue->declared();
        return;
    case AmqpEvent::QueueBound:
        emit queue->bound();
        return;
    case AmqpEvent::Consuming:
        queue->m_consuming = true;
        emit queue->consuming();
        return;
    case AmqpEvent::Delivery:
        // The message waits in the queue's own buffer; messageReceived() only says that one has
        // arrived.
        queue->m_messages.enqueue(std::move(event.message));
        emit queue->messageReceived();
        return;
    case AmqpEvent::ObjectError: {
        queue->m_consuming = false;
        QPointer<AmqpClient> self(this);
        emit queue->error(event.text);
        if (self)
            emit error(event.text);
        return;
    }
    default:
        return;
    }
}
