#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqpqueue.h"
#include "amqp/receivingchain.h"
#include "amqpsubscribe.h"
#include "brokerpeer.h"
#include "rabbitmqctl.h"
#include "tcprelay.h"

// Runs the AMQP layer against the private RabbitMQ node that the test script
// starts (port ZELPATO_AMQP_PORT, node ZELPATO_RABBIT_NODE, guest/guest).
// Exchange names carry the process id, so parallel runs do not see each
// other's messages.
class TestAmqp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void consumesWhatAnotherClientPublishesInOrder();
    void burstArrivesCompleteAndOrdered();
    void piledUpBurstLetsTimersRunBetweenTurns();
    void deliveriesKeepTheirOwnExchangeAndKey();
    void oversizeDeliveriesAreDroppedAndCounted_data();
    void oversizeDeliveriesAreDroppedAndCounted();
    void publishesSurviveDestroyingTheClient();
    void refusedConnectionReportsErrorAndNeverConnects_data();
    void refusedConnectionReportsErrorAndNeverConnects();
    void commandsWhileDisconnectedAreRefused();
    void channelErrorLeavesConnectionUsable();
    void destroyingClientReturnsPromptly_data();
    void destroyingClientReturnsPromptly();
    void destroyingClientEndsAConnectInProgress();
    void reconnectsByItselfAfterOutage();
    void failsOverToTheNextNode();
    void receivingChainKeepsOneExchangeAndQueue();
    void receivingChainHealsWhenItsQueueIsDeleted();
    void receivingChainRebuiltAfterItsExchangeIsReplaced();
    void receivingChainRebuiltRemovesItsOldQueue();
    void answersBrokerCloseAndReconnects();

private:
    static QString uniqueName(const char *what);
    static void configure(AmqpClient &client);
    static QString brokerConnectionPid(quint16 peerPort);
};

QString TestAmqp::uniqueName(const char *what)
{
    return QStringLiteral("zelpato.test.%1.%2").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid());
}

void TestAmqp::configure(AmqpClient &client)
{
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(testBrokerPort());
    client.setVirtualHost(QStringLiteral("/"));
    client.setUsername(QStringLiteral("guest"));
    client.setPassword(QStringLiteral("guest"));
}

// The broker's id of the connection whose client side uses `peerPort`.
QString TestAmqp::brokerConnectionPid(quint16 peerPort)
{
    QByteArray listing;
    if (!rabbitmqctl(testBrokerNode(),
                     {QStringLiteral("list_connections"), QStringLiteral("pid"), QStringLiteral("peer_port")},
                     &listing))
        return QString();
    for (const QByteArray &line : listing.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() == 2 && fields.at(1).toUInt() == peerPort)
            return QString::fromUtf8(fields.at(0));
    }
    return QString();
}

void TestAmqp::initTestCase()
{
    AmqpClient probe;
    configure(probe);
    QVERIFY2(connectAndWait(probe), "no RabbitMQ on 127.0.0.1:ZELPATO_AMQP_PORT; run through scripts/test");
}

