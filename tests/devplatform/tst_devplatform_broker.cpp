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
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqpqueue.h"
#include "devplatform/brokerpublisher.h"
#include "devplatform/devplatform.h"

using devplatform::BrokerOptions;
using devplatform::BrokerPublisher;
using devplatform::DevPlatform;

namespace {

const int kBrokerWaitMs = 15000;

quint16 brokerPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ZELPATO_AMQP_PORT", &ok);
    return ok ? quint16(port) : quint16(25700);
}

// Order numbers no other process uses (int range, below 2^31).
int ownOrderBase()
{
    return 1000000000 + int(QCoreApplication::applicationPid() % 1000000) * 1000;
}

struct Http
{
    int status = 0;
    QByteArray body;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

Http send(const QByteArray &method, const QString &url, const QByteArray &body = QByteArray(), bool platformAuth = false)
{
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (platformAuth) {
        request.setRawHeader("Authorization", "Basic " + QByteArray("admin:MesaVerdeLuz8342").toBase64());
        request.setRawHeader("X-API-KEY", DevPlatform::demoApiKey().toUtf8());
    }
    QNetworkReply *reply = nam.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit); // a hang guard, not a speed check
    loop.exec();
    Http result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    delete reply;
    return result;
}

// A station's receiving chain on `exchange`, keeping the payloads that pass
// `keep` (all of them when it is empty).
class Listener : public QObject
{
public:
    std::function<bool(const QByteArray &)> keep;

    bool subscribe(const QString &exchange)
    {
        m_client.setHost(QStringLiteral("127.0.0.1"));
        m_client.setPort(brokerPort());
        QSignalSpy connected(&m_client, &AmqpClient::connected);
        m_client.connectToHost();
        if (!connected.wait(kBrokerWaitMs))
            return false;
        AmqpExchange *logs = m_client.createExchange(exchange);
        QSignalSpy declaredExchange(logs, &AmqpExchange::declared);
        if (!logs->declare(QStringLiteral("fanout")) || !declaredExchange.wait(kBrokerWaitMs))
            return false;
        AmqpQueue *queue = m_client.createQueue();
        connect(queue, &AmqpQueue::messageReceived, this, [this, queue] {
            while (!queue->isEmpty()) {
                const QByteArray payload = queue->dequeue().payload();
                if (!keep || keep(payload))
                    m_messages.append(payload);
            }
        });
        QSignalSpy declared(queue, &AmqpQueue::declared);
        if (!queue->declare(AmqpQueue::Exclusive) || !declared.wait(kBrokerWaitMs))
            return false;
        QSignalSpy bound(queue, &AmqpQueue::bound);
        if (!queue->bind(exchange, queue->name()) || !bound.wait(kBrokerWaitMs))
            return false;
        QSignalSpy consuming(queue, &AmqpQueue::consuming);
        return queue->consume(true) && consuming.wait(kBrokerWaitMs);
    }

    QList<QByteArray> messages() const { return m_messages; }

private:
    AmqpClient m_client;
    QList<QByteArray> m_messages;
};

// A loopback TCP forwarder to the broker. Not listening, it is a broker that
// is not there; stopping it cuts the connections like a broker going away.
class BrokerGate : public QObject
{
public:
    // Reserves a free port (listening and closing again) for open().
    bool reserve()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = m_server.serverPort();
        m_server.close();
        return true;
    }

    bool open()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &BrokerGate::accept, Qt::UniqueConnection);
        return m_server.listen(QHostAddress::LocalHost, m_port);
    }

    void close()
    {
        m_server.close();
        const auto sockets = findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets) {
            socket->abort();
            socket->deleteLater();
        }
    }

    quint16 port() const { return m_port; }

private:
    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            client->setParent(this);
            auto *broker = new QTcpSocket(this);
            connect(client, &QTcpSocket::readyRead, broker, [client, broker] { broker->write(client->readAll()); });
            connect(broker, &QTcpSocket::readyRead, client, [client, broker] { client->write(broker->readAll()); });
            connect(client, &QTcpSocket::disconnected, broker, &QTcpSocket::disconnectFromHost);
            connect(broker, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            broker->connectToHost(QHostAddress::LocalHost, brokerPort());
        }
    }

    QTcpServer m_server;
    quint16 m_port = 0;
};

// zelpato-devplatform run as a process, its output collected.
class PlatformProcess
{
public:
    ~PlatformProcess() { stop(); }

    bool start(const QStringList &arguments)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { m_out += m_process.readAllStandardOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { m_err += m_process.readAllStandardError(); });
        m_process.start(QStringLiteral(ZELPATO_DEVPLATFORM_EXE), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/prj"));
        if (!QTest::qWaitFor([&] { return listening.match(QString::fromUtf8(m_out)).hasMatch() || m_process.state() != QProcess::Running; }, 10000))
            return false;
        m_port = listening.match(QString::fromUtf8(m_out)).captured(1).toUShort();
        return m_port != 0;
    }

