/*
 * Checks the internet probe against loopback TCP servers: which address it targets for a given API
 * host or environment override, which HTTP answers count as reachable, how redirects are followed,
 * and how refused, silent and owner-less probes end. ScriptedServer accepts connections, buffers
 * each socket's request until the header block ends, records the requested path and writes the raw
 * reply scripted for that path. The probe helper calls probeInternet and spins the event loop
 * until its callback sets a result. Rows of probeAddress may set the override variable, and
 * cleanup unsets it after each one.
 */
#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include "station/connectivity.h"
#include "platform/requestcore.h"

namespace {

// A loopback HTTP server with one scripted answer per path (the raw bytes
// after the status line's start); a path without an answer is never
// answered, as a server that hangs.
class ScriptedServer
{
public:
    ScriptedServer()
    {
        // One newConnection signal may stand for several pending sockets, so they are drained in a
        // loop. Each socket is the context of its own slots, so those go with it, and deleteLater
        // on disconnect frees it once either side closes.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // No port is given, so the system picks a free loopback port, and url() reads it back from the
    // server.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // QHash::insert overwrites, so a second answer for the same path replaces the first.
    void answer(const QString &path, const QByteArray &response) { m_answers.insert(path, response); }
    // Paths in the order their header blocks completed, unanswered ones included; the tests
    // compare its size with the number of requests a redirect should cost.
    QStringList asked() const { return m_asked; }

private:
    void serve(QTcpSocket *socket)
    {
        // operator[] creates an empty buffer on first use. A request can arrive over several
        // readyRead signals, so it is parsed only once the blank line that ends the headers is in.
        QByteArray &request = m_buffers[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        // The path is the second space-separated token of the request line, so GET /probe HTTP/1.1
        // gives /probe; value(1) yields an empty array when there is no such token.
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        // The buffer is dropped before answering, so any later bytes on this socket start a new
        // request.
        m_buffers.remove(socket);
        m_asked.append(path);
        // An unscripted path is recorded but gets no reply and the socket stays open, which is how
        // the silent-server test produces a hang.
        if (!m_answers.contains(path))
            return;
        socket->write(m_answers.value(path));
        // Closing right after the write, together with the Connection: close header, ends the
        // reply for the client.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, QByteArray> m_answers;
    // Partial request bytes per socket, kept only until a full header block has arrived.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QStringList m_asked;
};

// Builds a raw HTTP/1.1 reply whose Content-Length matches the body: status 200 OK and body
// success\n give Content-Length: 8. extraHeaders must end in CRLF, since they are joined directly
// before the Connection header.
QByteArray response(const QByteArray &status, const QByteArray &body, const QByteArray &extraHeaders = QByteArray())
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders
        + "Connection: close\r\n\r\n" + body;
}

} // namespace

// The internet probe against local servers: what counts as reachable,
// redirects, and a server that never answers.
class TestConnectivity : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, so an override set by one probeAddress
    // row cannot leak into the next.
    void cleanup() { qunsetenv("ZELPATO_PROBE_URL"); }

    void probeAddress_data();
    void probeAddress();
    void probeAnswers_data();
    void probeAnswers();
    void refusedPortIsNoInternet();
    void silentServerTimesOutWithoutWaiting();
    void answerAfterOwnerIsGoneIsDropped();
};

void TestConnectivity::probeAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("override");
    QTest::addColumn<QString>("expected");

    // For the localhost host the probe goes to the API's GET base address plus a trailing slash;
    // the row calls apiBaseAddress so it follows whatever that returns.
    const QString development = apiBaseAddress(QStringLiteral("localhost"), ApiVerb::Get) + QLatin1Char('/');
    QTest::newRow("production") << "api.zelpato.com.br" << QString() << QString::fromLatin1(kDefaultProbeAddress);
    QTest::newRow("development") << "localhost" << QString() << development;
    // Host matching is case-sensitive: LocalHost is not treated as development and gets the
    // default address.
    QTest::newRow("not development by case") << "LocalHost" << QString() << QString::fromLatin1(kDefaultProbeAddress);
    // An override wins whatever the host is.
    QTest::newRow("override in production") << "api.zelpato.com.br"
                                            << "http://127.0.0.1:9/ok"
                                            << "http://127.0.0.1:9/ok";
    QTest::newRow("override in development") << "localhost"
                                             << "http://127.0.0.1:9/ok"
                                             << "http://127.0.0.1:9/ok";
}

void TestConnectivity::probeAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, override);
    QFETCH(QString, expected);
    // Only rows with an override set the variable; cleanup removes it again.
    if (!override.isEmpty())
        qputenv("ZELPATO_PROBE_URL", override.toUtf8());
    QCOMPARE(internetProbeAddress(host), expected);
    // The default is plain HTTP: the probe must work where HTTPS is what is
    // being intercepted (captive portals) and costs a handshake every 5 s.
    QVERIFY(QString::fromLatin1(kDefaultProbeAddress).startsWith(QLatin1String("http://")));
}

