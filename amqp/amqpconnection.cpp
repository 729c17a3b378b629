/*
 * Runs on the connection thread, driving rabbitmq-c. run() loops: it takes commands from the
 * shared AmqpLink, executes them, reads frames without blocking and hands events back through the
 * link, until a stop is requested. Each object gets its own channel, opened on its first command.
 * A session number, raised per successful log-in, lets commands made for an earlier connection be
 * dropped. Failures go through failAttempt() or connectionLost(), which close the connection,
 * report an error, move to the next cluster node and schedule a retry. Deliveries are assembled
 * per channel from method, header and body frames and collected in m_outbox.
 */
#include "amqp/amqpconnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <amqp_tcp_socket.h>

#include <QRandomGenerator>

#include "amqp/amqptls.h"

namespace {

// Points into the QByteArray without copying, so the array must outlive every use of the result;
// each caller here passes it straight into one synchronous rabbitmq-c call.
amqp_bytes_t toBytes(const QByteArray &data)
{
    amqp_bytes_t bytes;
    bytes.len = size_t(data.size());
    bytes.bytes = const_cast<char *>(data.constData());
    return bytes;
}

QString textOf(amqp_bytes_t bytes)
{
    return QString::fromUtf8(static_cast<const char *>(bytes.bytes), int(bytes.len));
}

// `last` when `bytes` decode to it, else their text. Compared as Latin-1,
// one character a byte: a match is then all ASCII (any byte sequence of
// UTF-8 beyond ASCII decodes to fewer characters than it has bytes), so the
// decoded text would be the same.
QString sharedTextOf(const QString &last, amqp_bytes_t bytes)
{
    // Example: when two deliveries in a row carry the routing key "temp.a", the second compares
    // equal and returns the same implicitly shared QString instead of decoding and allocating
    // again.
    if (!last.isNull() && last == QLatin1String(static_cast<const char *>(bytes.bytes), int(bytes.len)))
        return last;
    return textOf(bytes);
}

timeval toTimeval(int ms)
{
    // Example: 1500 ms gives tv_sec 1 and tv_usec 500000.
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

QString describeClose(const char *who, const amqp_connection_close_t *close)
{
    return QStringLiteral("%1 closed the connection: %2 %3")
        .arg(QLatin1String(who))
        .arg(close->reply_code)
        .arg(textOf(close->reply_text));
}

QString describeReply(const amqp_rpc_reply_t &reply)
{
    // Callers only call this for replies that were not normal, so the empty result for
    // AMQP_RESPONSE_NORMAL is a fallback.
    switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
        return QString();
    case AMQP_RESPONSE_NONE:
        return QStringLiteral("no reply from the broker");
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        return QString::fromUtf8(amqp_error_string2(reply.library_error));
    case AMQP_RESPONSE_SERVER_EXCEPTION:
        if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD)
            return describeClose("broker", static_cast<const amqp_connection_close_t *>(reply.reply.decoded));
        if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
            const auto *close = static_cast<const amqp_channel_close_t *>(reply.reply.decoded);
            return QStringLiteral("broker closed the channel: %1 %2")
                .arg(close->reply_code)
                .arg(textOf(close->reply_text));
        }
        return QStringLiteral("unexpected broker method 0x%1").arg(reply.reply.id, 0, 16);
    }
    return QStringLiteral("unknown reply");
}

void sendConnectionCloseOk(amqp_connection_state_t conn)
{
    // Answers the broker's connection.close on channel 0, as the protocol asks before the
    // connection is dropped.
    amqp_connection_close_ok_t ok;
    ok.dummy = 0;
    amqp_send_method(conn, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
}

} // namespace

AmqpConnection::AmqpConnection(std::shared_ptr<AmqpLink> link)
    : m_link(std::move(link))
{ }

AmqpConnection::~AmqpConnection()
{
    // Not graceful: no close handshake, only the library state and maps are freed. run() has
    // normally closed already, and then this does nothing.
    closeConnection(false);
}

