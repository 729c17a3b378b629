#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "platform/platformclient.h"
#include "platform/requestcore.h"
#include "platformfixture.h"
#include "settings/stationsettings.h"

namespace {

// A bare HTTP server on loopback that answers every request with `answer`
// (a whole HTTP response) and keeps what it received: a platform gone wrong,
// or the place a redirect points to.
class RawHttpServer : public QObject
{
public:
    explicit RawHttpServer(const QHostAddress &address = QHostAddress::LocalHost)
    {
        m_server.listen(address);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_received += socket->readAll();
                    if (!m_received.contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(answer);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray received() const { return m_received; }

    QByteArray answer;

private:
    QTcpServer m_server;
    QByteArray m_received;
};

QByteArray httpAnswer(int status, const QByteArray &headers, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + headers
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// The request core against the in-process development platform: where each
// verb goes in development mode, what the platform receives (credentials,
// API key, content type, body), the one-request-at-a-time rule, the time-out,
// and which answers become a null document.
class TestRequestCore : public QObject
{
    Q_OBJECT

private:
    PlatformFixture m_fixture;
    QString m_port;

    // Sends a request with the configured key and waits here, in the test,
    // for its answer (timers and network events go on meanwhile); a null
    // document when none came in 15 s.
    static QJsonDocument call(const QString &verb, const QJsonObject &body, const QString &path)
    {
        const ApiVerb apiVerb = verb == QLatin1String("GET") ? ApiVerb::Get
            : verb == QLatin1String("PUT")                   ? ApiVerb::Put
                                                             : ApiVerb::Post;
        // Shared with the handler, which may come after a wait that gave up.
        auto answer = std::make_shared<QPair<bool, QJsonDocument>>(false, QJsonDocument());
        apiSend(apiVerb, body, path, platformClient().apiKey, nullptr, [answer](const QJsonDocument &reply) {
            *answer = {true, reply};
        });
        return QTest::qWaitFor([answer] { return answer->first; }, 15000) ? answer->second : QJsonDocument();
    }

    static QJsonDocument get(const QString &path) { return call(QStringLiteral("GET"), QJsonObject(), path); }

    static bool hasLineStartingWith(const QString &prefix)
    {
        const QStringList lines = PlatformFixture::logLines();
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void developmentBases();
    void requestAsReceived_data();
    void requestAsReceived();
    void apiKeyIsSentAsConfigured();
    void secondCallWaitsItsTurn();
    void sentCallsAnswerInOrderWithinALane_data();
    void sentCallsAnswerInOrderWithinALane();
    void lanes_data();
    void lanes();
    void answerOutlivingItsOwnerIsDropped();
    void answerAfterTimeout();
    void answerIsNotATimeoutWhenANestedLoopOutlastsIt();
    void answersThatGiveNull_data();
    void answersThatGiveNull();
    void arrayReplyIsKept();
    void replyLinesHoldNoPersonalData_data();
    void replyLinesHoldNoPersonalData();
    void hostsOutsideDevelopmentMode_data();
    void hostsOutsideDevelopmentMode();
    void unsafeAnswers_data();
    void unsafeAnswers();
};

void TestRequestCore::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
    m_port = QString::number(m_fixture.platform().port());
}

void TestRequestCore::init()
{
    m_fixture.enterDevelopmentMode();
    m_fixture.clear();
}

void TestRequestCore::cleanupTestCase()
{
    m_fixture.stop();
}

void TestRequestCore::developmentBases()
{
    // The port comes from ZELPATO_DEV_PORT, which this test sets.
    QCOMPARE(apiBaseAddress(QStringLiteral("localhost"), ApiVerb::Get), "http://127.0.0.1:" + m_port + "/prj");
    QCOMPARE(apiBaseAddress(QStringLiteral("localhost"), ApiVerb::Put), "http://localhost:" + m_port + "/prj");
    QCOMPARE(apiBaseAddress(QStringLiteral("localhost"), ApiVerb::Post), "http://localhost:" + m_port + "/prj");
    QCOMPARE(apiBaseAddress(QStringLiteral("LocalHost"), ApiVerb::Get), QStringLiteral("https://LocalHost"));
    QCOMPARE(apiBaseAddress(QStringLiteral("api.example.test"), ApiVerb::Put),
             QStringLiteral("https://api.example.test"));
    QCOMPARE(apiBaseAddress(QString(), ApiVerb::Post), QStringLiteral("https://"));
}

void TestRequestCore::requestAsReceived_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("host"); // "A" or "B"
    QTest::addColumn<QString>("okTag"); // "saiu > OK " line, or empty when none is written
    QTest::addColumn<QString>("documentTag");

    const int id = devplatform::DevPlatform::demoRestaurantId();
    QTest::newRow("GET to base B") << "GET" << QStringLiteral("/api/itens/menu/%1").arg(id) << QJsonObject() << "B"
                                   << QString() << "apiNetworkGet ";
    QTest::newRow("PUT to base A") << "PUT"
                                   << "/api/merchants/wait" << QJsonObject {{"id", id}, {"espera", 35}} << "A"
                                   << "saiu > OK /api/merchants/wait"
                                   << "apiNetworkGet ";
    QTest::newRow("POST to base A") << "POST" << QStringLiteral("/api/itens/feriado/%1").arg(id)
                                    << QJsonObject {{"data", "25/12"}, {"descricao", "Natal"}} << "A"
                                    << QStringLiteral("saiu > OK /api/itens/feriado/%1").arg(id) << "apiNetworkPost ";
}

void TestRequestCore::requestAsReceived()
{
    QFETCH(QString, verb);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(QString, host);
    QFETCH(QString, okTag);
    QFETCH(QString, documentTag);

    const QJsonDocument reply = call(verb, body, path);
    QVERIFY(!reply.isNull());
    QVERIFY(!apiBusy());

    const devplatform::RecordedRequest served = m_fixture.lastAuthenticated();
    QCOMPARE(served.method, verb);
    QCOMPARE(served.target, "/prj" + path);
    QCOMPARE(served.headers.value("host"), (host == "A" ? "localhost:" : "127.0.0.1:") + m_port);
    QCOMPARE(served.headers.value("authorization"),
             QStringLiteral("Basic ") + QByteArray("admin:MesaVerdeLuz8342").toBase64());
    QCOMPARE(served.headers.value("x-api-key"), devplatform::DevPlatform::demoApiKey());
    QCOMPARE(served.headers.value("content-type"), QStringLiteral("application/json"));
    if (verb == QLatin1String("GET")) {
        QVERIFY(served.body.isEmpty());
        QVERIFY(served.headers.value("content-length", "0") == QLatin1String("0"));
    } else {
        // The indented serialisation, byte for byte.
        QCOMPARE(served.body, QJsonDocument(body).toJson(QJsonDocument::Indented));
    }

    // One request per call: the credentials go with the first attempt, so
    // the platform never had to challenge.
    QCOMPARE(m_fixture.requests().size(), 1);
    QCOMPARE(m_fixture.platform().challengedRequests(), 0);

    if (okTag.isEmpty())
        QVERIFY(!hasLineStartingWith(QStringLiteral("saiu > OK ")));
    else
        QVERIFY(hasLineStartingWith(okTag));
    QVERIFY(hasLineStartingWith(documentTag));
    QVERIFY(hasLineStartingWith(QStringLiteral("object ")));
    QVERIFY(!hasLineStartingWith(QStringLiteral("saiu > error")));
}

void TestRequestCore::apiKeyIsSentAsConfigured()
{
    // A wrong key reaches the platform as given and is refused there (403):
    // the failure is a null document, never an exception or a retry.
    platformClient().apiKey = QStringLiteral("outra-chave");
    const QJsonDocument reply = get(QStringLiteral("/api/itens/menu/42"));
    QVERIFY(reply.isNull());
    QCOMPARE(m_fixture.lastAuthenticated().headers.value("x-api-key"), QStringLiteral("outra-chave"));
    QVERIFY(hasLineStartingWith(QStringLiteral("saiu > error /api/itens/menu/42")));
}

void TestRequestCore::secondCallWaitsItsTurn()
{
    // A call made while another is on the wire (here from a timer that runs
    // while the test waits for the first answer) is not refused: it goes out when the
    // first has its answer, and both answers are right.
    const QString slowPath = QStringLiteral("/api/itens/lertipo/42");
    const QString otherPath = QStringLiteral("/api/itens/lertamanho/42");
    m_fixture.delayPath("/prj" + slowPath, 1500, 1);

    bool secondRan = false;
    bool busyBeforeSecond = false;
    QJsonDocument second;
    QTimer::singleShot(300, [&] {
        busyBeforeSecond = apiBusy();
        second = get(otherPath);
        secondRan = true;
    });

    const QJsonDocument first = get(slowPath);
    QVERIFY(secondRan);
    QVERIFY(busyBeforeSecond);
    QVERIFY(first.isArray());
    QVERIFY(second.isArray());
    QVERIFY(!apiBusy());
    const QList<devplatform::RecordedRequest> served = m_fixture.requests();
    QCOMPARE(served.size(), 2);
    QCOMPARE(served.at(0).target, "/prj" + slowPath);
    QCOMPARE(served.at(1).target, "/prj" + otherPath);
}

// Sent calls do not wait: each answer comes to its own handler. Calls on one
// resource answer in the order they were sent, one on the wire at a time,
// even when the first is the slow one; a call on another resource does not
// wait behind it.
void TestRequestCore::sentCallsAnswerInOrderWithinALane_data()
{
    QTest::addColumn<QStringList>("paths"); // the first is slow
    QTest::addColumn<QStringList>("answerOrder");
    const QString types = QStringLiteral("/api/itens/lertipo/42");
    const QString sizes = QStringLiteral("/api/itens/lertamanho/42");
    const QString wait = QStringLiteral("/api/merchants/wait");
    const QString list = QStringLiteral("/api/orders/orderlist/42/0/0");
    const QString newerList = QStringLiteral("/api/orders/orderlist/42/0/1");
    const QString order = QStringLiteral("/api/orders/userorder/42/1001");
    QTest::newRow("one lane: the menu") << QStringList {types, sizes} << QStringList {types, sizes};
    QTest::newRow("the shop beside the menu") << QStringList {types, wait, sizes} << QStringList {wait, types, sizes};
    QTest::newRow("an order beside a slow list read") << QStringList {list, order} << QStringList {order, list};
    QTest::newRow("a list read beside an older one") << QStringList {list, newerList} << QStringList {newerList, list};
}

void TestRequestCore::sentCallsAnswerInOrderWithinALane()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, answerOrder);
    m_fixture.delayPath("/prj" + paths.at(0), 600, 1);

