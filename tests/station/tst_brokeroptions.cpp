/*
 * Checks how broker.conf text becomes a BrokerOptions and what the station then decides from it,
 * without any broker. parse feeds raw text to parseBrokerOptions and compares mode, node list and
 * error text; missingFileIsTheLogsMode goes through readBrokerOptions on a temporary directory.
 * routes takes a message to a restaurant with messageRestaurant and then to an exchange with
 * brokerRoute. plainLanes combines parsed options, a BrokerLogin and the ZELPATO_BROKER_TLS
 * variable to check plainLaneRefusal and brokerProtectionName together.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "amqp/brokerlogin.h"
#include "station/brokeroptions.h"

// broker.conf as a technician writes it, and where each mode's messages
// travel. A file read wrong would leave a station in another mode than the
// restaurant's other stations, where they do not hear each other.
class TestBrokerOptions : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void missingFileIsTheLogsMode();
    void routes_data();
    void routes();
    void plainLanes_data();
    void plainLanes();
};

void TestBrokerOptions::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("lanes");
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QString>("errorPart");

    // An empty text is valid and gives the logs mode with no nodes; because parse presets
    // otherNodes, this row also shows that a successful parse replaces the node list even when the
    // text names no nodes.
    QTest::newRow("empty") << QByteArray() << true << false << QStringList() << QString();
    QTest::newRow("lanes with nodes") << QByteArray("# lanes\nmode = lanes\nnodes = rabbit2:5671, rabbit3:5671\n")
                                      << true << true << QStringList {"rabbit2:5671", "rabbit3:5671"} << QString();
    QTest::newRow("logs, CRLF, blank lines")
        << QByteArray("\r\nmode=logs\r\n\r\nnodes=b:5672\r\n") << true << false << QStringList {"b:5672"} << QString();
    QTest::newRow("empty node list") << QByteArray("nodes =\n") << true << false << QStringList() << QString();
    // Mode values match exactly, so "lane" and "LANES" both fail; lines are counted from 1.
    QTest::newRow("mode misspelt") << QByteArray("mode = lane\n") << false << false << QStringList()
                                   << QStringLiteral("line 1: mode \"lane\"");
    QTest::newRow("mode in capitals") << QByteArray("mode = LANES\n") << false << false << QStringList()
                                      << QStringLiteral("mode \"LANES\"");
    QTest::newRow("unknown key") << QByteArray("mode = lanes\nnode = b:5672\n") << false << false << QStringList()
                                 << QStringLiteral("line 2: unknown key \"node\"");
    // Each entry of nodes needs a port: "c" fails even after a valid "b:5672".
    QTest::newRow("node without port") << QByteArray("nodes = b:5672, c\n") << false << false << QStringList()
                                       << QStringLiteral("node \"c\"");
    QTest::newRow("no equals sign") << QByteArray("lanes\n") << false << false << QStringList()
                                    << QStringLiteral("\"lanes\" is not \"key = value\"");
    QTest::newRow("allow-plain misspelt") << QByteArray("mode = lanes\nallow-plain = sim\n") << false << false
                                          << QStringList() << QStringLiteral("line 2: allow-plain \"sim\"");
}

void TestBrokerOptions::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(bool, lanes);
    QFETCH(QStringList, nodes);
    QFETCH(QString, errorPart);

    BrokerOptions options;
    // Preset so that failing rows can prove nothing was half-read and valid rows that nothing
    // stale survives.
    options.otherNodes = QStringList {"untouched:1"};
    QString error;
    QCOMPARE(parseBrokerOptions(text, &options, &error), valid);
    if (valid) {
        QCOMPARE(options.mode == BrokerOptions::Mode::Lanes, lanes);
        QCOMPARE(options.otherNodes, nodes);
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        // Each error begins with this prefix and the line number, so it reads as one log line
        // about the file.
        QVERIFY(error.startsWith(QStringLiteral("broker.conf line ")));
        QCOMPARE(options.otherNodes, QStringList {"untouched:1"}); // nothing half-read
    }
}

void TestBrokerOptions::missingFileIsTheLogsMode()
{
    QTemporaryDir dir;
    BrokerOptions options;
    options.mode = BrokerOptions::Mode::Lanes;
    QString error;
    // A missing file is not an error: reading succeeds and resets the mode to logs even over the
    // Lanes preset.
    QVERIFY(readBrokerOptions(dir.filePath(QStringLiteral("broker.conf")), &options, &error));
    QCOMPARE(options.mode, BrokerOptions::Mode::Logs);
    QVERIFY(options.otherNodes.isEmpty());

    // Writing the same path afterwards shows the file is then read rather than skipped.
    QFile file(dir.filePath(QStringLiteral("broker.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("mode = lanes\n");
    file.close();
    QVERIFY(readBrokerOptions(file.fileName(), &options, &error));
    QCOMPARE(options.mode, BrokerOptions::Mode::Lanes);
}

void TestBrokerOptions::routes_data()
{
    QTest::addColumn<bool>("lanes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("exchange"); // empty: no lane for it
    QTest::newRow("logs: every message") << false << "statussite:42:1:0:30"
                                         << "logs";
    QTest::newRow("logs: even one without restaurant") << false << "sozinha"
                                                       << "logs";
    QTest::newRow("lane: the restaurant's") << true << "statussite:42:1:0:30"
                                            << "zelpato.r.42";
    QTest::newRow("lane: heartbeat") << true << "instancia:7:caixa:1"
                                     << "zelpato.r.7";
    QTest::newRow("lane: order status") << true << "status:42:1003:1"
                                        << "zelpato.r.42";
    // In lane mode a message without a restaurant field, with one that is not a number, or with
    // restaurant 0 has no lane.
    QTest::newRow("lane: no restaurant field") << true << "sozinha" << QString();
    QTest::newRow("lane: restaurant not a number") << true << "statussite:#:1:0:30" << QString();
    QTest::newRow("lane: restaurant 0") << true << "statussite:0:1:0:30" << QString();
}

// A station message goes on "logs", or on its restaurant's own fanout
// exchange, which the administrator declared: the station only checks it.
void TestBrokerOptions::routes()
{
    QFETCH(bool, lanes);
    QFETCH(QString, message);
    QFETCH(QString, exchange);
    const BrokerOptions::Mode mode = lanes ? BrokerOptions::Mode::Lanes : BrokerOptions::Mode::Logs;
    // Zero stands for no restaurant: "statussite:42:1:0:30" gives 42, while "statussite:#:1:0:30"
    // and "sozinha" give 0.
    const int restaurant = messageRestaurant(message);
    // Zero must match exactly the rows without an exchange, plus "sozinha", which in logs mode
    // still has "logs".
    QCOMPARE(restaurant == 0, exchange.isEmpty() || message == QLatin1String("sozinha"));
    // Rows without a lane end here, so brokerRoute is only asked for routes that exist.
    if (exchange.isEmpty())
        return;
    const BrokerRoute route = brokerRoute(mode, restaurant);
    QCOMPARE(route.exchange, exchange);
    QCOMPARE(route.type, QStringLiteral("fanout"));
    // Lane exchanges are declared passively, only checked against what the administrator made;
    // "logs" is declared actively.
    QCOMPARE(route.passive, lanes);
}

void TestBrokerOptions::plainLanes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("tlsVariable"); // ZELPATO_BROKER_TLS
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("protection");

    QTest::newRow("logs, plain") << QByteArray() << "5672" << QByteArray() << false << "sem TLS";
    QTest::newRow("lanes, plain") << QByteArray("mode = lanes\n") << "5672" << QByteArray() << true << "sem TLS";
    QTest::newRow("lanes, TLS port") << QByteArray("mode = lanes\n") << "5671" << QByteArray() << false << "TLS";
    // The variable forces TLS on a port that is not 5671.
    QTest::newRow("lanes, TLS forced on another port")
        << QByteArray("mode = lanes\n") << "25700" << QByteArray("1") << false << "TLS";
    // "off" turns TLS off even on 5671, so lanes refuse it.
    QTest::newRow("lanes, TLS forced off on the TLS port")
        << QByteArray("mode = lanes\n") << "5671" << QByteArray("off") << true << "sem TLS";
    QTest::newRow("lanes, plain allowed") << QByteArray("mode = lanes\nallow-plain = yes\n") << "5672" << QByteArray()
                                          << false << "sem TLS (allow-plain = yes)";
    QTest::newRow("lanes, plain not allowed")
        << QByteArray("mode = lanes\nallow-plain = no\n") << "5672" << QByteArray() << true << "sem TLS";
    // A port that is not a number counts as plain, so lanes refuse it.
    QTest::newRow("lanes, port unreadable")
        << QByteArray("mode = lanes\n") << "porta" << QByteArray() << true << "sem TLS";
}

// A lane station's broker password and messages are its restaurant's: in
// lane mode the link goes over TLS unless broker.conf allows plain AMQP.
void TestBrokerOptions::plainLanes()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, port);
    QFETCH(QByteArray, tlsVariable);
    QFETCH(bool, refused);
    QFETCH(QString, protection);
    BrokerOptions options;
    QString error;
    // Every row's text is valid; a parse error would mask the refusal checks, so its text is
    // printed.
    QVERIFY2(parseBrokerOptions(text, &options, &error), qPrintable(error));
    const BrokerLogin login {QStringLiteral("rabbit.example.com"), QStringLiteral("/"),     port,
                             QStringLiteral("restaurante-42"),     QStringLiteral("senha"), QStringList()};
    // Set before both calls below, which read it along with the port.
    qputenv("ZELPATO_BROKER_TLS", tlsVariable);
    const QString refusal = plainLaneRefusal(options, login);
    QCOMPARE(!refusal.isEmpty(), refused);
    // A refusal names the setting that lifts it and the port, for example "5672" in the plain
    // lanes row.
    if (refused)
        QVERIFY2(refusal.contains(QLatin1String("allow-plain = yes")) && refusal.contains(port), qPrintable(refusal));
    // The label is checked on refused rows as well: they all read "sem TLS".
    QCOMPARE(brokerProtectionName(options, login), protection);
    qunsetenv("ZELPATO_BROKER_TLS");
}

// Runs without an application object, as none of these checks need an event loop.
QTEST_APPLESS_MAIN(TestBrokerOptions)
#include "tst_brokeroptions.moc"