void AmqpConnection::run()
{
    while (!m_link->stopRequested()) {
        std::deque<AmqpCommand> commands = m_link->takeCommands();
        // Stops mid-batch when a stop is requested; of the rest of the batch only the publishes
        // are sent.
        while (!commands.empty() && !m_link->stopRequested()) {
            handle(commands.front());
            commands.pop_front();
        }
        if (m_link->stopRequested()) {
            flushPublishes(commands);
            break;
        }
        flushEvents();
        if (m_link->stopRequested())
            break;

        logOversizeDrops(false);
        if (m_conn) {
            // more is true when the read limit was hit, so the loop comes back at once after
            // taking new commands rather than waiting.
            const bool more = readFrames();
            flushEvents();
            if (more || !m_conn)
                continue;
            // Data already in rabbitmq-c's buffer does not wake poll().
            if (amqp_data_in_buffer(m_conn) || amqp_frames_enqueued(m_conn))
                continue;
            // Waits on the connection's socket for at most 100 ms before the next turn.
            m_link->waitForWork(amqp_socket_get_sockfd(amqp_get_socket(m_conn)), 100);
        } else if (m_wanted) {
            const auto now = Clock::now();
            if (now >= m_nextAttempt) {
                attemptConnection();
                flushEvents();
            } else {
                // The +1 makes the wake fall after m_nextAttempt rather than just before it; for
                // example, 350.4 ms left is cast to 350 and waited as 351. The 1 s cap keeps
                // commands and stop requests checked at least once a second.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_nextAttempt - now);
                m_link->waitForWork(-1, int(std::min<qint64>(left.count() + 1, 1000)));
            }
        } else {
            m_link->waitForWork(-1, 1000);
        }
    }
    // Messages the owner published before letting the client go still go
    // out: a publisher may drop its client right after its last publish.
    std::deque<AmqpCommand> late = m_link->takeCommands();
    flushPublishes(late);
    logOversizeDrops(true);
    // The client is gone: leave politely if that can be done quickly; the
    // client cuts the socket when it cannot wait any longer.
    closeConnection(true);
}

void AmqpConnection::flushPublishes(std::deque<AmqpCommand> &commands)
{
    // Only publishes of the live session go out; everything else is dropped, since a stopping
    // thread has nobody left to report to.
    for (AmqpCommand &command : commands) {
        if (command.kind == AmqpCommand::Publish && m_conn && command.session == m_session)
            handle(command);
    }
    commands.clear();
}

void AmqpConnection::handle(AmqpCommand &command)
{
    switch (command.kind) {
    case AmqpCommand::Connect:
        // A new Connect replaces the parameters and restarts the node rotation at its host even
        // while connected. A live connection is kept, and the new values count from the next
        // attempt.
        m_parameters = command.parameters;
        m_firstNode = {m_parameters.host, m_parameters.port};
        m_nodeIndex = 0;
        if (!m_conn && !m_wanted) {
            m_wanted = true;
            // Even on request, a new attempt comes no sooner than minimumRetryDelayMs after the
            // last one, so repeated connect calls cannot hammer the broker.
            m_nextAttempt = m_attempted
                ? std::max(Clock::now(), m_lastAttempt + std::chrono::milliseconds(minimumRetryDelayMs))
                : Clock::now();
        }
        return;
    case AmqpCommand::Disconnect:
        // Clearing m_wanted stops the retries. Disconnected is reported only if a connection was
        // up.
        m_wanted = false;
        if (m_conn) {
            closeConnection(true);
            emitEvent(AmqpEvent::Disconnected);
        }
        return;
    default:
        break;
    }

    // A command from an older session was made for a connection that is gone, and its object's
    // channel means nothing on this one.
    if (!m_conn || command.session != m_session) {
        qCDebug(lcAmqp) << "comando descartado: a conexão já não existe" << command.kind;
        return;
    }

    if (command.kind == AmqpCommand::Release) {
        auto it = m_channelOfObject.find(command.object);
        if (it == m_channelOfObject.end())
            return;
        const amqp_channel_t channel = it->second;
        // A non-empty name asks for the queue to be deleted before its channel is closed.
        if (!command.name.isEmpty()) {
            // A refused delete closes the channel itself (checkReply answers
            // the broker's close); the queue then goes with the connection.
            amqp_queue_delete(m_conn, channel, toBytes(command.name), 0, 0);
            if (!checkReply(0, channel, "queue.delete"))
                return;
        }
        forgetChannel(channel);
        const amqp_rpc_reply_t reply = amqp_channel_close(m_conn, channel, AMQP_REPLY_SUCCESS);
        if (reply.reply_type != AMQP_RESPONSE_NORMAL)
            checkReply(0, 0, "channel.close");
        return;
    }

    // Opens the object's channel on its first command. A result of 0 means there is no channel,
    // and the failure has already been reported.
    const amqp_channel_t channel = channelFor(command.object);
    if (!channel)
        return;

    switch (command.kind) {
    case AmqpCommand::DeclareExchange:
        // The default exchange ("") exists by definition and cannot be declared.
        if (command.name.isEmpty()) {
            emitEvent(AmqpEvent::ExchangeDeclared, command.object);
            return;
        }
        amqp_exchange_declare(m_conn, channel, toBytes(command.name), toBytes(command.type),
                              command.exchangeOptions.testFlag(AmqpExchange::Passive),
                              command.exchangeOptions.testFlag(AmqpExchange::Durable),
                              command.exchangeOptions.testFlag(AmqpExchange::AutoDelete),
                              command.exchangeOptions.testFlag(AmqpExchange::Internal), amqp_empty_table);
        if (checkReply(command.object, channel, "exchange.declare"))
            emitEvent(AmqpEvent::ExchangeDeclared, command.object);
        return;
    case AmqpCommand::ConfirmSelect:
        amqp_confirm_select(m_conn, channel);
        // Confirm tracking starts only after the broker accepts confirm.select; a fresh Confirms
        // restarts this channel's tag count.
        if (checkReply(command.object, channel, "confirm.select"))
            m_confirms[channel] = Confirms();
        return;
    case AmqpCommand::Publish: {
        // A publish gets no reply from the broker, so only a failure at socket level shows here,
        // and it is handled as a lost connection.
        const int status = amqp_basic_publish(m_conn, channel, toBytes(command.name), toBytes(command.routingKey), 0, 0,
                                              nullptr, toBytes(command.payload));
        if (status != AMQP_STATUS_OK) {
            connectionLost(QString::fromUtf8(amqp_error_string2(status)));
            return;
        }
        auto confirms = m_confirms.find(channel);
        if (confirms != m_confirms.end())
            confirms->second.unconfirmed.emplace_back(confirms->second.nextTag++, command.deliveryTag);
        return;
    }
    case AmqpCommand::DeclareQueue: {
        const amqp_queue_declare_ok_t *ok = amqp_queue_declare(
            m_conn, channel, toBytes(command.name), command.queueOptions.testFlag(AmqpQueue::Passive),
            command.queueOptions.testFlag(AmqpQueue::Durable), command.queueOptions.testFlag(AmqpQueue::Exclusive),
            command.queueOptions.testFlag(AmqpQueue::AutoDelete), amqp_empty_table);
        // ok is null on failure. In either failing branch checkReply() runs exactly once and
        // reports the cause.
        if (ok && checkReply(command.object, channel, "queue.declare"))
            emitEvent(AmqpEvent::QueueDeclared, command.object, textOf(ok->queue));
        else if (!ok)
            checkReply(command.object, channel, "queue.declare");
        return;
    }
    case AmqpCommand::BindQueue:
        amqp_queue_bind(m_conn, channel, toBytes(command.name), toBytes(command.target), toBytes(command.routingKey),
                        amqp_empty_table);
        if (checkReply(command.object, channel, "queue.bind"))
            emitEvent(AmqpEvent::QueueBound, command.object);
        return;
    case AmqpCommand::Consume: {
        const amqp_basic_consume_ok_t *ok = amqp_basic_consume(m_conn, channel, toBytes(command.name), amqp_empty_bytes,
                                                               0, command.noAck, 0, amqp_empty_table);
        if (ok && checkReply(command.object, channel, "basic.consume"))
            emitEvent(AmqpEvent::Consuming, command.object, textOf(ok->consumer_tag));
        else if (!ok)
            checkReply(command.object, channel, "basic.consume");
        return;
    }
    case AmqpCommand::Ack: {
        // multiple is 0, so only this one delivery is acknowledged.
        const int status = amqp_basic_ack(m_conn, channel, command.deliveryTag, 0);
        if (status != AMQP_STATUS_OK)
            connectionLost(QString::fromUtf8(amqp_error_string2(status)));
        return;
    }
    default:
        return;
    }
}

