// Tests of the development platform's broker side against the private
// RabbitMQ node that the test script starts (ZELPATO_AMQP_PORT, guest/guest):
// the messages the platform announces, their order, the wait through a
// broker outage, the bound on waiting messages, and the executable with its
// customer simulation. A test consumer follows the station's receiving
// chain (fanout exchange, exclusive server-named queue, no acknowledgements).
//
// The in-process cases publish on an exchange of their own so that parallel
// tests never see them; the executable publishes on the stations' "logs",
// so there the consumer keeps only order numbers from a range of this
// process's own (the seed's highest order number sets where they start).

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/receivingchain.h"
#include "brokerpeer.h"
#include "devplatform/brokerpublisher.h"
#include "devplatform/devplatform.h"
#include "httpcall.h"
#include "platformprocess.h"
#include "tcprelay.h"

using devplatform::BrokerOptions;
using devplatform::BrokerPublisher;
using devplatform::DevPlatform;

namespace {

const int kBrokerWaitMs = 15000;

// Order numbers no other process uses (int range, below 2^31).
int ownOrderBase()
{
    return 1000000000 + int(QCoreApplication::applicationPid() % 1000000) * 1000;
}

QString announced(const char *word, int order)
{
    return QStringLiteral("%1:42:%2").arg(QLatin1String(word)).arg(order);
}

} // namespace

class TestDevPlatformBroker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusChangesAreAnnounced_data();
    void statusChangesAreAnnounced();
    void announcedWhereChosen_data();
    void announcedWhereChosen();
    void sequenceFollowsThePlatform();
    void concurrentPostersKeepTheirOwnOrder();
    void waitsForTheBrokerAndCatchesUp();
    void waitingMessagesAreBounded();
    void executableSimulatesCustomers();
    void executableServesWhileBrokerAway();

private:
    QString exchangeName() const
    {
        return QStringLiteral("zelpato.test.devbroker.%1").arg(QCoreApplication::applicationPid());
    }
    // A publisher to the broker's port (or `port`) wired to the platform.
    BrokerPublisher *attachPublisher(quint16 port = 0, int capacity = BrokerPublisher::kDefaultCapacity)
    {
        BrokerOptions options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = port != 0 ? port : testBrokerPort();
        options.exchange = exchangeName();
        m_publisher = std::make_unique<BrokerPublisher>(options, capacity);
        BrokerPublisher *publisher = m_publisher.get();
        m_platform->setPublisher([publisher](const QByteArray &message) { publisher->post(message); });
        return publisher;
    }
    int controlOrder()
    {
        return httpCall("POST", QStringLiteral("http://127.0.0.1:%1/_dev/orders").arg(m_platform->port()), "{}")
            .json()
            .object()
            .value(QStringLiteral("id_pedido"))
            .toInt();
    }
    int restStatus(int order, int status)
    {
        return httpCall("PUT", QStringLiteral("http://127.0.0.1:%1/prj/api/orders/orderstatus").arg(m_platform->port()),
                        QStringLiteral("{\"status\":%1,\"id_pedido\":%2,\"info_final\":\"\"}")
                            .arg(status)
                            .arg(order)
                            .toUtf8(),
                        platformHeaders())
            .status;
    }
    // The demo seed with one more order numbered `highest`, written to a
    // temporary file; the platform numbers new orders after it.
    QString seedWithHighestOrder(int highest);

    std::unique_ptr<DevPlatform> m_platform;
    std::unique_ptr<BrokerPublisher> m_publisher;
    std::unique_ptr<BrokerPeer> m_listener;
    QTemporaryDir m_dir;
};

void TestDevPlatformBroker::initTestCase()
{
    AmqpClient probe;
    probe.setHost(QStringLiteral("127.0.0.1"));
    probe.setPort(testBrokerPort());
    QSignalSpy connected(&probe, &AmqpClient::connected);
    probe.connectToHost();
    QVERIFY2(connected.wait(kBrokerWaitMs), "no RabbitMQ on 127.0.0.1:ZELPATO_AMQP_PORT; run through scripts/test");
    QVERIFY(m_dir.isValid());
}

