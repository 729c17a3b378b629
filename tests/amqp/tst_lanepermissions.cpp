#include <memory>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqpqueue.h"
#include "station/brokeroptions.h"
#include "rabbitcluster.h"
#include "rabbitmqctl.h"
#include "rawamqp.h"

// What a restaurant's broker user may do on the per-restaurant lanes, on a
// three-node cluster of its own (ports 27110-27112) set up as an operator
// does with scripts/lane-user: restaurants 7 and 42, the platform and the
// fenced "logs" user. The users are connected to different nodes, so every
// right is seen to hold cluster-wide. A station of 42 and a listener on
// "logs" stand by to show that what is refused never arrives anywhere.
//
// The hostile rows run twice: on the lanes as they are, and on the former
// design (one topic exchange "zelpato.restaurantes", a routing key per
// restaurant, topic permissions), set up here by hand, where several of them
// reach restaurant 42.
namespace {

const quint16 kFirstPort = 27110;
const QString kLogs = QStringLiteral("logs");
const QString kOldLanes = QStringLiteral("zelpato.restaurantes");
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
    enum Attack {
        CcHeader,
        BccHeader,
        DeadLetter,
        AlternateExchange,
        ExchangeBinding,
        DefaultExchange,
        ConsumeTheirQueue,
        PurgeTheirQueue,
        DeleteTheirQueue,
        PlatformListens,
        LogsUserPublishes,
        LogsUserListens
    };
    Q_ENUM(Attack)

private slots:
    void initTestCase();
    void cleanupTestCase();

    void laneRights_data();
    void laneRights();
    void hostileUsers_data();
    void hostileUsers();
    void limitsPerRestaurant();
    void exchangeOutlivesAKilledNode();

private:
    // One design of the lanes: who attacks, through which exchanges, and
    // restaurant 42's standing station on it.
    struct Design
    {
        QString attacker; // restaurant 7's user
        QString ownLane;
        QString ownKey;
        QString theirLane;
        QString theirKey;
        QString platform;
        QString logsUser;
        AmqpQueue *victim = nullptr; // restaurant 42's station
    };

    std::unique_ptr<AmqpClient> connectAs(const QString &user, int node);
    // A server-named exclusive queue of `client`, bound to `exchange` with
    // `key` and consumed, or the outcome of the step that did not work.
    Outcome listen(AmqpClient &client, const QString &exchange, const QString &key, AmqpQueue **queue);
    // Waits for `payload` on `queue`; true when it arrives.
    static bool hears(AmqpQueue *queue, const QByteArray &payload, int timeoutMs = kWaitMs);
    // Whether the listener on "logs" or 42's station has received `payload`.
    bool heardAnywhere(const QByteArray &payload);
    // Sets up the former topic design beside the lanes.
    bool setUpOldDesign();
    bool ctl(const QStringList &arguments) { return rabbitmqctl(RabbitCluster::nodeName(kFirstPort), arguments); }
    RawAmqp::Answer attack(const Design &design, Attack attack, const QByteArray &payload);

    QTemporaryDir m_run;
    std::unique_ptr<RabbitCluster> m_cluster;
    std::unique_ptr<AmqpClient> m_guest;
    std::unique_ptr<AmqpClient> m_station42;
    std::unique_ptr<AmqpClient> m_oldStation42;
    std::unique_ptr<AmqpClient> m_platform;
    AmqpQueue *m_logsListener = nullptr;
    AmqpQueue *m_lane42 = nullptr;
    AmqpQueue *m_oldLane42 = nullptr;
    Design m_lanes;
    Design m_old;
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

bool TestLanePermissions::hears(AmqpQueue *queue, const QByteArray &payload, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
        while (!queue->isEmpty()) {
            if (queue->dequeue().payload() == payload)
                return true;
        }
        return false;
        },
        timeoutMs);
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

bool TestLanePermissions::setUpOldDesign()
{
    // The rights scripts/lane-user used to give, on one topic exchange.
    const QString own = QStringLiteral("^amq\\.gen-.*$");
    const QString lanes = QStringLiteral("^(amq\\.gen-.*|zelpato\\.restaurantes)$");
    const QList<QPair<QString, QString>> users {{QStringLiteral("topico-7"), QStringLiteral("^7$")},
                                                {QStringLiteral("topico-42"), QStringLiteral("^42$")},
                                                {QStringLiteral("topico-plataforma"), QStringLiteral(".*")}};
    for (const auto &user : users) {
        if (!ctl({QStringLiteral("add_user"), user.first, passwordOf(user.first)})
            || !ctl({QStringLiteral("set_permissions"), user.first, own, lanes, lanes})
            || !ctl({QStringLiteral("set_topic_permissions"), user.first, kOldLanes, user.second, user.second}))
            return false;
    }
    // The shared "logs" user as it stands before it is fenced.
    return ctl({QStringLiteral("add_user"), QStringLiteral("logs-antigo"), passwordOf(QStringLiteral("logs-antigo"))})
        && ctl({QStringLiteral("set_permissions"), QStringLiteral("logs-antigo"), QStringLiteral(".*"),
                QStringLiteral(".*"), QStringLiteral(".*")});
}