void AmqpConnection::attemptConnection()
{
    // m_attempted and m_lastAttempt feed the retry timing in handle() and scheduleRetry().
    m_attempted = true;
    m_lastAttempt = Clock::now();
    const QByteArray host = m_parameters.host.isEmpty() ? QByteArrayLiteral("localhost") : m_parameters.host;
    // Port 0, for example a cluster node given without a port, fails at once and moves on to the
    // next node.
    if (m_parameters.port == 0) {
        failAttempt(QStringLiteral("no valid broker port for %1").arg(QString::fromUtf8(host)));
        return;
    }
    m_conn = amqp_new_connection();
    amqp_socket_t *socket = nullptr;
    // Starts as "out of memory" because a null m_conn has no other cause; the TLS socket factory
    // overwrites it with its own failures.
    QString why = QStringLiteral("out of memory");
    if (m_conn) {
        // Over TLS the socket is made verifying: a broker that fails the
        // check is never talked to, in TLS or in plain AMQP.
        socket = m_parameters.tls ? newVerifyingTlsSocket(m_conn, host, m_parameters.caFile, &m_tlsVerification, &why)
                                  : amqp_tcp_socket_new(m_conn);
    }
    if (!socket) {
        failAttempt(why);
        return;
    }
    // One time-out covers the handshake and every RPC. A call that waits longer fails, and
    // checkReply() then treats the connection as lost.
    const timeval timeout = toTimeval(blockingTimeoutMs);
    amqp_set_handshake_timeout(m_conn, &timeout);
    amqp_set_rpc_timeout(m_conn, &timeout);

    // Over TLS this includes the handshake, within the same time-out. In
    // plain AMQP the TCP connect is ours, so that destroying the client
    // stops it at once instead of at its time-out.
    int status = AMQP_STATUS_OK;
    if (m_parameters.tls) {
        status = amqp_socket_open_noblock(socket, host.constData(), m_parameters.port, &timeout);
    } else {
        // openTcpSocket() wakes when a stop is requested; the attempt then ends quietly, without
        // an Error event or a retry.
        const int fd = openTcpSocket(host, &status);
        if (fd >= 0)
            amqp_tcp_socket_set_sockfd(socket, fd);
        else if (m_link->stopRequested()) {
            closeConnection(false);
            return;
        }
    }
    if (status != AMQP_STATUS_OK) {
        // rabbitmq-c's TLS statuses run from AMQP_STATUS_SSL_ERROR down.
        const bool handshakeFailed = m_parameters.tls && status <= AMQP_STATUS_SSL_ERROR && status > -0x0300;
        if (handshakeFailed)
            failAttempt(QStringLiteral("TLS handshake with %1:%2 failed: %3")
                            .arg(QString::fromUtf8(host))
                            .arg(m_parameters.port)
                            .arg(describeTlsFailure(m_tlsVerification, status, host)));
        else
            failAttempt(QStringLiteral("cannot reach %1:%2: %3")
                            .arg(QString::fromUtf8(host))
                            .arg(m_parameters.port)
                            .arg(QString::fromUtf8(amqp_error_string2(status))));
        return;
    }
    // Checked after the connect, so a looped-back socket is closed by failAttempt() instead of
    // holding the broker's port.
    if (isConnectedToItself(amqp_socket_get_sockfd(socket))) {
        failAttempt(QStringLiteral("cannot reach %1:%2: connected to itself")
                        .arg(QString::fromUtf8(host))
                        .arg(m_parameters.port));
        return;
    }
    // The link learns the descriptor, which lets the client cut the socket when it cannot wait any
    // longer.
    m_link->setSocket(amqp_socket_get_sockfd(socket));
    // A stop requested during the connect ends things here, before the log-in.
    if (m_link->stopRequested()) {
        closeConnection(false);
        return;
    }

    const QByteArray vhost = m_parameters.virtualHost.isEmpty() ? QByteArrayLiteral("/") : m_parameters.virtualHost;
    // Announcing consumer_cancel_notify makes the broker say when it cancels
    // a consumer (its queue deleted, its node gone); without it the consumer
    // just stops receiving and nothing tells the client.
    // connection.blocked makes it say when it stops reading what this
    // connection publishes (memory or disk alarm), which is logged.
    amqp_table_entry_t capabilities[2];
    capabilities[0].key = amqp_cstring_bytes("consumer_cancel_notify");
    capabilities[1].key = amqp_cstring_bytes("connection.blocked");
    for (amqp_table_entry_t &capability : capabilities) {
        capability.value.kind = AMQP_FIELD_KIND_BOOLEAN;
        capability.value.value.boolean = 1;
    }
    amqp_table_entry_t property;
    property.key = amqp_cstring_bytes("capabilities");
    property.value.kind = AMQP_FIELD_KIND_TABLE;
    property.value.value.table.num_entries = 2;
    property.value.value.table.entries = capabilities;
    amqp_table_t properties;
    properties.num_entries = 1;
    properties.entries = &property;
    // Offers heartbeatSeconds and the default frame size; a channel_max of 0 leaves the channel
    // limit to the broker.
    const amqp_rpc_reply_t reply = amqp_login_with_properties(
        m_conn, vhost.constData(), 0, AMQP_DEFAULT_FRAME_SIZE, m_parameters.heartbeatSeconds, &properties,
        AMQP_SASL_METHOD_PLAIN, m_parameters.username.constData(), m_parameters.password.constData());
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
        // A refused log-in arrives as connection.close, which wants its close-ok.
        if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD)
            sendConnectionCloseOk(m_conn);
        failAttempt(QStringLiteral("log-in failed: %1").arg(describeReply(reply)));
        return;
    }

    // The new session makes every command made for the previous connection stale. Channel numbers
    // start at 1 again because closeConnection() cleared all channel maps.
    ++m_session;
    m_nextChannel = 1;
    noteConnectionSuccess(brokerName());
    qCDebug(lcAmqp) << "conectado a" << host << m_parameters.port << (m_parameters.tls ? "com TLS" : "em AMQP sem TLS");
    // Resets the growing retry spread, so the next failure starts from the smallest one.
    m_failures = 0;
    emitEvent(AmqpEvent::Connected, 0, brokerName());
}

