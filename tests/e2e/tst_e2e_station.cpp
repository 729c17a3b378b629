#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "brokerpeer.h"
#include "printers.h"
#include "services.h"
#include "stationprocess.h"

namespace {

constexpr int kRestaurant = 42;

// The same cases run a second time with the stations in lane mode
// (ZELPATO_E2E_LANES=1, on a node of its own): the restaurant's stations on
// its own lane "zelpato.r.42", the platform announcing on "logs" and
// on the lanes, as while restaurants move to lanes.
bool inLanes()
{
    return qEnvironmentVariableIntValue("ZELPATO_E2E_LANES") == 1;
}
const quint16 kBrokerPort = inLanes() ? 26150 : 26100;

bool hasNewOrders(const QJsonObject &state)
{
    return state.value(QStringLiteral("newOrders")).toBool();
}

// The order is in the station's table as a new one.
bool showsNew(const QJsonObject &state, int order)
{
    return state.value(QStringLiteral("newOrdersSeen")).toObject().contains(QString::number(order));
}

} // namespace

// Two stations of one restaurant on two computers, the development platform
// and a private broker node, each its own process, as a restaurant runs them.
// The stations are driven through their test control socket and watched
// through it, the broker (a BrokerPeer), the platform's request log and the
// PDF printers. The cases run in order on the same two stations; the last
// one closes them.
class TestE2eStation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void newOrderRingsBothAndApprovalOnOneSettlesBoth();
    void cancellationOnOneSettlesBoth();
    void approvalWithTheKitchenPrinterStopped();
    void modeFollowsToTheOtherStation_data();
    void modeFollowsToTheOtherStation();
    void waitingTimeFollowsToTheOtherStation();
    void secondCopyOnTheSameComputerClosesItself();
    void orderAnnouncedDuringAListReadIsShown();
    void approvalKeepsRingingWhileAnotherOrderWaits();
    void fecharSiteClosesEveryStationAndTheShop();

private:
    bool bothInitialised();

    StationPartners m_partners {kBrokerPort};
    PlatformProcess *m_platform = &m_partners.platform();
    std::unique_ptr<BrokerPeer> m_peer;
    std::unique_ptr<StationProcess> m_a;
    std::unique_ptr<StationProcess> m_b;
};

void TestE2eStation::initTestCase()
{
    QString error;
    if (inLanes())
        m_partners.setPlatformArguments({QStringLiteral("--amqp-announce"), QStringLiteral("both")});
    QVERIFY2(m_partners.start(&error), qPrintable(error));
    m_peer = std::make_unique<BrokerPeer>();
    if (inLanes()) {
        // The lane is the administrator's, declared before the platform
        // announces on it.
        QVERIFY(declareLane(kRestaurant));
        QVERIFY(QTest::qWaitFor([this] { return m_platform->output().contains("zelpato.r."); }, 20000));
        m_peer->setLane(kRestaurant);
    }
    QVERIFY2(m_peer->start(), "the broker peer did not connect");

    m_a = std::make_unique<StationProcess>(QStringLiteral("A"), QStringLiteral("e2e-caixa"));
    m_b = std::make_unique<StationProcess>(QStringLiteral("B"), QStringLiteral("e2e-cozinha"));
    if (inLanes()) {
        // The suite's broker speaks plain AMQP on loopback.
        m_a->setBrokerOptions("mode = lanes\nallow-plain = yes\n");
        m_b->setBrokerOptions("mode = lanes\nallow-plain = yes\n");
    }
    QVERIFY2(m_a->start(m_partners.platformPort(), kBrokerPort), qPrintable(m_a->log()));
    QVERIFY2(m_b->start(m_partners.platformPort(), kBrokerPort), qPrintable(m_b->log()));
    QVERIFY2(bothInitialised(), qPrintable(m_a->log() + m_b->log()));
}

void TestE2eStation::cleanupTestCase()
{
    if (m_a)
        m_a->stop();
    if (m_b)
        m_b->stop();
    m_peer.reset();
    m_partners.stop();
}