    // SIGTERM; true when the process ended by itself with code 0.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QByteArray output() const { return m_out; }
    QByteArray errors() const { return m_err; }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
    quint16 m_port = 0;
};

QByteArray announced(const char *word, int order)
{
    return QByteArray(word) + ":42:" + QByteArray::number(order);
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
        options.port = port != 0 ? port : brokerPort();
        options.exchange = exchangeName();
        m_publisher = std::make_unique<BrokerPublisher>(options, capacity);
        BrokerPublisher *publisher = m_publisher.get();
        m_platform->setPublisher([publisher](const QByteArray &message) { publisher->post(message); });
        return publisher;
    }
    int controlOrder()
    {
        return send("POST", QStringLiteral("http://127.0.0.1:%1/_dev/orders").arg(m_platform->port()), "{}")
            .json().object().value(QStringLiteral("id_pedido")).toInt();
    }
    int restStatus(int order, int status)
    {
        return send("PUT", QStringLiteral("http://127.0.0.1:%1/prj/api/orders/orderstatus").arg(m_platform->port()),
                    QStringLiteral("{\"status\":%1,\"id_pedido\":%2,\"info_final\":\"\"}").arg(status).arg(order).toUtf8(), true)
            .status;
    }
    // The demo seed with one more order numbered `highest`, written to a
    // temporary file; the platform numbers new orders after it.
    QString seedWithHighestOrder(int highest);

    std::unique_ptr<DevPlatform> m_platform;
    std::unique_ptr<BrokerPublisher> m_publisher;
    std::unique_ptr<Listener> m_listener;
    QTemporaryDir m_dir;
};

void TestDevPlatformBroker::initTestCase()
{
    AmqpClient probe;
    probe.setHost(QStringLiteral("127.0.0.1"));
    probe.setPort(brokerPort());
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
    m_listener = std::make_unique<Listener>();
    QVERIFY(m_listener->subscribe(exchangeName()));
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

    QList<QByteArray> expected{announced("pedido_novo", order)};
    if (status == 0)
        expected << announced("aprovado", order);
    else if (!word.isEmpty())
        expected << announced(word.constData(), order);
    expected << announced("pedido_novo", marker);
    QTRY_COMPARE_WITH_TIMEOUT(m_listener->messages(), expected, kBrokerWaitMs);
}

void TestDevPlatformBroker::sequenceFollowsThePlatform()
{
    BrokerPublisher *publisher = attachPublisher();
    publisher->start();
    QTRY_VERIFY_WITH_TIMEOUT(publisher->isReady(), kBrokerWaitMs);

    QList<QByteArray> expected;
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
    QTRY_COMPARE_WITH_TIMEOUT(m_listener->messages(), expected, kBrokerWaitMs);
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
    std::atomic<bool> go{false};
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

    QTRY_COMPARE_WITH_TIMEOUT(m_listener->messages().size(), threads * each, kBrokerWaitMs);
    QVector<int> next(threads, 0);
    for (const QByteArray &message : m_listener->messages()) {
        const QList<QByteArray> fields = message.split(':');
        const int t = fields.at(0).mid(5).toInt();
        QCOMPARE(fields.at(2).toInt(), next[t]);
        ++next[t];
    }
    QCOMPARE(publisher->droppedCount(), 0);
}

void TestDevPlatformBroker::waitsForTheBrokerAndCatchesUp()
{
    BrokerGate gate;
    QVERIFY(gate.reserve());
    BrokerPublisher *publisher = attachPublisher(gate.port());
    QSignalSpy lost(publisher, &BrokerPublisher::lost);

    // Handed over before the start and while the broker is not there.
    QList<QByteArray> expected;
    expected << announced("pedido_novo", m_platform->createOrder());
    publisher->start();
    for (int i = 0; i < 2; ++i)
        expected << announced("pedido_novo", controlOrder());
    QCOMPARE(publisher->pendingCount(), 3);
    QVERIFY(!publisher->isReady());

    QVERIFY(gate.open());
    QTRY_COMPARE_WITH_TIMEOUT(m_listener->messages(), expected, kBrokerWaitMs);
    QCOMPARE(publisher->pendingCount(), 0);

    // An outage while running: what happens meanwhile follows after it.
    gate.close();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher->isReady(), kBrokerWaitMs);
    QCOMPARE(lost.count(), 1);
    const int order = controlOrder();
    expected << announced("pedido_novo", order);
    QCOMPARE(restStatus(order, 2), 200);
    expected << announced("cancelado", order);
    QCOMPARE(publisher->pendingCount(), 2);

    QVERIFY(gate.open());
    QTRY_COMPARE_WITH_TIMEOUT(m_listener->messages(), expected, kBrokerWaitMs);
    QCOMPARE(publisher->droppedCount(), 0);
}

