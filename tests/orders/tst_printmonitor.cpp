#include <unistd.h>

#include <memory>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "orders/printing.h"
#include "printers.h"
#include "orders/printmonitor.h"
#include "settings/stationsettings.h"

namespace {

const char kReceipt[] = "<p style='font-size:13px'>Pedido: 1005 <br>Entrega: 12:45<br>Não é documento fiscal<br><br></p>";

} // namespace

// The print monitor against real CUPS queues of the test's own (so the
// shared receipt printers of the other tests are never disturbed): a job on
// a healthy queue is confirmed; a failing printer and a stopped one show
// within seconds and ring; after the repair either the queued job prints or
// the reprint does, one receipt and never two; a removed printer, a job
// still pending across a restart and an unreadable record.
class TstPrintMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void healthyQueueConfirms();
    void failingPrinterShowsAndReprintsOnce();
    void stoppedQueuePrintsWhenEnabled();
    void removedPrinterShows();
    void pendingJobSurvivesARestart();
    void unreadableRecordIsSetAside();

private:
    int outputs() const;
    bool waitForLine(const QString &line, int timeoutMs);
    std::unique_ptr<PrintMonitor> makeMonitor();
    // Polls the monitor every second (the window polls every 5 s).
    bool pollUntil(const std::function<bool()> &condition, int timeoutMs);

    QTemporaryDir m_root;
    QString m_queue;
    QString m_folder;
    QString m_record;
    std::unique_ptr<TestPrinterQueue> m_printer;
    std::unique_ptr<PrintMonitor> m_monitor;
};

void TstPrintMonitor::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("creating CUPS queues needs root; scripts/test runs the suite as root");
    QVERIFY(m_root.isValid());
    QVERIFY(TestPrinterQueue::installBackend());
    QVERIFY(QFile::setPermissions(m_root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                      | QFileDevice::ExeOther));
}

void TstPrintMonitor::cleanupTestCase()
{
    TestPrinterQueue::removeBackend();
}

void TstPrintMonitor::init()
{
    static int cases = 0;
    m_queue = QStringLiteral("ZelpatoTeste%1_%2").arg(getpid()).arg(++cases);
    m_folder = m_root.filePath(m_queue);
    QVERIFY(QDir().mkpath(m_folder));
    QString output;
    m_printer = std::make_unique<TestPrinterQueue>(m_queue, m_folder);
    QVERIFY2(m_printer->create(&output), qPrintable(output));
    stationSettings() = StationSettings();
    stationSettings().impressoras = QStringList{m_queue};
    m_record = m_root.filePath(m_queue + QStringLiteral(".json"));
    m_monitor = makeMonitor();
}

void TstPrintMonitor::cleanup()
{
    m_monitor.reset();
    m_printer.reset();
}

std::unique_ptr<PrintMonitor> TstPrintMonitor::makeMonitor()
{
    auto monitor = std::make_unique<PrintMonitor>(m_record);
    monitor->setPrinters({m_queue});
    return monitor;
}

int TstPrintMonitor::outputs() const
{
    return m_printer->outputs();
}

bool TstPrintMonitor::pollUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QSignalSpy polled(m_monitor.get(), &PrintMonitor::polled);
        m_monitor->poll();
        polled.wait(5000);
        if (condition())
            return true;
        QTest::qWait(1000);
    }
    return condition();
}

bool TstPrintMonitor::waitForLine(const QString &line, int timeoutMs)
{
    return pollUntil([&] { return m_monitor->troubleLines() == QStringList{line}; }, timeoutMs);
}

void TstPrintMonitor::healthyQueueConfirms()
{
    QSignalSpy changed(m_monitor.get(), &PrintMonitor::changed);
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, 1005), 1);
    QCOMPARE(m_monitor->jobs().receipts().size(), 1);
    QVERIFY(m_monitor->jobs().receipts().first().jobName.startsWith(QLatin1String("zelpato-pedido-1005-")));
    QVERIFY(pollUntil([&] { return m_monitor->jobs().receipts().isEmpty(); }, 20000));
    QCOMPARE(outputs(), 1);
    QVERIFY(m_monitor->troubleLines().isEmpty());
    QVERIFY(!m_monitor->wantsAlarm());
    QCOMPARE(changed.size(), 0);
    // Confirmed receipts leave nothing behind in the record.
    std::unique_ptr<PrintMonitor> restarted;
    m_monitor.reset();
    restarted = makeMonitor();
    QVERIFY(restarted->jobs().receipts().isEmpty());
}

