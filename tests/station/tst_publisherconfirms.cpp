#include <memory>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/brokerlogin.h"
#include "brokerpeer.h"
#include "services.h"
#include "station/brokerpublisher.h"
#include "tcprelay.h"

namespace {

constexpr quint16 kNodePort = 26420;

} // namespace

// The station's publisher counts a message as sent only once the broker has
// taken it. On a private RabbitMQ node that holds publishers (its memory
// alarm set off by a high-water mark of 0), a message waits; it arrives once
// the broker lets it go, or, when the node is killed meanwhile, once the
// publisher has sent it again to the node back up: exactly once either way.
// The publisher reaches the node through a relay, so that a test decides
// when it may connect again after a kill.
class TestPublisherConfirms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void exchangeConfirmsEachPublish();
    void heldMessageArrivesOnce_data();
    void heldMessageArrivesOnce();
    void messageHeldPastTheLimitIsDropped();
    void supersededStateIsNotSentAgain();

private:
    bool block() { return m_node->ctl({QStringLiteral("set_vm_memory_high_watermark"), QStringLiteral("0")}); }
    bool unblock() { return m_node->ctl({QStringLiteral("set_vm_memory_high_watermark"), QStringLiteral("0.4")}); }

    QTemporaryDir m_run;
    std::unique_ptr<RabbitNode> m_node;
    std::unique_ptr<TcpRelay> m_relay;
    std::unique_ptr<BrokerPeer> m_peer;
    int m_round = 0;
};

void TestPublisherConfirms::initTestCase()
{
    QVERIFY(m_run.isValid());
    m_node = std::make_unique<RabbitNode>(kNodePort, m_run.path());
    QVERIFY2(m_node->start(), "the private RabbitMQ node did not start");
    m_relay = std::make_unique<TcpRelay>(kNodePort);
    QVERIFY(m_relay->listen());
    m_peer = std::make_unique<BrokerPeer>();
    QVERIFY(m_peer->start(testBrokerLogin(kNodePort)));
}

void TestPublisherConfirms::cleanupTestCase()
{
    m_peer.reset();
    m_relay.reset();
    if (m_node)
        m_node->stop();
}

void TestPublisherConfirms::init()
{
    ++m_round;
    QVERIFY(unblock());
    QVERIFY(QTest::qWaitFor([this] { return m_peer->isReady(); }, 30000));
    m_peer->clear();
}

// The exchange's own answers: every publish's id confirmed once, ids
// counting from 1, in ranges as the broker acknowledges several at once.
void TestPublisherConfirms::exchangeConfirmsEachPublish()
{
    AmqpClient client;
    configureBrokerClient(client, testBrokerLogin(kNodePort));
    QSignalSpy connected(&client, &AmqpClient::connected);
    client.connectToHost();
    QVERIFY(connected.wait(10000));
    AmqpExchange *exchange = client.createExchange(QStringLiteral("logs"));
    QSignalSpy declared(exchange, &AmqpExchange::declared);
    QSignalSpy confirmed(exchange, &AmqpExchange::confirmed);
    QVERIFY(exchange->declare(QStringLiteral("fanout")));
    QVERIFY(exchange->confirmPublishes());
    QList<quint64> ids;
    for (int i = 0; i < 50; ++i)
        ids.append(exchange->publish(QByteArray("confirmar:") + QByteArray::number(i)));
    QCOMPARE(ids.first(), quint64(1));
    QCOMPARE(ids.last(), quint64(50));
    // The answers cover every id once, in order, in ranges.
    QList<quint64> confirmedIds;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
        confirmedIds.clear();
        for (const QList<QVariant> &range : qAsConst(confirmed)) {
            for (quint64 id = range.at(0).value<quint64>(); id <= range.at(1).value<quint64>(); ++id)
                confirmedIds << id;
        }
        return confirmedIds.size() >= 50;
        }(),
        10000);
    QCOMPARE(confirmedIds, ids);
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->receivedStartingWith(QStringLiteral("confirmar:")).size(), 50, 10000);
}

void TestPublisherConfirms::heldMessageArrivesOnce_data()
{
    QTest::addColumn<bool>("killNode");
    QTest::newRow("broker lets publishers go") << false;
    QTest::newRow("broker killed while holding it") << true;
}