// Beyond the bound the oldest waiting messages go; the newest arrive.
void TestDevPlatformBroker::waitingMessagesAreBounded()
{
    BrokerGate gate;
    QVERIFY(gate.reserve());
    BrokerPublisher *publisher = attachPublisher(gate.port(), 3);
    publisher->start();
    QList<int> orders;
    for (int i = 0; i < 5; ++i)
        orders << m_platform->createOrder();
    QCOMPARE(publisher->pendingCount(), 3);
    QCOMPARE(publisher->droppedCount(), 2);

    QVERIFY(gate.open());
    const QList<QByteArray> expected{announced("pedido_novo", orders[2]), announced("pedido_novo", orders[3]),
                                     announced("pedido_novo", orders[4])};
    QTRY_COMPARE_WITH_TIMEOUT(m_listener->messages(), expected, kBrokerWaitMs);
}

QString TestDevPlatformBroker::seedWithHighestOrder(int highest)
{
    Q_INIT_RESOURCE(devplatform);
    QFile builtIn(QStringLiteral(":/devplatform/seed/demo.json"));
    if (!builtIn.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject seed = QJsonDocument::fromJson(builtIn.readAll()).object();
    QJsonArray orders = seed.value(QStringLiteral("orders")).toArray();
    orders.append(QJsonObject{{QStringLiteral("id_pedido"), highest}, {QStringLiteral("minutes_ago"), 30},
                              {QStringLiteral("status"), 1}});
    seed.insert(QStringLiteral("orders"), orders);
    const QString path = m_dir.filePath(QStringLiteral("seed-%1.json").arg(highest));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(seed).toJson()) <= 0)
        return QString();
    return path;
}

void TestDevPlatformBroker::executableSimulatesCustomers()
{
    const int base = ownOrderBase();
    Listener logs;
    logs.keep = [base](const QByteArray &message) {
        const QList<QByteArray> fields = message.split(':');
        const int order = fields.value(2).toInt();
        return fields.size() == 3 && fields.at(1) == "42" && order > base && order < base + 500;
    };
    QVERIFY(logs.subscribe(QStringLiteral("logs")));
    const QString seed = seedWithHighestOrder(base);
    QVERIFY(!seed.isEmpty());

    PlatformProcess platform;
    QVERIFY2(platform.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--seed"), seed,
                             QStringLiteral("--amqp-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--amqp-port"),
                             QString::number(brokerPort()), QStringLiteral("--order-every"), QStringLiteral("1")}),
             platform.errors().right(2000).constData());
    QTRY_VERIFY_WITH_TIMEOUT(logs.messages().size() >= 2, kBrokerWaitMs);
    QCOMPARE(logs.messages().mid(0, 2), (QList<QByteArray>{announced("pedido_novo", base + 1), announced("pedido_novo", base + 2)}));
    QVERIFY(platform.output().contains("publishing on amqp://127.0.0.1:" + QByteArray::number(brokerPort())));

    const QJsonArray orders = send("GET", platform.base() + QStringLiteral("/_dev/state")).json().object().value(QStringLiteral("orders")).toArray();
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
    Listener logs;
    logs.keep = [order](const QByteArray &message) { return message.endsWith(":42:" + QByteArray::number(order)); };
    QVERIFY(logs.subscribe(QStringLiteral("logs")));
    BrokerGate gate;
    QVERIFY(gate.reserve());

    PlatformProcess platform;
    QVERIFY2(platform.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--amqp-host"),
                             QStringLiteral("127.0.0.1"), QStringLiteral("--amqp-port"), QString::number(gate.port())}),
             platform.errors().right(2000).constData());
    const Http created = send("POST", platform.base() + QStringLiteral("/_dev/orders"),
                              QStringLiteral("{\"id_pedido\":%1}").arg(order).toUtf8());
    QCOMPARE(created.status, 200);
    QCOMPARE(created.json().object().value(QStringLiteral("id_pedido")).toInt(), order);
    QCOMPARE(send("GET", platform.base() + QStringLiteral("/prj/api/orders/readorder/42/%1").arg(order), QByteArray(), true).status, 200);
    QVERIFY(!platform.output().contains("publishing on"));

    QVERIFY(gate.open());
    QTRY_COMPARE_WITH_TIMEOUT(logs.messages(), QList<QByteArray>{announced("pedido_novo", order)}, kBrokerWaitMs);
    QVERIFY(platform.output().contains("publishing on amqp://127.0.0.1:" + QByteArray::number(gate.port())));
    QVERIFY(platform.stop());
}

QTEST_GUILESS_MAIN(TestDevPlatformBroker)
#include "tst_devplatform_broker.moc"
