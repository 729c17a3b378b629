/*
 * Checks how the broker link turns the technician's settings text into connection choices: the TLS
 * variable into a TLS choice for each port, port text into a 16-bit port or a refusal, "host:port"
 * node text, the failover order built from a login, and the random reconnect waits. Each data slot
 * fills rows that its twin reads back with QFETCH, so one body runs once per row. The free
 * functions and AmqpClient/AmqpConnection are driven directly, and only invalidPortNeverConnects
 * starts a connection attempt.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpconnection.h"
#include "amqp/brokerlogin.h"
#include "amqp/brokertls.h"

// How the broker link reads what the technician set: ZELPATO_BROKER_TLS,
// the broker port of the settings and the cluster's other nodes. A value read wrong here would send the
// broker password in plain AMQP, or to another port.
class TestBrokerSettings : public QObject
{
    Q_OBJECT

private slots:
    void tlsVariable_data();
    void tlsVariable();
    void port_data();
    void port();
    void invalidPortNeverConnects();
    void node_data();
    void node();
    void failoverList_data();
    void failoverList();
    void retryBackOff_data();
    void retryBackOff();
};

void TestBrokerSettings::tlsVariable_data()
{
    QTest::addColumn<QByteArray>("value");
    // The enum is stored as int so the row can be compared with the cast result of
    // brokerTlsChoice.
    QTest::addColumn<int>("choice"); // BrokerTlsChoice
    QTest::addColumn<bool>("tlsOnPlainPort");
    QTest::addColumn<bool>("tlsOnAmqpsPort");

    const int byPort = int(BrokerTlsChoice::ByPort);
    const int on = int(BrokerTlsChoice::On);
    const int off = int(BrokerTlsChoice::Off);
    const int invalid = int(BrokerTlsChoice::Invalid);
    // With no value, TLS follows the port: plain 5672 goes without TLS and kAmqpsPort with it.
    // Text of spaces and a newline is taken the same way.
    QTest::newRow("unset") << QByteArray() << byPort << false << true;
    QTest::newRow("spaces") << QByteArray(" \n") << byPort << false << true;
    // Words match regardless of case and after trimming, as " On\n" and "oFF " show.
    for (const char *word : {"1", "true", "yes", "on", "TRUE", "Yes", " On\n"})
        QTest::addRow("on: %s", word) << QByteArray(word) << on << true << true;
    for (const char *word : {"0", "false", "no", "off", "FALSE", "No", "oFF "})
        QTest::addRow("off: %s", word) << QByteArray(word) << off << false << false;
    // Anything else is refused; a client that meets one anyway stays in TLS.
    for (const char *word : {"ture", "2", "y", "enabled", "1 0", "tls"})
        QTest::addRow("invalid: %s", word) << QByteArray(word) << invalid << true << true;
}

void TestBrokerSettings::tlsVariable()
{
    QFETCH(QByteArray, value);
    QFETCH(int, choice);
    QFETCH(bool, tlsOnPlainPort);
    QFETCH(bool, tlsOnAmqpsPort);

    // Each value is checked three ways: the parsed choice, TLS on the plain port and TLS on the
    // AMQPS port.
    QCOMPARE(int(brokerTlsChoice(value)), choice);
    QCOMPARE(brokerUsesTls(5672, value), tlsOnPlainPort);
    QCOMPARE(brokerUsesTls(kAmqpsPort, value), tlsOnAmqpsPort);
    // Only an Invalid value yields an error text, which quotes the raw value after
    // ZELPATO_BROKER_TLS="; every other choice gives an empty string.
    const QString error = brokerTlsVariableError(value);
    if (choice == int(BrokerTlsChoice::Invalid)) {
        QVERIFY(error.startsWith(QStringLiteral("ZELPATO_BROKER_TLS=\"")));
        QVERIFY(error.contains(QString::fromLatin1(value)));
    } else {
        QCOMPARE(error, QString());
    }
}

void TestBrokerSettings::port_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("outOfRange"); // a number, but no port

    QTest::newRow("plain") << "5672" << true << 5672 << false;
    QTest::newRow("lowest") << "1" << true << 1 << false;
    QTest::newRow("highest") << "65535" << true << 65535 << false;
    QTest::newRow("spaces around") << " 5671 " << true << 5671 << false;
    // 70000 truncated to 16 bits is 70000 - 65536 = 4464, a real port; the row requires a refusal
    // instead.
    QTest::newRow("wraps to 4464 as 16 bits") << "70000" << false << 0 << true;
    QTest::newRow("one past") << "65536" << false << 0 << true;
    QTest::newRow("zero") << "0" << false << 0 << true;
    QTest::newRow("negative") << "-1" << false << 0 << true;
    // 4294972968 - 4294967296 = 5672, so a 32-bit truncation would land on the plain AMQP port.
    QTest::newRow("wraps to 5672 as 32 bits") << "4294972968" << false << 0 << true;
    QTest::newRow("past 64 bits") << "99999999999999999999" << false << 0 << true;
    // Empty or non-numeric text is invalid but not "out of range"; that flag marks only numeric
    // text outside 1..65535.
    QTest::newRow("empty") << "" << false << 0 << false;
    QTest::newRow("word") << "amqps" << false << 0 << false;
    QTest::newRow("number and word") << "5672x" << false << 0 << false;
}

void TestBrokerSettings::port()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, port);
    QFETCH(bool, outOfRange);

    // Seeded with 7 so a refused text can be seen to leave the output untouched.
    quint16 parsed = 7;
    QCOMPARE(brokerPortFromText(text, &parsed), valid);
    QCOMPARE(int(parsed), valid ? port : 7);
    QCOMPARE(isBrokerPortOutOfRange(text), outOfRange);

    // What a client logged in from such settings is given: the port, or
    // none at all (never one the text wraps to).
    if (!valid)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^porta do broker inválida")));
    // The third login field is the port text; for an invalid text the warning is expected and the
    // client's port must stay 0.
    AmqpClient client;
    configureBrokerClient(client,
                          {QStringLiteral("localhost"), QStringLiteral("/"), text, QStringLiteral("guest"),
                           QStringLiteral("guest"), QStringList()});
    QCOMPARE(int(client.port()), port);
}

// The link stays off: each attempt fails at once and says why, without a
// connect anywhere.
void TestBrokerSettings::invalidPortNeverConnects()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^porta do broker inválida")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no valid broker port")));
    AmqpClient client;
    // Reconnecting with no delay makes the refused attempt repeat at once, which lets a second
    // error arrive within the 3000 ms wait below.
    client.setAutoReconnect(true, 0);
    configureBrokerClient(client,
                          {QStringLiteral("127.0.0.1"), QStringLiteral("/"), QStringLiteral("70000"),
                           QStringLiteral("guest"), QStringLiteral("guest"), QStringList()});
    QSignalSpy errors(&client, &AmqpClient::error);
    QSignalSpy connected(&client, &AmqpClient::connected);
    client.connectToHost();
    QVERIFY(errors.wait(2000));
    // The error names the host, so a log shows which broker setting is broken.
    QCOMPARE(errors.first().first().toString(), QStringLiteral("no valid broker port for 127.0.0.1"));
    QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 2, 3000);
    QVERIFY(connected.isEmpty());
    QVERIFY(!client.isConnected());
}

void TestBrokerSettings::node_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("name") << "rabbit2.example.com:5671" << true << "rabbit2.example.com" << 5671;
    QTest::newRow("address, spaces") << " 10.0.0.3 : 5672 " << true << "10.0.0.3" << 5672;
    // A node needs both parts; a missing or empty port, a missing host, a port outside 1..65535 or
    // a space in the host is refused.
    QTest::newRow("no port") << "rabbit2" << false << QString() << 0;
    QTest::newRow("empty port") << "rabbit2:" << false << QString() << 0;
    QTest::newRow("no host") << ":5672" << false << QString() << 0;
    QTest::newRow("port out of range") << "rabbit2:70000" << false << QString() << 0;
    QTest::newRow("port zero") << "rabbit2:0" << false << QString() << 0;
    QTest::newRow("space in the host") << "rabbit 2:5672" << false << QString() << 0;
}

void TestBrokerSettings::node()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // Sentinel values show that a refused node leaves both outputs unchanged.
    QString host = QStringLiteral("unset");
    quint16 port = 1;
    QCOMPARE(brokerNodeFromText(text, &host, &port), valid);
    if (valid) {
        QTEST(host, "host");
        QTEST(int(port), "port");
    } else {
        QCOMPARE(host, QStringLiteral("unset"));
        QCOMPARE(int(port), 1);
    }
}

// The client's node and its failover list for each start in the list: a
// publisher that starts one further after each failure reaches every node,
// and a node written wrong is left out.
void TestBrokerSettings::failoverList_data()
{
    QTest::addColumn<int>("firstNode");
    QTest::addColumn<QStringList>("expected"); // "host:port", the client's node first
    const QStringList all {"a:5672", "b:5673", "c:5674"};
    QTest::newRow("first") << 0 << all;
    // Starting at index 1 rotates the list by one, so the remaining nodes are all still tried in
    // order.
    QTest::newRow("second") << 1 << QStringList {"b:5673", "c:5674", "a:5672"};
    QTest::newRow("third") << 2 << QStringList {"c:5674", "a:5672", "b:5673"};
    // Index 4 with three nodes wraps to 4 mod 3 = 1, the same order as "second".
    QTest::newRow("round again") << 4 << QStringList {"b:5673", "c:5674", "a:5672"};
    // -1 wraps to the last node, index 2.
    QTest::newRow("negative") << -1 << QStringList {"c:5674", "a:5672", "b:5673"};
}

void TestBrokerSettings::failoverList()
{
    QFETCH(int, firstNode);
    QFETCH(QStringList, expected);
    AmqpClient client;
    // "nowhere" has no port, so it is dropped with the warning below and three nodes remain.
    BrokerLogin login {QStringLiteral("a"),     QStringLiteral("/"),     QStringLiteral("5672"),
                       QStringLiteral("guest"), QStringLiteral("guest"), QStringList {"b:5673", "nowhere", "c:5674"}};
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^nó do broker inválido \"nowhere\" \\(host:porta\\): deixado de fora$")));
    configureBrokerClient(client, login, firstNode);
    // The client's own host and port come first, then otherNodes in their order.
    QStringList got {QStringLiteral("%1:%2").arg(client.host()).arg(client.port())};
    for (const AmqpClient::Node &node : client.otherNodes())
        got << QStringLiteral("%1:%2").arg(node.host).arg(node.port);
    QCOMPARE(got, expected);
}

void TestBrokerSettings::retryBackOff_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("spreadMs");
    // The spread starts at 500 ms and doubles with each failure: 500, 1000, 2000; three failures
    // would give 4000 but are capped at 3500.
    QTest::newRow("just lost") << 0 << 500;
    QTest::newRow("one failed attempt") << 1 << 1000;
    QTest::newRow("two") << 2 << 2000;
    QTest::newRow("three: at the ceiling") << 3 << 3500;
    // Any number of failures past the ceiling keeps the 3500 ms cap.
    QTest::newRow("a broker away for long") << 1000 << 3500;
}

// Reconnection waits are spread at random over a range that grows with the
// failures: stations that lose one node together do not all reach the next
// in the same instant.
void TestBrokerSettings::retryBackOff()
{
    QFETCH(int, failures);
    QFETCH(int, spreadMs);
    QCOMPARE(AmqpConnection::retrySpreadMs(failures), spreadMs);
    int lowest = spreadMs;
    int highest = 0;
    // 400 draws are enough to expect both ends of the range to be reached.
    for (int i = 0; i < 400; ++i) {
        const int wait = AmqpConnection::retryJitterMs(failures);
        QVERIFY(wait >= 0 && wait <= spreadMs);
        lowest = std::min(lowest, wait);
        highest = std::max(highest, wait);
    }
    // For a 3500 ms spread, at least one wait must fall below 875 ms and one above 2625 ms.
    QVERIFY2(lowest < spreadMs / 4 && highest > spreadMs * 3 / 4, "the waits are not spread over their range");
}

QTEST_GUILESS_MAIN(TestBrokerSettings)
#include "tst_brokersettings.moc"
