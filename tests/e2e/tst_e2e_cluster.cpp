#include <memory>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/brokerlogin.h"
#include "brokerpeer.h"
#include "platformprocess.h"
#include "rabbitcluster.h"
#include "rawamqp.h"
#include "stationprocess.h"

namespace {

constexpr quint16 kFirstPort = 26810; // the cluster's nodes: 26810, 26811, 26812
constexpr int kRestaurant = 42;

bool hasNewOrders(const QJsonObject &state)
{
    return state.value(QStringLiteral("newOrders")).toBool();
}
bool receiving(const QJsonObject &state)
{
    return labelColour(state, QStringLiteral("label_recepcao")) == QLatin1String("green");
}

} // namespace

// A lane station on a three-node RabbitMQ cluster, its settings naming the
// first node and broker.conf the two others; the development platform
// publishes through the third, on "logs" and on the lanes, as while
// restaurants move to lanes. When the station's node is killed, or
// stopped cleanly, the station receives again on another node within 10 s,
// and a new order published after that rings. The cases run in order on the
// same station.
class TestE2eCluster : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void nodeLost_data();
    void nodeLost();
    void anotherRestaurantCannotCloseThisOne_data();
    void anotherRestaurantCannotCloseThisOne();
    void movedAndNotMovedRestaurantsHearTheirOrders();

private:
    // Until the station is receiving again; the time it took in *elapsedMs.
    bool receivingAgain(int receptionsBefore, const QString &lostNode, qint64 *elapsedMs);
    bool ringsForANewOrder();

    QTemporaryDir m_run;
    std::unique_ptr<RabbitCluster> m_cluster;
    PlatformProcess m_platform;
    std::unique_ptr<StationProcess> m_station;
    // Restaurant 7, not moved yet: its own platform and a station on "logs".
    PlatformProcess m_otherPlatform;
    std::unique_ptr<StationProcess> m_otherStation;
};

void TestE2eCluster::initTestCase()
{
    QVERIFY(m_run.isValid());
    m_cluster = std::make_unique<RabbitCluster>(kFirstPort, m_run.path());
    QVERIFY2(m_cluster->start(), "the three-node RabbitMQ cluster did not start");
    const quint16 third = kFirstPort + 2;
    const QString seed = writeSeed(m_run.path(), quietDemoSeed());
    QVERIFY(!seed.isEmpty());
    QVERIFY(m_platform.start({QStringLiteral("--amqp-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--amqp-port"),
                              QString::number(third), QStringLiteral("--seed"), seed, QStringLiteral("--amqp-announce"),
                              QStringLiteral("both")}));
    QVERIFY(QTest::qWaitFor([this] { return m_platform.output().contains("zelpato.r."); }, 20000));

    // Each restaurant's broker user, held to its lane.
    QVERIFY(m_cluster->laneUser({QStringLiteral("42"), QStringLiteral("senha-42")}));
    QVERIFY(m_cluster->laneUser({QStringLiteral("7"), QStringLiteral("senha-7")}));

    m_station = std::make_unique<StationProcess>(QStringLiteral("L"), QStringLiteral("e2e-cluster"));
    m_station->setBrokerAccount(QStringLiteral("restaurante-42"), QStringLiteral("senha-42"));
    m_station->setBrokerOptions(QStringLiteral("mode = lanes\nallow-plain = yes\nnodes = localhost:%1, localhost:%2\n")
                                    .arg(kFirstPort + 1)
                                    .arg(kFirstPort + 2)
                                    .toUtf8());
    QVERIFY2(m_station->start(m_platform.port(), kFirstPort), qPrintable(m_station->log()));
    QVERIFY2(m_station->waitForState(
                 [](const QJsonObject &s) { return s.value(QStringLiteral("initialised")).toBool() && receiving(s); },
                 40000),
             qPrintable(m_station->log()));
    QVERIFY2(ringsForANewOrder(), qPrintable(m_station->log()));
}

void TestE2eCluster::cleanupTestCase()
{
    if (m_station)
        m_station->stop();
    if (m_otherStation)
        m_otherStation->stop();
    m_platform.stop();
    m_otherPlatform.stop();
    if (m_cluster)
        m_cluster->stop();
}

