#include <memory>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqpqueue.h"
#include "rabbitcluster.h"

// What a restaurant's broker user may do on the per-restaurant lanes, on a
// three-node cluster of its own (ports 27110-27112) set up as an operator
// does with scripts/lane-user: restaurants 7 and 42 and the platform. The
// users are connected to different nodes, so every right is seen to hold
// cluster-wide. A station of 42 and a listener on "logs" stand by to show
// that what is refused never arrives anywhere.
namespace {

const quint16 kFirstPort = 27110;
const QString kLanes = QStringLiteral("zelpato.restaurantes");
const QString kLogs = QStringLiteral("logs");
// Stands for the name the broker gave restaurant 42's queue.
const QString kQueueOf42 = QStringLiteral("<queue of 42>");
const int kWaitMs = 15000;

QString passwordOf(const QString &user)
{
    return QStringLiteral("senha-") + user;
}

// How a broker command ended: taken, refused by the broker (ACCESS_REFUSED,
// the channel closed), or something else.
struct Outcome
{
    enum Kind { Taken, Refused, Failed } kind = Failed;
    QString text;
    QString describe() const
    {
        return (kind == Taken         ? QStringLiteral("taken")
                    : kind == Refused ? QStringLiteral("refused: ")
                                      : QStringLiteral("failed: "))
            + text;
    }
};

// Waits until `object` emits `success` or its error(QString).
template <typename Object, typename Signal> Outcome waitOutcome(Object *object, Signal success)
{
    QSignalSpy done(object, success);
    QSignalSpy failed(object, &Object::error);
    Outcome outcome;
    if (!QTest::qWaitFor([&] { return !done.isEmpty() || !failed.isEmpty(); }, kWaitMs)) {
        outcome.text = QStringLiteral("no answer from the broker");
        return outcome;
    }
    if (!done.isEmpty()) {
        outcome.kind = Outcome::Taken;
        return outcome;
    }
    outcome.text = failed.first().first().toString();
    if (outcome.text.contains(QLatin1String("403")) && outcome.text.contains(QLatin1String("ACCESS_REFUSED")))
        outcome.kind = Outcome::Refused;
    return outcome;
}

} // namespace

class TestLanePermissions : public QObject
{
    Q_OBJECT

public:
    enum Action { ListenOn, Publish, DeclareNamedQueue, DeclareExchange, LookUpExchange };
    Q_ENUM(Action)

private slots:
    void initTestCase();
    void cleanupTestCase();

    void laneRights_data();
    void laneRights();
    void exchangeOutlivesAKilledNode();

private:
    std::unique_ptr<AmqpClient> connectAs(const QString &user, int node);
    // A server-named exclusive queue of `client`, bound to `exchange` with
    // `key` and consumed, or the outcome of the step that did not work.
    Outcome listen(AmqpClient &client, const QString &exchange, const QString &key, AmqpQueue **queue);
    // Waits for `payload` on `queue`; true when it arrives.
    static bool hears(AmqpQueue *queue, const QByteArray &payload);
    // Whether the listener on "logs" or 42's station has received `payload`.
    bool heardAnywhere(const QByteArray &payload);

    QTemporaryDir m_run;
    std::unique_ptr<RabbitCluster> m_cluster;
    std::unique_ptr<AmqpClient> m_guest;
    std::unique_ptr<AmqpClient> m_station42;
    std::unique_ptr<AmqpClient> m_platform;
    AmqpQueue *m_logsListener = nullptr;
    AmqpQueue *m_lane42 = nullptr;
    AmqpExchange *m_platformLanes = nullptr;
    QList<AmqpQueue *> m_listeners;
    int m_payloads = 0;
};

std::unique_ptr<AmqpClient> TestLanePermissions::connectAs(const QString &user, int node)
{
    auto client = std::make_unique<AmqpClient>();
    client->setHost(QStringLiteral("127.0.0.1"));
    client->setPort(m_cluster->node(node).port());
    client->setTlsMode(AmqpClient::TlsOff);
    client->setUsername(user);
    client->setPassword(user == QLatin1String("guest") ? user : passwordOf(user));
    QSignalSpy connected(client.get(), &AmqpClient::connected);
    client->connectToHost();
    if (!connected.wait(kWaitMs))
        return nullptr;
    return client;
}