void TestAmqp::consumesWhatAnotherClientPublishesInOrder()
{
    // "logs" is the station's exchange; other suites may publish on it too,
    // so only this run's messages (marked by `tag`) are compared.
    const QString exchangeName = QStringLiteral("logs");
    const QByteArray tag = uniqueName("order").toUtf8() + ':';

    AmqpClient consumer;
    configure(consumer);
    consumer.setMaximumBodyBytes(1024 * 1024); // room for the 300 KiB message below
    QVERIFY(connectAndWait(consumer));
    AmqpQueue *queue = subscribe(consumer, exchangeName);
    QVERIFY(queue);
    QVERIFY(queue->name().startsWith(QLatin1String("amq.gen-")));

    QList<QByteArray> sent = {
        tag + "statussite:7:1:0:30",
        tag + QStringLiteral("pedido_novo:7:Ação é ótima").toUtf8(),
        tag + QByteArray("with\0zero", 9),
        tag + QByteArray(300 * 1024, 'x'), // larger than a frame: several body frames
        tag,
    };

    AmqpClient publisher;
    configure(publisher);
    QVERIFY(connectAndWait(publisher));
    AmqpExchange *exchange = declareExchange(publisher, exchangeName);
    QVERIFY(exchange);
    for (const QByteArray &payload : sent)
        QVERIFY(exchange->publish(payload, QStringLiteral("key-1")));

    QList<AmqpMessage> received;
    connect(queue, &AmqpQueue::messageReceived, this, [&] {
        const AmqpMessage message = queue->dequeue();
        if (message.payload().startsWith(tag))
            received.append(message);
    });
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 10000);
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(received.at(i).payload(), sent.at(i));
        QCOMPARE(received.at(i).exchangeName(), exchangeName);
        QCOMPARE(received.at(i).routingKey(), QStringLiteral("key-1"));
    }
    QVERIFY(queue->isEmpty());
    QCOMPARE(queue->dequeue().payload(), QByteArray());
}

void TestAmqp::burstArrivesCompleteAndOrdered()
{
    const QString exchangeName = uniqueName("burst");
    const int count = 20000;

    AmqpClient consumer;
    configure(consumer);
    QVERIFY(connectAndWait(consumer));
    AmqpQueue *queue = subscribe(consumer, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(queue);

    int received = 0;
    int outOfOrder = 0;
    connect(queue, &AmqpQueue::messageReceived, this, [&] {
        if (queue->dequeue().payload() != QByteArray::number(received))
            ++outOfOrder;
        ++received;
    });

    AmqpClient publisher;
    configure(publisher);
    QVERIFY(connectAndWait(publisher));
    AmqpExchange *exchange = declareExchange(publisher, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(exchange);
    for (int i = 0; i < count; ++i)
        exchange->publish(QByteArray::number(i));

    QTRY_COMPARE_WITH_TIMEOUT(received, count, 30000);
    QCOMPARE(outOfOrder, 0);
    QVERIFY(queue->isEmpty());
}

// Deliveries in a row usually name the same exchange and key, and the
// connection shares those names from one delivery to the next; each must
// still carry its own when they change, back and forth, empty and beyond
// ASCII included.
// A burst that piled up while the GUI thread was busy is handed out in
// turns: a timer due meanwhile runs after the first turn, not after the
// whole burst, and the burst still arrives complete and in order.
void TestAmqp::piledUpBurstLetsTimersRunBetweenTurns()
{
    const QString exchangeName = uniqueName("piledup");
    const int count = 5 * AmqpClient::kEventsPerTurn;

    AmqpClient consumer;
    configure(consumer);
    QVERIFY(connectAndWait(consumer));
    AmqpQueue *queue = subscribe(consumer, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(queue);
    QList<int> received;
    connect(queue, &AmqpQueue::messageReceived, this, [&] { received.append(queue->dequeue().payload().toInt()); });

    AmqpClient publisher;
    configure(publisher);
    QVERIFY(connectAndWait(publisher));
    AmqpExchange *exchange = declareExchange(publisher, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(exchange);
    for (int i = 0; i < count; ++i)
        exchange->publish(QByteArray::number(i));

    // Busy: the connection threads send and take in the burst meanwhile.
    QThread::msleep(3000);
    int receivedWhenTimerRan = -1;
    QTimer::singleShot(0, this, [&] { receivedWhenTimerRan = received.size(); });
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), count, 30000);
    QVERIFY(receivedWhenTimerRan >= 0);
    QVERIFY2(receivedWhenTimerRan <= AmqpClient::kEventsPerTurn,
             qPrintable(QStringLiteral("%1 messages before the timer").arg(receivedWhenTimerRan)));
    for (int i = 0; i < count; ++i)
        QCOMPARE(received.at(i), i);
}

void TestAmqp::deliveriesKeepTheirOwnExchangeAndKey()
{
    const QString first = uniqueName("names.a");
    const QString second = uniqueName("names.b");

    AmqpClient consumer;
    configure(consumer);
    QVERIFY(connectAndWait(consumer));
    AmqpQueue *queue = subscribe(consumer, first, AmqpExchange::AutoDelete);
    QVERIFY(queue);
    QVERIFY(declareExchange(consumer, second, AmqpExchange::AutoDelete));
    QSignalSpy bound(queue, &AmqpQueue::bound);
    QVERIFY(queue->bind(second, queue->name()));
    QVERIFY(bound.wait(10000));

    AmqpClient publisher;
    configure(publisher);
    QVERIFY(connectAndWait(publisher));
    AmqpExchange *exchanges[] = {declareExchange(publisher, first, AmqpExchange::AutoDelete),
                                 declareExchange(publisher, second, AmqpExchange::AutoDelete)};
    QVERIFY(exchanges[0] && exchanges[1]);

    struct Sent
    {
        int exchange;
        QString key;
    };
    const QList<Sent> sent = {
        {0, QStringLiteral("key-1")},
        {0, QStringLiteral("key-1")},
        {0, QStringLiteral("key-2")},
        {1, QStringLiteral("key-2")},
        {1, QString()},
        {1, QString()},
        {0, QStringLiteral("chave-ação")},
        {0, QStringLiteral("chave-ação")},
        {0, QStringLiteral("chave-acao")},
        {1, QStringLiteral("key-1")},
    };
    for (int i = 0; i < sent.size(); ++i)
        QVERIFY(exchanges[sent.at(i).exchange]->publish(QByteArray::number(i), sent.at(i).key));

    QList<AmqpMessage> received;
    connect(queue, &AmqpQueue::messageReceived, this, [&] { received.append(queue->dequeue()); });
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 10000);
    // Each exchange publishes on a channel of its own, and the broker keeps
    // no order between channels: the payload says which one was sent.
    QSet<int> seen;
    for (const AmqpMessage &message : qAsConst(received)) {
        bool ok = false;
        const int i = message.payload().toInt(&ok);
        QVERIFY(ok && i >= 0 && i < sent.size() && !seen.contains(i));
        seen.insert(i);
        QCOMPARE(message.exchangeName(), sent.at(i).exchange == 0 ? first : second);
        QCOMPARE(message.routingKey(), sent.at(i).key);
    }
}

void TestAmqp::oversizeDeliveriesAreDroppedAndCounted_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("kept");
    const int cap = AmqpClient::kDefaultMaximumBodyBytes;
    QTest::newRow("at the cap") << cap << true;
    QTest::newRow("one byte over") << cap + 1 << false;
    QTest::newRow("many body frames") << 8 * 1024 * 1024 << false;
}

