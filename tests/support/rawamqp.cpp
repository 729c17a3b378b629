/*
 * A blocking AMQP client for tests, built on rabbitmq-c. open() connects and logs in; then each
 * step opens a fresh channel, issues one method and reads the broker's reply through lastReply().
 * TableData converts tables of arguments or headers and owns the bytes the rabbitmq-c structures
 * point to until the call returns. Channel numbers only grow. A connection the broker closes is
 * destroyed, after which later steps fail with "not connected" or -1.
 */
#include "rawamqp.h"

#include <sys/time.h>

#include <vector>

#include <amqp.h>
#include <amqp_tcp_socket.h>

namespace {

// Applies to connecting, to each RPC and to each frame wait in publish().
const int kTimeoutS = 10;

amqp_bytes_t bytesOf(const QByteArray &data)
{
    // Borrows the array's bytes without copying, so the QByteArray must outlive the use; a
    // temporary lasts to the end of the enclosing call.
    return amqp_bytes_t {size_t(data.size()), const_cast<char *>(data.constData())};
}

// Holds the memory a table's entries point into while it is sent.
struct TableData
{
    explicit TableData(const RawAmqp::Table &table)
    {
        // Sized first: the entries and arrays point into these vectors.
        keys.reserve(size_t(table.size()));
        strings.reserve(size_t(table.size()) * 8);
        arrays.reserve(size_t(table.size()));
        for (const auto &entry : table) {
            keys.push_back(entry.first.toUtf8());
            amqp_table_entry_t made {};
            made.key = bytesOf(keys.back());
            const QVariant &value = entry.second;
            // A string list becomes an AMQP array of UTF-8 strings; its elements live in strings
            // and the array itself in arrays.
            if (value.userType() == QMetaType::QStringList) {
                arrays.emplace_back();
                for (const QString &item : value.toStringList()) {
                    strings.push_back(item.toUtf8());
                    amqp_field_value_t field {};
                    field.kind = AMQP_FIELD_KIND_UTF8;
                    field.value.bytes = bytesOf(strings.back());
                    arrays.back().push_back(field);
                }
                made.value.kind = AMQP_FIELD_KIND_ARRAY;
                made.value.value.array.num_entries = int(arrays.back().size());
                made.value.value.array.entries = arrays.back().data();
            } else if (value.userType() == QMetaType::Int || value.userType() == QMetaType::LongLong) {
                made.value.kind = AMQP_FIELD_KIND_I64;
                made.value.value.i64 = value.toLongLong();
            } else {
                strings.push_back(value.toString().toUtf8());
                made.value.kind = AMQP_FIELD_KIND_UTF8;
                made.value.value.bytes = bytesOf(strings.back());
            }
            entries.push_back(made);
        }
    }
    // An empty table has zero entries and a null pointer.
    amqp_table_t table() { return amqp_table_t {int(entries.size()), entries.empty() ? nullptr : entries.data()}; }

    std::vector<QByteArray> keys;
    std::vector<QByteArray> strings;
    std::vector<std::vector<amqp_field_value_t>> arrays;
    std::vector<amqp_table_entry_t> entries;
};

QString textOf(amqp_bytes_t bytes)
{
    // AMQP strings are not null-terminated, hence the explicit length.
    return QString::fromUtf8(static_cast<const char *>(bytes.bytes), int(bytes.len));
}

} // namespace

QString RawAmqp::Answer::describe() const
{
    if (ok)
        return QStringLiteral("taken");
    // For example, code 403 with its text gives "403 " followed by the text; failures without a
    // reply code start with 0.
    return QStringLiteral("%1 %2").arg(code).arg(text);
}

RawAmqp::~RawAmqp()
{
    close();
}

