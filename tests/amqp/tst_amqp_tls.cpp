#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqplog.h"
#include "amqp/amqpqueue.h"
#include "amqp/brokerlogin.h"
#include "amqp/brokertls.h"
#include "amqpsubscribe.h"
#include "devplatform/brokerpublisher.h"
#include "openingrecorder.h"
#include "tlsbrokernodes.h"

namespace {

// The AMQP layer's warnings while it lives, for checking what was logged
// and how often.
class AmqpWarnings
{
public:
    AmqpWarnings()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(record);
    }
    ~AmqpWarnings() { qInstallMessageHandler(s_previous); }

    static int count(const QString &text)
    {
        int n = 0;
        for (const QString &line : qAsConst(s_lines))
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    static QStringList lines() { return s_lines; }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && context.category && qstrcmp(context.category, "zelpato.amqp") == 0)
            s_lines.append(message);
        s_previous(type, context, message);
    }

    static QStringList s_lines;
    static QtMessageHandler s_previous;
};

QStringList AmqpWarnings::s_lines;
QtMessageHandler AmqpWarnings::s_previous = nullptr;

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

} // namespace

// The broker link over TLS: which connections use it, and the AMQP layer
// against private RabbitMQ nodes that serve AMQP over TLS on loopback with a
// good certificate (for localhost, signed by a test CA) and with bad ones.
// The clients reach the nodes' TLS ports (not 5671) with
// ZELPATO_BROKER_TLS=1, as a station configured that way would.
class TestAmqpTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void decidesTlsFromPortAndEnvironment_data();
    void decidesTlsFromPortAndEnvironment();
    void logsAFailureOncePerSeries();

    void exchangesMessagesOverTls();
    void acceptsCertificateIssuedForTheAddress();
    void refusesBadCertificateWithoutPlainFallback_data();
    void refusesBadCertificateWithoutPlainFallback();
    void logsTheReasonAgainAfterASuccess();
    void reconnectsAfterBrokerRestart();
    void handshakeNeverBlocksTheCaller();
    void devPlatformPublishesWithItsOwnTlsOptions();

private:
    static QString uniqueName(const char *what);
    void configure(AmqpClient &client, quint16 port) const;

    std::unique_ptr<TlsBrokerNodes> m_nodes;
    std::unique_ptr<ScopedVariable> m_tls;
    std::unique_ptr<ScopedVariable> m_ca;
};

QString TestAmqpTls::uniqueName(const char *what)
{
    return QStringLiteral("zelpato.test.tls.%1.%2").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid());
}

void TestAmqpTls::configure(AmqpClient &client, quint16 port) const
{
    configureBrokerClient(client,
                          {QStringLiteral("localhost"), QStringLiteral("/"), QString::number(port),
                           QStringLiteral("guest"), QStringLiteral("guest"), QStringList()});
}

void TestAmqpTls::initTestCase()
{
    m_nodes = std::make_unique<TlsBrokerNodes>(
        26500,
        QList<TlsBrokerNodes::Certificate> {TlsBrokerNodes::Good, TlsBrokerNodes::Expired, TlsBrokerNodes::WrongName,
                                            TlsBrokerNodes::UnknownCa, TlsBrokerNodes::Address});
    QVERIFY2(m_nodes->start(),
             "the TLS RabbitMQ nodes did not start (scripts/setup installs rabbitmq-server and openssl)");
    m_tls = std::make_unique<ScopedVariable>(kBrokerTlsVariable, "1");
    m_ca = std::make_unique<ScopedVariable>(kBrokerCaVariable, QFile::encodeName(m_nodes->caFile()));
}

void TestAmqpTls::cleanupTestCase()
{
    m_ca.reset();
    m_tls.reset();
    m_nodes.reset();
}

