#include <unistd.h>

#include <algorithm>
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
#include "orders/printwatch.h"
#include "settings/stationsettings.h"

namespace {

const char kReceipt[]
    = "<p style='font-size:13px'>Pedido: 1005 <br>Entrega: 12:45<br>Não é documento fiscal<br><br></p>";

// An order number no earlier run used: CUPS keeps its job history, and
// jobs are counted by the order in their titles.
int uniqueOrder()
{
    static int count = 0;
    return int(getpid() % 1000000) * 100 + ++count;
}

} // namespace

// The print monitor against real CUPS queues of the test's own (so the
// shared receipt printers of the other tests are never disturbed): a job on
// a healthy queue is confirmed; a failing printer and a stopped one show
// within seconds and ring; after the repair either the queued job prints or
// the reprint does, one receipt and never two; a removed printer, a job
// still pending across a restart and an unreadable record.
class TestPrintMonitor : public QObject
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
    void printerNames_data();
    void printerNames();
    void reprintToARemovedPrinterKeepsTheReceipt();
    void stoppedDuringAReprint_data();
    void stoppedDuringAReprint();
    void refusedCancelIsNotReprinted();
    void failedReceiptWithoutJobIdIsCancelledFirst();

private:
    int outputs() const;
    bool waitForLine(const QString &line, int timeoutMs);
    std::unique_ptr<PrintMonitor> makeMonitor();
    // Polls the monitor every second (the window polls every 5 s).
    bool pollUntil(const std::function<bool()> &condition, int timeoutMs);
    // A second queue of the test's own, made on first use.
    TestPrinterQueue &secondQueue();
    // Waits until the reprint's answer has been applied.
    bool waitForReprint();
    // The station's print jobs the printing system knows for `order`, on
    // any queue (titles start "zelpato-pedido-<order>-").
    int jobsInCups(int order);
    // Replaces the record file's receipts by what `edit` makes of them.
    void editRecord(const std::function<void(QList<TrackedReceipt> &)> &edit);

    QTemporaryDir m_root;
    QString m_queue;
    QString m_folder;
    QString m_record;
    std::unique_ptr<TestPrinterQueue> m_printer;
    std::unique_ptr<TestPrinterQueue> m_second;
    std::unique_ptr<PrintMonitor> m_monitor;
};