// Anyone who may publish on the exchange can send a body of up to 128 MiB;
// the station keeps none over its cap, and the deliveries after such a one
// still arrive whole and in order. The drops are counted in the log.
void TestAmqp::oversizeDeliveriesAreDroppedAndCounted()
{
    QFETCH(int, size);
    QFETCH(bool, kept);

    static QStringList warnings;
    static QtMessageHandler previous = nullptr;
    warnings.clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (type == QtWarningMsg && qstrcmp(context.category, "zelpato.amqp") == 0)
            warnings.append(text);
        previous(type, context, text);
    });
    auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });

    BrokerPeer station(uniqueName("oversize"));
    QVERIFY(station.start());
    const QByteArray big(size, 'x');
    QVERIFY(QTest::qWaitFor([&] { return station.publish(big); })); // once its exchange is declared
    QVERIFY(station.publish("pedido_novo:7:1003"));
    QVERIFY(station.publish(big));
    QVERIFY(station.publish("aprovado:7:1003:2"));

    const QStringList small {QStringLiteral("pedido_novo:7:1003"), QStringLiteral("aprovado:7:1003:2")};
    const QStringList expected
        = kept ? QStringList {QString::fromLatin1(big), small.at(0), QString::fromLatin1(big), small.at(1)} : small;
    QTRY_COMPARE_WITH_TIMEOUT(station.received().size(), expected.size(), 20000);
    QCOMPARE(station.received(), expected);
    if (kept) {
        QVERIFY(warnings.filter(QStringLiteral("descartadas")).isEmpty());
    } else {
        // The first drop is told at once, the second waits for its minute.
        QCOMPARE(warnings.filter(QStringLiteral("descartadas")),
                 QStringList {QStringLiteral("descartadas 1 entregas acima de 4096 bytes")});
    }
}