// Logged in, the list loaded once (buttons released) and the broker queue up.
bool TestE2eStation::bothInitialised()
{
    const auto ready = [](const QJsonObject &s) {
        return s.value(QStringLiteral("initialised")).toBool()
            && s.value(QStringLiteral("restaurant")).toInt() == kRestaurant
            && s.value(QStringLiteral("buttons"))
                   .toObject()
                   .value(QStringLiteral("pushButton_numpedido"))
                   .toObject()
                   .value(QStringLiteral("enabled"))
                   .toBool()
            && labelColour(s, QStringLiteral("label_recepcao")) == QLatin1String("green");
    };
    return m_a->waitForState(ready, 30000) && m_b->waitForState(ready, 30000);
}

void TestE2eStation::newOrderRingsBothAndApprovalOnOneSettlesBoth()
{
    QVERIFY(!hasNewOrders(m_a->state()));
    QVERIFY(!hasNewOrders(m_b->state()));
    const QSet<QString> kitchenBefore = pdfs(QStringLiteral("Cozinha"));
    const QSet<QString> counterBefore = pdfs(QStringLiteral("Balcao"));
    m_peer->clear();

    const int order = m_platform->createOrder();
    QVERIFY(order > 0);
    // Both ring: the broker's "pedido_novo" reached each station.
    QVERIFY2(m_a->waitForState(hasNewOrders, 10000), qPrintable(m_a->log()));
    QVERIFY2(m_b->waitForState(hasNewOrders, 10000), qPrintable(m_b->log()));
    QVERIFY(m_a->log().contains(QStringLiteral("pedido_novo:%1:%2").arg(kRestaurant).arg(order)));
    QVERIFY(m_b->log().contains(QStringLiteral("atualizarlista")));
    // The banner shows on the next 300 ms tick.
    QVERIFY(m_b->waitForState(
        [](const QJsonObject &s) {
        return labelText(s, QStringLiteral("label_recepcao")) == QLatin1String("*** NOVOS PEDIDOS ***")
            && labelColour(s, QStringLiteral("label_recepcao")) == QLatin1String("yellow");
        },
        5000));

    // The status is written once, announced once, and the dialog closes
    // itself when its own announcement comes back.
    QVERIFY2(settleOrder(*m_a, order, QStringLiteral("approve")), qPrintable(m_a->log()));
    const QString announcement = QStringLiteral("status:%1:%2:1").arg(kRestaurant).arg(order);
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().contains(announcement), 10000);
    const QJsonArray writes = PlatformProcess::authorised(m_platform->requests(), QStringLiteral("PUT"),
                                                          QStringLiteral("/api/orders/orderstatus"));
    QCOMPARE(writes.size(), 1);

    // Neither station rings any more.
    const auto quiet = [](const QJsonObject &s) {
        return !hasNewOrders(s)
            && labelText(s, QStringLiteral("label_recepcao")) != QLatin1String("*** NOVOS PEDIDOS ***");
    };
    QVERIFY2(m_b->waitForState(quiet, 15000), qPrintable(m_b->log()));
    QVERIFY2(m_a->waitForState(quiet, 15000), qPrintable(m_a->log()));

    // One receipt on each printer, from the approving station only.
    QVERIFY(flushQueue(QStringLiteral("Cozinha")));
    QVERIFY(flushQueue(QStringLiteral("Balcao")));
    QCOMPARE(printedSince(QStringLiteral("Cozinha"), kitchenBefore), 1);
    QCOMPARE(printedSince(QStringLiteral("Balcao"), counterBefore), 1);
}

