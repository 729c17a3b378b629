/*
 * Carries commands from the GUI thread to the connection thread, and events back, through two
 * deques guarded by one mutex. An eventfd wakes the connection thread when the command queue goes
 * from empty to non-empty; if it cannot be created, every wait is capped at 20 ms instead. Events
 * go over in batches, and the receiver gets one Qt notify event only when the event queue was
 * empty, so it has to drain everything with takeEvents(). stopAndWait() clears the receiver,
 * raises the stop flag, wakes the thread and, if the thread is slow, shuts down the socket
 * registered with setSocket().
 */
#include "amqp/amqplink.h"

#include <cerrno>
#include <algorithm>
#include <chrono>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>

// The factories below build every command through this constructor and fill only the fields their
// kind uses. Connect and Disconnect carry session 0 and object 0.
AmqpCommand::AmqpCommand(Kind commandKind, quint64 commandSession, quint32 commandObject)
    : kind(commandKind)
    , session(commandSession)
    , object(commandObject)
{ }

AmqpCommand AmqpCommand::connect(AmqpConnectionParameters parameters)
{
    AmqpCommand command(Connect, 0, 0);
    command.parameters = std::move(parameters);
    return command;
}

AmqpCommand AmqpCommand::disconnect()
{
    return AmqpCommand(Disconnect, 0, 0);
}

AmqpCommand AmqpCommand::release(quint64 session, quint32 object, const QByteArray &deleteQueue)
{
    AmqpCommand command(Release, session, object);
    // The queue to delete travels in `name`, the same field other kinds use for their exchange or
    // queue name.
    command.name = deleteQueue;
    return command;
}

AmqpCommand AmqpCommand::declareExchange(quint64 session, quint32 object, const QByteArray &exchange,
                                         const QByteArray &type, AmqpExchange::ExchangeOptions options)
{
    AmqpCommand command(DeclareExchange, session, object);
    command.name = exchange;
    command.type = type;
    command.exchangeOptions = options;
    return command;
}

AmqpCommand AmqpCommand::confirmSelect(quint64 session, quint32 object)
{
    return AmqpCommand(ConfirmSelect, session, object);
}

AmqpCommand AmqpCommand::publish(quint64 session, quint32 object, const QByteArray &exchange,
                                 const QByteArray &routingKey, const QByteArray &payload, quint64 publishId)
{
    AmqpCommand command(Publish, session, object);
    command.name = exchange;
    command.routingKey = routingKey;
    command.payload = payload;
    // The client's publish id is carried in deliveryTag.
    command.deliveryTag = publishId;
    return command;
}

AmqpCommand AmqpCommand::declareQueue(quint64 session, quint32 object, const QByteArray &queue,
                                      AmqpQueue::QueueOptions options)
{
    AmqpCommand command(DeclareQueue, session, object);
    command.name = queue;
    command.queueOptions = options;
    return command;
}

AmqpCommand AmqpCommand::bindQueue(quint64 session, quint32 object, const QByteArray &queue, const QByteArray &exchange,
                                   const QByteArray &routingKey)
{
    AmqpCommand command(BindQueue, session, object);
    command.name = queue;
    command.target = exchange;
    command.routingKey = routingKey;
    return command;
}

AmqpCommand AmqpCommand::consume(quint64 session, quint32 object, const QByteArray &queue, bool noAck)
{
    AmqpCommand command(Consume, session, object);
    command.name = queue;
    command.noAck = noAck;
    return command;
}

AmqpCommand AmqpCommand::ack(quint64 session, quint32 object, quint64 deliveryTag)
{
    AmqpCommand command(Ack, session, object);
    command.deliveryTag = deliveryTag;
    return command;
}

AmqpLink::AmqpLink()
    : m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_wakeFd < 0)
        qCWarning(lcAmqp) << "eventfd falhou; a thread da conexão consulta em intervalos" << errno;
}

AmqpLink::~AmqpLink()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void AmqpLink::post(AmqpCommand &&command)
{
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasEmpty = m_commands.empty();
        m_commands.push_back(std::move(command));
    }
    // The thread takes every command at once, so only the first of a run
    // needs to wake it.
    if (wasEmpty)
        wake();
}

std::deque<AmqpEvent> AmqpLink::takeEvents()
{
    // Swapping under the lock hands over the whole queue and leaves it empty, so the next
    // deliver() sees wasEmpty and posts a fresh notify event.
    std::deque<AmqpEvent> events;
    std::lock_guard<std::mutex> lock(m_mutex);
    events.swap(m_events);
    return events;
}

std::deque<AmqpCommand> AmqpLink::takeCommands()
{
    std::deque<AmqpCommand> commands;
    std::lock_guard<std::mutex> lock(m_mutex);
    commands.swap(m_commands);
    return commands;
}