Outcome TestLanePermissions::listen(AmqpClient &client, const QString &exchange, const QString &key, AmqpQueue **queue)
{
    AmqpQueue *made = client.createQueue();
    made->declare(AmqpQueue::Exclusive | AmqpQueue::AutoDelete);
    Outcome outcome = waitOutcome(made, &AmqpQueue::declared);
    if (outcome.kind != Outcome::Taken)
        return outcome;
    made->bind(exchange, key);
    outcome = waitOutcome(made, &AmqpQueue::bound);
    if (outcome.kind != Outcome::Taken)
        return outcome;
    made->consume(true);
    outcome = waitOutcome(made, &AmqpQueue::consuming);
    if (outcome.kind == Outcome::Taken)
        *queue = made;
    return outcome;
}

bool TestLanePermissions::hears(AmqpQueue *queue, const QByteArray &payload)
{
    return QTest::qWaitFor(
        [&] {
        while (!queue->isEmpty()) {
            if (queue->dequeue().payload() == payload)
                return true;
        }
        return false;
        },
        kWaitMs);
}

bool TestLanePermissions::heardAnywhere(const QByteArray &payload)
{
    for (AmqpQueue *queue : qAsConst(m_listeners)) {
        while (!queue->isEmpty()) {
            if (queue->dequeue().payload() == payload)
                return true;
        }
    }
    return false;
}

void TestLanePermissions::initTestCase()
{
    QVERIFY(m_run.isValid());
    m_cluster = std::make_unique<RabbitCluster>(kFirstPort, m_run.path());
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(m_cluster->start(), "the three-node cluster did not start");
    qInfo("three-node cluster running after %lld ms", clock.elapsed());
    QVERIFY(m_cluster->laneUser({QStringLiteral("--declare-exchange")}));
    QVERIFY(m_cluster->laneUser({QStringLiteral("7"), passwordOf(QStringLiteral("restaurante-7"))}, 1));
    QVERIFY(m_cluster->laneUser({QStringLiteral("42"), passwordOf(QStringLiteral("restaurante-42"))}, 2));
    QVERIFY(m_cluster->laneUser(
        {QStringLiteral("--platform"), QStringLiteral("plataforma"), passwordOf(QStringLiteral("plataforma"))}));

    // Today's fanout exchange with one listener, as the old stations have.
    m_guest = connectAs(QStringLiteral("guest"), 0);
    QVERIFY(m_guest);
    AmqpExchange *logs = m_guest->createExchange(kLogs);
    logs->declare(QStringLiteral("fanout"));
    QCOMPARE(waitOutcome(logs, &AmqpExchange::declared).describe(), QStringLiteral("taken"));
    QCOMPARE(listen(*m_guest, kLogs, QString(), &m_logsListener).describe(), QStringLiteral("taken"));

    m_station42 = connectAs(QStringLiteral("restaurante-42"), 2);
    QVERIFY(m_station42);
    QCOMPARE(listen(*m_station42, kLanes, QStringLiteral("42"), &m_lane42).describe(), QStringLiteral("taken"));
    m_listeners = {m_logsListener, m_lane42};

    m_platform = connectAs(QStringLiteral("plataforma"), 0);
    QVERIFY(m_platform);
    m_platformLanes = m_platform->createExchange(kLanes);
    QVERIFY(m_platformLanes->confirmPublishes());
}

void TestLanePermissions::cleanupTestCase()
{
    m_platform.reset();
    m_station42.reset();
    m_guest.reset();
    if (m_cluster)
        m_cluster->stop();
}