void TestPublisherConfirms::heldMessageArrivesOnce()
{
    QFETCH(bool, killNode);
    BrokerPublisher publisher;
    publisher.setLogin(testBrokerLogin(m_relay->port()));
    publisher.setRetryLimits(120000, 5000, 500);
    QSignalSpy sent(&publisher, &BrokerPublisher::messageSent);
    QSignalSpy dropped(&publisher, &BrokerPublisher::messageDropped);

    // A first message opens the connection and is confirmed: the link works.
    const QString first = QStringLiteral("statussite:42:1:0:%1").arg(m_round);
    publisher.enviarMsg(first);
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);

    QVERIFY(block());
    const QString held = QStringLiteral("statussite:42:0:1:%1").arg(m_round);
    publisher.enviarMsg(held);
    QTest::qWait(3000);
    QCOMPARE(publisher.pendingCount(), 1);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(m_peer->receivedStartingWith(held), QStringList());

    if (killNode) {
        QVERIFY(m_node->killHard());
        m_relay->takeDown();
        QVERIFY(m_node->start());
        QVERIFY(QTest::qWaitFor([this] { return m_peer->isReady(); }, 30000));
        QVERIFY(m_relay->bringBack());
    } else {
        QVERIFY(unblock());
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->receivedStartingWith(held), QStringList {held}, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2, 10000);
    QCOMPARE(sent.last().at(0).toString(), held);
    QCOMPARE(publisher.pendingCount(), 0);
    // Nothing comes twice.
    QTest::qWait(1500);
    QCOMPARE(m_peer->receivedStartingWith(held), QStringList {held});
    QCOMPARE(m_peer->receivedStartingWith(first), QStringList {first});
    QVERIFY(dropped.isEmpty());
}

// A message the broker holds longer than the publisher waits is dropped
// and said so, although its connection is up.
void TestPublisherConfirms::messageHeldPastTheLimitIsDropped()
{
    BrokerPublisher publisher;
    publisher.setLogin(testBrokerLogin(kNodePort));
    publisher.setRetryLimits(3000, 5000, 500);
    QSignalSpy sent(&publisher, &BrokerPublisher::messageSent);
    QSignalSpy dropped(&publisher, &BrokerPublisher::messageDropped);
    publisher.enviarMsg(QStringLiteral("statussite:42:1:0:1"));
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);

    QVERIFY(block());
    const QString held = QStringLiteral("closeloja:42:0:4");
    publisher.enviarMsg(held);
    QVERIFY(dropped.wait(6000));
    QCOMPARE(dropped.first().at(0).toString(), held);
    QCOMPARE(publisher.pendingCount(), 0);
    QCOMPARE(sent.size(), 1);
}

// A shop state waits for the broker (its node out of reach); meanwhile
// another station's newer state of the restaurant was heard. When the broker
// is back the old state is not sent (it would undo the newer one
// everywhere), while an event waiting with it still is, and nothing is
// reported as dropped.
void TestPublisherConfirms::supersededStateIsNotSentAgain()
{
    BrokerPublisher publisher;
    publisher.setLogin(testBrokerLogin(m_relay->port()));
    publisher.setRetryLimits(120000, 2000, 300);
    QSignalSpy sent(&publisher, &BrokerPublisher::messageSent);
    QSignalSpy dropped(&publisher, &BrokerPublisher::messageDropped);
    const QString first = QStringLiteral("statussite:42:1:0:%1").arg(m_round);
    publisher.enviarMsg(first);
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);

    m_relay->takeDown();
    const QString old = QStringLiteral("statussite:42:1:1:%1").arg(m_round);
    const QString event = QStringLiteral("status:42:%1:1").arg(1000 + m_round);
    publisher.enviarMsg(old);
    publisher.enviarMsg(event);
    QTest::qWait(1000);
    QCOMPARE(publisher.pendingCount(), 2);
    publisher.supersede(QStringLiteral("statussite:42:0:1:%1").arg(m_round)); // another station's, newer
    publisher.supersede(QStringLiteral("statussite:7:1:1:%1").arg(m_round)); // another restaurant's
    QCOMPARE(publisher.pendingCount(), 1);

    QVERIFY(m_relay->bringBack());
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->receivedStartingWith(event), QStringList {event}, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.pendingCount(), 0, 10000);
    QTest::qWait(1000);
    QCOMPARE(m_peer->receivedStartingWith(old), QStringList());
    QVERIFY(dropped.isEmpty());
}

QTEST_MAIN(TestPublisherConfirms)
#include "tst_publisherconfirms.moc"