    QStringList answered;
    QList<bool> answeredNull;
    for (const QString &path : paths) {
        const bool put = path.contains(QLatin1String("/merchants/wait"));
        apiSend(put ? ApiVerb::Put : ApiVerb::Get, put ? QJsonObject {{"id", 42}, {"espera", 25}} : QJsonObject(), path,
                platformClient().apiKey, this, [&answered, &answeredNull, path](const QJsonDocument &d) {
                    answered << path;
                    answeredNull << d.isNull();
                });
    }
    QVERIFY(answered.isEmpty()); // nothing waited here
    QVERIFY(apiBusy());

    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), paths.size(), 5000);
    QCOMPARE(answered, answerOrder);
    QVERIFY(!answeredNull.contains(true));
    QVERIFY(!apiBusy());
    QCOMPARE(m_fixture.requests().size(), paths.size());
}

void TestRequestCore::lanes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("lane");
    QTest::newRow("status write") << "/api/orders/orderstatus" << QJsonObject {{"id_pedido", 1003}, {"status", 1}}
                                  << "order/1003";
    QTest::newRow("order header") << "/api/orders/userorder/42/1003" << QJsonObject() << "order/1003";
    QTest::newRow("order items") << "/api/orders/readorder/42/1003" << QJsonObject() << "order/1003";
    QTest::newRow("another order") << "/api/orders/readorder/42/1004" << QJsonObject() << "order/1004";
    QTest::newRow("order list: no lane") << "/api/orders/orderlist/42/0/0" << QJsonObject() << "";
    QTest::newRow("poll") << "/api/orders/checkopen/42" << QJsonObject() << "orderlist";
    QTest::newRow("shop status") << "/api/merchants/status" << QJsonObject {{"id", 42}} << "shop";
    QTest::newRow("waiting time") << "/api/merchants/wait" << QJsonObject {{"id", 42}} << "shop";
    QTest::newRow("log-in") << "/api/merchants/getid/demo/x" << QJsonObject() << "shop";
    QTest::newRow("menu") << "/api/itens/menu/42" << QJsonObject() << "itens";
    QTest::newRow("push authorisation") << "/api/apps/lernotifauth/42" << QJsonObject() << "apps";
}