// A non-blocking TCP connect to each address of `host` in turn, within the
// connect time-out, waking when the client asks the thread to stop. The
// socket is left non-blocking, as rabbitmq-c's own connect leaves it.
int AmqpConnection::openTcpSocket(const QByteArray &host, int *status)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *addresses = nullptr;
    const QByteArray service = QByteArray::number(m_parameters.port);
    if (::getaddrinfo(host.constData(), service.constData(), &hints, &addresses) != 0) {
        *status = AMQP_STATUS_HOSTNAME_RESOLUTION_FAILED;
        return -1;
    }
    // One deadline covers all addresses, so a slow first address leaves less time for the rest.
    const auto deadline = Clock::now() + std::chrono::milliseconds(blockingTimeoutMs);
    int fd = -1;
    *status = AMQP_STATUS_SOCKET_ERROR;
    for (addrinfo *address = addresses; address && fd < 0; address = address->ai_next) {
        const int candidate
            = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (candidate < 0)
            continue;
        const int one = 1;
        ::setsockopt(candidate, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(candidate, address->ai_addr, address->ai_addrlen) == 0) {
            fd = candidate;
            break;
        }
        // A non-blocking connect in progress: wait for the socket to be ready, then SO_ERROR tells
        // whether it really connected.
        if (errno == EINPROGRESS) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const int ready = m_link->waitForConnect(candidate, int(std::max<qint64>(left.count(), 0)));
            int error = 0;
            socklen_t length = sizeof error;
            if (ready > 0 && ::getsockopt(candidate, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                fd = candidate;
                break;
            }
            // 0 means the deadline passed; a negative result ends the search over all addresses.
            if (ready == 0)
                *status = AMQP_STATUS_TIMEOUT;
            if (ready < 0) {
                ::close(candidate);
                break;
            }
        }
        ::close(candidate);
    }
    ::freeaddrinfo(addresses);
    if (fd >= 0)
        *status = AMQP_STATUS_OK;
    return fd;
}