void TestConnectivity::probeAnswers_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("requests");

    // A site answering plain HTTP with a redirect to its real page.
    QTest::newRow("301 with empty body, target has a body")
        << response("301 Moved Permanently", QByteArray(), "Location: /target\r\n") << true << 2;
    QTest::newRow("302 to a body") << response("302 Found", QByteArray(), "Location: /target\r\n") << true << 2;
    // Status alone does not decide: a body is what makes an answer reachable, so a 500 with a body
    // counts while a 204 or an empty 200 does not.
    QTest::newRow("200 with a body") << response("200 OK", "success\n") << true << 1;
    QTest::newRow("error page with a body") << response("500 Internal Server Error", "erro") << true << 1;
    QTest::newRow("204 no content") << response("204 No Content", QByteArray()) << false << 1;
    QTest::newRow("empty 200") << response("200 OK", QByteArray()) << false << 1;
    // The redirect is followed to /empty, which costs a second request and ends on an empty 200,
    // so the result is unreachable.
    QTest::newRow("redirect to an empty page")
        << response("301 Moved Permanently", QByteArray(), "Location: /empty\r\n") << false << 2;
}

namespace {

// Runs the probe and waits for its answer; -1 when none came.
int probe(const QUrl &url, int timeoutMs)
{
    int result = -1;
    // result stays -1 until the callback runs, which maps reachable to 1 and unreachable to 0.
    probeInternet(url, timeoutMs, nullptr, [&result](bool reachable) { result = reachable ? 1 : 0; });
    (void)QTest::qWaitFor([&result] { return result >= 0; }, timeoutMs + 2000);
    return result;
}

} // namespace

void TestConnectivity::probeAnswers()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, reachable);
    QFETCH(int, requests);

    // Each row gets its own server on a fresh port, with /target and /empty scripted for the
    // redirect rows.
    ScriptedServer server;
    QVERIFY(server.listen());
    server.answer(QStringLiteral("/probe"), first);
    server.answer(QStringLiteral("/target"), response("200 OK", "success\n"));
    server.answer(QStringLiteral("/empty"), response("200 OK", QByteArray()));

    QCOMPARE(probe(QUrl(server.url(QStringLiteral("/probe"))), 5000), reachable ? 1 : 0);
    // Counting server hits shows that a redirect was followed exactly once and that a plain answer
    // led to no second request.
    QCOMPARE(server.asked().size(), requests);
}

void TestConnectivity::refusedPortIsNoInternet()
{
    quint16 port = 0;
    {
        // Listening and then destroying the server leaves a port that was just free and now
        // refuses connections; the probe must report 0 for it.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    QCOMPARE(probe(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), 5000), 0);
}

void TestConnectivity::silentServerTimesOutWithoutWaiting()
{
    ScriptedServer server;
    QVERIFY(server.listen()); // accepts, reads, never answers

    QElapsedTimer clock;
    clock.start();
    int result = -1;
    qint64 answeredAfter = -1;
    // A one-second timeout against a path the server never answers.
    probeInternet(QUrl(server.url(QStringLiteral("/hang"))), 1000, nullptr, [&](bool reachable) {
        result = reachable ? 1 : 0;
        answeredAfter = clock.elapsed();
    });
    // The call returns at once; the answer comes from the event loop.
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(result, -1);
    QTRY_COMPARE_WITH_TIMEOUT(result, 0, 3000);
    // The answer must come no earlier than about the timeout (900 ms leaves room for timer slack)
    // and before the three-second wait ends.
    QVERIFY2(answeredAfter >= 900 && answeredAfter < 3000, qPrintable(QString::number(answeredAfter)));
    // The server did receive exactly one request, so the hang was in the reply and not in the
    // connection.
    QCOMPARE(server.asked(), QStringList {QStringLiteral("/hang")});
}

// A probe whose owner is gone by the answer calls nothing.
void TestConnectivity::answerAfterOwnerIsGoneIsDropped()
{
    quint16 port = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    bool called = false;
    {
        // The owner is destroyed right after the call, before the event loop runs, so the refusal
        // can only be processed once it is gone.
        QObject owner;
        probeInternet(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), 1000, &owner,
                      [&called](bool) { called = true; });
    }
    // 300 ms gives the loopback refusal time to arrive and be handled; the callback must still not
    // have run.
    QTest::qWait(300);
    QVERIFY(!called);
}

// Creates a QCoreApplication: the sockets need an event loop, but no GUI.
QTEST_GUILESS_MAIN(TestConnectivity)
#include "tst_connectivity.moc"