void TestRequestCore::lanes()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QTEST(requestLane(path, body), "lane");
}

void TestRequestCore::answerOutlivingItsOwnerIsDropped()
{
    // The handler belongs to an object that is gone when the answer comes:
    // it is not called, and the queue goes on with the next call.
    const QString path = QStringLiteral("/api/itens/lertipo/42");
    m_fixture.delayPath("/prj" + path, 300, 1);
    bool ownerCalled = false;
    bool nextCalled = false;
    auto *owner = new QObject;
    apiSend(ApiVerb::Get, QJsonObject(), path, platformClient().apiKey, owner,
            [&](const QJsonDocument &) { ownerCalled = true; });
    apiSend(ApiVerb::Get, QJsonObject(), path, platformClient().apiKey, this,
            [&](const QJsonDocument &d) { nextCalled = !d.isNull(); });
    delete owner;
    QTRY_VERIFY_WITH_TIMEOUT(nextCalled, 5000);
    QVERIFY(!ownerCalled);
    QCOMPARE(m_fixture.requests().size(), 2);
}

void TestRequestCore::answerAfterTimeout()
{
    const QString path = QStringLiteral("/api/orders/checkopen/42");
    apiSetRequestTimeout(1000);
    m_fixture.delayPath("/prj" + path, 3000, 1);

    const QJsonDocument reply = get(path);
    QVERIFY(reply.isNull());
    QVERIFY(!apiBusy());
    QVERIFY(hasLineStartingWith("timeout " + path));
    QVERIFY(!hasLineStartingWith(QStringLiteral("apiNetworkGet ")));
    // The reply was aborted, not left running: a late "finished" must not
    // reach anything, and the next call goes out at once and succeeds.
    QVERIFY(!get(path).isNull());
    QVERIFY(!apiBusy());
    apiSetRequestTimeout(apiRequestTimeoutMs);
}

