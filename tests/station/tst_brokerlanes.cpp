#include <memory>

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/receivingchain.h"
#include "brokerpeer.h"
#include "rabbitmqctl.h"
#include "devplatform/brokerpublisher.h"
#include "settings/stationsettings.h"
#include "station/brokerlink.h"
#include "station/brokeroptions.h"
#include "station/brokerpublisher.h"

// The station's broker link in lane mode on the test broker: each
// restaurant's messages travel on its own exchange "zelpato.r.<id>",
// two stations of one restaurant hear each other, a station of another
// restaurant and a station on "logs" hear none of it. The broker's
// permissions per restaurant are tried on a cluster elsewhere; here the
// routing itself.
class TestBrokerLanes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void receptionWaitsForTheLogIn();
    void plainLinkRefusedUnlessAllowed();
    void lanesKeepRestaurantsApart_data();
    void lanesKeepRestaurantsApart();
    void anotherLogInMovesToItsLane();
    void oneConnectionPerStation();
    void migratedAndNotMigratedHearTheirOrders();

private:
    struct Station
    {
        std::unique_ptr<BrokerLink> link = std::make_unique<BrokerLink>(stationSettings(), brokerOptions());
        std::unique_ptr<QSignalSpy> heard = std::make_unique<QSignalSpy>(link.get(), &BrokerLink::payloadReceived);

        bool heardText(const QString &text) const
        {
            for (const QList<QVariant> &arguments : *heard) {
                if (arguments.at(0).toByteArray() == text.toUtf8())
                    return true;
            }
            return false;
        }
    };
    static bool startAs(Station &station, int restaurant);

    BrokerPeer m_logs; // a station of today, on "logs"
};

void TestBrokerLanes::initTestCase()
{
    // The lanes are the administrator's: the stations only check them.
    QVERIFY(declareLane(7));
    QVERIFY(declareLane(42));

    const BrokerLogin login = testBrokerLogin();
    StationSettings &settings = stationSettings();
    settings.servername = login.host;
    settings.virtualhost = login.virtualHost;
    settings.portbroker = login.port;
    settings.userbroker = login.user;
    settings.passbroker = login.password;
    brokerOptions().mode = BrokerOptions::Mode::Lanes;
    // The suite's broker speaks plain AMQP on loopback.
    brokerOptions().allowPlain = true;
    QVERIFY(m_logs.start());
}

void TestBrokerLanes::cleanupTestCase()
{
    brokerOptions() = BrokerOptions();
}

bool TestBrokerLanes::startAs(Station &station, int restaurant)
{
    station.link->startReceiving();
    station.link->followRestaurant(restaurant);
    return QTest::qWaitFor([&station] { return station.link->isReceiving(); }, 10000);
}

void TestBrokerLanes::receptionWaitsForTheLogIn()
{
    Station station;
    station.link->startReceiving();
    QVERIFY(!QTest::qWaitFor([&station] { return station.link->isReceiving(); }, 1500));
    QVERIFY(!station.link->receiver()->isConnected());
    station.link->followRestaurant(42);
    QTRY_VERIFY_WITH_TIMEOUT(station.link->isReceiving(), 10000);
    QCOMPARE(station.link->receiver()->exchangeName(), QStringLiteral("zelpato.r.42"));
}

// Without "allow-plain = yes" a lane station neither receives nor
// publishes over plain AMQP: its messages are dropped at once, each with the
// reason, instead of crossing the network in the clear.
void TestBrokerLanes::plainLinkRefusedUnlessAllowed()
{
    brokerOptions().allowPlain = false;
    {
        Station station;
        QSignalSpy dropped(station.link->publisher(), &BrokerPublisher::messageDropped);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("modo lanes sem TLS recusado")));
        station.link->startReceiving();
        station.link->followRestaurant(42);
        QVERIFY(!QTest::qWaitFor([&station] { return station.link->receiver()->isConnected(); }, 1500));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("mensagem descartada, modo lanes sem TLS")));
        station.link->publish(QStringLiteral("statussite:42:1:0:1"));
        QCOMPARE(dropped.size(), 1);
    }
    brokerOptions().allowPlain = true;
}