void AmqpConnection::moveToNextNode()
{
    if (m_parameters.otherNodes.empty())
        return;
    // Index 0 is the first host:port, 1 and above are the other nodes. With two other nodes the
    // index runs 0, 1, 2, 0; with none the host stays as it is.
    m_nodeIndex = (m_nodeIndex + 1) % (m_parameters.otherNodes.size() + 1);
    const AmqpNode &node = m_nodeIndex == 0 ? m_firstNode : m_parameters.otherNodes[m_nodeIndex - 1];
    m_parameters.host = node.host;
    m_parameters.port = node.port;
}

void AmqpConnection::failAttempt(const QString &reason)
{
    // Closes first, then reports, then picks the next node and times the retry; scheduleRetry()
    // counts from m_lastAttempt, set when this attempt began.
    closeConnection(false);
    // While the broker is away the same failure repeats every retry, and
    // on every client the station makes meanwhile: say it once.
    if (shouldLogConnectionFailure(brokerName(), reason))
        qCWarning(lcAmqp).noquote() << "tentativa de conexão falhou:" << reason;
    emitEvent(AmqpEvent::Error, 0, reason);
    moveToNextNode();
    scheduleRetry();
}

void AmqpConnection::connectionLost(const QString &reason)
{
    // Without a connection the loss has already been handled, so a second report of it does
    // nothing.
    if (!m_conn)
        return;
    qCWarning(lcAmqp) << "conexão perdida:" << reason;
    closeConnection(false);
    // Error is queued before Disconnected, so the client sees the reason first.
    emitEvent(AmqpEvent::Error, 0, reason);
    emitEvent(AmqpEvent::Disconnected);
    moveToNextNode();
    scheduleRetry();
}

QString AmqpConnection::brokerName() const
{
    const QByteArray host = m_parameters.host.isEmpty() ? QByteArrayLiteral("localhost") : m_parameters.host;
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(host)).arg(m_parameters.port);
}

int AmqpConnection::retrySpreadMs(int failures)
{
    // Clamped to 8 doublings so the shift cannot overflow; the spread doubles per failure until
    // longestRetrySpreadMs caps it.
    const int doublings = std::clamp(failures, 0, 8);
    return std::min(longestRetrySpreadMs, firstRetrySpreadMs << doublings);
}

int AmqpConnection::retryJitterMs(int failures)
{
    // Uniform over 0 to the spread inclusive; the +1 is there because bounded() excludes its
    // limit.
    return int(QRandomGenerator::global()->bounded(quint32(retrySpreadMs(failures)) + 1));
}

void AmqpConnection::scheduleRetry()
{
    // Without auto-reconnect one failure ends the wish to connect until the next Connect command.
    if (!m_parameters.autoReconnect) {
        m_wanted = false;
        return;
    }
    const int delay = std::max(m_parameters.reconnectDelayMs, int(minimumRetryDelayMs));
    // Counts from the start of the last attempt. Example: with a 5000 ms delay and an attempt that
    // took 2000 ms to fail, the next attempt starts about 3000 ms after the failure, plus jitter,
    // as long as that is at least minimumRetryDelayMs away.
    m_nextAttempt = m_lastAttempt + std::chrono::milliseconds(delay);
    const auto earliest = Clock::now() + std::chrono::milliseconds(minimumRetryDelayMs);
    if (m_nextAttempt < earliest)
        m_nextAttempt = earliest;
    m_nextAttempt += std::chrono::milliseconds(retryJitterMs(m_failures));
    // Raised after it is used, so the first retry gets the smallest spread.
    ++m_failures;
}