void TestDevPlatformBroker::init()
{
    devplatform::Options options;
    options.port = 0;
    m_platform = std::make_unique<DevPlatform>(options);
    QVERIFY2(m_platform->start(), qPrintable(m_platform->errorString()));
    m_listener = std::make_unique<BrokerPeer>(exchangeName());
    QVERIFY(m_listener->start(kBrokerWaitMs));
}

void TestDevPlatformBroker::cleanup()
{
    // The platform's threads call the publisher: the platform goes first.
    m_platform.reset();
    m_publisher.reset();
    m_listener.reset();
}

void TestDevPlatformBroker::statusChangesAreAnnounced_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("word"); // empty: nothing is announced

    QTest::newRow("approved") << 1 << QByteArray("aprovado");
    QTest::newRow("cancelled") << 2 << QByteArray("cancelado");
    QTest::newRow("handed to delivery") << 3 << QByteArray();
    QTest::newRow("new again") << 0 << QByteArray();
}

// A control order, its status written through REST, and a second order as a
// marker: whatever the status change announced lies between the two.
void TestDevPlatformBroker::statusChangesAreAnnounced()
{
    QFETCH(int, status);
    QFETCH(QByteArray, word);
    BrokerPublisher *publisher = attachPublisher();
    publisher->start();
    QTRY_VERIFY_WITH_TIMEOUT(publisher->isReady(), kBrokerWaitMs);

    const int order = controlOrder();
    QVERIFY(order > 0);
    if (status == 0)
        QCOMPARE(restStatus(order, 1), 200);
    QCOMPARE(restStatus(order, status), 200);
    const int marker = controlOrder();

    QStringList expected {announced("pedido_novo", order)};
    if (status == 0)
        expected << announced("aprovado", order);
    else if (!word.isEmpty())
        expected << announced(word.constData(), order);
    expected << announced("pedido_novo", marker);
    QTRY_COMPARE_WITH_TIMEOUT(m_listener->received(), expected, kBrokerWaitMs);
}

void TestDevPlatformBroker::announcedWhereChosen_data()
{
    QTest::addColumn<int>("announce");
    QTest::addColumn<bool>("onLogs");
    QTest::addColumn<bool>("onLane");
    QTest::newRow("logs") << int(BrokerOptions::Announce::Logs) << true << false;
    QTest::newRow("lanes") << int(BrokerOptions::Announce::Lanes) << false << true;
    QTest::newRow("both, while restaurants move") << int(BrokerOptions::Announce::Both) << true << true;
}