void TestPrintMonitor::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("creating CUPS queues needs root; scripts/test runs the suite as root");
    QVERIFY(m_root.isValid());
    QVERIFY(TestPrinterQueue::installBackend());
    QVERIFY(QFile::setPermissions(m_root.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
}

void TestPrintMonitor::cleanupTestCase()
{
    TestPrinterQueue::removeBackend();
}

void TestPrintMonitor::init()
{
    static int cases = 0;
    m_queue = QStringLiteral("ZelpatoTeste%1_%2").arg(getpid()).arg(++cases);
    m_folder = m_root.filePath(m_queue);
    QVERIFY(QDir().mkpath(m_folder));
    QString output;
    m_printer = std::make_unique<TestPrinterQueue>(m_queue, m_folder);
    QVERIFY2(m_printer->create(&output), qPrintable(output));
    stationSettings() = StationSettings();
    stationSettings().impressoras = QStringList {m_queue};
    m_record = m_root.filePath(m_queue + QStringLiteral(".json"));
    m_monitor = makeMonitor();
}

void TestPrintMonitor::cleanup()
{
    m_monitor.reset();
    // A queue left under the refusing policy could not lose its jobs.
    runCommand(QStringLiteral("lpadmin"),
               {QStringLiteral("-p"), m_queue, QStringLiteral("-o"), QStringLiteral("printer-op-policy=default")});
    m_printer.reset();
    m_second.reset();
}

TestPrinterQueue &TestPrintMonitor::secondQueue()
{
    if (!m_second) {
        const QString name = m_queue + QStringLiteral("_2");
        const QString folder = m_root.filePath(name);
        QDir().mkpath(folder);
        m_second = std::make_unique<TestPrinterQueue>(name, folder);
        QString output;
        if (!m_second->create(&output))
            qWarning("second queue: %s", qPrintable(output));
    }
    return *m_second;
}

bool TestPrintMonitor::waitForReprint()
{
    return QTest::qWaitFor([&] { return m_monitor->jobs().reprintsInProgress().isEmpty(); }, 20000);
}

int TestPrintMonitor::jobsInCups(int order)
{
    const QString prefix = QStringLiteral("zelpato-pedido-%1-").arg(order);
    const CupsSnapshot cups = readCups({}, 3000);
    return int(std::count_if(cups.jobs.cbegin(), cups.jobs.cend(),
                             [&prefix](const CupsJob &job) { return job.title.startsWith(prefix); }));
}

void TestPrintMonitor::editRecord(const std::function<void(QList<TrackedReceipt> &)> &edit)
{
    QFile file(m_record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    PrintJobs record;
    QVERIFY(record.fromJson(file.readAll()));
    file.close();
    QList<TrackedReceipt> receipts = record.receipts();
    edit(receipts);
    PrintJobs edited;
    for (const TrackedReceipt &receipt : receipts)
        edited.add(receipt);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(edited.toJson());
}

std::unique_ptr<PrintMonitor> TestPrintMonitor::makeMonitor()
{
    auto monitor = std::make_unique<PrintMonitor>(m_record);
    monitor->setPrinters({m_queue});
    return monitor;
}

int TestPrintMonitor::outputs() const
{
    return m_printer->outputs();
}

bool TestPrintMonitor::pollUntil(const std::function<bool()> &condition, int timeoutMs)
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

bool TestPrintMonitor::waitForLine(const QString &line, int timeoutMs)
{
    return pollUntil([&] { return m_monitor->troubleLines() == QStringList {line}; }, timeoutMs);
}

void TestPrintMonitor::healthyQueueConfirms()
{
    QSignalSpy changed(m_monitor.get(), &PrintMonitor::changed);
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, 1005), 1);
    QCOMPARE(m_monitor->jobs().receipts().size(), 1);
    QVERIFY(m_monitor->jobs().receipts().first().jobName.startsWith(QLatin1String("zelpato-pedido-1005-")));
    // The record holds the receipt's text (customers' data): owner only.
    QCOMPARE(QFile::permissions(m_record) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
void TestPrintMonitor::failingPrinterShowsAndReprintsOnce()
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
    m_printer->setStopped(false); // in case the failure stopped the queue
    m_monitor->reprint();
    QVERIFY(pollUntil([&] { return m_monitor->jobs().receipts().isEmpty() && outputs() == 1; }, 30000));
    QVERIFY(m_monitor->troubleLines().isEmpty());
    // The original can never come out as well: it was cancelled, or it had
    // printed and then nothing was printed again.
    QString jobs;
    QVERIFY(runCommand(QStringLiteral("lpstat"),
                       {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), m_queue}, &jobs));
    QVERIFY(!jobs.contains(QStringLiteral("%1-%2 ").arg(m_queue).arg(original)) || outputs() == 1);
    QString notCompleted;
    QVERIFY(runCommand(QStringLiteral("lpstat"), {QStringLiteral("-o"), m_queue}, &notCompleted));
    QVERIFY2(notCompleted.trimmed().isEmpty(), qPrintable(notCompleted));
    QCOMPARE(outputs(), 1);
}

// A stopped queue keeps the job: the failure shows at once, and the job
// prints (and clears the failure by itself) once the queue is enabled.
void TestPrintMonitor::stoppedQueuePrintsWhenEnabled()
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

void TestPrintMonitor::removedPrinterShows()
{
    QVERIFY(pollUntil([&] { return true; }, 1000));
    QVERIFY(m_monitor->troubleLines().isEmpty());
    QVERIFY(runCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_queue}));
    QVERIFY(waitForLine(QStringLiteral("Impressora %1: não encontrada").arg(m_queue), 10000));
    QVERIFY(m_monitor->wantsAlarm());
}

// The station closes while a receipt waits on a stopped queue: the next
// start shows it and confirms it once the queue prints it.
void TestPrintMonitor::pendingJobSurvivesARestart()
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

void TestPrintMonitor::unreadableRecordIsSetAside()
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

// Configured printer names that the system has and has not: each known
// printer gets exactly one copy, no other printer gets the unknown one's,
// and the unknown one's copy is a failed receipt (line, alarm) that
// "Reimprimir" prints once the printer is installed.
void TestPrintMonitor::printerNames_data()
{
    QTest::addColumn<QStringList>("names"); // "first", "second" or "gone"
    QTest::newRow("known, unknown") << QStringList {QStringLiteral("first"), QStringLiteral("gone")};
    QTest::newRow("unknown, known") << QStringList {QStringLiteral("gone"), QStringLiteral("second")};
    QTest::newRow("known, known") << QStringList {QStringLiteral("first"), QStringLiteral("second")};
}

