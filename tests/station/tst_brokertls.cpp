#include <memory>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqpqueue.h"
#include "amqp/brokertls.h"
#include "amqp/receivingchain.h"
#include "settings/stationsettings.h"
#include "station/brokerlink.h"
#include "station/brokeroptions.h"
#include "station/brokerpublisher.h"
#include "station/stationmessages.h"
#include "tlsbrokernodes.h"

namespace {

QStringList s_amqpWarnings;
QtMessageHandler s_previousHandler = nullptr;

void recordAmqpWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && context.category && qstrcmp(context.category, "zelpato.amqp") == 0)
        s_amqpWarnings.append(message);
    s_previousHandler(type, context, message);
}

} // namespace

// The station's broker link, logging in with the station's settings, against
// a private RabbitMQ node that serves AMQP over TLS on loopback with a
// certificate for localhost signed by a test CA. The settings hold the TLS
// port (not 5671), so ZELPATO_BROKER_TLS=1 says to use TLS, as on a station
// whose broker serves TLS on another port; ZELPATO_BROKER_CA names the test CA.
class TestBrokerTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void receivesAndPublishesOverTls();
    void refusedCertificateLeavesTheLinkDownAndSaysWhyOnce();
    void failsOverToTheNextNodeOverTls();

private:
    void configureProbe(AmqpClient &client) const;

    std::unique_ptr<TlsBrokerNodes> m_nodes;
};

void TestBrokerTls::initTestCase()
{
    m_nodes = std::make_unique<TlsBrokerNodes>(26560, QList<TlsBrokerNodes::Certificate> {TlsBrokerNodes::Good});
    QVERIFY2(m_nodes->start(),
             "the TLS RabbitMQ node did not start (scripts/setup installs rabbitmq-server and openssl)");
    qputenv(kBrokerTlsVariable, "1");
    qputenv(kBrokerCaVariable, QFile::encodeName(m_nodes->caFile()));
    s_previousHandler = qInstallMessageHandler(recordAmqpWarning);
}

void TestBrokerTls::cleanupTestCase()
{
    qInstallMessageHandler(s_previousHandler);
    m_nodes.reset();
}

void TestBrokerTls::init()
{
    StationSettings &settings = stationSettings();
    settings.servername = QStringLiteral("localhost");
    settings.virtualhost = QStringLiteral("/");
    settings.portbroker = QString::number(m_nodes->tlsPort(TlsBrokerNodes::Good));
    settings.userbroker = QStringLiteral("guest");
    settings.passbroker = QStringLiteral("guest");
    s_amqpWarnings.clear();
    brokerOptions() = BrokerOptions();
}

// A client of the test's own on the same node, as the platform or another
// station would be.
void TestBrokerTls::configureProbe(AmqpClient &client) const
{
    client.setHost(QStringLiteral("localhost"));
    client.setPort(m_nodes->tlsPort(TlsBrokerNodes::Good));
}