// The platform announces on "logs", on the order's restaurant's own lane, or
// on both; another restaurant's lane hears nothing. A restaurant whose lane
// the administrator has not declared yet costs the platform nothing but a
// warning: the other restaurants' lanes go on.
void TestDevPlatformBroker::announcedWhereChosen()
{
    QFETCH(int, announce);
    QFETCH(bool, onLogs);
    QFETCH(bool, onLane);
    const QString lanes = exchangeName() + QStringLiteral(".r.");
    BrokerOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = testBrokerPort();
    options.exchange = exchangeName();
    options.announce = BrokerOptions::Announce(announce);
    options.lanePrefix = lanes;
    m_publisher = std::make_unique<BrokerPublisher>(options);
    BrokerPublisher *publisher = m_publisher.get();
    m_platform->setPublisher([publisher](const QByteArray &message) { publisher->post(message); });
    publisher->start();
    QTRY_VERIFY_WITH_TIMEOUT(publisher->isReady(), kBrokerWaitMs);

    // The restaurant's lane and another's, declared as the administrator
    // does; restaurant 44 has none.
    AmqpClient admin;
    configureBrokerClient(admin, testBrokerLogin());
    QSignalSpy adminUp(&admin, &AmqpClient::connected);
    admin.connectToHost();
    QVERIFY(adminUp.wait(kBrokerWaitMs));
    for (const QString &lane : {lanes + QStringLiteral("42"), lanes + QStringLiteral("43")}) {
        AmqpExchange *exchange = admin.createExchange(lane);
        QSignalSpy declared(exchange, &AmqpExchange::declared);
        QVERIFY(exchange->declare(QStringLiteral("fanout"), AmqpExchange::Durable | AmqpExchange::AutoDelete));
        QVERIFY(declared.wait(kBrokerWaitMs));
    }
    ReceivingChain own(lanes + QStringLiteral("42"));
    ReceivingChain other(lanes + QStringLiteral("43"));
    own.setRoute(lanes + QStringLiteral("42"), QStringLiteral("fanout"), true, QString());
    other.setRoute(lanes + QStringLiteral("43"), QStringLiteral("fanout"), true, QString());
    QSignalSpy ownHeard(&own, &ReceivingChain::payloadReceived);
    QSignalSpy otherHeard(&other, &ReceivingChain::payloadReceived);
    if (onLane) {
        own.start(testBrokerLogin());
        other.start(testBrokerLogin());
        QTRY_VERIFY_WITH_TIMEOUT(own.isConsuming() && other.isConsuming(), kBrokerWaitMs);
    }

    const QString laneless = QStringLiteral("pedido_novo:44:%1").arg(ownOrderBase());
    publisher->post(laneless.toUtf8());
    const int order = controlOrder();
    const int marker = controlOrder();
    const QStringList expected {announced("pedido_novo", order), announced("pedido_novo", marker)};
    if (onLogs)
        QTRY_COMPARE_WITH_TIMEOUT(m_listener->received(), QStringList {laneless} + expected, kBrokerWaitMs);
    if (onLane) {
        QTRY_COMPARE_WITH_TIMEOUT(ownHeard.size(), 2, kBrokerWaitMs);
        QCOMPARE(ownHeard.at(0).at(0).toByteArray(), expected.at(0).toUtf8());
        QCOMPARE(ownHeard.at(1).at(0).toByteArray(), expected.at(1).toUtf8());
    }
    QTRY_COMPARE_WITH_TIMEOUT(publisher->publishedCount(), 3, kBrokerWaitMs);
    QTest::qWait(300);
    QCOMPARE(m_listener->received().isEmpty(), !onLogs);
    QCOMPARE(otherHeard.size(), 0);
    QCOMPARE(publisher->exchangeNames().contains(lanes), onLane);
}

void TestDevPlatformBroker::sequenceFollowsThePlatform()
{
    BrokerPublisher *publisher = attachPublisher();
    publisher->start();
    QTRY_VERIFY_WITH_TIMEOUT(publisher->isReady(), kBrokerWaitMs);

    QStringList expected;
    for (int i = 0; i < 15; ++i) {
        const int order = i % 2 ? controlOrder() : m_platform->createOrder();
        expected << announced("pedido_novo", order);
        if (i % 3 == 0) {
            QCOMPARE(restStatus(order, 1), 200);
            expected << announced("aprovado", order);
        } else if (i % 3 == 1) {
            QVERIFY(m_platform->setOrderStatus(order, 2, QStringLiteral("sem entregador")));
            expected << announced("cancelado", order);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_listener->received(), expected, kBrokerWaitMs);
    QCOMPARE(publisher->publishedCount(), expected.size());
}

// The REST server hands messages over from several threads at once; each
// thread's messages must come out in its order, none lost.
void TestDevPlatformBroker::concurrentPostersKeepTheirOwnOrder()
{
    BrokerPublisher *publisher = attachPublisher();
    publisher->start();
    QTRY_VERIFY_WITH_TIMEOUT(publisher->isReady(), kBrokerWaitMs);

    const int threads = 4;
    const int each = 2000;
    std::atomic<bool> go {false};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([publisher, t, &go] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < each; ++i)
                publisher->post("teste" + QByteArray::number(t) + ":0:" + QByteArray::number(i));
        });
    }
    go = true;
    for (std::thread &poster : posters)
        poster.join();

    QTRY_COMPARE_WITH_TIMEOUT(m_listener->received().size(), threads * each, kBrokerWaitMs);
    QVector<int> next(threads, 0);
    for (const QString &message : m_listener->received()) {
        const QStringList fields = message.split(QLatin1Char(':'));
        const int t = fields.at(0).mid(5).toInt();
        QCOMPARE(fields.at(2).toInt(), next[t]);
        ++next[t];
    }
    QCOMPARE(publisher->droppedCount(), 0);
}