// Out of paper: the receipt is reported within seconds and rings; after the
// repair "Reimprimir" cancels the original still held and prints once.
void TstPrintMonitor::failingPrinterShowsAndReprintsOnce()
{
    m_printer->setFailing(true);
    QSignalSpy troubles(m_monitor.get(), &PrintMonitor::newTrouble);
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, 1005), 1);

    const QString lineStart = QStringLiteral("Impressora %1").arg(m_queue);
    QVERIFY2(pollUntil([&] { return m_monitor->hasFailedReceipts(); }, 10000),
             qPrintable(m_monitor->troubleLines().join(QLatin1Char('|'))));
    QVERIFY(m_monitor->troubleLines().first().startsWith(lineStart));
    QVERIFY2(m_monitor->troubleLines().first().endsWith(QStringLiteral("pedido 1005 não impresso")),
             qPrintable(m_monitor->troubleLines().join(QLatin1Char('|'))));
    QVERIFY(m_monitor->wantsAlarm());
    QVERIFY(!troubles.isEmpty());
    m_monitor->acknowledge();
    QVERIFY(!m_monitor->wantsAlarm());
    const int original = m_monitor->jobs().receipts().first().jobId;
    QVERIFY(original > 0);

    m_printer->setFailing(false);
    m_printer->setStopped(false);   // in case the failure stopped the queue
    m_monitor->reprint();
    QVERIFY(pollUntil([&] { return m_monitor->jobs().receipts().isEmpty() && outputs() == 1; }, 30000));
    QVERIFY(m_monitor->troubleLines().isEmpty());
    // The original can never come out as well: it was cancelled, or it had
    // printed and then nothing was printed again.
    QString jobs;
    QVERIFY(runCommand(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), m_queue},
                &jobs));
    QVERIFY(!jobs.contains(QStringLiteral("%1-%2 ").arg(m_queue).arg(original)) || outputs() == 1);
    QString notCompleted;
    QVERIFY(runCommand(QStringLiteral("lpstat"), {QStringLiteral("-o"), m_queue}, &notCompleted));
    QVERIFY2(notCompleted.trimmed().isEmpty(), qPrintable(notCompleted));
    QCOMPARE(outputs(), 1);
}

// A stopped queue keeps the job: the failure shows at once, and the job
// prints (and clears the failure by itself) once the queue is enabled.
void TstPrintMonitor::stoppedQueuePrintsWhenEnabled()
{
    QVERIFY(runCommand(QStringLiteral("cupsdisable"), {m_queue}));
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, 1005), 1);
    QVERIFY(waitForLine(QStringLiteral("Impressora %1 (parada): pedido 1005 não impresso").arg(m_queue), 10000));
    QVERIFY(m_monitor->wantsAlarm());
    QCOMPARE(outputs(), 0);

    QVERIFY(runCommand(QStringLiteral("cupsenable"), {m_queue}));
    QVERIFY(pollUntil([&] { return m_monitor->troubleLines().isEmpty(); }, 20000));
    QVERIFY(m_monitor->jobs().receipts().isEmpty());
    QCOMPARE(outputs(), 1);
}

void TstPrintMonitor::removedPrinterShows()
{
    QVERIFY(pollUntil([&] { return true; }, 1000));
    QVERIFY(m_monitor->troubleLines().isEmpty());
    QVERIFY(runCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_queue}));
    QVERIFY(waitForLine(QStringLiteral("Impressora %1: não encontrada").arg(m_queue), 10000));
    QVERIFY(m_monitor->wantsAlarm());
}

// The station closes while a receipt waits on a stopped queue: the next
// start shows it and confirms it once the queue prints it.
void TstPrintMonitor::pendingJobSurvivesARestart()
{
    QVERIFY(runCommand(QStringLiteral("cupsdisable"), {m_queue}));
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, 1005), 1);
    m_monitor.reset();
    QVERIFY(QFile::exists(m_record));

    m_monitor = makeMonitor();
    QCOMPARE(m_monitor->jobs().receipts().size(), 1);
    QCOMPARE(m_monitor->jobs().receipts().first().order, 1005);
    QVERIFY(waitForLine(QStringLiteral("Impressora %1 (parada): pedido 1005 não impresso").arg(m_queue), 10000));
    QVERIFY(runCommand(QStringLiteral("cupsenable"), {m_queue}));
    QVERIFY(pollUntil([&] { return m_monitor->jobs().receipts().isEmpty(); }, 20000));
    QCOMPARE(outputs(), 1);
}

void TstPrintMonitor::unreadableRecordIsSetAside()
{
    m_monitor.reset();
    QFile record(m_record);
    QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    record.write("{\"version\":1,\"receipts\":[{\"job_name\"");
    record.close();

    m_monitor = makeMonitor();
    QVERIFY(m_monitor->jobs().receipts().isEmpty());
    QVERIFY(!m_monitor->recordSetAside().isEmpty());
    QVERIFY(QFile::exists(m_monitor->recordSetAside()));
    QVERIFY(!QFile::exists(m_record));
    // The station goes on: a new receipt is followed and recorded.
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, 1006), 1);
    QVERIFY(QFile::exists(m_record));
}

QTEST_MAIN(TstPrintMonitor)
#include "tst_printmonitor.moc"