void TestAmqpTls::decidesTlsFromPortAndEnvironment_data()
{
    QTest::addColumn<QString>("port"); // as the settings hold it
    QTest::addColumn<QByteArray>("forced"); // ZELPATO_BROKER_TLS
    QTest::addColumn<int>("mode"); // AmqpClient::TlsMode
    QTest::addColumn<bool>("tls");

    const int autoMode = AmqpClient::TlsAuto;
    QTest::newRow("amqps port") << "5671" << QByteArray() << autoMode << true;
    QTest::newRow("plain port") << "5672" << QByteArray() << autoMode << false;
    QTest::newRow("other port") << "25700" << QByteArray() << autoMode << false;
    QTest::newRow("port not a number") << "amqps" << QByteArray() << autoMode << false;
    QTest::newRow("forced on, other port") << "25700" << QByteArray("1") << autoMode << true;
    QTest::newRow("forced on, plain port") << "5672" << QByteArray("1") << autoMode << true;
    QTest::newRow("forced off, amqps port") << "5671" << QByteArray("0") << autoMode << false;
    QTest::newRow("forced with spaces") << "25700" << QByteArray(" 1\n") << autoMode << true;
    QTest::newRow("empty leaves the port") << "5671" << QByteArray("") << autoMode << true;
    QTest::newRow("yes forces on, plain port") << "5672" << QByteArray("yes") << autoMode << true;
    QTest::newRow("no forces off, amqps port") << "5671" << QByteArray("no") << autoMode << false;
    QTest::newRow("typo fails closed, plain port") << "5672" << QByteArray("ture") << autoMode << true;
    QTest::newRow("client forced on") << "5672" << QByteArray("0") << int(AmqpClient::TlsOn) << true;
    QTest::newRow("client forced off") << "5671" << QByteArray("1") << int(AmqpClient::TlsOff) << false;
}

void TestAmqpTls::decidesTlsFromPortAndEnvironment()
{
    QFETCH(QString, port);
    QFETCH(QByteArray, forced);
    QFETCH(int, mode);
    QFETCH(bool, tls);

    if (mode == AmqpClient::TlsAuto)
        QCOMPARE(brokerUsesTls(quint16(port.toUInt()), forced), tls);

    // What a client logged in from the settings does.
    ScopedVariable variable(kBrokerTlsVariable, forced);
    AmqpClient client;
    client.setTlsMode(AmqpClient::TlsMode(mode));
    configureBrokerClient(client,
                          {QStringLiteral("localhost"), QStringLiteral("/"), port, QStringLiteral("guest"),
                           QStringLiteral("guest"), QStringList()});
    QCOMPARE(client.usesTls(), tls);
}

void TestAmqpTls::logsAFailureOncePerSeries()
{
    const QString broker = uniqueName("series") + QStringLiteral(":5671");
    const QString other = uniqueName("other") + QStringLiteral(":5671");
    QVERIFY(shouldLogConnectionFailure(broker, QStringLiteral("certificate expired")));
    QVERIFY(!shouldLogConnectionFailure(broker, QStringLiteral("certificate expired")));
    QVERIFY(!shouldLogConnectionFailure(broker, QStringLiteral("certificate expired")));
    // Another broker has its own series.
    QVERIFY(shouldLogConnectionFailure(other, QStringLiteral("certificate expired")));
    // A new reason is news; going back to the old one is too.
    QVERIFY(shouldLogConnectionFailure(broker, QStringLiteral("connection refused")));
    QVERIFY(shouldLogConnectionFailure(broker, QStringLiteral("certificate expired")));
    QVERIFY(!shouldLogConnectionFailure(broker, QStringLiteral("certificate expired")));
    // A success ends the series.
    noteConnectionSuccess(broker);
    QVERIFY(shouldLogConnectionFailure(broker, QStringLiteral("certificate expired")));
    QVERIFY(!shouldLogConnectionFailure(other, QStringLiteral("certificate expired")));
}

