#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The station program as a technician starts it, in an empty working
// folder. A ZELPATO_BROKER_TLS it cannot read must stop it before it opens a
// window or the broker link: taken as "no TLS" it would send the broker
// password in the clear.
class TestStationStart : public QObject
{
    Q_OBJECT

private slots:
    void refusesUnreadableTlsVariable_data();
    void refusesUnreadableTlsVariable();
    void refusesUnreadableBrokerOptions();

private:
    struct Run
    {
        bool finished = false;
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Run runStation(const QByteArray &tls, const QStringList &arguments,
                          const QByteArray &brokerConf = QByteArray());
};

TestStationStart::Run TestStationStart::runStation(const QByteArray &tls, const QStringList &arguments,
                                                   const QByteArray &brokerConf)
{
    QTemporaryDir folder;
    if (!brokerConf.isEmpty()) {
        QFile file(folder.filePath(QStringLiteral("broker.conf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(brokerConf) != brokerConf.size())
            return Run();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZELPATO_BROKER_TLS"), QString::fromLatin1(tls));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The check's internet probe stays on loopback, on a port nothing serves.
    environment.insert(QStringLiteral("ZELPATO_PROBE_URL"), QStringLiteral("http://127.0.0.1:9/"));
    environment.remove(QStringLiteral("ZELPATO_TEST_CONTROL"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZELPATO_STATION_EXE),
                  QStringList {QStringLiteral("--workdir"), folder.path()} + arguments);
    Run run;
    run.finished = process.waitForFinished(20000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestStationStart::refusesUnreadableTlsVariable_data()
{
    QTest::addColumn<QByteArray>("tls");
    QTest::newRow("typo") << QByteArray("ture");
    QTest::newRow("other word") << QByteArray("enabled");
    QTest::newRow("number") << QByteArray("2");
}

void TestStationStart::refusesUnreadableTlsVariable()
{
    QFETCH(QByteArray, tls);
    const QString message
        = QStringLiteral("ZELPATO_BROKER_TLS=\"%1\" is not a valid value").arg(QString::fromLatin1(tls));

    const Run start = runStation(tls, {});
    QVERIFY2(start.finished, "the station started");
    QCOMPARE(start.exitCode, 1);
    QVERIFY2(start.err.contains(QStringLiteral("zelpato-station: ") + message), qPrintable(start.err));

    // --check names it as the broker's failure.
    const Run check = runStation(tls, {QStringLiteral("--check")});
    QVERIFY(check.finished);
    QCOMPARE(check.exitCode, 1);
    QVERIFY2(check.out.contains(QStringLiteral("[FALHA] broker: ") + message), qPrintable(check.out));
}

// A broker.conf it cannot read stops it too: a station in another mode than
// the restaurant's others would not hear them.
void TestStationStart::refusesUnreadableBrokerOptions()
{
    const Run start = runStation(QByteArray(), {}, "mode = lanes\nnodes = rabbit2\n");
    QVERIFY2(start.finished, "the station started");
    QCOMPARE(start.exitCode, 1);
    QVERIFY2(
        start.err.contains(QStringLiteral("zelpato-station: broker.conf line 2: node \"rabbit2\" is not host:port")),
        qPrintable(start.err));
}

QTEST_GUILESS_MAIN(TestStationStart)
#include "tst_stationstart.moc"