void TestE2eStation::cancellationOnOneSettlesBoth()
{
    const int order = m_platform->createOrder();
    QVERIFY(order > 0);
    QVERIFY(m_a->waitForState(hasNewOrders, 10000));
    QVERIFY(m_b->waitForState(hasNewOrders, 10000));
    QVERIFY(m_platform->clearRequests());

    QVERIFY2(settleOrder(*m_b, order, QStringLiteral("cancel sem entregador")), qPrintable(m_b->log()));

    const QJsonArray writes = PlatformProcess::authorised(m_platform->requests(), QStringLiteral("PUT"),
                                                          QStringLiteral("/api/orders/orderstatus"));
    QCOMPARE(writes.size(), 1);
    const QJsonObject body
        = QJsonDocument::fromJson(writes.at(0).toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
    QVERIFY2(body.value(QStringLiteral("info_final")).toString().contains(QStringLiteral("sem entregador")),
             qPrintable(writes.at(0).toObject().value(QStringLiteral("body")).toString()));
    QVERIFY(m_a->waitForState([](const QJsonObject &s) { return !hasNewOrders(s); }, 15000));
    QVERIFY(m_b->waitForState([](const QJsonObject &s) { return !hasNewOrders(s); }, 15000));
}

// The kitchen printer is stopped when A approves: the order is approved all
// the same, A shows the failed receipt at once (its own red line, the other
// printer's receipt out), and after the repair one press of "Reimprimir"
// gives exactly one kitchen receipt, whether the held original or the
// reprint comes out.
void TestE2eStation::approvalWithTheKitchenPrinterStopped()
{
    const QString kitchen = QStringLiteral("Cozinha");
    const QSet<QString> kitchenBefore = pdfs(kitchen);
    const QSet<QString> counterBefore = pdfs(QStringLiteral("Balcao"));
    QVERIFY(runCommand(QStringLiteral("cupsdisable"), {kitchen}));
    struct Enable
    {
        QString queue;
        ~Enable() { runCommand(QStringLiteral("cupsenable"), {queue}); }
    } enableAtEnd {kitchen};
    m_peer->clear();
    QVERIFY(m_platform->clearRequests());

    const int order = m_platform->createOrder();
    QVERIFY(order > 0);
    QVERIFY(m_a->waitForState(hasNewOrders, 10000));
    QVERIFY2(settleOrder(*m_a, order, QStringLiteral("approve")), qPrintable(m_a->log()));
    QTRY_VERIFY_WITH_TIMEOUT(PlatformProcess::authorised(m_platform->requests(), QStringLiteral("PUT"),
                                                         QStringLiteral("/api/orders/orderstatus"))
                                     .size()
                                 == 1,
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().contains(QStringLiteral("status:%1:%2:1").arg(kRestaurant).arg(order)),
                             10000);

    const QString failed = QStringLiteral("pedido %1 não impresso").arg(order);
    QVERIFY2(m_a->waitForState(
                 [&](const QJsonObject &s) {
        const QString line = labelText(s, QStringLiteral("label_impressao"));
        return line.startsWith(QStringLiteral("Impressora Cozinha")) && line.contains(failed)
            && s.value(QStringLiteral("buttons"))
                   .toObject()
                   .value(QStringLiteral("pushButton_reimprimir"))
                   .toObject()
                   .value(QStringLiteral("enabled"))
                   .toBool();
                 },
                 15000),
             qPrintable(labelText(m_a->state(), QStringLiteral("label_impressao"))));
    // Only the approving station prints, so only it shows the receipt.
    QVERIFY(!labelText(m_b->state(), QStringLiteral("label_impressao")).contains(failed));
    QVERIFY(flushQueue(QStringLiteral("Balcao")));
    QCOMPARE(printedSince(QStringLiteral("Balcao"), counterBefore), 1);

    // Repaired, and the operator asks for it again at once.
    QVERIFY(runCommand(QStringLiteral("cupsenable"), {kitchen}));
    QCOMPARE(m_a->command(QStringLiteral("click pushButton_reimprimir")), QByteArray("ok"));
    QVERIFY2(m_a->waitForState(
                 [](const QJsonObject &s) { return labelText(s, QStringLiteral("label_impressao")).isEmpty(); }, 30000),
             qPrintable(labelText(m_a->state(), QStringLiteral("label_impressao"))));
    QVERIFY(flushQueue(kitchen));
    QCOMPARE(printedSince(kitchen, kitchenBefore), 1);
}

void TestE2eStation::modeFollowsToTheOtherStation_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("manualMode");
    QTest::newRow("manual") << QStringLiteral("radioButton_manual") << 1;
    QTest::newRow("automatic") << QStringLiteral("radioButton_auto") << 0;
}

