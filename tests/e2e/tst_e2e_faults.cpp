#include <memory>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "brokerpeer.h"
#include "services.h"
#include "stationprocess.h"

namespace {

constexpr quint16 kBrokerPort = 26200;
constexpr int kRestaurant = 42;
// A platform request may keep the window waiting this long, no longer.
constexpr qint64 kLongestPauseMs = 10000;

bool hasNewOrders(const QJsonObject &state)
{
    return state.value(QStringLiteral("newOrders")).toBool();
}

bool receptionIs(const QJsonObject &state, const char *colour)
{
    return labelColour(state, QStringLiteral("label_recepcao")) == QLatin1String(colour);
}

} // namespace

// One station in service while its partners fail: the broker stopped or
// killed, the platform stopped, slow or answering errors. Each case checks
// that the station keeps running, answers its window within the time one
// platform request may take, recovers by itself and writes nothing wrong to
// the platform. Every process is real; the station is watched through its
// test control socket, whose answer time is the window's responsiveness.
class TestE2eFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void brokerStoppedThirtySecondsLosesNoOrder();
    void brokerKilledAndRestarted();
    void deletedQueueIsBuiltAgain();
    void platformFailure_data();
    void platformFailure();

private:
    // A customer order reaches the station and is then settled on the
    // platform, so that the next case starts quiet.
    bool orderRingsAndSettles(int timeoutMs);
    int closedWrites() const;

    StationPartners m_partners {kBrokerPort};
    RabbitNode *m_node = &m_partners.node();
    PlatformProcess *m_platform = &m_partners.platform();
    std::unique_ptr<StationProcess> m_station;
    qint64 m_slowest = 0;
};

void TestE2eFaults::initTestCase()
{
    QString error;
    QVERIFY2(m_partners.start(&error), qPrintable(error));
    m_station = std::make_unique<StationProcess>(QStringLiteral("S"), QStringLiteral("e2e-falhas"));
    QVERIFY2(m_station->start(m_partners.platformPort(), kBrokerPort), qPrintable(m_station->log()));
    QVERIFY2(m_station->waitForState(
                 [](const QJsonObject &s) {
        return s.value(QStringLiteral("initialised")).toBool() && s.value(QStringLiteral("shopStatus")).toInt() == 1
            && receptionIs(s, "green");
                 },
                 40000),
             qPrintable(m_station->log()));
}

void TestE2eFaults::cleanupTestCase()
{
    if (m_station)
        m_station->stop();
    m_partners.stop();
}

void TestE2eFaults::init()
{
    m_slowest = 0;
    QVERIFY(m_platform->clearRequests());
}

void TestE2eFaults::cleanup()
{
    qInfo("slowest answer of the window: %lld ms", m_slowest);
    if (QTest::currentTestFailed())
        qWarning().noquote() << m_station->log().right(6000);
    m_platform->clearFaults();
}

bool TestE2eFaults::orderRingsAndSettles(int timeoutMs)
{
    const int order = m_platform->createOrder();
    if (order <= 0 || !m_station->waitForState(hasNewOrders, timeoutMs))
        return false;
    return m_platform->setOrderStatus(order, 1)
        && m_station->waitForState([](const QJsonObject &s) { return !hasNewOrders(s); }, 15000);
}

int TestE2eFaults::closedWrites() const
{
    int closed = 0;
    for (const QJsonValue &write : PlatformProcess::authorised(m_platform->requests(), QStringLiteral("PUT"),
                                                               QStringLiteral("/api/merchants/status"))) {
        if (write.toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("CLOSED")))
            ++closed;
    }
    return closed;
}

void TestE2eFaults::brokerStoppedThirtySecondsLosesNoOrder()
{
    QVERIFY(!hasNewOrders(m_station->state()));
    QElapsedTimer outage;
    outage.start();
    QVERIFY(m_node->stopApp());
    // The station shows the loss within its 5 s broker watch.
    QVERIFY(watchStation(
        *m_station, [](const QJsonObject &s) { return receptionIs(s, "red"); }, 15000, &m_slowest));

    // A customer orders meanwhile; nobody can tell the station.
    const int order = m_platform->createOrder();
    QVERIFY(order > 0);
    QVERIFY(watchStation(*m_station, nullptr, int(qMax<qint64>(0, 30000 - outage.elapsed())), &m_slowest));
    QVERIFY(!hasNewOrders(m_station->state()));

    QVERIFY(m_node->startApp());
    // It connects again by itself, and the reload on reconnection finds the order.
    QVERIFY(watchStation(
        *m_station, [](const QJsonObject &s) { return receptionIs(s, "green") || hasNewOrders(s); }, 30000,
        &m_slowest));
    QVERIFY(watchStation(*m_station, hasNewOrders, 20000, &m_slowest));
    QVERIFY2(m_slowest < kLongestPauseMs, qPrintable(QString::number(m_slowest)));

    QVERIFY(m_platform->setOrderStatus(order, 1));
    QVERIFY(m_station->waitForState([](const QJsonObject &s) { return !hasNewOrders(s); }, 20000));
    QCOMPARE(closedWrites(), 0);
}

void TestE2eFaults::brokerKilledAndRestarted()
{
    QVERIFY(m_node->killHard());
    QVERIFY(watchStation(
        *m_station, [](const QJsonObject &s) { return receptionIs(s, "red"); }, 15000, &m_slowest));
    QVERIFY(m_node->start());
    QVERIFY(watchStation(
        *m_station, [](const QJsonObject &s) { return receptionIs(s, "green"); }, 40000, &m_slowest));
    QVERIFY2(m_slowest < kLongestPauseMs, qPrintable(QString::number(m_slowest)));

    // The rebuilt link hears the broker again.
    QVERIFY2(orderRingsAndSettles(30000), "an order after the restart did not reach the station");
    QCOMPARE(closedWrites(), 0);
}