void TestBrokerLanes::lanesKeepRestaurantsApart_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("shop status") << "statussite:42:1:0:%1";
    QTest::newRow("order status") << "status:42:1003%1:1";
    QTest::newRow("heartbeat") << "instancia:42:caixa2:%1";
}

// A message of restaurant 42 published by one of its lane stations reaches
// its other station (and itself), not restaurant 7's lane station, nor a
// station on "logs".
void TestBrokerLanes::lanesKeepRestaurantsApart()
{
    QFETCH(QString, message);
    Station first;
    Station second;
    Station other;
    QVERIFY(startAs(first, 42));
    QVERIFY(startAs(second, 42));
    QVERIFY(startAs(other, 7));
    m_logs.clear();

    const QString text = message.arg(QDateTime::currentMSecsSinceEpoch());
    QSignalSpy sent(first.link->publisher(), &BrokerPublisher::messageSent);
    first.link->publish(text);
    QTRY_VERIFY_WITH_TIMEOUT(second.heardText(text), 10000);
    QVERIFY(first.heardText(text));
    QTRY_COMPARE(sent.size(), 1);
    // Restaurant 7 answers on its own lane in the meantime, and hears that.
    const QString answer = QStringLiteral("statussite:7:0:1:%1").arg(QDateTime::currentMSecsSinceEpoch());
    other.link->publish(answer);
    QTRY_VERIFY_WITH_TIMEOUT(other.heardText(answer), 10000);
    QTest::qWait(300);
    QVERIFY(!other.heardText(text));
    QVERIFY(!second.heardText(answer));
    // Other tests publish on "logs" meanwhile: only these two must not be there.
    QVERIFY(!m_logs.received().contains(text));
    QVERIFY(!m_logs.received().contains(answer));
}

// A new log-in of another restaurant binds the station to that lane
// instead, on a new connection logged in as the settings say now (each
// restaurant has a broker user of its own, and the last one's may not bind
// the new lane).
void TestBrokerLanes::anotherLogInMovesToItsLane()
{
    Station station;
    QVERIFY(startAs(station, 42));
    const int before = station.link->receptionCount();
    const QPointer<AmqpClient> firstConnection = station.link->receiver()->client();
    const QString firstUser = stationSettings().userbroker;
    rabbitmqctl(testBrokerNode(), {QStringLiteral("delete_user"), QStringLiteral("zelpato-lanes-7")}); // a run before
    QVERIFY(rabbitmqctl(testBrokerNode(),
                        {QStringLiteral("add_user"), QStringLiteral("zelpato-lanes-7"), QStringLiteral("senha-7")}));
    QVERIFY(rabbitmqctl(testBrokerNode(),
                        {QStringLiteral("set_permissions"), QStringLiteral("zelpato-lanes-7"), QStringLiteral(".*"),
                         QStringLiteral(".*"), QStringLiteral(".*")}));
    stationSettings().userbroker = QStringLiteral("zelpato-lanes-7");
    stationSettings().passbroker = QStringLiteral("senha-7");
    station.link->followRestaurant(7);
    QTRY_VERIFY_WITH_TIMEOUT(station.link->receptionCount() > before && station.link->isReceiving(), 10000);
    QCOMPARE(station.link->receiver()->exchangeName(), QStringLiteral("zelpato.r.7"));
    QVERIFY(firstConnection.isNull()); // replaced, not rebound
    QCOMPARE(station.link->receiver()->client()->username(), QStringLiteral("zelpato-lanes-7"));
    stationSettings().userbroker = firstUser;
    stationSettings().passbroker = testBrokerLogin().password;

    Station sender;
    QVERIFY(startAs(sender, 42));
    const QString for7 = QStringLiteral("statussite:7:1:0:%1").arg(QDateTime::currentMSecsSinceEpoch());
    const QString for42 = QStringLiteral("statussite:42:1:0:%1").arg(QDateTime::currentMSecsSinceEpoch());
    sender.link->publish(for42);
    sender.link->publish(for7);
    QTRY_VERIFY_WITH_TIMEOUT(station.heardText(for7), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sender.heardText(for42), 10000);
    QVERIFY(!station.heardText(for42));
    station.link.reset();
    QVERIFY(rabbitmqctl(testBrokerNode(), {QStringLiteral("delete_user"), QStringLiteral("zelpato-lanes-7")}));
}