void TestE2eStation::modeFollowsToTheOtherStation()
{
    QFETCH(QString, button);
    QFETCH(int, manualMode);
    QVERIFY(m_platform->clearRequests());

    QCOMPARE(m_a->command(QStringLiteral("click ") + button), QByteArray("ok"));
    const auto follows = [&](const QJsonObject &s) {
        return s.value(QStringLiteral("manualMode")).toInt() == manualMode
            && s.value(QStringLiteral("buttons"))
                   .toObject()
                   .value(button)
                   .toObject()
                   .value(QStringLiteral("checked"))
                   .toBool();
    };
    QVERIFY2(m_b->waitForState(follows, 5000), qPrintable(m_b->log()));
    QVERIFY(m_a->waitForState(follows, 5000));
    // Each station writes the shop status again (the all-day shift keeps it
    // open): nobody closes the shop because the mode changed.
    QTRY_VERIFY_WITH_TIMEOUT(PlatformProcess::authorised(m_platform->requests(), QStringLiteral("PUT"),
                                                         QStringLiteral("/api/merchants/status"))
                                     .size()
                                 >= 2,
                             15000);
    for (const QJsonValue &write : PlatformProcess::authorised(m_platform->requests(), QStringLiteral("PUT"),
                                                               QStringLiteral("/api/merchants/status")))
        QVERIFY2(!write.toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("CLOSED")),
                 qPrintable(write.toObject().value(QStringLiteral("body")).toString()));
}

void TestE2eStation::waitingTimeFollowsToTheOtherStation()
{
    const int minutes = 37 + QTime::currentTime().second() % 20; // differs from the last run's value
    QVERIFY(m_platform->clearRequests());
    QVERIFY2(openKeypad(*m_a, QStringLiteral("pushButton_espera"), 30000),
             m_a->command(QStringLiteral("modal")).constData());
    QCOMPARE(m_a->command(QStringLiteral("keypad %1").arg(minutes)), QByteArray("ok"));

    const auto follows
        = [minutes](const QJsonObject &s) { return s.value(QStringLiteral("espera")).toInt() == minutes; };
    QVERIFY2(m_b->waitForState(follows, 10000), qPrintable(m_b->log()));
    QVERIFY(m_a->waitForState(follows, 5000));
    // B shows it at its next repaint.
    QVERIFY(m_b->waitForState(
        [minutes](const QJsonObject &s) { return s.value(QStringLiteral("esperaShown")).toInt() == minutes; }, 10000));
    const QJsonArray writes = PlatformProcess::authorised(m_platform->requests(), QStringLiteral("PUT"),
                                                          QStringLiteral("/api/merchants/wait"));
    QCOMPARE(writes.size(), 1);
    QVERIFY(writes.at(0).toObject().value(QStringLiteral("body")).toString().contains(QString::number(minutes)));
}

void TestE2eStation::secondCopyOnTheSameComputerClosesItself()
{
    // Two copies on one computer ("e2e-balcao"); A and B, on other
    // computers, must not be touched by their heartbeats.
    StationProcess first(QStringLiteral("C1"), QStringLiteral("e2e-balcao"));
    QVERIFY(first.start(m_partners.platformPort(), kBrokerPort));
    QVERIFY(first.waitForState([](const QJsonObject &s) { return s.value(QStringLiteral("initialised")).toBool(); },
                               30000));
    StationProcess second(QStringLiteral("C2"), QStringLiteral("e2e-balcao"));
    QVERIFY(second.start(m_partners.platformPort(), kBrokerPort));
    QVERIFY(second.waitForState([](const QJsonObject &s) { return s.value(QStringLiteral("initialised")).toBool(); },
                                30000));

    // The heartbeat goes out in second 00 of each minute.
    QVERIFY2(QTest::qWaitFor([&] { return !second.isRunning(); }, 75000), qPrintable(second.log()));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.log().contains(QStringLiteral("checando instancia do programa")));
    QVERIFY(first.isRunning());
    QVERIFY(m_a->isRunning());
    QVERIFY(m_b->isRunning());
    first.stop();
}

