#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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
};

void TestBrokerOptions::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("lanes");
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("empty") << QByteArray() << true << false << QStringList() << QString();
    QTest::newRow("lanes with nodes") << QByteArray("# lanes\nmode = lanes\nnodes = rabbit2:5671, rabbit3:5671\n")
                                      << true << true << QStringList {"rabbit2:5671", "rabbit3:5671"} << QString();
    QTest::newRow("logs, CRLF, blank lines")
        << QByteArray("\r\nmode=logs\r\n\r\nnodes=b:5672\r\n") << true << false << QStringList {"b:5672"} << QString();
    QTest::newRow("empty node list") << QByteArray("nodes =\n") << true << false << QStringList() << QString();
    QTest::newRow("mode misspelt") << QByteArray("mode = lane\n") << false << false << QStringList()
                                   << QStringLiteral("line 1: mode \"lane\"");
    QTest::newRow("mode in capitals") << QByteArray("mode = LANES\n") << false << false << QStringList()
                                      << QStringLiteral("mode \"LANES\"");
    QTest::newRow("unknown key") << QByteArray("mode = lanes\nnode = b:5672\n") << false << false << QStringList()
                                 << QStringLiteral("line 2: unknown key \"node\"");
    QTest::newRow("node without port") << QByteArray("nodes = b:5672, c\n") << false << false << QStringList()
                                       << QStringLiteral("node \"c\"");
    QTest::newRow("no equals sign") << QByteArray("lanes\n") << false << false << QStringList()
                                    << QStringLiteral("\"lanes\" is not \"key = value\"");
}

void TestBrokerOptions::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(bool, lanes);
    QFETCH(QStringList, nodes);
    QFETCH(QString, errorPart);

    BrokerOptions options;
    options.otherNodes = QStringList {"untouched:1"};
    QString error;
    QCOMPARE(parseBrokerOptions(text, &options, &error), valid);
    if (valid) {
        QCOMPARE(options.mode == BrokerOptions::Mode::Lanes, lanes);
        QCOMPARE(options.otherNodes, nodes);
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY2(error.contains(errorPart), qPrintable(error));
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
    QVERIFY(readBrokerOptions(dir.filePath(QStringLiteral("broker.conf")), &options, &error));
    QCOMPARE(options.mode, BrokerOptions::Mode::Logs);
    QVERIFY(options.otherNodes.isEmpty());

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
    const int restaurant = messageRestaurant(message);
    QCOMPARE(restaurant == 0, exchange.isEmpty() || message == QLatin1String("sozinha"));
    if (exchange.isEmpty())
        return;
    const BrokerRoute route = brokerRoute(mode, restaurant);
    QCOMPARE(route.exchange, exchange);
    QCOMPARE(route.type, QStringLiteral("fanout"));
    QCOMPARE(route.passive, lanes);
}

QTEST_APPLESS_MAIN(TestBrokerOptions)
#include "tst_brokeroptions.moc"