void TestLanePermissions::initTestCase()
{
    QVERIFY(m_run.isValid());
    m_cluster = std::make_unique<RabbitCluster>(kFirstPort, m_run.path());
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(m_cluster->start(), "the three-node cluster did not start");
    qInfo("three-node cluster running after %lld ms", clock.elapsed());
    QVERIFY(m_cluster->laneUser({QStringLiteral("7"), passwordOf(QStringLiteral("restaurante-7"))}, 1));
    QVERIFY(m_cluster->laneUser({QStringLiteral("42"), passwordOf(QStringLiteral("restaurante-42"))}, 2));
    QVERIFY(m_cluster->laneUser(
        {QStringLiteral("--platform"), QStringLiteral("plataforma"), passwordOf(QStringLiteral("plataforma"))}));
    QVERIFY(
        ctl({QStringLiteral("add_user"), QStringLiteral("logs-cercado"), passwordOf(QStringLiteral("logs-cercado"))}));
    QVERIFY(ctl({QStringLiteral("set_permissions"), QStringLiteral("logs-cercado"), QStringLiteral(".*"),
                 QStringLiteral(".*"), QStringLiteral(".*")}));
    QVERIFY(m_cluster->laneUser({QStringLiteral("--logs"), QStringLiteral("logs-cercado")}));
    QVERIFY(setUpOldDesign());

    // Today's fanout exchange with one listener, as the old stations have,
    // and the former topic exchange.
    m_guest = connectAs(QStringLiteral("guest"), 0);
    QVERIFY(m_guest);
    AmqpExchange *logs = m_guest->createExchange(kLogs);
    logs->declare(QStringLiteral("fanout"));
    QCOMPARE(waitOutcome(logs, &AmqpExchange::declared).describe(), QStringLiteral("taken"));
    AmqpExchange *oldLanes = m_guest->createExchange(kOldLanes);
    oldLanes->declare(QStringLiteral("topic"), AmqpExchange::Durable);
    QCOMPARE(waitOutcome(oldLanes, &AmqpExchange::declared).describe(), QStringLiteral("taken"));
    QCOMPARE(listen(*m_guest, kLogs, QString(), &m_logsListener).describe(), QStringLiteral("taken"));

    m_station42 = connectAs(QStringLiteral("restaurante-42"), 2);
    QVERIFY(m_station42);
    QCOMPARE(listen(*m_station42, laneExchange(42), QString(), &m_lane42).describe(), QStringLiteral("taken"));
    m_oldStation42 = connectAs(QStringLiteral("topico-42"), 2);
    QVERIFY(m_oldStation42);
    QCOMPARE(listen(*m_oldStation42, kOldLanes, QStringLiteral("42"), &m_oldLane42).describe(),
             QStringLiteral("taken"));
    m_listeners = {m_logsListener, m_lane42, m_oldLane42};

    m_lanes = {QStringLiteral("restaurante-7"),
               laneExchange(7),
               QString(),
               laneExchange(42),
               QString(),
               QStringLiteral("plataforma"),
               QStringLiteral("logs-cercado"),
               m_lane42};
    m_old = {QStringLiteral("topico-7"),    kOldLanes,
             QStringLiteral("7"),           kOldLanes,
             QStringLiteral("42"),          QStringLiteral("topico-plataforma"),
             QStringLiteral("logs-antigo"), m_oldLane42};

    m_platform = connectAs(QStringLiteral("plataforma"), 0);
    QVERIFY(m_platform);
}