void TestRequestCore::answerIsNotATimeoutWhenANestedLoopOutlastsIt()
{
    // A message box opened while the answer is out (its own event loop) stays open
    // longer than the time-out. The answer that came meanwhile is the
    // answer; it is not thrown away as a time-out.
    const QString path = QStringLiteral("/api/itens/lertipo/42");
    apiSetRequestTimeout(500);
    QTimer::singleShot(20, [] {
        QEventLoop box;
        QTimer::singleShot(1500, &box, &QEventLoop::quit);
        box.exec();
    });
    const QJsonDocument reply = get(path);
    apiSetRequestTimeout(apiRequestTimeoutMs);
    QVERIFY(reply.isArray());
    QVERIFY(!hasLineStartingWith("timeout " + path));
    QCOMPARE(m_fixture.requests().size(), 1);
}

void TestRequestCore::answersThatGiveNull_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logPrefix");

    QTest::newRow("404 with JSON body") << 404 << QByteArray(R"({"status":true,"message":"x"})") << "saiu > error ";
    QTest::newRow("500 with JSON body") << 500 << QByteArray(R"({"status":true})") << "saiu > error ";
    QTest::newRow("401 without challenge") << 401 << QByteArray(R"({"status":true})") << "saiu > error ";
    QTest::newRow("200 with text body") << 200 << QByteArray("Service temporarily unavailable") << "apiNetworkGet ";
    QTest::newRow("200 with empty body") << 200 << QByteArray() << "apiNetworkGet ";
    QTest::newRow("200 with truncated JSON") << 200 << QByteArray(R"({"status":tr)") << "apiNetworkGet ";
}