// Moves all of `events` into the shared queue and always leaves `events` empty. With no receiver
// set, the events are dropped.
void AmqpLink::deliver(std::deque<AmqpEvent> &events)
{
    if (events.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!receiver) {
        events.clear();
        return;
    }
    const bool wasEmpty = m_events.empty();
    // An empty queue simply takes over the batch, with no per-element moves.
    if (wasEmpty)
        m_events.swap(events);
    else
        for (AmqpEvent &event : events)
            m_events.push_back(std::move(event));
    events.clear();
    // Posting under the lock: the client clears `receiver` under the same
    // lock before it is destroyed, and its destruction drops posted events.
    if (wasEmpty)
        QCoreApplication::postEvent(receiver, new QEvent(QEvent::Type(notifyEventType)));
}

bool AmqpLink::waitForWork(int socketFd, int timeoutMs)
{
    pollfd fds[2];
    nfds_t count = 0;
    if (m_wakeFd >= 0)
        fds[count++] = {m_wakeFd, POLLIN, 0};
    const nfds_t socketIndex = count;
    if (socketFd >= 0)
        fds[count++] = {socketFd, POLLIN, 0};
    // Without an eventfd a new command is noticed only when poll times out, so the wait is capped
    // at 20 ms.
    if (m_wakeFd < 0 && timeoutMs > 20)
        timeoutMs = 20;
    const int ready = ::poll(fds, count, timeoutMs);
    // Returns false on time-out, on a poll error, and when only the wake-up fired. It returns true
    // only when the socket is readable, hung up or in error, which is when the caller reads
    // frames.
    if (ready <= 0)
        return false;
    if (m_wakeFd >= 0 && (fds[0].revents & POLLIN)) {
        // Reading the eventfd resets its counter to zero; without this read, poll would report the
        // eventfd ready on every later call.
        eventfd_t value;
        eventfd_read(m_wakeFd, &value);
    }
    return socketFd >= 0 && (fds[socketIndex].revents & (POLLIN | POLLHUP | POLLERR));
}

int AmqpLink::waitForConnect(int socketFd, int timeoutMs)
{
    // Returns -1 on a stop, 0 on time-out or a poll error, and 1 once the socket is writable or
    // reports an error or hang-up. The caller still has to find out whether the connect succeeded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_stop.load())
            return -1;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 0;
        pollfd fds[2] = {{socketFd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
        const nfds_t count = m_wakeFd >= 0 ? 2 : 1;
        // Without the wake-up descriptor a stop is seen within 20 ms.
        const int wait = m_wakeFd >= 0 ? int(left.count()) : std::min<int>(int(left.count()), 20);
        const int ready = ::poll(fds, count, wait);
        // On EINTR the loop runs again, with the time left recomputed from the fixed deadline.
        if (ready < 0 && errno != EINTR)
            return 0;
        if (ready > 0 && count == 2 && (fds[1].revents & POLLIN)) {
            eventfd_t value;
            eventfd_read(m_wakeFd, &value);
        }
        if (ready > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)))
            return m_stop.load() ? -1 : 1;
    }
}

void AmqpLink::setSocket(int fd)
{
    // Under the lock, stopAndWait() sees either a live descriptor or -1.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_socketFd = fd;
}

bool AmqpLink::stopAndWait(int waitMs)
{
    // Clearing the receiver first stops deliver() from posting to a client that is going away. The
    // wait is split: with waitMs 1000, the thread gets 800 ms to finish cleanly, then the socket
    // is shut down and it gets the remaining 200 ms. The result tells whether markFinished() was
    // called in time.
    std::unique_lock<std::mutex> lock(m_mutex);
    receiver = nullptr;
    m_stop = true;
    lock.unlock();
    wake();
    lock.lock();
    const auto half = std::chrono::milliseconds(waitMs * 4 / 5);
    if (m_finishedCondition.wait_for(lock, half, [this] { return m_finished; }))
        return true;
    // Still inside a blocking call (log-in, an RPC): cut the socket so that
    // call fails now instead of at its time-out. The thread clears the fd
    // under this lock before closing it, so it cannot be a reused number.
    if (m_socketFd >= 0)
        ::shutdown(m_socketFd, SHUT_RDWR);
    return m_finishedCondition.wait_for(lock, std::chrono::milliseconds(waitMs) - half, [this] { return m_finished; });
}

void AmqpLink::markFinished()
{
    // Setting the flag under the mutex means the wait_for predicate cannot miss it between its
    // check and its sleep.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    m_finishedCondition.notify_all();
}

void AmqpLink::wake()
{
    // Adding 1 makes the eventfd readable. Several wakes before one read collapse into a single
    // wake-up.
    if (m_wakeFd >= 0)
        eventfd_write(m_wakeFd, 1);
}