void RawAmqp::close()
{
    if (!m_conn)
        return;
    // Sends connection.close and waits for close-ok, bounded by the RPC timeout set in open().
    amqp_connection_close(m_conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(m_conn);
    m_conn = nullptr;
}

RawAmqp::Answer RawAmqp::open(quint16 port, const QString &user, const QString &password)
{
    Answer answer;
    // Reopening drops any earlier connection first; m_lastChannel is kept, so channel numbers
    // continue.
    close();
    m_conn = amqp_new_connection();
    amqp_socket_t *socket = amqp_tcp_socket_new(m_conn);
    timeval timeout {kTimeoutS, 0};
    // A failed connect leaves code 0 and isOpen() false.
    if (!socket || amqp_socket_open_noblock(socket, "127.0.0.1", port, &timeout) != AMQP_STATUS_OK) {
        answer.text = QStringLiteral("cannot connect to port %1").arg(port);
        amqp_destroy_connection(m_conn);
        m_conn = nullptr;
        return answer;
    }
    amqp_set_rpc_timeout(m_conn, &timeout);
    // A channel limit of 0 means no limit, and a heartbeat of 0 turns heartbeats off; frames are
    // at most 128 KiB.
    const amqp_rpc_reply_t reply = amqp_login(m_conn, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN,
                                              user.toUtf8().constData(), password.toUtf8().constData());
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
        // A broker that rejects the login, e.g. with 403, closes the connection, and that reply
        // carries the code.
        if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
            const auto *closing = static_cast<amqp_connection_close_t *>(reply.reply.decoded);
            answer.code = closing->reply_code;
            answer.text = textOf(closing->reply_text);
        } else {
            answer.text = reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION
                ? QString::fromUtf8(amqp_error_string2(reply.library_error))
                : QStringLiteral("log-in refused");
        }
        amqp_destroy_connection(m_conn);
        m_conn = nullptr;
        return answer;
    }
    answer.ok = true;
    return answer;
}

RawAmqp::Answer RawAmqp::lastReply(quint16 channel)
{
    Answer answer;
    const amqp_rpc_reply_t reply = amqp_get_rpc_reply(m_conn);
    // Reads the reply of the most recent RPC on the connection; the channel argument only
    // addresses the close-ok.
    if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
        answer.ok = true;
        return answer;
    }
    if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION) {
        if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
            const auto *closing = static_cast<amqp_channel_close_t *>(reply.reply.decoded);
            answer.code = closing->reply_code;
            answer.text = textOf(closing->reply_text);
            amqp_channel_close_ok_t closeOk {};
            // AMQP expects close-ok after channel.close; the connection stays open for the next
            // steps.
            amqp_send_method(m_conn, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &closeOk);
        } else if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
            const auto *closing = static_cast<amqp_connection_close_t *>(reply.reply.decoded);
            answer.code = closing->reply_code;
            answer.text = textOf(closing->reply_text);
            // After a connection.close nothing more can be sent, so the state is dropped and
            // isOpen() turns false.
            amqp_destroy_connection(m_conn);
            m_conn = nullptr;
        }
        return answer;
    }
    // Library errors, such as a timeout, keep code 0, so refused() is false for them.
    answer.text = QString::fromUtf8(amqp_error_string2(reply.library_error));
    return answer;
}

quint16 RawAmqp::openChannel(Answer *answer)
{
    if (!m_conn) {
        answer->text = QStringLiteral("not connected");
        return 0;
    }
    // Each step gets a new number, and successful steps leave their channel open, so a channel the
    // broker closed is never reused.
    const quint16 channel = ++m_lastChannel;
    amqp_channel_open(m_conn, channel);
    *answer = lastReply(channel);
    return answer->ok ? channel : 0;
}

template <typename Call> RawAmqp::Answer RawAmqp::onChannel(Call call)
{
    Answer answer;
    const quint16 channel = openChannel(&answer);
    if (!channel)
        return answer;
    call(channel);
    // Valid only when call() issued exactly one RPC, because lastReply() reads the latest reply.
    return lastReply(channel);
}

RawAmqp::Answer RawAmqp::declareQueue(const QString &name, bool exclusive, const Table &arguments, QString *given)
{
    return onChannel([&](quint16 channel) {
        TableData data(arguments);
        const amqp_queue_declare_ok_t *ok
            = amqp_queue_declare(m_conn, channel, bytesOf(name.toUtf8()), 0, 0, exclusive ? 1 : 0, 0, data.table());
        if (ok && given)
            *given = textOf(ok->queue);
    });
}

int RawAmqp::messageCount(const QString &queue)
{
    Answer answer;
    const quint16 channel = openChannel(&answer);
    if (!channel)
        return -1;
    const QByteArray name = queue.toUtf8();
    const amqp_queue_declare_ok_t *ok
        = amqp_queue_declare(m_conn, channel, bytesOf(name), 1, 0, 0, 0, amqp_empty_table);
    const int count = ok ? int(ok->message_count) : -1;
    lastReply(channel);
    return count;
}

RawAmqp::Answer RawAmqp::bindQueue(const QString &queue, const QString &exchange, const QString &key)
{
    return onChannel([&](quint16 channel) {
        amqp_queue_bind(m_conn, channel, bytesOf(queue.toUtf8()), bytesOf(exchange.toUtf8()), bytesOf(key.toUtf8()),
                        amqp_empty_table);
    });
}