void AmqpConnection::closeConnection(bool graceful)
{
    if (!m_conn)
        return;
    // A graceful close happens only when a socket exists, and it waits at most 1 s for the
    // broker's close-ok.
    if (graceful && amqp_get_socket(m_conn) && amqp_socket_get_sockfd(amqp_get_socket(m_conn)) >= 0) {
        const timeval timeout = toTimeval(1000);
        amqp_set_rpc_timeout(m_conn, &timeout);
        amqp_connection_close(m_conn, AMQP_REPLY_SUCCESS);
    }
    // Cleared before the library closes the descriptor, so the link no longer refers to it.
    m_link->setSocket(-1);
    amqp_destroy_connection(m_conn);
    m_conn = nullptr;
    // All per-connection maps are emptied, since channel numbers mean nothing on the next
    // connection.
    m_channelOfObject.clear();
    m_objectOfChannel.clear();
    m_partial.clear();
    m_confirms.clear();
}

// While nothing listens on a port inside the ephemeral range, a connect to
// it on loopback can pick that very port as its own and end up connected to
// itself; it would then hold the port the broker wants back.
bool AmqpConnection::isConnectedToItself(int fd)
{
    sockaddr_storage local;
    sockaddr_storage peer;
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    std::memset(&local, 0, sizeof local);
    std::memset(&peer, 0, sizeof peer);
    // A socket whose local and peer addresses are byte-for-byte equal is connected to itself.
    return ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) == 0
        && ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0 && localLength == peerLength
        && std::memcmp(&local, &peer, localLength) == 0;
}

bool AmqpConnection::readFrames()
{
    // Bounded so that a flood of deliveries cannot starve the commands.
    for (int i = 0; i < 2000 && m_conn; ++i) {
        amqp_frame_t frame;
        timeval immediate {0, 0};
        // A zero time-out returns a frame that is already buffered or readable, or
        // AMQP_STATUS_TIMEOUT when there is none.
        const int status = amqp_simple_wait_frame_noblock(m_conn, &frame, &immediate);
        if (status == AMQP_STATUS_TIMEOUT)
            return false;
        if (status != AMQP_STATUS_OK) {
            connectionLost(QString::fromUtf8(amqp_error_string2(status)));
            return false;
        }
        handleFrame(frame);
        // handleFrame() may have lost the connection, which leaves m_conn null.
        if (m_conn)
            amqp_maybe_release_buffers(m_conn);
    }
    // True only when 2000 frames were read and the connection is still up, telling run() to loop
    // without waiting.
    return m_conn != nullptr;
}