void TestDevPlatformBroker::waitsForTheBrokerAndCatchesUp()
{
    // The broker's port as the publisher sees it, not answering yet.
    TcpRelay gate(testBrokerPort());
    QVERIFY(gate.listen());
    gate.takeDown();
    BrokerPublisher *publisher = attachPublisher(gate.port());
    QSignalSpy lost(publisher, &BrokerPublisher::lost);

    // Handed over before the start and while the broker is not there.
    QStringList expected;
    expected << announced("pedido_novo", m_platform->createOrder());
    publisher->start();
    for (int i = 0; i < 2; ++i)
        expected << announced("pedido_novo", controlOrder());
    QCOMPARE(publisher->pendingCount(), 3);
    QVERIFY(!publisher->isReady());

    QVERIFY(gate.bringBack());
    QTRY_COMPARE_WITH_TIMEOUT(m_listener->received(), expected, kBrokerWaitMs);
    QCOMPARE(publisher->pendingCount(), 0);

    // An outage while running: what happens meanwhile follows after it.
    gate.takeDown();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher->isReady(), kBrokerWaitMs);
    QCOMPARE(lost.count(), 1);
    const int order = controlOrder();
    expected << announced("pedido_novo", order);
    QCOMPARE(restStatus(order, 2), 200);
    expected << announced("cancelado", order);
    QCOMPARE(publisher->pendingCount(), 2);

    QVERIFY(gate.bringBack());
    QTRY_COMPARE_WITH_TIMEOUT(m_listener->received(), expected, kBrokerWaitMs);
    QCOMPARE(publisher->droppedCount(), 0);
}

// Beyond the bound the oldest waiting messages go; the newest arrive.
void TestDevPlatformBroker::waitingMessagesAreBounded()
{
    // The broker's port as the publisher sees it, not answering yet.
    TcpRelay gate(testBrokerPort());
    QVERIFY(gate.listen());
    gate.takeDown();
    BrokerPublisher *publisher = attachPublisher(gate.port(), 3);
    publisher->start();
    QList<int> orders;
    for (int i = 0; i < 5; ++i)
        orders << m_platform->createOrder();
    QCOMPARE(publisher->pendingCount(), 3);
    QCOMPARE(publisher->droppedCount(), 2);

    QVERIFY(gate.bringBack());
    const QStringList expected {announced("pedido_novo", orders[2]), announced("pedido_novo", orders[3]),
                                announced("pedido_novo", orders[4])};
    QTRY_COMPARE_WITH_TIMEOUT(m_listener->received(), expected, kBrokerWaitMs);
}

QString TestDevPlatformBroker::seedWithHighestOrder(int highest)
{
    QJsonObject seed = demoSeed();
    QJsonArray orders = seed.value(QStringLiteral("orders")).toArray();
    orders.append(QJsonObject {
        {QStringLiteral("id_pedido"), highest}, {QStringLiteral("minutes_ago"), 30}, {QStringLiteral("status"), 1}});
    seed.insert(QStringLiteral("orders"), orders);
    return writeSeed(m_dir.path(), seed, QStringLiteral("seed-%1.json").arg(highest));
}

