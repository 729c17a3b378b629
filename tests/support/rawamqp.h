#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

struct amqp_connection_state_t_;

// A broker client speaking plain AMQP 0-9-1 through rabbitmq-c's blocking
// calls, for tests that play a hostile broker user: it sends what the
// station's own client never does (CC and BCC headers, dead-letter and
// alternate-exchange arguments, exchange-to-exchange bindings, consuming,
// purging or deleting a queue by name). Each step runs on a channel of its
// own and returns the broker's answer, so one refusal does not spoil the
// next step.
class RawAmqp
{
public:
    // What the broker answered to one step.
    struct Answer
    {
        bool ok = false;
        int code = 0; // the AMQP reply code when the broker closed the channel or connection
        QString text;
        // Refused for lack of rights (403 ACCESS_REFUSED) or because the
        // resource is another connection's (405 RESOURCE_LOCKED).
        bool refused() const { return !ok && (code == 403 || code == 405); }
        QString describe() const;
    };
    // Arguments of a declaration, or the headers of a message: a value is a
    // string, an integer or a list of strings (an AMQP array).
    using Table = QList<QPair<QString, QVariant>>;

    RawAmqp() = default;
    ~RawAmqp();
    RawAmqp(const RawAmqp &) = delete;
    RawAmqp &operator=(const RawAmqp &) = delete;

    // Connects and logs in to 127.0.0.1:`port`, virtual host "/".
    Answer open(quint16 port, const QString &user, const QString &password);
    bool isOpen() const { return m_conn != nullptr; }

    // `name` empty: a server-named queue, whose name comes back in `given`.
    Answer declareQueue(const QString &name, bool exclusive, const Table &arguments = {}, QString *given = nullptr);
    // How many messages wait in `queue` (a passive declaration); -1 when the
    // broker does not tell.
    int messageCount(const QString &queue);
    Answer bindQueue(const QString &queue, const QString &exchange, const QString &key);
    Answer declareExchange(const QString &name, const QString &type, const Table &arguments = {});
    Answer bindExchange(const QString &destination, const QString &source, const QString &key);
    // Publishes with publisher confirms and waits for the broker's answer:
    // ok on its ack.
    Answer publish(const QString &exchange, const QString &key, const QByteArray &payload, const Table &headers = {});
    Answer consume(const QString &queue);
    Answer purge(const QString &queue);
    Answer deleteQueue(const QString &queue);

private:
    // Opens the next channel; 0 when the connection is gone.
    quint16 openChannel(Answer *answer);
    // Opens a channel, runs `call(channel)` (one RPC) and returns its answer.
    template <typename Call> Answer onChannel(Call call);
    // The answer of the last RPC on `channel`, closing what the broker closed.
    Answer lastReply(quint16 channel);
    void close();

    amqp_connection_state_t_ *m_conn = nullptr;
    quint16 m_lastChannel = 0;
};