bool TestE2eCluster::receivingAgain(int receptionsBefore, const QString &lostNode, qint64 *elapsedMs)
{
    QElapsedTimer clock;
    clock.start();
    // Its queue consumes again, on another node, and the label says so.
    const bool back = m_station->waitForState(
        [&](const QJsonObject &s) {
        return s.value(QStringLiteral("receptions")).toInt() > receptionsBefore
            && s.value(QStringLiteral("receiving")).toBool()
            && s.value(QStringLiteral("brokerNode")).toString() != lostNode;
        },
        30000);
    *elapsedMs = clock.elapsed();
    return back && m_station->waitForState(receiving, 10000);
}

bool TestE2eCluster::ringsForANewOrder()
{
    const int order = m_platform.createOrder();
    if (order <= 0 || !m_station->waitForState(hasNewOrders, 10000))
        return false;
    // Settled on the platform: the station stops ringing.
    return m_platform.setOrderStatus(order, 1)
        && m_station->waitForState([](const QJsonObject &s) { return !hasNewOrders(s); }, 15000);
}

void TestE2eCluster::nodeLost_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<bool>("kill");
    // The station starts on the first node and moves on to the next each time.
    QTest::newRow("its node killed") << 0 << true;
    QTest::newRow("its node stopped cleanly") << 1 << false;
}

void TestE2eCluster::nodeLost()
{
    QFETCH(int, node);
    QFETCH(bool, kill);
    // Every node but the one going down is running.
    QVERIFY(m_cluster->start());
    QVERIFY(m_station->waitForState(receiving, 30000));
    // A kill is over at once; a clean stop is timed from its end, when the
    // node has closed its connections for sure.
    const QJsonObject before = m_station->state();
    const QString lostNode = QStringLiteral("localhost:%1").arg(m_cluster->ports().at(node));
    QCOMPARE(before.value(QStringLiteral("brokerNode")).toString(), lostNode);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(kill ? m_cluster->node(node).killHard() : m_cluster->node(node).stopApp());
    const qint64 callMs = clock.elapsed();
    qint64 backMs = 0;
    QVERIFY2(receivingAgain(before.value(QStringLiteral("receptions")).toInt(), lostNode, &backMs),
             qPrintable(m_station->log()));
    const qint64 lossToReceptionMs = kill ? callMs + backMs : backMs;
    qDebug("receiving again %lld ms after the node went down (the %s took %lld ms)", lossToReceptionMs,
           kill ? "kill" : "stop", callMs);
    QVERIFY2(lossToReceptionMs <= 10000, qPrintable(QString::number(lossToReceptionMs)));
    QVERIFY2(ringsForANewOrder(), qPrintable(m_station->log()));
    if (!kill)
        QVERIFY(m_cluster->node(node).startApp());
}

void TestE2eCluster::anotherRestaurantCannotCloseThisOne_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QStringList>("cc"); // the CC header
    QTest::addColumn<bool>("deadLetter"); // through a queue of its own that dead-letters into 42's lane
    QTest::addColumn<bool>("taken"); // the broker takes what 7 sends (it then reaches 7's lane only)
    QTest::newRow("on restaurant 42's lane") << "zelpato.r.42" << QStringList() << false << false;
    QTest::newRow("on logs") << "logs" << QStringList() << false << false;
    QTest::newRow("on its own lane, CC to 42") << "zelpato.r.7" << QStringList {QStringLiteral("42")} << false << true;
    QTest::newRow("dead-lettered into 42's lane") << "zelpato.r.7" << QStringList() << true << false;
}