void TestLanePermissions::laneRights_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("node");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("target"); // exchange or queue
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("taken");

    const QString r7 = QStringLiteral("restaurante-7");
    const QString r42 = QStringLiteral("restaurante-42");
    const QString platform = QStringLiteral("plataforma");
    // Listening: declaring a server-named queue, binding it, consuming it;
    // what is bound is then heard when the platform publishes on that key.
    QTest::newRow("7 listens on its own lane") << r7 << 1 << ListenOn << kLanes << "7" << true;
    QTest::newRow("7 binds to 42's lane") << r7 << 1 << ListenOn << kLanes << "42" << false;
    QTest::newRow("7 binds to every lane") << r7 << 1 << ListenOn << kLanes << "#" << false;
    QTest::newRow("7 binds to any one-word lane") << r7 << 1 << ListenOn << kLanes << "*" << false;
    QTest::newRow("7 binds to logs") << r7 << 1 << ListenOn << kLogs << "" << false;
    // Publishing: what is taken reaches the lane's stations; what is refused
    // reaches nobody.
    QTest::newRow("7 publishes on its own lane") << r7 << 1 << Publish << kLanes << "7" << true;
    QTest::newRow("7 publishes on 42's lane") << r7 << 1 << Publish << kLanes << "42" << false;
    QTest::newRow("7 publishes on logs") << r7 << 1 << Publish << kLogs << "" << false;
    QTest::newRow("7 publishes straight into 42's queue") << r7 << 1 << Publish << "" << kQueueOf42 << false;
    QTest::newRow("42 publishes on its own lane") << r42 << 2 << Publish << kLanes << "42" << true;
    QTest::newRow("platform publishes on 7's lane") << platform << 0 << Publish << kLanes << "7" << true;
    QTest::newRow("platform publishes on 42's lane") << platform << 2 << Publish << kLanes << "42" << true;
    // Declaring: only server-named queues; the lanes' exchange is looked up,
    // never declared, by a station.
    QTest::newRow("7 declares a queue named for 42") << r7 << 1 << DeclareNamedQueue << "restaurante-42"
                                                     << "" << false;
    QTest::newRow("7 declares the lanes' exchange") << r7 << 1 << DeclareExchange << kLanes << "" << false;
    QTest::newRow("7 looks the lanes' exchange up") << r7 << 1 << LookUpExchange << kLanes << "" << true;
}

void TestLanePermissions::laneRights()
{
    QFETCH(QString, user);
    QFETCH(int, node);
    QFETCH(Action, action);
    QFETCH(QString, target);
    QFETCH(QString, key);
    QFETCH(bool, taken);
    if (key == kQueueOf42)
        key = m_lane42->name();

    std::unique_ptr<AmqpClient> client = connectAs(user, node);
    QVERIFY2(client, qPrintable(user + QStringLiteral(" could not log in")));
    QSignalSpy lost(client.get(), &AmqpClient::disconnected);
    Outcome outcome;
    const QByteArray payload = QStringLiteral("instancia:%1:caixa-01:%2").arg(user).arg(++m_payloads).toUtf8();

    switch (action) {
    case ListenOn: {
        AmqpQueue *queue = nullptr;
        outcome = listen(*client, target, key, &queue);
        if (outcome.kind == Outcome::Taken && target == kLanes) {
            QVERIFY(m_platformLanes->publish(payload, key));
            QVERIFY2(hears(queue, payload), "the listener did not hear its lane");
        }
        break;
    }
    case Publish: {
        // What is taken on a lane reaches that lane's stations: 42's
        // standing one, or one of 7 listening for this row.
        std::unique_ptr<AmqpClient> listener;
        AmqpQueue *station = m_lane42;
        if (target == kLanes && key != QLatin1String("42")) {
            listener = connectAs(QStringLiteral("restaurante-") + key, 2);
            QVERIFY(listener);
            QCOMPARE(listen(*listener, kLanes, key, &station).describe(), QStringLiteral("taken"));
        }
        AmqpExchange *exchange = client->createExchange(target);
        QVERIFY(exchange->confirmPublishes());
        QVERIFY(exchange->publish(payload, key) != 0);
        outcome = waitOutcome(exchange, &AmqpExchange::confirmed);
        if (outcome.kind == Outcome::Taken && target == kLanes) {
            QVERIFY2(hears(station, payload), "the lane's station did not hear it");
        } else if (outcome.kind == Outcome::Refused) {
            // Whatever a wrong routing could have reached has had time to.
            QTest::qWait(500);
            QVERIFY2(!heardAnywhere(payload), "a refused message was delivered");
        }
        break;
    }
    case DeclareNamedQueue: {
        AmqpQueue *queue = client->createQueue(target);
        queue->declare(AmqpQueue::Durable);
        outcome = waitOutcome(queue, &AmqpQueue::declared);
        break;
    }
    case DeclareExchange:
    case LookUpExchange: {
        AmqpExchange *exchange = client->createExchange(target);
        exchange->declare(QStringLiteral("topic"),
                          action == LookUpExchange ? AmqpExchange::Passive | AmqpExchange::Durable
                                                   : AmqpExchange::ExchangeOptions(AmqpExchange::Durable));
        outcome = waitOutcome(exchange, &AmqpExchange::declared);
        break;
    }
    }

    if (taken)
        QVERIFY2(outcome.kind == Outcome::Taken, qPrintable(outcome.describe()));
    else
        QVERIFY2(outcome.kind == Outcome::Refused, qPrintable(outcome.describe()));
    // A refusal closes the channel only: the station's connection stays up.
    QVERIFY(lost.isEmpty());
    QVERIFY(client->isConnected());
}