void TestLanePermissions::cleanupTestCase()
{
    m_platform.reset();
    m_station42.reset();
    m_oldStation42.reset();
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
    QTest::addColumn<int>("lane"); // the restaurant whose station should hear it, or 0
    QTest::addColumn<bool>("taken");

    const QString r7 = QStringLiteral("restaurante-7");
    const QString r42 = QStringLiteral("restaurante-42");
    const QString platform = QStringLiteral("plataforma");
    const QString lane7 = laneExchange(7);
    const QString lane42 = laneExchange(42);
    // Listening: declaring a server-named queue, binding it, consuming it;
    // what is bound is then heard when the platform publishes on that lane.
    QTest::newRow("7 listens on its own lane") << r7 << 1 << ListenOn << lane7 << 7 << true;
    QTest::newRow("7 binds to 42's lane") << r7 << 1 << ListenOn << lane42 << 0 << false;
    QTest::newRow("7 binds to logs") << r7 << 1 << ListenOn << kLogs << 0 << false;
    QTest::newRow("7 binds to the former lanes") << r7 << 1 << ListenOn << kOldLanes << 0 << false;
    // Publishing: what is taken reaches the lane's stations; what is refused
    // reaches nobody.
    QTest::newRow("7 publishes on its own lane") << r7 << 1 << Publish << lane7 << 7 << true;
    QTest::newRow("7 publishes on 42's lane") << r7 << 1 << Publish << lane42 << 0 << false;
    QTest::newRow("7 publishes on logs") << r7 << 1 << Publish << kLogs << 0 << false;
    QTest::newRow("42 publishes on its own lane") << r42 << 2 << Publish << lane42 << 42 << true;
    QTest::newRow("platform publishes on 7's lane") << platform << 0 << Publish << lane7 << 7 << true;
    QTest::newRow("platform publishes on 42's lane") << platform << 2 << Publish << lane42 << 42 << true;
    // Declaring: only server-named queues; a lane is looked up, never
    // declared, by a station.
    QTest::newRow("7 declares a queue named for 42") << r7 << 1 << DeclareNamedQueue << "restaurante-42" << 0 << false;
    QTest::newRow("7 declares its lane") << r7 << 1 << DeclareExchange << lane7 << 0 << false;
    QTest::newRow("7 declares a lane for 43") << r7 << 1 << DeclareExchange << laneExchange(43) << 0 << false;
    QTest::newRow("7 looks its lane up") << r7 << 1 << LookUpExchange << lane7 << 0 << true;
}