// An administrator deletes the station's queue; the connection stays up.
// The broker tells the station its consumer is cancelled, the station
// builds its queue again on the same connection, and an order placed a few
// seconds later rings.
void TestE2eFaults::deletedQueueIsBuiltAgain()
{
    QString listed;
    QVERIFY2(m_node->ctl({QStringLiteral("list_queues"), QStringLiteral("-q"), QStringLiteral("name")}, &listed),
             qPrintable(listed));
    QStringList queues;
    for (const QString &line : listed.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("amq.gen-")))
            queues.append(line.trimmed()); // only the station consumes on this node
    }
    QCOMPARE(queues.size(), 1);
    QString output;
    QVERIFY2(m_node->ctl({QStringLiteral("delete_queue"), queues.first()}, &output), qPrintable(output));
    QTest::qWait(3000);
    QVERIFY2(orderRingsAndSettles(15000), "an order after the queue's deletion did not reach the station");
    QVERIFY2(m_station->waitForState([](const QJsonObject &s) { return receptionIs(s, "green"); }, 10000),
             qPrintable(QJsonDocument(m_station->state()).toJson()));
    QVERIFY(m_station->log().contains(QLatin1String("the broker cancelled the consumer")));
    QCOMPARE(closedWrites(), 0);
}

void TestE2eFaults::platformFailure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("durationMs");
    // A minute of failure is shortened to 20 s: four 5 s cycles of the
    // station, each with its status step, list reload and internet probe.
    // Slow answers get 45 s: a list reload, the status write and its
    // read-back may each wait out their 10 s in one cycle.
    QTest::newRow("stopped") << QStringLiteral("stopped") << QJsonObject() << 20000;
    QTest::newRow("slow, 12 s") << QStringLiteral("fault") << QJsonObject {{"path", "/prj"}, {"delay_ms", 12000}}
                                << 45000;
    QTest::newRow("server errors") << QStringLiteral("fault")
                                   << QJsonObject {{"path", "/prj"}, {"status", 500}, {"body", "{\"error\":\"falha\"}"}}
                                   << 20000;
    QTest::newRow("not JSON") << QStringLiteral("fault")
                              << QJsonObject {{"path", "/prj"}, {"status", 200}, {"body", "<html>manutencao</html>"}}
                              << 20000;
}

void TestE2eFaults::platformFailure()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, fault);
    QFETCH(int, durationMs);

    // During the failure a status message (manual mode, shop open) makes
    // the station write the shop status and read it back, and the operator
    // sets a new waiting time, which is written and read back too. The
    // reads fail; a failed read is no "closed" and no waiting time of 0,
    // neither here nor, through the broker, on the other stations.
    BrokerPeer peer;
    QVERIFY(peer.start());
    QVERIFY(m_station->waitForState(
        [](const QJsonObject &s) { return s.value(QStringLiteral("shopStatus")).toInt() == 1; }, 10000));
    const int espera = m_station->state().value(QStringLiteral("espera")).toInt();
    const QString readFailed = QStringLiteral("leitura do status falhou");
    const int readFailuresBefore = m_station->log().count(readFailed);

    if (kind == QLatin1String("stopped"))
        m_platform->stop();
    else
        QVERIFY(m_platform->addFault(fault));
    QElapsedTimer failure;
    failure.start();
    peer.clear();
    QVERIFY(peer.publish(QStringLiteral("statussite:%1:1:1:%2").arg(kRestaurant).arg(espera).toUtf8()));
    QVERIFY(openKeypad(*m_station, QStringLiteral("pushButton_espera"), durationMs));
    QCOMPARE(m_station->command(QStringLiteral("keypad %1").arg(espera + 5)), QByteArray("ok"));

    QVERIFY(watchStation(*m_station, nullptr, int(qMax<qint64>(0, durationMs - failure.elapsed())), &m_slowest));
    const QJsonObject during = m_station->state();
    QCOMPARE(during.value(QStringLiteral("manualMode")).toInt(), 1);
    QCOMPARE(during.value(QStringLiteral("shopStatus")).toInt(), 1);
    QCOMPARE(during.value(QStringLiteral("espera")).toInt(), espera);
    for (const QString &message : peer.receivedStartingWith(QStringLiteral("statussite:")))
        QCOMPARE(message, QStringLiteral("statussite:%1:1:1:%2").arg(kRestaurant).arg(espera));
    // The write and read-back were tried (and failed) meanwhile.
    QVERIFY(m_station->log().count(readFailed) > readFailuresBefore);

    if (kind == QLatin1String("stopped"))
        QVERIFY(m_platform->restart());
    else
        QVERIFY(m_platform->clearFaults());

    // Recovery: the status is written again (open), and a new order rings.
    QVERIFY(watchStation(
        *m_station, [](const QJsonObject &s) { return s.value(QStringLiteral("publishedStatus")).toInt() == 1; }, 40000,
        &m_slowest));
    QVERIFY2(m_slowest < kLongestPauseMs, qPrintable(QString::number(m_slowest)));
    QVERIFY2(orderRingsAndSettles(30000), "no order reached the station after the failure");
    QCOMPARE(closedWrites(), 0);
    QVERIFY(m_station->isRunning());
    QVERIFY(labelColour(m_station->state(), QStringLiteral("label_conexao")) == QLatin1String("green"));
    QCOMPARE(m_station->state().value(QStringLiteral("shopStatus")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestE2eFaults)
#include "tst_e2e_faults.moc"