void TestRequestCore::answersThatGiveNull()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, logPrefix);

    const QString path = QStringLiteral("/api/merchants/getstatus2/42");
    m_fixture.answerPath("/prj" + path, body, status);

    QVERIFY(get(path).isNull());
    QVERIFY(!apiBusy());
    QVERIFY(hasLineStartingWith(logPrefix));
    if (logPrefix.startsWith(QLatin1String("saiu > error")))
        QVERIFY(hasLineStartingWith("saiu > error " + path));
}

void TestRequestCore::arrayReplyIsKept()
{
    const QString path = QStringLiteral("/api/merchants/getdiario/42/3");
    m_fixture.answerPath(
        "/prj" + path,
        R"([{"hora_inicio":"18:00","hora_final":"23:30"},{"hora_inicio":"11:00","hora_final":"14:00"}])");

    const QJsonDocument reply = get(path);
    QVERIFY(reply.isArray());
    QCOMPARE(reply.array().size(), 2);
    QCOMPARE(reply.array().at(1).toObject().value("hora_inicio").toString(), QStringLiteral("11:00"));
    QVERIFY(PlatformFixture::logLines().contains(QStringLiteral("object {}")));
}

// The debug lines of a reply show its keys, sizes and ids; never a
// customer's details or a token, in an object or inside a list.
void TestRequestCore::replyLinesHoldNoPersonalData_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");

    QTest::newRow("order with its customer")
        << QStringLiteral("/api/orders/readorder/42/1001")
        << QByteArray(R"({"id_pedido":1001,"nome_user":"Quitéria Sabará","userfone":"(11) 97777-4321",)"
                      R"("cpf":"123.456.789-09","rua":"Rua Doutor Sigilo","numero":"4817B","valor":"58.90"})")
        << QStringList {"id_pedido", "1001", "nome_user", "cpf"}
        << QStringList {"Quitéria", "Sabará", "97777-4321", "123.456.789-09", "Sigilo", "4817B", "58.90"};
    QTest::newRow("order list")
        << QStringLiteral("/api/orders/orderlist/42/1/2")
        << QByteArray(
               R"([{"id_pedido":7,"nome_user":"Quitéria","cpf":12345678909},{"id_pedido":8,"bairro":"Jardim Reservado"}])")
        << QStringList {"id_pedido", "7", "8"} << QStringList {"Quitéria", "12345678909", "Reservado"};
    QTest::newRow("Telegram token") << QStringLiteral("/api/merchants/lertokentelegram/42")
                                    << QByteArray(R"({"twitter":"7000000042:TOKEN-secreto"})")
                                    << QStringList {"twitter"} << QStringList {"7000000042", "TOKEN-secreto"};
}

void TestRequestCore::replyLinesHoldNoPersonalData()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);

    m_fixture.answerPath("/prj" + path, body, 200);
    QVERIFY(!get(path).isNull());
    const QString log = PlatformFixture::logLines().join(QLatin1Char('\n'));
    QVERIFY2(hasLineStartingWith(QStringLiteral("apiNetworkGet ")), qPrintable(log));
    QVERIFY2(hasLineStartingWith(QStringLiteral("object ")), qPrintable(log));
    for (const QString &text : qAsConst(shown))
        QVERIFY2(log.contains(text), qPrintable(text + QStringLiteral(" is not in the log:\n") + log));
    for (const QString &text : qAsConst(hidden))
        QVERIFY2(!log.contains(text), qPrintable(text + QStringLiteral(" is in the log:\n") + log));
}