// A station on the first node loses it to kill -9, connects to the second
// node's port and finds the lanes' exchange and its rights there; the node
// comes back into the cluster when started again.
void TestLanePermissions::exchangeOutlivesAKilledNode()
{
    m_platform.reset(); // on the node about to be killed
    std::unique_ptr<AmqpClient> station = connectAs(QStringLiteral("restaurante-7"), 0);
    QVERIFY(station);
    QSignalSpy lost(station.get(), &AmqpClient::disconnected);

    QVERIFY(m_cluster->node(0).killHard());
    // The kill's own wait runs the event loop: the loss may be in already.
    QTRY_VERIFY_WITH_TIMEOUT(!lost.isEmpty(), kWaitMs);
    QVERIFY(m_cluster->waitRunning(2, 1, 60000));

    QSignalSpy connected(station.get(), &AmqpClient::connected);
    station->connectToHost(QStringLiteral("127.0.0.1"), m_cluster->node(1).port());
    QVERIFY(connected.wait(kWaitMs));
    AmqpExchange *lanes = station->createExchange(kLanes);
    lanes->declare(QStringLiteral("topic"), AmqpExchange::Passive | AmqpExchange::Durable);
    QCOMPARE(waitOutcome(lanes, &AmqpExchange::declared).describe(), QStringLiteral("taken"));
    AmqpQueue *queue = nullptr;
    QCOMPARE(listen(*station, kLanes, QStringLiteral("7"), &queue).describe(), QStringLiteral("taken"));

    std::unique_ptr<AmqpClient> platform = connectAs(QStringLiteral("plataforma"), 2);
    QVERIFY(platform);
    AmqpExchange *platformLanes = platform->createExchange(kLanes);
    QVERIFY(platformLanes->confirmPublishes());
    QVERIFY(platformLanes->publish("aprovado:7:1001", QStringLiteral("7")) != 0);
    QVERIFY(hears(queue, "aprovado:7:1001"));

    QElapsedTimer clock;
    clock.start();
    QVERIFY2(m_cluster->node(0).start(), "the killed node did not start again");
    QVERIFY2(m_cluster->waitRunning(3, 0, 60000), "the killed node did not rejoin its cluster");
    qInfo("the killed node was back in its cluster after %lld ms", clock.elapsed());
    QCOMPARE(m_cluster->runningNodes(2), 3);
}

QTEST_GUILESS_MAIN(TestLanePermissions)
#include "tst_lanepermissions.moc"