// A publisher may let its client go right after its last publish (an order
// dialog closing after it announced its change): what was published must
// still reach the broker.
void TestAmqp::publishesSurviveDestroyingTheClient()
{
    const QString exchangeName = uniqueName("lastwords");
    const int count = 50;

    AmqpClient consumer;
    configure(consumer);
    QVERIFY(connectAndWait(consumer));
    AmqpQueue *queue = subscribe(consumer, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(queue);
    QList<QByteArray> received;
    connect(queue, &AmqpQueue::messageReceived, this, [&] { received.append(queue->dequeue().payload()); });

    auto *publisher = new AmqpClient;
    configure(*publisher);
    QVERIFY(connectAndWait(*publisher));
    AmqpExchange *exchange = declareExchange(*publisher, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(exchange);
    QList<QByteArray> sent;
    for (int i = 0; i < count; ++i) {
        sent.append(QByteArray::number(i));
        QVERIFY(exchange->publish(sent.last()));
    }
    delete publisher;

    QTRY_COMPARE_WITH_TIMEOUT(received.size(), count, 10000);
    QCOMPARE(received, sent);
}

void TestAmqp::refusedConnectionReportsErrorAndNeverConnects_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("virtualHost");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<bool>("autoReconnect");

    QTest::newRow("wrong password") << "wrong"
                                    << "/" << false << false;
    QTest::newRow("unknown virtual host") << "guest"
                                          << "/nowhere" << false << false;
    QTest::newRow("closed port") << "guest"
                                 << "/" << true << false;
    QTest::newRow("wrong password, retrying") << "wrong"
                                              << "/" << false << true;
    QTest::newRow("closed port, retrying") << "guest"
                                           << "/" << true << true;
}

void TestAmqp::refusedConnectionReportsErrorAndNeverConnects()
{
    QFETCH(QString, password);
    QFETCH(QString, virtualHost);
    QFETCH(bool, closedPort);
    QFETCH(bool, autoReconnect);

    AmqpClient client;
    configure(client);
    client.setPassword(password);
    client.setVirtualHost(virtualHost);
    client.setAutoReconnect(autoReconnect, 0);
    if (closedPort) {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        client.setPort(server.serverPort());
    } // the server closes here, so nothing listens on that port

    QSignalSpy connected(&client, &AmqpClient::connected);
    QSignalSpy errors(&client, &AmqpClient::error);
    client.connectToHost();
    QVERIFY(!client.isConnected());

    // Retrying means another attempt, and another report, after the first.
    const int expectedErrors = autoReconnect ? 2 : 1;
    QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= expectedErrors, 15000);
    QVERIFY(!errors.first().first().toString().isEmpty());
    QCOMPARE(connected.size(), 0);
    QVERIFY(!client.isConnected());
}

void TestAmqp::commandsWhileDisconnectedAreRefused()
{
    AmqpClient client;
    configure(client);
    AmqpExchange *exchange = client.createExchange(QStringLiteral("logs"));
    AmqpQueue *queue = client.createQueue();
    QVERIFY(!exchange->declare(QStringLiteral("fanout")));
    QVERIFY(!exchange->publish("lost"));
    QVERIFY(!queue->declare(AmqpQueue::Exclusive));
    QVERIFY(!queue->bind(QStringLiteral("logs"), QString()));
    QVERIFY(!queue->consume(true));

    // After a deliberate disconnect, too.
    QVERIFY(connectAndWait(client));
    QVERIFY(exchange->declare(QStringLiteral("fanout")));
    QSignalSpy disconnected(&client, &AmqpClient::disconnected);
    client.disconnectFromHost();
    QVERIFY(!client.isConnected());
    QVERIFY(!exchange->publish("lost"));
    QVERIFY(disconnected.wait(10000));
    QVERIFY(!client.isConnected());
}