void TestPrintMonitor::printerNames()
{
    QFETCH(QStringList, names);
    const int order = uniqueOrder();
    TestPrinterQueue &second = secondQueue();
    const QString goneName = m_queue + QStringLiteral("_Removida");
    QStringList printers;
    for (const QString &name : names)
        printers.append(name == QLatin1String("first")        ? m_queue
                            : name == QLatin1String("second") ? second.name()
                                                              : goneName);
    stationSettings().impressoras = printers;
    m_monitor->setPrinters(printers);
    const int first = int(names.count(QStringLiteral("first")));
    const int secondCopies = int(names.count(QStringLiteral("second")));
    const bool gone = names.contains(QStringLiteral("gone"));

    QSignalSpy troubles(m_monitor.get(), &PrintMonitor::newTrouble);
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, order), first + secondCopies);
    const QList<TrackedReceipt> &receipts = m_monitor->jobs().receipts();
    // Every copy handed to a printer confirmed; what is left has failed.
    QVERIFY(pollUntil(
        [&] {
        return outputs() == first && second.outputs() == secondCopies
            && std::all_of(receipts.cbegin(), receipts.cend(), [](const TrackedReceipt &r) { return r.failed; });
        },
        20000));
    QCOMPARE(jobsInCups(order), first + secondCopies);
    if (!gone) {
        QVERIFY(pollUntil([&] { return receipts.isEmpty(); }, 20000));
        QVERIFY(m_monitor->troubleLines().isEmpty());
        return;
    }
    QCOMPARE(receipts.size(), 1);
    QCOMPARE(receipts.first().printer, goneName);
    QVERIFY(receipts.first().failed);
    QCOMPARE(receipts.first().reason, QStringLiteral("impressora não encontrada"));
    QVERIFY(waitForLine(
        QStringLiteral("Impressora %1 (não encontrada): pedido %2 não impresso").arg(goneName).arg(order), 10000));
    QVERIFY(m_monitor->wantsAlarm());
    QVERIFY(!troubles.isEmpty());

    // Installed after all: the receipt that never became a job prints once.
    const QString folder = m_root.filePath(goneName);
    QVERIFY(QDir().mkpath(folder));
    TestPrinterQueue installed(goneName, folder);
    QString output;
    QVERIFY2(installed.create(&output), qPrintable(output));
    m_monitor->reprint();
    QVERIFY(waitForReprint());
    QVERIFY(pollUntil([&] { return receipts.isEmpty() && installed.outputs() == 1; }, 20000));
    QCOMPARE(jobsInCups(order), first + secondCopies + 1);
    QVERIFY(m_monitor->troubleLines().isEmpty());
}

// "Reimprimir" after the printer was removed: the receipt stays failed and
// recorded (the line names the printer as not found), and prints once the
// queue is back.
void TestPrintMonitor::reprintToARemovedPrinterKeepsTheReceipt()
{
    m_printer->setFailing(true);
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, 1005), 1);
    QVERIFY(pollUntil([&] { return m_monitor->hasFailedReceipts(); }, 10000));
    m_printer->setFailing(false);
    QVERIFY(runCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_queue}));

    m_monitor->reprint();
    QVERIFY(waitForReprint());
    QCOMPARE(m_monitor->jobs().receipts().size(), 1);
    const TrackedReceipt kept = m_monitor->jobs().receipts().first();
    QVERIFY(kept.failed);
    QCOMPARE(kept.reason, QStringLiteral("impressora não encontrada"));
    QVERIFY(
        waitForLine(QStringLiteral("Impressora %1 (não encontrada): pedido 1005 não impresso").arg(m_queue), 10000));
    m_monitor = makeMonitor();
    QCOMPARE(m_monitor->jobs().receipts().size(), 1);
    QVERIFY(m_monitor->hasFailedReceipts());

    QString output;
    QVERIFY2(m_printer->create(&output), qPrintable(output));
    m_monitor->reprint();
    QVERIFY(waitForReprint());
    QVERIFY(pollUntil([&] { return m_monitor->jobs().receipts().isEmpty() && outputs() == 1; }, 20000));
}

// The station stops between "Reimprimir" and the end of the reprint; at
// its next start the reprint is finished, and the receipt comes out once.
void TestPrintMonitor::stoppedDuringAReprint_data()
{
    QTest::addColumn<QString>("stoppedAt");
    QTest::newRow("before the cancel's answer") << QStringLiteral("answer");
    QTest::newRow("after the cancel") << QStringLiteral("cancelled");
    QTest::newRow("after printing anew") << QStringLiteral("printed");
}