// Both stations read the order list after a first order, and the platform
// holds their answers back (served when asked, so they predate what comes
// next); a second order is announced meanwhile. The late lists must not hide
// it: both tables show both orders and both stations ring.
void TestE2eStation::orderAnnouncedDuringAListReadIsShown()
{
    QVERIFY(m_platform->clearRequests());
    QVERIFY(
        m_platform->addFault(QJsonObject {{"path", "/prj/api/orders/orderlist/"}, {"hold_ms", 2500}, {"count", 2}}));
    const int first = m_platform->createOrder();
    QVERIFY(first > 0);
    QVERIFY(QTest::qWaitFor(
        [this] {
        return PlatformProcess::authorised(m_platform->requests(), QStringLiteral("GET"),
                                           QStringLiteral("/api/orders/orderlist/"))
                   .size()
            >= 2;
        },
        10000));
    const int second = m_platform->createOrder();
    QVERIFY(second > 0);

    const auto both
        = [&](const QJsonObject &s) { return showsNew(s, first) && showsNew(s, second) && hasNewOrders(s); };
    QVERIFY2(m_a->waitForState(both, 15000), qPrintable(m_a->log()));
    QVERIFY2(m_b->waitForState(both, 15000), qPrintable(m_b->log()));
    QVERIFY(m_platform->clearFaults());

    QVERIFY(settleOrder(*m_a, first, QStringLiteral("cancel sem entregador")));
    QVERIFY(settleOrder(*m_b, second, QStringLiteral("cancel sem entregador")));
    const auto quiet = [](const QJsonObject &s) { return !hasNewOrders(s); };
    QVERIFY(m_a->waitForState(quiet, 15000));
    QVERIFY(m_b->waitForState(quiet, 15000));
}

// A settles one of two new orders: from the moment its dialog closes it
// goes on ringing for the other one, as B does.
void TestE2eStation::approvalKeepsRingingWhileAnotherOrderWaits()
{
    const int first = m_platform->createOrder();
    const int second = m_platform->createOrder();
    QVERIFY(first > 0 && second > 0);
    const auto both = [&](const QJsonObject &s) { return showsNew(s, first) && showsNew(s, second); };
    QVERIFY(m_a->waitForState(both, 15000));
    QVERIFY(m_b->waitForState(both, 15000));

    QVERIFY2(settleOrder(*m_a, first, QStringLiteral("cancel sem entregador")), qPrintable(m_a->log()));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        const QJsonObject a = m_a->state();
        QVERIFY2(hasNewOrders(a), qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(100);
    }
    QVERIFY(m_a->waitForState([&](const QJsonObject &s) { return !showsNew(s, first) && showsNew(s, second); }, 15000));

    QVERIFY(settleOrder(*m_b, second, QStringLiteral("cancel sem entregador")));
    const auto quiet = [](const QJsonObject &s) { return !hasNewOrders(s); };
    QVERIFY(m_a->waitForState(quiet, 15000));
    QVERIFY(m_b->waitForState(quiet, 15000));
}

void TestE2eStation::fecharSiteClosesEveryStationAndTheShop()
{
    QVERIFY(m_platform->clearRequests());
    m_peer->clear();
    // The platform refuses the first two writes of "CLOSED": the stations
    // write again until it takes them, and only then end.
    QVERIFY(m_platform->addFault(QJsonObject {{"path", "/prj/api/merchants/status"}, {"status", 500}, {"count", 2}}));
    QCOMPARE(m_a->command(QStringLiteral("click pushButton_fechar")), QByteArray("ok"));

    QVERIFY2(QTest::qWaitFor([this] { return !m_a->isRunning() && !m_b->isRunning(); }, 40000),
             qPrintable(m_a->log() + m_b->log()));
    QCOMPARE(m_a->exitCode(), 0);
    QCOMPARE(m_b->exitCode(), 0);
    QVERIFY(m_peer->received().contains(QStringLiteral("closeloja:%1:0:4").arg(kRestaurant)));
    // Each station wrote "CLOSED" until the platform took it.
    QCOMPARE(m_platform->state().value(QStringLiteral("restaurant")).toObject().value(QStringLiteral("status")).toInt(),
             0);
    int closed = 0;
    for (const QJsonValue &write : PlatformProcess::authorised(m_platform->requests(), QStringLiteral("PUT"),
                                                               QStringLiteral("/api/merchants/status"))) {
        if (write.toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("CLOSED")))
            ++closed;
    }
    QCOMPARE(closed, 4);
}

QTEST_GUILESS_MAIN(TestE2eStation)
#include "tst_e2e_station.moc"