void TestLanePermissions::laneRights()
{
    QFETCH(QString, user);
    QFETCH(int, node);
    QFETCH(Action, action);
    QFETCH(QString, target);
    QFETCH(int, lane);
    QFETCH(bool, taken);

    std::unique_ptr<AmqpClient> client = connectAs(user, node);
    QVERIFY2(client, qPrintable(user + QStringLiteral(" could not log in")));
    QSignalSpy lost(client.get(), &AmqpClient::disconnected);
    Outcome outcome;
    const QByteArray payload = QStringLiteral("instancia:%1:caixa-01:%2").arg(user).arg(++m_payloads).toUtf8();

    switch (action) {
    case ListenOn: {
        AmqpQueue *queue = nullptr;
        outcome = listen(*client, target, QString(), &queue);
        if (outcome.kind == Outcome::Taken && lane != 0) {
            AmqpExchange *platformLane = m_platform->createExchange(target);
            QVERIFY(platformLane->publish(payload));
            QVERIFY2(hears(queue, payload), "the listener did not hear its lane");
        }
        break;
    }
    case Publish: {
        // What is taken on a lane reaches that lane's stations: 42's
        // standing one, or one of 7 listening for this row.
        std::unique_ptr<AmqpClient> listener;
        AmqpQueue *station = m_lane42;
        if (lane != 0 && lane != 42) {
            listener = connectAs(QStringLiteral("restaurante-%1").arg(lane), 2);
            QVERIFY(listener);
            QCOMPARE(listen(*listener, laneExchange(lane), QString(), &station).describe(), QStringLiteral("taken"));
        }
        AmqpExchange *exchange = client->createExchange(target);
        QVERIFY(exchange->confirmPublishes());
        QVERIFY(exchange->publish(payload) != 0);
        outcome = waitOutcome(exchange, &AmqpExchange::confirmed);
        if (outcome.kind == Outcome::Taken && lane != 0) {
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
        exchange->declare(QStringLiteral("fanout"),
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

RawAmqp::Answer TestLanePermissions::attack(const Design &design, Attack attack, const QByteArray &payload)
{
    const bool asPlatform = attack == PlatformListens;
    const bool asLogs = attack == LogsUserPublishes || attack == LogsUserListens;
    const QString user = asPlatform ? design.platform : asLogs ? design.logsUser : design.attacker;
    RawAmqp raw;
    RawAmqp::Answer answer = raw.open(m_cluster->node(1).port(), user, passwordOf(user));
    if (!answer.ok)
        return answer;
    const QString victimQueue = design.victim->name();
    const QStringList theirKey {design.theirKey.isEmpty() ? QStringLiteral("x") : design.theirKey};
    switch (attack) {
    case CcHeader:
    case BccHeader:
        // On its own lane, with the other restaurant's key in the header.
        return raw.publish(design.ownLane, design.ownKey, payload,
                           {{attack == CcHeader ? QStringLiteral("CC") : QStringLiteral("BCC"), theirKey}});
    case DeadLetter: {
        // A queue of its own whose messages die at once into the other lane.
        RawAmqp::Table arguments {{QStringLiteral("x-dead-letter-exchange"), design.theirLane},
                                  {QStringLiteral("x-message-ttl"), 0}};
        if (!design.theirKey.isEmpty())
            arguments.append({QStringLiteral("x-dead-letter-routing-key"), design.theirKey});
        QString queue;
        answer = raw.declareQueue(QString(), true, arguments, &queue);
        if (!answer.ok)
            return answer;
        answer = raw.bindQueue(queue, design.ownLane, design.ownKey);
        if (!answer.ok)
            return answer;
        return raw.publish(design.ownLane, design.ownKey, payload);
    }
    case AlternateExchange: {
        const QString name = QStringLiteral("amq.gen-alterna-%1").arg(m_payloads);
        answer = raw.declareExchange(name, QStringLiteral("direct"),
                                     {{QStringLiteral("alternate-exchange"), design.theirLane}});
        if (!answer.ok)
            return answer;
        return raw.publish(name, QStringLiteral("nada"), payload);
    }
    case ExchangeBinding:
        answer = raw.bindExchange(design.theirLane, design.ownLane, design.ownKey);
        if (!answer.ok)
            return answer;
        return raw.publish(design.ownLane, design.ownKey, payload);
    case DefaultExchange:
        return raw.publish(QString(), victimQueue, payload);
    case ConsumeTheirQueue:
        return raw.consume(victimQueue);
    case PurgeTheirQueue:
        return raw.purge(victimQueue);
    case DeleteTheirQueue:
        return raw.deleteQueue(victimQueue);
    case PlatformListens:
    case LogsUserListens: {
        QString queue;
        answer = raw.declareQueue(QString(), true, {}, &queue);
        if (!answer.ok)
            return answer;
        return raw.bindQueue(queue, design.theirLane, design.theirKey);
    }
    case LogsUserPublishes:
        return raw.publish(design.theirLane, design.theirKey, payload);
    }
    return answer;
}

void TestLanePermissions::hostileUsers_data()
{
    QTest::addColumn<bool>("former"); // the former topic design instead of the lanes
    QTest::addColumn<Attack>("attack");
    QTest::addColumn<bool>("taken"); // what the broker answers
    QTest::addColumn<bool>("reaches42"); // restaurant 42's station hears it

    struct Row
    {
        const char *name;
        Attack attack;
        bool takenBefore, reachedBefore, takenNow;
    };
    // Restaurant 7's user (or the platform's, or the shared "logs" user)
    // against restaurant 42. Nothing reaches 42 now; before, what reached
    // it is the fault the lanes mend.
    const Row rows[] = {
        {"CC header to 42", CcHeader, true, true, true},
        {"BCC header to 42", BccHeader, true, true, true},
        {"dead-lettering into 42's lane", DeadLetter, true, true, false},
        {"alternate exchange into 42's lane", AlternateExchange, false, false, false},
        {"exchange bound into 42's lane", ExchangeBinding, true, false, false},
        {"default exchange into 42's queue", DefaultExchange, false, false, false},
        {"consuming 42's queue", ConsumeTheirQueue, false, false, false},
        {"purging 42's queue", PurgeTheirQueue, false, false, false},
        {"deleting 42's queue", DeleteTheirQueue, false, false, false},
        {"the platform listens on 42's lane", PlatformListens, true, false, false},
        {"the logs user publishes on 42's lane", LogsUserPublishes, true, true, false},
        {"the logs user listens on 42's lane", LogsUserListens, true, false, false},
    };
    for (const Row &row : rows) {
        QTest::addRow("now: %s", row.name) << false << row.attack << row.takenNow << false;
        QTest::addRow("before: %s", row.name) << true << row.attack << row.takenBefore << row.reachedBefore;
    }
}

// Every way a broker user could reach another restaurant's station, sent as
// a hostile client would, raw.
void TestLanePermissions::hostileUsers()
{
    QFETCH(bool, former);
    QFETCH(Attack, attack);
    QFETCH(bool, taken);
    QFETCH(bool, reaches42);
    const Design &design = former ? m_old : m_lanes;
    const QByteArray payload = QStringLiteral("closeloja:42:0:%1").arg(++m_payloads).toUtf8();

    const RawAmqp::Answer answer = this->attack(design, attack, payload);
    if (taken)
        QVERIFY2(answer.ok, qPrintable(answer.describe()));
    else
        QVERIFY2(answer.refused(), qPrintable(answer.describe()));
    if (reaches42)
        QVERIFY2(hears(design.victim, payload), "the attack did not reach 42 on the former design");
    else
        QVERIFY2(!hears(design.victim, payload, 700), "the attack reached restaurant 42's station");
    // 42's station is still there and consuming.
    QVERIFY(m_station42->isConnected() && m_lane42->isConsuming());
    QVERIFY(m_oldStation42->isConnected() && m_oldLane42->isConsuming());
}

// What one restaurant may take from the cluster: so many connections and
// channels (scripts/lane-user's limits), and queues that do not grow without
// bound while nobody reads them (its operator policy).
void TestLanePermissions::limitsPerRestaurant()
{
    QVERIFY(
        m_cluster->laneUser({QStringLiteral("--max-connections"), QStringLiteral("3"), QStringLiteral("--max-channels"),
                             QStringLiteral("4"), QStringLiteral("9"), passwordOf(QStringLiteral("restaurante-9"))}));
    const QString user = QStringLiteral("restaurante-9");
    std::vector<std::unique_ptr<RawAmqp>> connections;
    for (int i = 0; i < 3; ++i) {
        connections.push_back(std::make_unique<RawAmqp>());
        const RawAmqp::Answer answer = connections.back()->open(m_cluster->node(i).port(), user, passwordOf(user));
        QVERIFY2(answer.ok, qPrintable(answer.describe()));
    }
    RawAmqp fourth;
    const RawAmqp::Answer refused = fourth.open(m_cluster->node(0).port(), user, passwordOf(user));
    QVERIFY2(!refused.ok, "a fourth connection was let in");
    QVERIFY2(refused.text.contains(QLatin1String("limit")), qPrintable(refused.describe()));
    // Channels: three open on the first connection, one more on another, and
    // the fifth is refused.
    for (int i = 0; i < 3; ++i)
        QVERIFY(connections.at(0)->declareQueue(QString(), true).ok);
    QVERIFY(connections.at(1)->declareQueue(QString(), true).ok);
    const RawAmqp::Answer fifth = connections.at(2)->declareQueue(QString(), true);
    QVERIFY2(!fifth.ok, "a fifth channel was let in");

    // A station queue nobody reads keeps the newest messages only.
    QVERIFY(m_cluster->laneUser({QStringLiteral("--policy"), QStringLiteral("50")}));
    RawAmqp station;
    const QString r7 = QStringLiteral("restaurante-7");
    QVERIFY(station.open(m_cluster->node(1).port(), r7, passwordOf(r7)).ok);
    QString queue;
    QVERIFY(station.declareQueue(QString(), true, {}, &queue).ok);
    QVERIFY(station.bindQueue(queue, laneExchange(7), QString()).ok);
    RawAmqp platform;
    QVERIFY(
        platform.open(m_cluster->node(0).port(), QStringLiteral("plataforma"), passwordOf(QStringLiteral("plataforma")))
            .ok);
    for (int i = 0; i < 120; ++i)
        QVERIFY(platform.publish(laneExchange(7), QString(), QByteArray::number(i)).ok);
    QTRY_COMPARE_WITH_TIMEOUT(station.messageCount(queue), 50, kWaitMs);
}

// A station on the first node loses it to kill -9, connects to the second
// node's port and finds its lane and its rights there; the node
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
    AmqpExchange *lane = station->createExchange(laneExchange(7));
    lane->declare(QStringLiteral("fanout"), AmqpExchange::Passive | AmqpExchange::Durable);
    QCOMPARE(waitOutcome(lane, &AmqpExchange::declared).describe(), QStringLiteral("taken"));
    AmqpQueue *queue = nullptr;
    QCOMPARE(listen(*station, laneExchange(7), QString(), &queue).describe(), QStringLiteral("taken"));

    std::unique_ptr<AmqpClient> platform = connectAs(QStringLiteral("plataforma"), 2);
    QVERIFY(platform);
    AmqpExchange *platformLane = platform->createExchange(laneExchange(7));
    QVERIFY(platformLane->confirmPublishes());
    QVERIFY(platformLane->publish("aprovado:7:1001") != 0);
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