// A station receives and publishes on one connection, two channels: half
// a node's sockets and heartbeats per station. When the broker closes it,
// the messages handed over meanwhile go out once it is back, still on one.
void TestBrokerLanes::oneConnectionPerStation()
{
    const QString user = QStringLiteral("zelpato-uma-conexao");
    const QString node = testBrokerNode();
    rabbitmqctl(node, {QStringLiteral("delete_user"), user}); // a run before
    QVERIFY(rabbitmqctl(node, {QStringLiteral("add_user"), user, QStringLiteral("senha-uma")}));
    QVERIFY(rabbitmqctl(
        node,
        {QStringLiteral("set_permissions"), user, QStringLiteral(".*"), QStringLiteral(".*"), QStringLiteral(".*")}));
    const auto connections = [&] {
        QByteArray output;
        rabbitmqctl(node,
                    {QStringLiteral("list_connections"), QStringLiteral("user"), QStringLiteral("--no-table-headers")},
                    &output);
        int count = 0;
        for (const QByteArray &line : output.split('\n'))
            count += line.trimmed() == user.toUtf8() ? 1 : 0;
        return count;
    };
    const QString firstUser = stationSettings().userbroker;
    const QString firstPassword = stationSettings().passbroker;
    stationSettings().userbroker = user;
    stationSettings().passbroker = QStringLiteral("senha-uma");
    {
        Station station;
        QVERIFY(startAs(station, 42));
        const QString first = QStringLiteral("statussite:42:1:0:%1").arg(QDateTime::currentMSecsSinceEpoch());
        station.link->publish(first);
        QTRY_VERIFY_WITH_TIMEOUT(station.heardText(first), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(connections(), 1, 10000);

        // Another station of 42 hears what this one sends while its own
        // queue is being made again.
        BrokerPeer other;
        other.setLane(42);
        QVERIFY(other.start());
        QVERIFY(rabbitmqctl(node, {QStringLiteral("close_all_user_connections"), user, QStringLiteral("teste")}));
        QTRY_VERIFY_WITH_TIMEOUT(!station.link->isReceiving(), 10000);
        const QString second = QStringLiteral("statussite:42:0:0:%1").arg(QDateTime::currentMSecsSinceEpoch());
        station.link->publish(second);
        QTRY_VERIFY_WITH_TIMEOUT(other.received().contains(second), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(station.link->isReceiving(), 10000);
        QCOMPARE(station.link->publisher()->pendingCount(), 0);
        QCOMPARE(connections(), 1);
    }
    stationSettings().userbroker = firstUser;
    stationSettings().passbroker = firstPassword;
    QVERIFY(rabbitmqctl(node, {QStringLiteral("delete_user"), user}));
}

// While restaurants move one at a time the platform announces on "logs" and
// on the lanes: restaurant 42, moved, hears its orders on its lane;
// restaurant 7, not yet moved, on "logs"; neither hears the other's.
void TestBrokerLanes::migratedAndNotMigratedHearTheirOrders()
{
    Station moved;
    QVERIFY(startAs(moved, 42));
    m_logs.clear();

    devplatform::BrokerOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = testBrokerPort();
    options.announce = devplatform::BrokerOptions::Announce::Both;
    devplatform::BrokerPublisher platform(options);
    platform.start();
    QTRY_VERIFY_WITH_TIMEOUT(platform.isReady(), 10000);
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch() % 100000;
    const QString for42 = QStringLiteral("pedido_novo:42:%1").arg(stamp);
    const QString for7 = QStringLiteral("pedido_novo:7:%1").arg(stamp);
    platform.post(for42.toUtf8());
    platform.post(for7.toUtf8());

    QTRY_VERIFY_WITH_TIMEOUT(moved.heardText(for42), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_logs.received().contains(for7), 10000);
    QTest::qWait(300);
    QVERIFY(!moved.heardText(for7));
    // The station of restaurant 7 on "logs" reads only its own restaurant's
    // messages; 42's is there too, as for every station on "logs" today.
    QVERIFY(m_logs.received().contains(for42));
}

QTEST_GUILESS_MAIN(TestBrokerLanes)
#include "tst_brokerlanes.moc"