void TestAmqp::channelErrorLeavesConnectionUsable()
{
    const QString exchangeName = uniqueName("kind");
    AmqpClient client;
    configure(client);
    QVERIFY(connectAndWait(client));
    QVERIFY(declareExchange(client, exchangeName, AmqpExchange::AutoDelete));

    // Same name, other type: the broker closes that exchange's channel.
    AmqpExchange *clash = client.createExchange(exchangeName);
    QSignalSpy clashErrors(clash, &AmqpExchange::error);
    QSignalSpy clientErrors(&client, &AmqpClient::error);
    QSignalSpy disconnected(&client, &AmqpClient::disconnected);
    QVERIFY(clash->declare(QStringLiteral("direct"), AmqpExchange::AutoDelete));
    QVERIFY(clashErrors.wait(10000));
    QVERIFY(clashErrors.first().first().toString().contains(QLatin1String("406")));
    QCOMPARE(clientErrors.size(), 1);
    QVERIFY(!clash->isDeclared());

    // The connection lives on and the object works again on a fresh channel.
    QSignalSpy declared(clash, &AmqpExchange::declared);
    QVERIFY(clash->declare(QStringLiteral("fanout"), AmqpExchange::AutoDelete));
    QVERIFY(declared.wait(10000));
    QVERIFY(client.isConnected());
    QCOMPARE(disconnected.size(), 0);
}

void TestAmqp::destroyingClientReturnsPromptly_data()
{
    QTest::addColumn<bool>("silentServer");
    QTest::newRow("connected and consuming") << false;
    QTest::newRow("waiting for the handshake") << true;
}

void TestAmqp::destroyingClientReturnsPromptly()
{
    QFETCH(bool, silentServer);

    // A server that accepts and never answers keeps the client inside the
    // log-in handshake (5 s time-out).
    QTcpServer server;
    QPointer<QTcpSocket> accepted;
    auto *client = new AmqpClient;
    configure(*client);
    if (silentServer) {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        client->setPort(server.serverPort());
        client->connectToHost();
        // The accept happens on this thread: connectToHost() did not block it.
        QVERIFY(server.waitForNewConnection(5000) || server.hasPendingConnections());
        accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        QTRY_VERIFY(accepted->bytesAvailable() >= 8); // the protocol header
        QVERIFY(!client->isConnected());
    } else {
        QVERIFY(connectAndWait(*client));
        QVERIFY(subscribe(*client, uniqueName("destroy"), AmqpExchange::AutoDelete));
    }

    QElapsedTimer timer;
    timer.start();
    delete client;
    // Far below the handshake and RPC time-outs: nothing waited on the network.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));

    // ... and the abandoned handshake's socket was closed, not leaked.
    if (silentServer)
        QTRY_VERIFY(!accepted || accepted->state() == QAbstractSocket::UnconnectedState);
}

namespace {

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

// A client let go while its TCP connect waits for an answer (the station
// closing while the broker's host does not answer): its thread must end
// with it, not run on for the connect's time-out beside the program's exit.
void TestAmqp::destroyingClientEndsAConnectInProgress()
{
    // A listener whose backlog is full drops further connection requests,
    // so a connect to it waits for an answer that never comes.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);
    QList<QTcpSocket *> fillers;
    auto dropFillers = qScopeGuard([&fillers] { qDeleteAll(fillers); });
    for (int i = 0; i < 3; ++i) {
        fillers << new QTcpSocket;
        fillers.last()->connectToHost(QHostAddress::LocalHost, port);
    }
    QTest::qWait(200);

    const int before = threadCount();
    auto *client = new AmqpClient;
    configure(*client);
    client->setPort(port);
    client->connectToHost();
    QTRY_COMPARE(threadCount(), before + 1);
    QTest::qWait(300); // well inside the connect
    QVERIFY(!client->isConnected());

    QElapsedTimer timer;
    timer.start();
    delete client;
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // Far below the connect's 5 s time-out.
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before, 1000);
}