void TestAmqpTls::exchangesMessagesOverTls()
{
    const QString exchangeName = uniqueName("exchange");
    const quint16 port = m_nodes->tlsPort(TlsBrokerNodes::Good);

    AmqpClient consumer;
    configure(consumer, port);
    consumer.setMaximumBodyBytes(1024 * 1024); // room for the 300 KiB message below
    QVERIFY(consumer.usesTls());
    QVERIFY(connectAndWait(consumer));
    AmqpQueue *queue = subscribe(consumer, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(queue);
    QList<QByteArray> received;
    connect(queue, &AmqpQueue::messageReceived, this, [&] {
        while (!queue->isEmpty())
            received.append(queue->dequeue().payload());
    });

    AmqpClient publisher;
    configure(publisher, port);
    QVERIFY(connectAndWait(publisher));
    AmqpExchange *exchange = declareExchange(publisher, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(exchange);

    // A message larger than a TLS record and a frame, then a burst: what the
    // TLS layer holds decrypted but unread must not wait for more bytes.
    QList<QByteArray> sent = {
        QStringLiteral("pedido_novo:7:Ação é ótima").toUtf8(),
        QByteArray(300 * 1024, 'x'),
    };
    for (int i = 0; i < 5000; ++i)
        sent.append(QByteArray::number(i));
    for (const QByteArray &payload : qAsConst(sent))
        QVERIFY(exchange->publish(payload));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 20000);
    QCOMPARE(received, sent);

    // Both connections are TLS connections for the broker.
    QByteArray listing;
    QVERIFY(m_nodes->rabbitmqctl(
        TlsBrokerNodes::Good,
        {QStringLiteral("list_connections"), QStringLiteral("--no-table-headers"), QStringLiteral("ssl")}, &listing));
    QCOMPARE(listing.trimmed().split('\n'), (QList<QByteArray> {"true", "true"}));
}

// A broker configured by address, with a certificate for that address.
void TestAmqpTls::acceptsCertificateIssuedForTheAddress()
{
    AmqpClient client;
    configure(client, m_nodes->tlsPort(TlsBrokerNodes::Address));
    client.setHost(QStringLiteral("127.0.0.1"));
    QSignalSpy errors(&client, &AmqpClient::error);
    QVERIFY2(connectAndWait(client), errors.isEmpty() ? "" : qPrintable(errors.first().first().toString()));
}

void TestAmqpTls::refusesBadCertificateWithoutPlainFallback_data()
{
    QTest::addColumn<int>("certificate"); // TlsBrokerNodes::Certificate
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("privateCa"); // ZELPATO_BROKER_CA names the test CA
    QTest::addColumn<QString>("reason");

    QTest::newRow("expired") << int(TlsBrokerNodes::Expired) << "localhost" << true << "certificate expired";
    QTest::newRow("for another name") << int(TlsBrokerNodes::WrongName) << "localhost" << true
                                      << "host name mismatch: the certificate is not for localhost";
    QTest::newRow("unknown CA") << int(TlsBrokerNodes::UnknownCa) << "localhost" << true
                                << "unknown CA or self-signed certificate";
    QTest::newRow("private CA not given")
        << int(TlsBrokerNodes::Good) << "localhost" << false << "unknown CA or self-signed certificate";
    QTest::newRow("address instead of name") << int(TlsBrokerNodes::Good) << "127.0.0.1" << true
                                             << "host name mismatch: the certificate is not for 127.0.0.1";
}

void TestAmqpTls::refusesBadCertificateWithoutPlainFallback()
{
    QFETCH(int, certificate);
    QFETCH(QString, host);
    QFETCH(bool, privateCa);
    QFETCH(QString, reason);

    ScopedVariable ca(kBrokerCaVariable, privateCa ? QFile::encodeName(m_nodes->caFile()) : QByteArray());
    OpeningRecorder recorder(m_nodes->tlsPort(TlsBrokerNodes::Certificate(certificate)));
    QVERIFY(recorder.port() != 0);
    AmqpWarnings warnings;

    // As the station goes about it while the broker refuses: the receiving
    // client retries and is replaced, and a publisher tries on a client of
    // its own meanwhile.
    int connections = 0;
    QStringList errors;
    auto makeClient = [&] {
        auto *client = new AmqpClient(this);
        configure(*client, recorder.port());
        client->setHost(host);
        client->setAutoReconnect(true, 0);
        connect(client, &AmqpClient::connected, this, [&] { ++connections; });
        connect(client, &AmqpClient::error, this, [&](const QString &message) { errors.append(message); });
        client->connectToHost();
        return client;
    };
    AmqpClient *receiver = makeClient();
    AmqpClient *publisher = makeClient();
    QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 4, 10000);
    delete receiver;
    receiver = makeClient();
    QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 7, 10000);
    delete receiver;
    delete publisher;

    QCOMPARE(connections, 0);
    for (const QString &error : qAsConst(errors))
        QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(AmqpWarnings::count(reason) == 1, qPrintable(AmqpWarnings::lines().join(QLatin1Char('\n'))));

    // No fallback: every connection the clients opened began with a TLS
    // handshake record (content type 22, version 3.x), and none with the
    // protocol header that plain AMQP sends first. Watched at the port the
    // clients were given, since a fallback would speak plain AMQP there.
    const QList<QByteArray> openings = recorder.openings();
    QVERIFY(openings.size() >= 7);
    for (const QByteArray &opening : openings) {
        QVERIFY2(!opening.startsWith("AMQP"), opening.constData());
        if (!opening.isEmpty()) // a connection cut by the client's deletion may have said nothing yet
            QVERIFY2(opening.startsWith("\x16\x03"), opening.toHex().constData());
    }
}