void TestDevPlatformBroker::executableSimulatesCustomers()
{
    const int base = ownOrderBase();
    BrokerPeer logs;
    logs.setFilter([base](const QByteArray &message) {
        const QList<QByteArray> fields = message.split(':');
        const int order = fields.value(2).toInt();
        return fields.size() == 3 && fields.at(1) == "42" && order > base && order < base + 500;
    });
    QVERIFY(logs.start(kBrokerWaitMs));
    const QString seed = seedWithHighestOrder(base);
    QVERIFY(!seed.isEmpty());

    PlatformProcess platform;
    QVERIFY2(platform.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--seed"), seed,
                             QStringLiteral("--amqp-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--amqp-port"),
                             QString::number(testBrokerPort()), QStringLiteral("--order-every"), QStringLiteral("1")}),
             platform.errors().right(2000).constData());
    QTRY_VERIFY_WITH_TIMEOUT(logs.received().size() >= 2, kBrokerWaitMs);
    QCOMPARE(logs.received().mid(0, 2),
             (QStringList {announced("pedido_novo", base + 1), announced("pedido_novo", base + 2)}));
    QVERIFY(platform.output().contains("publishing on amqp://127.0.0.1:" + QByteArray::number(testBrokerPort())));

    const QJsonArray orders = platform.state().value(QStringLiteral("orders")).toArray();
    int simulated = 0;
    for (const QJsonValue &v : orders) {
        const QJsonObject order = v.toObject();
        if (order.value(QStringLiteral("id_pedido")).toInt() <= base)
            continue;
        ++simulated;
        QCOMPARE(order.value(QStringLiteral("status")).toInt(), 0);
        const int rows = order.value(QStringLiteral("items")).toArray().size();
        QVERIFY2(rows >= 1 && rows <= 4, qPrintable(QString::number(rows)));
    }
    QVERIFY(simulated >= 2);
    QVERIFY(platform.stop());
}

// With the broker away the platform serves REST at once and keeps what it
// announces until the broker is reachable.
void TestDevPlatformBroker::executableServesWhileBrokerAway()
{
    const int order = ownOrderBase() + 600;
    BrokerPeer logs;
    logs.setFilter([order](const QByteArray &message) { return message.endsWith(":42:" + QByteArray::number(order)); });
    QVERIFY(logs.start(kBrokerWaitMs));
    // The broker's port as the publisher sees it, not answering yet.
    TcpRelay gate(testBrokerPort());
    QVERIFY(gate.listen());
    gate.takeDown();

    PlatformProcess platform;
    QVERIFY2(platform.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--amqp-host"),
                             QStringLiteral("127.0.0.1"), QStringLiteral("--amqp-port"), QString::number(gate.port())}),
             platform.errors().right(2000).constData());
    const HttpReply created = httpCall("POST", platform.base() + QStringLiteral("/_dev/orders"),
                                       QStringLiteral("{\"id_pedido\":%1}").arg(order).toUtf8());
    QCOMPARE(created.status, 200);
    QCOMPARE(created.json().object().value(QStringLiteral("id_pedido")).toInt(), order);
    QCOMPARE(httpCall("GET", platform.base() + QStringLiteral("/prj/api/orders/readorder/42/%1").arg(order),
                      QByteArray(), platformHeaders())
                 .status,
             200);
    QVERIFY(!platform.output().contains("publishing on"));

    QVERIFY(gate.bringBack());
    QTRY_COMPARE_WITH_TIMEOUT(logs.received(), QStringList {announced("pedido_novo", order)}, kBrokerWaitMs);
    QVERIFY(platform.output().contains("publishing on amqp://127.0.0.1:" + QByteArray::number(gate.port())));
    QVERIFY(platform.stop());
}

QTEST_GUILESS_MAIN(TestDevPlatformBroker)
#include "tst_devplatform_broker.moc"