void AmqpConnection::handleFrame(const amqp_frame_t &frame)
{
    switch (frame.frame_type) {
    case AMQP_FRAME_METHOD:
        switch (frame.payload.method.id) {
        case AMQP_BASIC_DELIVER_METHOD: {
            const auto *deliver = static_cast<const amqp_basic_deliver_t *>(frame.payload.method.decoded);
            // A deliver starts a fresh partial delivery on its channel and drops any unfinished
            // one there.
            PartialDelivery &delivery = m_partial[frame.channel];
            auto owner = m_objectOfChannel.find(frame.channel);
            delivery = PartialDelivery();
            delivery.active = true;
            // Object 0 when the channel has no owner; the client drops such a delivery.
            delivery.object = owner == m_objectOfChannel.end() ? 0 : owner->second;
            m_lastExchangeName = sharedTextOf(m_lastExchangeName, deliver->exchange);
            m_lastRoutingKey = sharedTextOf(m_lastRoutingKey, deliver->routing_key);
            delivery.exchangeName = m_lastExchangeName;
            delivery.routingKey = m_lastRoutingKey;
            delivery.deliveryTag = deliver->delivery_tag;
            delivery.redelivered = deliver->redelivered != 0;
            return;
        }
        case AMQP_CHANNEL_CLOSE_METHOD: {
            const auto *close = static_cast<const amqp_channel_close_t *>(frame.payload.method.decoded);
            const QString reason = QStringLiteral("broker closed the channel: %1 %2")
                                       .arg(close->reply_code)
                                       .arg(textOf(close->reply_text));
            auto owner = m_objectOfChannel.find(frame.channel);
            const quint32 object = owner == m_objectOfChannel.end() ? 0 : owner->second;
            amqp_channel_close_ok_t ok;
            ok.dummy = 0;
            // close-ok is sent before the channel is forgotten. The owner learns of it through
            // ObjectError and may retry on a fresh channel.
            amqp_send_method(m_conn, frame.channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
            forgetChannel(frame.channel);
            qCWarning(lcAmqp) << reason;
            emitEvent(AmqpEvent::ObjectError, object, reason);
            return;
        }
        case AMQP_CONNECTION_CLOSE_METHOD:
            sendConnectionCloseOk(m_conn);
            connectionLost(
                describeClose("broker", static_cast<const amqp_connection_close_t *>(frame.payload.method.decoded)));
            return;
        case AMQP_CONNECTION_BLOCKED_METHOD: {
            const auto *blocked = static_cast<const amqp_connection_blocked_t *>(frame.payload.method.decoded);
            qCWarning(lcAmqp).noquote() << "o broker retém o que esta conexão publica:" << textOf(blocked->reason);
            return;
        }
        case AMQP_CONNECTION_UNBLOCKED_METHOD:
            qCWarning(lcAmqp) << "o broker volta a aceitar o que esta conexão publica";
            return;
        case AMQP_BASIC_ACK_METHOD: {
            const auto *ack = static_cast<const amqp_basic_ack_t *>(frame.payload.method.decoded);
            settlePublishes(frame.channel, ack->delivery_tag, ack->multiple != 0, true);
            return;
        }
        case AMQP_BASIC_NACK_METHOD: {
            const auto *nack = static_cast<const amqp_basic_nack_t *>(frame.payload.method.decoded);
            settlePublishes(frame.channel, nack->delivery_tag, nack->multiple != 0, false);
            return;
        }
        case AMQP_BASIC_CANCEL_METHOD: {
            // The consumer is gone but the channel stays open; ObjectError makes the client clear
            // the queue's consuming flag.
            auto owner = m_objectOfChannel.find(frame.channel);
            emitEvent(AmqpEvent::ObjectError, owner == m_objectOfChannel.end() ? 0 : owner->second,
                      QStringLiteral("the broker cancelled the consumer"));
            return;
        }
        default:
            qCDebug(lcAmqp) << "método ignorado" << Qt::hex << frame.payload.method.id << "no canal" << frame.channel;
            return;
        }
    case AMQP_FRAME_HEADER: {
        auto it = m_partial.find(frame.channel);
        // A header without a preceding deliver, or a second header, is ignored.
        if (it == m_partial.end() || !it->second.active || it->second.headerSeen)
            return;
        PartialDelivery &delivery = it->second;
        delivery.headerSeen = true;
        delivery.bodySize = frame.payload.properties.body_size;
        // An empty body is delivered at once, since no body frames follow.
        if (delivery.bodySize == 0)
            finishDelivery(delivery);
        else if (delivery.bodySize > m_parameters.maximumBodyBytes)
            delivery.discard = true;
        else
            delivery.body.reserve(int(delivery.bodySize));
        return;
    }
    case AMQP_FRAME_BODY: {
        auto it = m_partial.find(frame.channel);
        if (it == m_partial.end() || !it->second.active || !it->second.headerSeen)
            return;
        PartialDelivery &delivery = it->second;
        delivery.bodyReceived += frame.payload.body_fragment.len;
        // The broker sends no more than it announced; a body that grows past
        // it anyway is thrown away like an announced big one.
        if (!delivery.discard && delivery.bodyReceived > m_parameters.maximumBodyBytes) {
            delivery.discard = true;
            delivery.body.clear();
        }
        if (!delivery.discard)
            delivery.body.append(static_cast<const char *>(frame.payload.body_fragment.bytes),
                                 int(frame.payload.body_fragment.len));
        // Example: bodySize 10000 with a 4096-byte limit sets discard at the header. Frames of
        // 4096, 4096 and 1808 bytes are only counted, and the third completes the drop.
        if (delivery.bodyReceived >= delivery.bodySize) {
            if (delivery.discard) {
                // Reset without an event; only the drop counter records it.
                delivery = PartialDelivery();
                noteOversizeDrop();
            } else {
                finishDelivery(delivery);
            }
        }
        return;
    }
    default:
        return;
    }
}

void AmqpConnection::finishDelivery(PartialDelivery &delivery)
{
    AmqpEvent event;
    event.kind = AmqpEvent::Delivery;
    event.object = delivery.object;
    event.message = AmqpMessage(delivery.body, delivery.exchangeName, delivery.routingKey, delivery.deliveryTag,
                                delivery.redelivered);
    // Not flushed here: run() flushes after the read batch, so a burst of deliveries is handed
    // over in one go.
    m_outbox.push_back(std::move(event));
    delivery = PartialDelivery();
}

// The broker's answer to publishes on a confirming channel: one tag, or
// every tag up to it. Publish ids grow with the tags, so the answer goes to
// the client as one range of ids (ids in between that this channel never
// sent belong to no publish of it), with the next batch of events.
void AmqpConnection::settlePublishes(amqp_channel_t channel, quint64 tag, bool multiple, bool acknowledged)
{
    auto confirms = m_confirms.find(channel);
    if (confirms == m_confirms.end())
        return;
    auto owner = m_objectOfChannel.find(channel);
    AmqpEvent event;
    event.kind = acknowledged ? AmqpEvent::PublishConfirmed : AmqpEvent::PublishRejected;
    event.object = owner == m_objectOfChannel.end() ? 0 : owner->second;
    auto &unconfirmed = confirms->second.unconfirmed;
    // Every unconfirmed entry with a tag up to the broker's tag sits at the front, since tags
    // grow. Example: with (1,7), (2,9), (3,12) pending, a multiple ack of tag 2 reports ids 7 to 9
    // and leaves (3,12).
    if (multiple) {
        auto end = unconfirmed.begin();
        while (end != unconfirmed.end() && end->first <= tag)
            ++end;
        // When nothing is pending up to that tag, no event is sent.
        if (end == unconfirmed.begin())
            return;
        event.publishId = unconfirmed.front().second;
        event.lastPublishId = std::prev(end)->second;
        unconfirmed.erase(unconfirmed.begin(), end);
    } else {
        // A single answer needs an exact tag; an unknown tag is ignored.
        auto it = std::find_if(unconfirmed.begin(), unconfirmed.end(),
                               [tag](const std::pair<quint64, quint64> &entry) { return entry.first == tag; });
        if (it == unconfirmed.end())
            return;
        event.publishId = it->second;
        event.lastPublishId = it->second;
        unconfirmed.erase(it);
    }
    m_outbox.push_back(std::move(event));
}

void AmqpConnection::noteOversizeDrop()
{
    ++m_oversizeDropped;
    logOversizeDrops(false);
}

// One line at the first drop, then at most one a minute with the count
// since the last line; run() calls this between reads so a count left over
// after the last drop of a burst is still told once its minute is up.
void AmqpConnection::logOversizeDrops(bool force)
{
    if (m_oversizeDropped == 0)
        return;
    const auto now = Clock::now();
    // The first drop is logged at once because m_oversizeLogged is still false; later drops wait
    // out the interval unless force is set at shutdown.
    if (!force && m_oversizeLogged && now - m_lastOversizeLog < std::chrono::milliseconds(oversizeLogIntervalMs))
        return;
    qCWarning(lcAmqp).noquote() << QStringLiteral("descartadas %1 entregas acima de %2 bytes")
                                       .arg(m_oversizeDropped)
                                       .arg(m_parameters.maximumBodyBytes);
    m_oversizeDropped = 0;
    m_oversizeLogged = true;
    m_lastOversizeLog = now;
}

amqp_channel_t AmqpConnection::channelFor(quint32 object)
{
    auto it = m_channelOfObject.find(object);
    if (it != m_channelOfObject.end())
        return it->second;
    // channelMax 0 is read as no limit. Channel numbers are never reused on one connection, so
    // once channelMax have been opened, further objects are refused.
    const int channelMax = amqp_get_channel_max(m_conn);
    if (channelMax > 0 && m_nextChannel > channelMax) {
        emitEvent(AmqpEvent::ObjectError, object, QStringLiteral("no channel left on this connection"));
        return 0;
    }
    const amqp_channel_t channel = m_nextChannel++;
    amqp_channel_open(m_conn, channel);
    // On failure the object stays unmapped, so its next command tries the next channel number.
    if (!checkReply(object, channel, "channel.open"))
        return 0;
    m_channelOfObject[object] = channel;
    m_objectOfChannel[channel] = object;
    return channel;
}

void AmqpConnection::forgetChannel(amqp_channel_t channel)
{
    auto it = m_objectOfChannel.find(channel);
    if (it != m_objectOfChannel.end()) {
        m_channelOfObject.erase(it->second);
        m_objectOfChannel.erase(it);
    }
    // The channel's partial delivery and pending confirms go too; its unconfirmed publishes get no
    // event.
    m_partial.erase(channel);
    m_confirms.erase(channel);
}

bool AmqpConnection::checkReply(quint32 object, amqp_channel_t channel, const char *what)
{
    // Reads the reply of the last synchronous call. A channel-level refusal costs only that
    // channel; anything else costs the whole connection.
    const amqp_rpc_reply_t reply = amqp_get_rpc_reply(m_conn);
    if (reply.reply_type == AMQP_RESPONSE_NORMAL)
        return true;
    const QString reason = QStringLiteral("%1 failed: %2").arg(QLatin1String(what), describeReply(reply));
    if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
        // The channel is gone but the connection lives; the object may try
        // again on a fresh channel.
        amqp_channel_close_ok_t ok;
        ok.dummy = 0;
        amqp_send_method(m_conn, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
        forgetChannel(channel);
        qCWarning(lcAmqp) << reason;
        emitEvent(AmqpEvent::ObjectError, object, reason);
        return false;
    }
    if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD)
        sendConnectionCloseOk(m_conn);
    // A time-out or socket error leaves the protocol state unknown: start over.
    connectionLost(reason);
    return false;
}

void AmqpConnection::emitEvent(AmqpEvent::Kind kind, quint32 object, const QString &text)
{
    AmqpEvent event;
    event.kind = kind;
    event.object = object;
    event.text = text;
    m_outbox.push_back(std::move(event));
    // State changes go out at once; deliveries wait for the end of a read batch.
    flushEvents();
}

void AmqpConnection::flushEvents()
{
    m_link->deliver(m_outbox);
}

void runAmqpConnection(std::shared_ptr<AmqpLink> link)
{
    {
        // Destroyed in its own scope before markFinished(), so the thread reports itself finished
        // only after the connection and library state are freed.
        AmqpConnection connection(link);
        connection.run();
    }
    link->markFinished();
}