// Once per series: after the broker was reached, the same refusal is news
// again.
void TestAmqpTls::logsTheReasonAgainAfterASuccess()
{
    OpeningRecorder recorder(m_nodes->tlsPort(TlsBrokerNodes::Expired));
    AmqpWarnings warnings;
    AmqpClient client;
    configure(client, recorder.port());
    client.setAutoReconnect(true, 0);
    QSignalSpy errors(&client, &AmqpClient::error);
    QSignalSpy connected(&client, &AmqpClient::connected);
    QSignalSpy disconnected(&client, &AmqpClient::disconnected);
    client.connectToHost();
    QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 3, 10000);
    QCOMPARE(AmqpWarnings::count(QStringLiteral("certificate expired")), 1);

    recorder.retarget(m_nodes->tlsPort(TlsBrokerNodes::Good));
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);

    recorder.retarget(m_nodes->tlsPort(TlsBrokerNodes::Expired));
    const int before = errors.size();
    recorder.cutAll();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= before + 3, 10000);
    QCOMPARE(AmqpWarnings::count(QStringLiteral("certificate expired")), 2);
    QCOMPARE(connected.size(), 1);
}

void TestAmqpTls::reconnectsAfterBrokerRestart()
{
    const quint16 port = m_nodes->tlsPort(TlsBrokerNodes::Good);
    AmqpClient consumer;
    configure(consumer, port);
    consumer.setAutoReconnect(true, 0);
    QSignalSpy connected(&consumer, &AmqpClient::connected);
    QSignalSpy disconnected(&consumer, &AmqpClient::disconnected);
    consumer.connectToHost();
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);

    QVERIFY(m_nodes->rabbitmqctl(TlsBrokerNodes::Good, {QStringLiteral("stop_app")}));
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, 10000);
    QVERIFY(!consumer.isConnected());
    QVERIFY(m_nodes->rabbitmqctl(TlsBrokerNodes::Good, {QStringLiteral("start_app")}));
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 20000);
    QVERIFY(consumer.isConnected());

    // The new connection carries messages over TLS like the first.
    const QString exchangeName = uniqueName("restart");
    AmqpQueue *queue = subscribe(consumer, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(queue);
    AmqpClient publisher;
    configure(publisher, port);
    QVERIFY(connectAndWait(publisher));
    AmqpExchange *exchange = declareExchange(publisher, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(exchange);
    QVERIFY(exchange->publish("pedido_novo:7"));
    QTRY_VERIFY_WITH_TIMEOUT(!queue->isEmpty(), 10000);
    QCOMPARE(queue->dequeue().payload(), QByteArray("pedido_novo:7"));
}

// A server that accepts and never answers holds the handshake until the
// connection time-out; the thread that made the client goes on meanwhile.
void TestAmqpTls::handshakeNeverBlocksTheCaller()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    AmqpClient client;
    configure(client, silent.serverPort());
    QSignalSpy errors(&client, &AmqpClient::error);

    QElapsedTimer sinceTick;
    qint64 worstPauseMs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, this, [&] { worstPauseMs = qMax(worstPauseMs, sinceTick.restart() - 10); });
    sinceTick.start();
    ticker.start();

    QElapsedTimer clock;
    clock.start();
    client.connectToHost();
    QVERIFY(silent.waitForNewConnection(5000) || silent.hasPendingConnections());
    QTcpSocket *accepted = silent.nextPendingConnection();
    QVERIFY(accepted);
    QTRY_VERIFY(accepted->bytesAvailable() >= 2);
    QVERIFY(accepted->peek(2) == QByteArray("\x16\x03")); // a TLS ClientHello

    QVERIFY(errors.wait(15000));
    const qint64 elapsed = clock.elapsed();
    ticker.stop();
    // Bounded by the connection time-out (5 s), with room for a loaded machine.
    QVERIFY2(elapsed >= 4000 && elapsed < 9000, qPrintable(QString::number(elapsed)));
    QVERIFY2(errors.first().first().toString().contains(QLatin1String("timed out")),
             qPrintable(errors.first().first().toString()));
    QVERIFY2(worstPauseMs < 500, qPrintable(QString::number(worstPauseMs)));
    QVERIFY(!client.isConnected());
}

