/*
 * Runs the station program with `--check` in a fresh temporary working folder for each data row
 * and compares the broker lines it prints with expected fragments. `initTestCase` starts the
 * development platform against the test broker and runs the lane-user script once, so the
 * restricted user exists before any row runs. `runCheck` writes config.conf, and broker.conf when
 * a row gives one, starts the process with a controlled environment, waits for it, and keeps only
 * the broker lines of its standard output. `brokerLines` can point the config at a closed port so
 * that broker.conf's node list must be used. Each row needs the same number of lines as fragments,
 * and each fragment must appear in the line at the same index.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "brokerpeer.h"
#include "platformprocess.h"
#include "services.h"
#include "settings/configfile.h"
#include "stationfiles.h"

// `zelpato-station --check` in a working folder set up for the development
// platform and the test broker: what it says of the broker for each
// broker.conf a technician may write. The check's internet probe goes to a
// loopback port nothing serves, so the run always ends with exit status 1;
// the lines are what is looked at.
class TestStationCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void brokerLines_data();
    void brokerLines();

private:
    // Returns the broker lines in the order printed. When the folder cannot be prepared or the
    // process hangs, it returns one line naming the problem, so the count or text comparison in
    // `brokerLines` fails and shows it. `errors` is filled only when the process finished.
    QStringList runCheck(const QByteArray &brokerConf, quint16 brokerPort, const QString &brokerUser,
                         QString *errors = nullptr);

    // Started once for the whole test case; each child process reaches it through the port passed
    // as ZELPATO_DEV_PORT.
    PlatformProcess m_platform;
};

void TestStationCheck::initTestCase()
{
    // If the platform fails to start, the whole test case stops and the platform's error text is
    // the message.
    QVERIFY2(m_platform.start(testBrokerPort()), m_platform.errors().constData());
    // Restaurant 42's lane and its own broker user, held to it, as the
    // broker's administrator makes them.
    QString output;
    // The script's combined output becomes the failure message. The run folder is ZELPATO_RUN when
    // that variable is set and the system temp path otherwise. The user and password made here are
    // the ones `runCheck` puts in config.conf when a row names "restaurante-42".
    QVERIFY2(runServiceScript(
                 QStringLiteral("'" ZELPATO_SOURCE_DIR "/scripts/lane-user' -n zelpato-%1@localhost 42 senha-42")
                     .arg(testBrokerPort()),
                 testBrokerPort(), qEnvironmentVariable("ZELPATO_RUN", QDir::tempPath()), 60000, &output),
             qPrintable(output));
}

QStringList TestStationCheck::runCheck(const QByteArray &brokerConf, quint16 brokerPort, const QString &brokerUser,
                                       QString *errors)
{
    // A new folder per call keeps one row's broker.conf from reaching the next. The folder is
    // removed when `runCheck` returns, after the process has finished or been killed.
    QTemporaryDir folder;
    ConfigForm form = developmentConfigForm(brokerPort);
    // An empty user keeps the development form's own user. Any other user is given the password
    // created in `initTestCase`.
    if (!brokerUser.isEmpty()) {
        form.brokerUser = brokerUser;
        form.brokerPassword = QStringLiteral("senha-42");
    }
    if (!saveConfigFile(folder.filePath(QString::fromLatin1(kConfigFileName)), form))
        return {QStringLiteral("config.conf not written")};
    // Null means "no broker.conf at all". An empty but non-null array would still write an empty
    // file.
    if (!brokerConf.isNull()) {
        QFile file(folder.filePath(QStringLiteral("broker.conf")));
        // A short write counts as a failure, as a failed open does.
        if (!file.open(QIODevice::WriteOnly) || file.write(brokerConf) != brokerConf.size())
            return {QStringLiteral("broker.conf not written")};
    }
    // Starting from the system environment keeps PATH and the like. The two removals below stop
    // variables set in the shell running the tests from changing what the check does.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZELPATO_DEV_PORT"), QString::number(m_platform.port()));
    environment.insert(QStringLiteral("ZELPATO_PROBE_URL"), QStringLiteral("http://127.0.0.1:9/"));
    // Offscreen lets the station run where no display exists.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("ZELPATO_BROKER_TLS"));
    environment.remove(QStringLiteral("ZELPATO_TEST_CONTROL"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZELPATO_STATION_EXE),
                  {QStringLiteral("--workdir"), folder.path(), QStringLiteral("--check")});
    // After 60 s the process is killed, and the short second wait lets it be reaped before the
    // QProcess goes out of scope.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return {QStringLiteral("--check did not finish")};
    }
    // Standard error is kept only to show next to a mismatching line.
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    QStringList brokerLines;
    // Output is split on newlines and filtered by marker text, so other check lines, such as the
    // failing internet probe, are ignored. The order stays as printed.
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String(" broker: ")) || line.contains(QLatin1String(" permissões do broker: ")))
            brokerLines << line;
    }
    return brokerLines;
}

void TestStationCheck::brokerLines_data()
{
    QTest::addColumn<QByteArray>("brokerConf"); // null: no file
    QTest::addColumn<bool>("firstNodeDown");
    QTest::addColumn<QString>("brokerUser"); // empty: guest
    QTest::addColumn<QStringList>("expectedParts"); // one per line, in order

    // The expected node text always uses the real broker port, even in the row whose config points
    // elsewhere.
    const QString broker = QStringLiteral("localhost:%1").arg(testBrokerPort());
    QTest::newRow("no broker.conf: logs")
        << QByteArray() << false << QString()
        << QStringList {QStringLiteral("[ok]    broker: amqp://localhost:%1, nó %2, modo logs")
                            .arg(testBrokerPort())
                            .arg(broker)};
    // The suite's broker user may do anything: the check must say that a
    // lane station's user may speak for every restaurant.
    QTest::newRow("lanes, user allowed everywhere")
        << QByteArray("mode = lanes\nallow-plain = yes\n") << false << QString()
        << QStringList {QStringLiteral("[ok]    broker: amqp://localhost:%1, nó %2, modo lanes")
                            .arg(testBrokerPort())
                            .arg(broker),
                        QStringLiteral(
                            "[FALHA] permissões do broker: faixa 42 ligada, mas o broker deixou publicar em \"logs\"")};
    // The config names a closed port while broker.conf lists the real broker as its only node. A
    // line naming that node shows the check went on past the dead one. Only the node and mode
    // fragment is compared.
    QTest::newRow("first node down, the next reached") << QByteArray("nodes = ") + broker.toUtf8()
            + "\n" << true << QString() << QStringList {QStringLiteral("nó %1, modo logs").arg(broker)};
    // With the restaurant's own user, the broker line also names the user, the lane exchange and
    // the plain-connection allowance, and the permission line reports publishing to "logs" as
    // refused.
    QTest::newRow("lanes, the restaurant's own user")
        << QByteArray("mode = lanes\nallow-plain = yes\n") << false << QStringLiteral("restaurante-42")
        << QStringList {
               QStringLiteral("[ok]    broker: amqp://localhost:%1, nó %2, modo lanes, usuário restaurante-42, "
                              "exchange \"zelpato.r.42\" utilizável; sem TLS (allow-plain = yes)")
                   .arg(testBrokerPort())
                   .arg(broker),
               QStringLiteral("[ok]    permissões do broker: faixa 42 ligada; publicar em \"logs\" recusado")};
    // The restaurant's password would cross the network in the clear.
    QTest::newRow("lanes without TLS")
        << QByteArray("mode = lanes\n") << false << QStringLiteral("restaurante-42")
        << QStringList {QStringLiteral("[FALHA] broker: amqp://localhost:%1: modo lanes sem TLS recusado")
                            .arg(testBrokerPort())};
    // The misspelt mode is reported with its line number in broker.conf.
    QTest::newRow("broker.conf misspelt")
        << QByteArray("mode = lane\n") << false << QString()
        << QStringList {
               QStringLiteral("[FALHA] broker: broker.conf line 1: mode \"lane\" is neither \"logs\" nor \"lanes\"")};
}

void TestStationCheck::brokerLines()
{
    QFETCH(QByteArray, brokerConf);
    QFETCH(bool, firstNodeDown);
    QFETCH(QString, brokerUser);
    QFETCH(QStringList, expectedParts);
    quint16 port = testBrokerPort();
    // Listening on port 0 gets a free loopback port. The server closes when `reserved` leaves the
    // block, so the port is known and nothing answers on it.
    if (firstNodeDown) {
        QTcpServer reserved; // a port that answers nothing once closed
        QVERIFY(reserved.listen(QHostAddress::LocalHost));
        port = reserved.serverPort();
    }
    QString errors;
    const QStringList lines = runCheck(brokerConf, port, brokerUser, &errors);
    // Comparing the counts first lets the loop index both lists safely.
    QCOMPARE(lines.size(), expectedParts.size());
    // Each fragment is a substring match against the line at the same position. On failure the
    // message shows that line followed by the station's standard error.
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines.at(i).contains(expectedParts.at(i)), qPrintable(lines.at(i) + QStringLiteral("\n") + errors));
}

// A core application without a GUI gives QProcess its event loop; the station itself runs
// offscreen.
QTEST_GUILESS_MAIN(TestStationCheck)
#include "tst_stationcheck.moc"