void TestAmqp::reconnectsByItselfAfterOutage()
{
    TcpRelay proxy(testBrokerPort());
    QVERIFY(proxy.listen());
    AmqpClient consumer;
    configure(consumer);
    consumer.setPort(proxy.port());
    consumer.setAutoReconnect(true, 0);
    QSignalSpy connected(&consumer, &AmqpClient::connected);
    QSignalSpy disconnected(&consumer, &AmqpClient::disconnected);
    QSignalSpy errors(&consumer, &AmqpClient::error);
    consumer.connectToHost();
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
    QVERIFY(subscribe(consumer, uniqueName("outage-before"), AmqpExchange::AutoDelete));

    // The broker vanishes: connection cut, port closed.
    proxy.takeDown();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, 10000);
    QVERIFY(!consumer.isConnected());
    // It keeps trying (refused) while the broker is away ...
    QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 3, 10000);
    QCOMPARE(connected.size(), 1);

    // ... and comes back by itself once it answers again.
    QVERIFY(proxy.bringBack());
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 10000);
    QVERIFY(consumer.isConnected());
    QCOMPARE(disconnected.size(), 1);

    // Channels and the exclusive queue died with the old connection; a new
    // chain on the same client consumes again.
    const QString exchangeName = uniqueName("outage-after");
    AmqpQueue *queue = subscribe(consumer, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(queue);
    AmqpClient publisher;
    configure(publisher);
    QVERIFY(connectAndWait(publisher));
    AmqpExchange *exchange = declareExchange(publisher, exchangeName, AmqpExchange::AutoDelete);
    QVERIFY(exchange);
    QVERIFY(exchange->publish("pedido_novo:7"));
    QTRY_VERIFY_WITH_TIMEOUT(!queue->isEmpty(), 10000);
    QCOMPARE(queue->dequeue().payload(), QByteArray("pedido_novo:7"));
}