// The development platform's --amqp-tls and --amqp-ca: its publisher
// reaches a TLS broker on another port with neither environment variable.
void TestAmqpTls::devPlatformPublishesWithItsOwnTlsOptions()
{
    ScopedVariable tls(kBrokerTlsVariable, QByteArray());
    ScopedVariable ca(kBrokerCaVariable, QByteArray());
    const QString exchangeName = uniqueName("devplatform");
    devplatform::BrokerOptions options;
    options.port = m_nodes->tlsPort(TlsBrokerNodes::Good);
    options.exchange = exchangeName;
    QVERIFY(!devplatform::BrokerPublisher(options).usesTls());
    options.tls = true;
    options.caFile = m_nodes->caFile();

    devplatform::BrokerPublisher publisher(options);
    QVERIFY(publisher.usesTls());
    QSignalSpy ready(&publisher, &devplatform::BrokerPublisher::ready);
    publisher.start();
    QVERIFY(ready.wait(10000));

    AmqpClient consumer;
    consumer.setTlsMode(AmqpClient::TlsOn);
    consumer.setCaFile(m_nodes->caFile());
    configure(consumer, options.port);
    QVERIFY(connectAndWait(consumer));
    // Declared as the platform declares it: neither durable nor auto-delete.
    AmqpQueue *queue = subscribe(consumer, exchangeName, AmqpExchange::NoOptions);
    QVERIFY(queue);
    publisher.post("pedido_novo:7");
    QTRY_VERIFY_WITH_TIMEOUT(!queue->isEmpty(), 10000);
    QCOMPARE(queue->dequeue().payload(), QByteArray("pedido_novo:7"));
}

QTEST_GUILESS_MAIN(TestAmqpTls)
#include "tst_amqp_tls.moc"