// Restaurant 7's broker user forges "closeloja" for restaurant 42, which
// would make 42's station write CLOSED and end, by every route the broker
// offers: the broker refuses it, or carries it on 7's lane only, and the
// station stays up with its shop open.
void TestE2eCluster::anotherRestaurantCannotCloseThisOne()
{
    QFETCH(QString, exchange);
    QFETCH(QStringList, cc);
    QFETCH(bool, deadLetter);
    QFETCH(bool, taken);
    QVERIFY(m_cluster->start());
    QVERIFY(m_station->waitForState(
        [](const QJsonObject &s) { return receiving(s) && s.value(QStringLiteral("shopStatus")).toInt() == 1; },
        30000));
    // "logs" exists (a station of today declared it), so the refusal is the
    // permission's, not a missing exchange.
    AmqpClient admin;
    configureBrokerClient(admin, testBrokerLogin(kFirstPort + 1));
    QSignalSpy adminUp(&admin, &AmqpClient::connected);
    admin.connectToHost();
    QVERIFY(adminUp.wait(10000));
    AmqpExchange *logs = admin.createExchange(QStringLiteral("logs"));
    QSignalSpy logsDeclared(logs, &AmqpExchange::declared);
    logs->declare(QStringLiteral("fanout"));
    QVERIFY(logsDeclared.wait(10000));

    RawAmqp forger;
    QVERIFY(forger.open(kFirstPort + 1, QStringLiteral("restaurante-7"), QStringLiteral("senha-7")).ok);
    RawAmqp::Answer answer;
    if (deadLetter) {
        QString queue;
        answer = forger.declareQueue(QString(), true,
                                     {{QStringLiteral("x-dead-letter-exchange"), QStringLiteral("zelpato.r.42")},
                                      {QStringLiteral("x-message-ttl"), 0}},
                                     &queue);
    } else {
        RawAmqp::Table headers;
        if (!cc.isEmpty())
            headers.append({QStringLiteral("CC"), cc});
        answer = forger.publish(exchange, QString(), QByteArrayLiteral("closeloja:42:0:4"), headers);
    }
    if (taken)
        QVERIFY2(answer.ok, qPrintable(answer.describe()));
    else
        QVERIFY2(answer.code == 403, qPrintable(answer.describe()));

    // Had it gone through, the station would have closed within its tick.
    QTest::qWait(3000);
    QVERIFY(m_station->isRunning());
    QCOMPARE(m_station->state().value(QStringLiteral("shopStatus")).toInt(), 1);
    QVERIFY(!m_station->log().contains(QLatin1String("closeloja:42")));
}

// Restaurant 42's station is on its lane, restaurant 7's still on "logs",
// both platforms announcing on both: each station rings for its own
// restaurant's new order and not for the other's.
void TestE2eCluster::movedAndNotMovedRestaurantsHearTheirOrders()
{
    QVERIFY(m_cluster->start());
    QJsonObject seed = quietDemoSeed();
    QJsonObject restaurant = seed.value(QStringLiteral("restaurant")).toObject();
    restaurant.insert(QStringLiteral("id_pizzaria"), 7);
    seed.insert(QStringLiteral("restaurant"), restaurant);
    const QString seedFile = writeSeed(m_run.path(), seed, QStringLiteral("seed-7.json"));
    QVERIFY(!seedFile.isEmpty());
    QVERIFY(
        m_otherPlatform.start({QStringLiteral("--amqp-host"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("--amqp-port"), QString::number(kFirstPort + 1), QStringLiteral("--seed"),
                               seedFile, QStringLiteral("--amqp-announce"), QStringLiteral("both")}));
    m_otherStation = std::make_unique<StationProcess>(QStringLiteral("F"), QStringLiteral("e2e-cluster-7"));
    QVERIFY2(m_otherStation->start(m_otherPlatform.port(), kFirstPort + 1), qPrintable(m_otherStation->log()));
    QVERIFY2(m_otherStation->waitForState(
                 [](const QJsonObject &s) {
        return s.value(QStringLiteral("initialised")).toBool() && s.value(QStringLiteral("restaurant")).toInt() == 7
            && receiving(s);
                 },
                 40000),
             qPrintable(m_otherStation->log()));
    QVERIFY(m_station->waitForState(receiving, 30000));

    const int order42 = m_platform.createOrder();
    QVERIFY(order42 > 0);
    QVERIFY2(m_station->waitForState(hasNewOrders, 10000), qPrintable(m_station->log()));
    const int order7 = m_otherPlatform.createOrder();
    QVERIFY(order7 > 0);
    QVERIFY2(m_otherStation->waitForState(hasNewOrders, 10000), qPrintable(m_otherStation->log()));
    // Each heard only its own: 7's station saw 42's announcement go by on
    // "logs" and left it; 42's lane never carried 7's.
    QVERIFY(!m_station->log().contains(QStringLiteral("pedido_novo:7:%1").arg(order7)));
    QVERIFY(m_otherStation->log().contains(QStringLiteral("pedido_novo:7:%1").arg(order7)));
    QVERIFY(m_platform.setOrderStatus(order42, 1));
    QVERIFY(m_otherPlatform.setOrderStatus(order7, 1));
    QVERIFY(m_station->waitForState([](const QJsonObject &s) { return !hasNewOrders(s); }, 15000));
    QVERIFY(m_otherStation->waitForState([](const QJsonObject &s) { return !hasNewOrders(s); }, 15000));
}

QTEST_GUILESS_MAIN(TestE2eCluster)
#include "tst_e2e_cluster.moc"