// A client given the other nodes of a cluster goes to the next one when
// its node does not answer or is lost, round the list, and a receiving
// chain consumes again there. Two relays to the one test broker stand for
// two nodes.
void TestAmqp::failsOverToTheNextNode()
{
    TcpRelay first(testBrokerPort());
    TcpRelay second(testBrokerPort());
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    const QString firstNode = QStringLiteral("127.0.0.1:%1").arg(first.port());
    const QString secondNode = QStringLiteral("127.0.0.1:%1").arg(second.port());
    first.takeDown(); // the first node is down from the start

    ReceivingChain chain(uniqueName("failover"));
    QSignalSpy consuming(&chain, &ReceivingChain::consuming);
    BrokerLogin login = testBrokerLogin(first.port());
    login.otherNodes = QStringList {secondNode};
    chain.start(login);
    QTRY_COMPARE_WITH_TIMEOUT(consuming.size(), 1, 10000);
    QCOMPARE(chain.client()->connectedNode(), secondNode);

    // The second node is lost while the first is back: the chain moves.
    QVERIFY(first.bringBack());
    QElapsedTimer moving;
    moving.start();
    second.takeDown();
    QTRY_COMPARE_WITH_TIMEOUT(consuming.size(), 2, 10000);
    qDebug("consuming on the other node %lld ms after the loss", moving.elapsed());
    QCOMPARE(chain.client()->connectedNode(), firstNode);

    AmqpClient publisher;
    configure(publisher);
    QVERIFY(connectAndWait(publisher));
    AmqpExchange *exchange = declareExchange(publisher, chain.exchangeName());
    QVERIFY(exchange);
    QSignalSpy received(&chain, &ReceivingChain::payloadReceived);
    QVERIFY(exchange->publish("pedido_novo:7:1"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
}

// Every reconnection declares a new exchange and queue; those of the last
// connection are gone with it and must not pile up on the client.
void TestAmqp::receivingChainKeepsOneExchangeAndQueue()
{
    TcpRelay proxy(testBrokerPort());
    QVERIFY(proxy.listen());
    ReceivingChain chain(uniqueName("chain"));
    QSignalSpy consuming(&chain, &ReceivingChain::consuming);
    chain.start(testBrokerLogin(proxy.port()));
    QTRY_COMPARE_WITH_TIMEOUT(consuming.size(), 1, 10000);

    for (int outage = 1; outage <= 3; ++outage) {
        proxy.takeDown();
        QTRY_VERIFY_WITH_TIMEOUT(!chain.isConnected(), 10000);
        QVERIFY(proxy.bringBack());
        QTRY_COMPARE_WITH_TIMEOUT(consuming.size(), outage + 1, 10000);
        QCOMPARE(chain.client()->findChildren<AmqpExchange *>().size(), 1);
        QCOMPARE(chain.client()->findChildren<AmqpQueue *>().size(), 1);
    }
}

// The station's queue deleted on the broker (the connection stays up): the
// broker cancels the consumer and says so, the chain runs again on the same
// connection within seconds, and what is published afterwards arrives.
void TestAmqp::receivingChainHealsWhenItsQueueIsDeleted()
{
    const QString exchangeName = uniqueName("heal");
    ReceivingChain chain(exchangeName);
    QSignalSpy consuming(&chain, &ReceivingChain::consuming);
    QSignalSpy stopped(&chain, &ReceivingChain::consumingStopped);
    QSignalSpy payloads(&chain, &ReceivingChain::payloadReceived);
    chain.start(testBrokerLogin(testBrokerPort()));
    QTRY_COMPARE_WITH_TIMEOUT(consuming.size(), 1, 10000);
    const QString queueName = chain.client()->findChildren<AmqpQueue *>().value(0)->name();
    QVERIFY(!queueName.isEmpty());
    AmqpClient *client = chain.client();

    QElapsedTimer healing;
    healing.start();
    QVERIFY(rabbitmqctl(testBrokerNode(), {QStringLiteral("delete_queue"), queueName}));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 5000);
    QVERIFY(!chain.isConsuming());
    QTRY_COMPARE_WITH_TIMEOUT(consuming.size(), 2, 5000);
    qDebug("consuming again %lld ms after the queue was deleted", healing.elapsed());
    QCOMPARE(chain.client(), client); // the same connection
    QCOMPARE(chain.consumptions(), 2);

    AmqpClient publisher;
    configure(publisher);
    QVERIFY(connectAndWait(publisher));
    AmqpExchange *exchange = declareExchange(publisher, exchangeName); // as the chain declares it
    QVERIFY(exchange);
    QVERIFY(exchange->publish("pedido_novo:42:1003"));
    QTRY_COMPARE_WITH_TIMEOUT(payloads.size(), 1, 5000);
    QCOMPARE(payloads.first().first().toByteArray(), QByteArray("pedido_novo:42:1003"));
}

// The exchange deleted and declared again takes the queue's binding with
// it and nothing tells the client: messages stop arriving while the chain
// still consumes. Running the chain again (what the station does when its
// heartbeat does not come back) binds it anew.
void TestAmqp::receivingChainRebuiltAfterItsExchangeIsReplaced()
{
    const QString exchangeName = uniqueName("replaced");
    ReceivingChain chain(exchangeName);
    QSignalSpy consuming(&chain, &ReceivingChain::consuming);
    QSignalSpy payloads(&chain, &ReceivingChain::payloadReceived);
    chain.start(testBrokerLogin(testBrokerPort()));
    QTRY_COMPARE_WITH_TIMEOUT(consuming.size(), 1, 10000);

    const QString name = QStringLiteral("<<\"%1\">>").arg(exchangeName);
    QByteArray output;
    QVERIFY(rabbitmqctl(
        testBrokerNode(),
        {QStringLiteral("eval"),
         QStringLiteral("rabbit_exchange:delete(rabbit_misc:r(<<\"/\">>, exchange, %1), false, <<\"test\">>).")
             .arg(name)},
        &output));
    QVERIFY2(output.trimmed() == "ok", output.constData());
    AmqpClient publisher;
    configure(publisher);
    QVERIFY(connectAndWait(publisher));
    AmqpExchange *exchange = declareExchange(publisher, exchangeName);
    QVERIFY(exchange);
    QVERIFY(exchange->publish("pedido_novo:42:1004"));
    QTest::qWait(1000);
    QVERIFY(chain.isConsuming());
    QCOMPARE(payloads.size(), 0); // lost without a word

    chain.rebuildNow();
    QTRY_COMPARE_WITH_TIMEOUT(consuming.size(), 2, 5000);
    QVERIFY(exchange->publish("pedido_novo:42:1005"));
    QTRY_COMPARE_WITH_TIMEOUT(payloads.size(), 1, 5000);
    QCOMPARE(payloads.first().first().toByteArray(), QByteArray("pedido_novo:42:1005"));
}

// Running the chain again on a live connection deletes the queue it leaves:
// bound until the connection closed, it went on collecting everything its
// exchange carried while nobody read it.
void TestAmqp::receivingChainRebuiltRemovesItsOldQueue()
{
    ReceivingChain chain(uniqueName("rebuilt"));
    QSignalSpy consuming(&chain, &ReceivingChain::consuming);
    chain.start(testBrokerLogin(testBrokerPort()));
    QTRY_COMPARE_WITH_TIMEOUT(consuming.size(), 1, 10000);
    const QString oldQueue = chain.client()->findChildren<AmqpQueue *>().value(0)->name();
    QVERIFY(!oldQueue.isEmpty());

    chain.rebuildNow();
    QTRY_COMPARE_WITH_TIMEOUT(consuming.size(), 2, 5000);
    const QString newQueue = chain.client()->findChildren<AmqpQueue *>().value(0)->name();
    QVERIFY(newQueue != oldQueue);
    QStringList queues;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
        QByteArray output;
        rabbitmqctl(testBrokerNode(), {QStringLiteral("list_queues"), QStringLiteral("name"), QStringLiteral("-q")},
                    &output);
        queues = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString &q : queues)
            q = q.trimmed();
        return !queues.contains(oldQueue);
        }(),
        5000);
    QVERIFY2(queues.contains(newQueue), qPrintable(queues.join(QLatin1Char(' '))));
    QVERIFY(chain.isConnected());
}