void TestPrintMonitor::stoppedDuringAReprint()
{
    QFETCH(QString, stoppedAt);
    const int order = uniqueOrder();
    QVERIFY(runCommand(QStringLiteral("cupsdisable"), {m_queue}));
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, order), 1);
    QVERIFY(
        waitForLine(QStringLiteral("Impressora %1 (parada): pedido %2 não impresso").arg(m_queue).arg(order), 10000));
    const int original = m_monitor->jobs().receipts().first().jobId;
    QVERIFY(original > 0);

    m_monitor->reprint();
    m_monitor.reset(); // before its answer could be applied
    QFile file(m_record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    PrintJobs record;
    QVERIFY(record.fromJson(file.readAll()));
    QCOMPARE(record.reprintsInProgress().size(), 1);
    const ReprintRequest request = record.reprintsInProgress().first();
    QCOMPARE(request.jobId, original);
    QVERIFY(!request.reprintJobName.isEmpty());

    if (stoppedAt != QLatin1String("answer"))
        runCommand(QStringLiteral("cancel"), {QStringLiteral("%1-%2").arg(m_queue).arg(original)});
    if (stoppedAt == QLatin1String("printed"))
        QVERIFY(reprintReceipt(m_queue, QString::fromLatin1(kReceipt), request.reprintJobName));

    m_monitor = makeMonitor();
    QVERIFY(waitForReprint());
    QCOMPARE(m_monitor->jobs().receipts().size(), 1);
    QCOMPARE(m_monitor->jobs().receipts().first().jobName, request.reprintJobName);
    QVERIFY(runCommand(QStringLiteral("cupsenable"), {m_queue}));
    QVERIFY(pollUntil([&] { return m_monitor->jobs().receipts().isEmpty() && outputs() == 1; }, 20000));
    QTest::qWait(2000);
    QCOMPARE(outputs(), 1);
    QCOMPARE(jobsInCups(order), 2); // the original, cancelled, and its one reprint
}

// The printing system refuses the cancel: nothing is printed anew, the
// receipt stays failed, and the original prints once its queue works.
void TestPrintMonitor::refusedCancelIsNotReprinted()
{
    const int order = uniqueOrder();
    QVERIFY(runCommand(QStringLiteral("cupsdisable"), {m_queue}));
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, order), 1);
    QVERIFY(
        waitForLine(QStringLiteral("Impressora %1 (parada): pedido %2 não impresso").arg(m_queue).arg(order), 10000));
    QString output;
    QVERIFY2(runCommand(QStringLiteral("lpadmin"),
                        {QStringLiteral("-p"), m_queue, QStringLiteral("-o"),
                         QStringLiteral("printer-op-policy=zelpato-sem-cancelar")},
                        &output)
                 && output.trimmed().isEmpty(),
             qPrintable("the CUPS policy that refuses cancels is missing (scripts/test adds it): " + output));

    m_monitor->reprint();
    QVERIFY(waitForReprint());
    QCOMPARE(m_monitor->jobs().receipts().size(), 1);
    QVERIFY(m_monitor->jobs().receipts().first().failed);
    QCOMPARE(m_monitor->jobs().receipts().first().reason, QStringLiteral("cancelamento recusado"));
    QCOMPARE(m_monitor->troubleLines(),
             QStringList {QStringLiteral("Impressora %1 (parada): pedido %2 não impresso").arg(m_queue).arg(order)});
    QCOMPARE(jobsInCups(order), 1);

    QVERIFY(runCommand(QStringLiteral("cupsenable"), {m_queue}));
    QVERIFY(pollUntil([&] { return m_monitor->jobs().receipts().isEmpty() && outputs() == 1; }, 20000));
    QTest::qWait(2000);
    QCOMPARE(outputs(), 1);
}

// A failed receipt whose job id was never learnt is looked up by its title
// and cancelled before it is printed anew.
void TestPrintMonitor::failedReceiptWithoutJobIdIsCancelledFirst()
{
    QVERIFY(runCommand(QStringLiteral("cupsdisable"), {m_queue}));
    QCOMPARE(imprimir(QString::fromLatin1(kReceipt), true, 1005), 1);
    m_monitor.reset();
    editRecord([](QList<TrackedReceipt> &receipts) {
        QCOMPARE(receipts.size(), 1);
        receipts.first().jobId = 0;
        receipts.first().failed = true;
        receipts.first().reason = QStringLiteral("não impresso a tempo");
    });
    m_monitor = makeMonitor();
    m_monitor->reprint();
    QVERIFY(waitForReprint());
    QVERIFY(runCommand(QStringLiteral("cupsenable"), {m_queue}));
    QVERIFY(pollUntil([&] { return m_monitor->jobs().receipts().isEmpty() && outputs() == 1; }, 20000));
    QTest::qWait(2000);
    QCOMPARE(outputs(), 1);
}

QTEST_MAIN(TestPrintMonitor)
#include "tst_printmonitor.moc"