RawAmqp::Answer RawAmqp::declareExchange(const QString &name, const QString &type, const Table &arguments)
{
    return onChannel([&](quint16 channel) {
        TableData data(arguments);
        // Declared not passive, not durable, auto-delete and not internal.
        amqp_exchange_declare(m_conn, channel, bytesOf(name.toUtf8()), bytesOf(type.toUtf8()), 0, 0, 1, 0,
                              data.table());
    });
}

RawAmqp::Answer RawAmqp::bindExchange(const QString &destination, const QString &source, const QString &key)
{
    return onChannel([&](quint16 channel) {
        amqp_exchange_bind(m_conn, channel, bytesOf(destination.toUtf8()), bytesOf(source.toUtf8()),
                           bytesOf(key.toUtf8()), amqp_empty_table);
    });
}

RawAmqp::Answer RawAmqp::publish(const QString &exchange, const QString &key, const QByteArray &payload,
                                 const Table &headers)
{
    Answer answer;
    const quint16 channel = openChannel(&answer);
    if (!channel)
        return answer;
    // Confirm mode makes the broker answer each publish with basic.ack or basic.nack.
    amqp_confirm_select(m_conn, channel);
    answer = lastReply(channel);
    if (!answer.ok)
        return answer;
    TableData data(headers);
    amqp_basic_properties_t properties {};
    // The headers flag is set only for a non-empty table, so a plain publish sends no headers
    // field.
    if (!headers.isEmpty()) {
        properties._flags = AMQP_BASIC_HEADERS_FLAG;
        properties.headers = data.table();
    }
    const QByteArray e = exchange.toUtf8();
    const QByteArray k = key.toUtf8();
    // Mandatory and immediate are off, so an unroutable message is not returned to this client.
    if (amqp_basic_publish(m_conn, channel, bytesOf(e), bytesOf(k), 0, 0, &properties, bytesOf(payload))
        != AMQP_STATUS_OK) {
        answer.ok = false;
        answer.text = QStringLiteral("publish not written");
        return answer;
    }
    // The broker's answer on this channel: an ack, a nack, or the channel
    // (or connection) closed for the publish.
    answer = Answer();
    for (;;) {
        amqp_frame_t frame;
        timeval timeout {kTimeoutS, 0};
        // Frees the memory of frames already read, since the loop may read many.
        amqp_maybe_release_buffers(m_conn);
        // Each wait has its own 10 s limit, so only a 10 s silence ends the loop without an
        // answer.
        if (amqp_simple_wait_frame_noblock(m_conn, &frame, &timeout) != AMQP_STATUS_OK) {
            answer.text = QStringLiteral("no answer to the publish");
            return answer;
        }
        // Frames of other channels, content frames and heartbeats are skipped.
        if (frame.frame_type != AMQP_FRAME_METHOD || frame.channel != channel)
            continue;
        switch (frame.payload.method.id) {
        case AMQP_BASIC_ACK_METHOD:
            answer.ok = true;
            return answer;
        case AMQP_BASIC_NACK_METHOD:
            answer.text = QStringLiteral("nack");
            return answer;
        case AMQP_CHANNEL_CLOSE_METHOD: {
            const auto *closing = static_cast<amqp_channel_close_t *>(frame.payload.method.decoded);
            answer.code = closing->reply_code;
            answer.text = textOf(closing->reply_text);
            amqp_channel_close_ok_t closeOk {};
            amqp_send_method(m_conn, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &closeOk);
            return answer;
        }
        case AMQP_CONNECTION_CLOSE_METHOD: {
            const auto *closing = static_cast<amqp_connection_close_t *>(frame.payload.method.decoded);
            answer.code = closing->reply_code;
            answer.text = textOf(closing->reply_text);
            amqp_destroy_connection(m_conn);
            m_conn = nullptr;
            return answer;
        }
        default:
            // Other methods on the channel are ignored and the wait goes on.
            break;
        }
    }
}

RawAmqp::Answer RawAmqp::consume(const QString &queue)
{
    return onChannel([&](quint16 channel) {
        // Automatic acknowledgement, a broker-chosen tag, not exclusive.
        amqp_basic_consume(m_conn, channel, bytesOf(queue.toUtf8()), amqp_empty_bytes, 0, 1, 0, amqp_empty_table);
    });
}

RawAmqp::Answer RawAmqp::purge(const QString &queue)
{
    return onChannel([&](quint16 channel) { amqp_queue_purge(m_conn, channel, bytesOf(queue.toUtf8())); });
}

RawAmqp::Answer RawAmqp::deleteQueue(const QString &queue)
{
    // Deleted even when in use or holding messages.
    return onChannel([&](quint16 channel) { amqp_queue_delete(m_conn, channel, bytesOf(queue.toUtf8()), 0, 0); });
}