void TestAmqp::answersBrokerCloseAndReconnects()
{
    // Through the proxy, to tell this connection apart on the broker (its
    // peer port) and to see what the client answers.
    TcpRelay proxy(testBrokerPort());
    QVERIFY(proxy.listen());
    AmqpClient client;
    configure(client);
    client.setPort(proxy.port());
    client.setAutoReconnect(true, 0);
    QSignalSpy connected(&client, &AmqpClient::connected);
    QSignalSpy disconnected(&client, &AmqpClient::disconnected);
    client.connectToHost();
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);

    const QString pid = brokerConnectionPid(proxy.lastTargetLocalPort());
    QVERIFY2(!pid.isEmpty(), "connection not found in rabbitmqctl list_connections");
    QVERIFY(
        rabbitmqctl(testBrokerNode(), {QStringLiteral("close_connection"), pid, QStringLiteral("closed by the test")}));

    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, 10000);
    // connection.close-ok on channel 0: method frame, class 10, method 51.
    const QByteArray closeOk = QByteArray::fromHex("01000000000004000a0033ce");
    QTRY_VERIFY(proxy.firstClientBytes().endsWith(closeOk));
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 2, 10000);
    QVERIFY(client.isConnected());
}

QTEST_GUILESS_MAIN(TestAmqp)
#include "tst_amqp.moc"