void TestRequestCore::hostsOutsideDevelopmentMode_data()
{
    QTest::addColumn<QString>("host");
    // Not "localhost" exactly: HTTPS to that host, which nothing on this
    // machine answers (port 443 of loopback refuses at once).
    QTest::newRow("case differs") << "LocalHost";
    QTest::newRow("empty host") << "";
}

void TestRequestCore::hostsOutsideDevelopmentMode()
{
    QFETCH(QString, host);
    platformClient().host = host;
    const QJsonDocument put
        = call(QStringLiteral("PUT"), QJsonObject {{"id", 42}}, QStringLiteral("/api/merchants/wait"));
    const QJsonDocument read = get(QStringLiteral("/api/itens/menu/42"));
    QVERIFY(put.isNull());
    QVERIFY(read.isNull());
    QVERIFY(!apiBusy());
    QVERIFY(m_fixture.requests().isEmpty());
    QVERIFY(hasLineStartingWith(QStringLiteral("saiu > error /api/merchants/wait")));
    QVERIFY(hasLineStartingWith(QStringLiteral("saiu > error /api/itens/menu/42")));
}

void TestRequestCore::unsafeAnswers_data()
{
    QTest::addColumn<QString>("kind"); // "redirect" to the trap, or a body of "bytes" bytes
    QTest::addColumn<QString>("trapHost");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("answered"); // a document comes back
    QTest::addColumn<QString>("logPrefix");

    QTest::newRow("redirect to another port") << "redirect"
                                              << "127.0.0.1" << 0 << false << "saiu > error ";
    QTest::newRow("redirect to another host") << "redirect"
                                              << "127.0.0.2" << 0 << false << "saiu > error ";
    QTest::newRow("reply just under the cap")
        << "body" << QString() << int(apiReplyMaxBytes) - 64 << true << "apiNetworkGet ";
    QTest::newRow("reply over the cap") << "body" << QString() << int(apiReplyMaxBytes) + 4096 << false
                                        << "resposta maior que 8 MiB recusada ";
}

// A platform that redirects elsewhere never gets the credentials or the key
// carried there (Qt 6 followed such a redirect by default), and a reply
// beyond the cap is cut off instead of read whole.
void TestRequestCore::unsafeAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QString, trapHost);
    QFETCH(int, bytes);
    QFETCH(bool, answered);
    QFETCH(QString, logPrefix);

    RawHttpServer trap(QHostAddress(trapHost.isEmpty() ? QStringLiteral("127.0.0.1") : trapHost));
    trap.answer = httpAnswer(200, "Content-Type: application/json\r\n", R"({"status":true})");
    RawHttpServer platform;
    const QString path = QStringLiteral("/api/merchants/getstatus2/42");
    if (kind == QLatin1String("redirect")) {
        platform.answer = httpAnswer(302,
                                     "Location: http://" + trapHost.toUtf8() + ':' + QByteArray::number(trap.port())
                                         + "/prj" + path.toUtf8() + "\r\n",
                                     QByteArray());
    } else {
        // A JSON array padded with spaces to the size asked.
        QByteArray body = "[1]";
        body += QByteArray(bytes - body.size(), ' ');
        platform.answer = httpAnswer(200, "Content-Type: application/json\r\n", body);
    }
    qputenv("ZELPATO_DEV_PORT", QByteArray::number(platform.port()));

    const QJsonDocument reply = get(path);
    QCOMPARE(!reply.isNull(), answered);
    QVERIFY(!apiBusy());
    QVERIFY2(hasLineStartingWith(logPrefix + (logPrefix.startsWith(QLatin1String("api")) ? QString() : path)),
             qPrintable(PlatformFixture::logLines().join(QLatin1Char('\n'))));
    QVERIFY(platform.received().contains("X-API-KEY"));
    QTest::qWait(200);
    QVERIFY2(trap.received().isEmpty(), trap.received().constData());
}

QTEST_GUILESS_MAIN(TestRequestCore)
#include "tst_requestcore.moc"