void TestBrokerTls::receivesAndPublishesOverTls()
{
    const QByteArray tag = QByteArray::number(QCoreApplication::applicationPid()) + ':';
    BrokerLink link(stationSettings(), brokerOptions());
    QSignalSpy consuming(link.receiver(), &ReceivingChain::consuming);
    QSignalSpy received(&link, &BrokerLink::payloadReceived);
    link.startReceiving();
    QVERIFY(consuming.wait(15000));
    QVERIFY(link.isReceiving());

    // What the platform publishes reaches the station ...
    AmqpClient platform;
    configureProbe(platform);
    QSignalSpy platformUp(&platform, &AmqpClient::connected);
    platform.connectToHost();
    QVERIFY(platformUp.wait(10000));
    AmqpExchange *exchange = platform.createExchange(QString::fromLatin1(kStationExchange));
    QSignalSpy declared(exchange, &AmqpExchange::declared);
    QVERIFY(exchange->declare(QStringLiteral("fanout")));
    QVERIFY(declared.wait(10000));
    QVERIFY(exchange->publish(tag + "pedido_novo:42"));
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty() && received.last().first().toByteArray() == tag + "pedido_novo:42",
                             10000);

    // ... and what the station publishes reaches the others.
    AmqpQueue *queue = platform.createQueue();
    QSignalSpy queueDeclared(queue, &AmqpQueue::declared);
    QVERIFY(queue->declare(AmqpQueue::Exclusive));
    QVERIFY(queueDeclared.wait(10000));
    QSignalSpy bound(queue, &AmqpQueue::bound);
    QVERIFY(queue->bind(QString::fromLatin1(kStationExchange), queue->name()));
    QVERIFY(bound.wait(10000));
    QSignalSpy queueConsuming(queue, &AmqpQueue::consuming);
    QVERIFY(queue->consume(true));
    QVERIFY(queueConsuming.wait(10000));
    QSignalSpy sent(link.publisher(), &BrokerPublisher::messageSent);
    link.publish(QString::fromUtf8(tag) + QStringLiteral("statussite:42:1:0:30"));
    QVERIFY(sent.wait(15000));
    QTRY_VERIFY_WITH_TIMEOUT(!queue->isEmpty(), 10000);
    QCOMPARE(queue->dequeue().payload(), tag + "statussite:42:1:0:30");

    // Every connection on the node is TLS: the platform's and the station's
    // one, which carries its receiving and its publishing.
    QByteArray listing;
    QVERIFY(m_nodes->rabbitmqctl(
        TlsBrokerNodes::Good,
        {QStringLiteral("list_connections"), QStringLiteral("--no-table-headers"), QStringLiteral("ssl")}, &listing));
    QCOMPARE(listing.trimmed().split('\n'), (QList<QByteArray> {"true", "true"}));
}

// The settings name the broker by an address its certificate does not
// carry: the link stays down (the broker label goes red on its own), the
// broker watch's restarts and the publisher's retries fail alike, and the
// reason is logged once.
void TestBrokerTls::refusedCertificateLeavesTheLinkDownAndSaysWhyOnce()
{
    stationSettings().servername = QStringLiteral("127.0.0.1");
    BrokerLink link(stationSettings(), brokerOptions());
    link.publisher()->setRetryLimits(60000, 5000, 500);
    QSignalSpy errors(link.receiver()->client(), &AmqpClient::error);
    QSignalSpy sent(link.publisher(), &BrokerPublisher::messageSent);
    link.startReceiving();
    link.publish(QStringLiteral("statussite:42:1:0:30"));
    QVERIFY(errors.wait(10000));
    for (int i = 0; i < 3; ++i) {
        link.restartReceiving();
        QSignalSpy restartErrors(link.receiver()->client(), &AmqpClient::error);
        QVERIFY(restartErrors.wait(10000));
        QVERIFY(!link.isReceiving());
    }
    QVERIFY(sent.isEmpty());
    QCOMPARE(link.publisher()->pendingCount(), 1);
    const QString reason = QStringLiteral("host name mismatch: the certificate is not for 127.0.0.1");
    QCOMPARE(s_amqpWarnings.filter(reason).size(), 1);
}

// The settings' broker does not answer; broker.conf's next node serves TLS:
// both the receiving chain and the publisher reach it, over TLS, its
// certificate checked as the first node's would be.
void TestBrokerTls::failsOverToTheNextNodeOverTls()
{
    QTcpServer reserved;
    QVERIFY(reserved.listen(QHostAddress::LocalHost));
    stationSettings().portbroker = QString::number(reserved.serverPort());
    reserved.close(); // nothing answers there now
    const QString next = QStringLiteral("localhost:%1").arg(m_nodes->tlsPort(TlsBrokerNodes::Good));
    brokerOptions().otherNodes = QStringList {next};

    BrokerLink link(stationSettings(), brokerOptions());
    link.publisher()->setRetryLimits(60000, 5000, 200);
    QSignalSpy consuming(link.receiver(), &ReceivingChain::consuming);
    QSignalSpy sent(link.publisher(), &BrokerPublisher::messageSent);
    link.startReceiving();
    QVERIFY(consuming.wait(15000));
    QCOMPARE(link.receiver()->client()->connectedNode(), next);
    QVERIFY(link.receiver()->client()->usesTls());
    link.publish(QStringLiteral("statussite:42:1:0:30"));
    QVERIFY(sent.wait(15000));
}

QTEST_GUILESS_MAIN(TestBrokerTls)
#include "tst_brokertls.moc"
