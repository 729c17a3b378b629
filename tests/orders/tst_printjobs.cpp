/*
 * Exercises the PrintJobs record through its public calls: helpers below build receipts, snapshots
 * and printers, and each test feeds apply() a snapshot at some millisecond and checks receipts(),
 * troubleLines(), hasTrouble() and the unresolved titles. The usual order is add(), then apply()
 * one or more times, then startReprint() and, per request, one of reprinted(), reprintFailed() or
 * remove(). toJson() and fromJson() carry the record to a fresh instance, and a rejected load
 * leaves it empty. Data-driven tests pair a _data function declaring columns with a body that
 * fetches them, and all times are offsets from kStart.
 */
#include <QtTest>

#include "orders/printjobs.h"

// Needed so QList<CupsJob> can serve as a test data column in reprintAnswers_data.
Q_DECLARE_METATYPE(CupsJob)

namespace {

// Base submission time in milliseconds; apply() is given kStart plus an offset, so kStart + 59999
// is 59999 ms after submission, one short of the 60000 limit in timeLimit.
constexpr qint64 kStart = 1000000;

// Builds a receipt not yet matched to any job: jobId, state and failed keep TrackedReceipt's
// defaults. The HTML embeds the order number so a JSON round trip can be checked against it.
TrackedReceipt receipt(int order, const QString &printer, const QString &name, qint64 submitted = kStart)
{
    TrackedReceipt r;
    r.jobName = name;
    r.order = order;
    r.printer = printer;
    r.html = QStringLiteral("<p>pedido %1</p>").arg(order);
    r.submittedMs = submitted;
    return r;
}

// Marks the snapshot reachable and copies the given lists; with no printers given the printer list
// stays empty, which the tests use when only job states matter.
CupsSnapshot snapshot(const QList<CupsJob> &jobs, const QList<CupsPrinter> &printers = {})
{
    CupsSnapshot s;
    s.reachable = true;
    s.jobs = jobs;
    s.printers = printers;
    return s;
}

// Only name and known are set; the tests treat such a printer as free of trouble and derive faulty
// ones from it by changing one field, such as state.
CupsPrinter healthy(const QString &name)
{
    CupsPrinter p;
    p.name = name;
    p.known = true;
    return p;
}

} // namespace

// The record of print jobs: what counts as printed, failed or still on its
// way, what the operator is told, acknowledging, reprinting and the file
// that keeps the record across a restart.
class TestPrintJobs : public QObject
{
    Q_OBJECT

private slots:
    void jobStates_data();
    void jobStates();
    void timeLimit();
    void failedJobThatCompletesClearsItself();
    void printerProblems_data();
    void printerProblems();
    void linesNameEveryFailedOrder();
    void acknowledgeSilencesUntilANewTrouble();
    void reprintKeepsFailedReceiptsInTheRecord();
    void reprintAnswers_data();
    void reprintAnswers();
    void reprintOutcomesUpdateTheRecord();
    void recordSurvivesARestart();
    void unreadableRecords_data();
    void unreadableRecords();
};

// Each row maps a job state to whether the receipt stays, whether it counts as failed and the
// reason stored: only Completed removes it, Processing and Pending keep it unfailed, and the other
// four fail with their own reason.
void TestPrintJobs::jobStates_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("reason");

    QTest::newRow("completed: confirmed") << int(CupsJob::Completed) << false << false << QString();
    QTest::newRow("processing: on its way") << int(CupsJob::Processing) << true << false << QString();
    QTest::newRow("pending: on its way") << int(CupsJob::Pending) << true << false << QString();
    QTest::newRow("held") << int(CupsJob::Held) << true << true << "retido";
    QTest::newRow("stopped") << int(CupsJob::Stopped) << true << true << "parado";
    QTest::newRow("canceled") << int(CupsJob::Canceled) << true << true << "cancelado";
    QTest::newRow("aborted") << int(CupsJob::Aborted) << true << true << "abortado";
}

void TestPrintJobs::jobStates()
{
    QFETCH(int, state);
    QFETCH(bool, kept);
    QFETCH(bool, failed);
    QFETCH(QString, reason);
    PrintJobs jobs;
    jobs.add(receipt(1005, QStringLiteral("Cozinha"), QStringLiteral("job-a")));
    // An older job of another title and a job of the same title: the
    // receipt is the job with its own title.
    jobs.apply(snapshot({{7, QStringLiteral("outro"), CupsJob::Aborted}, {12, QStringLiteral("job-a"), state}},
                        {healthy(QStringLiteral("Cozinha"))}),
               kStart + 1000);
    // A completed job drops the receipt, so the remaining checks apply only to kept rows.
    QCOMPARE(jobs.receipts().size(), kept ? 1 : 0);
    if (!kept)
        return;
    // Id 12, not 7, shows matching by title rather than taking the aborted job listed first.
    QCOMPARE(jobs.receipts().first().jobId, 12);
    QCOMPARE(jobs.receipts().first().failed, failed);
    QCOMPARE(jobs.receipts().first().reason, reason);
    // The printer is healthy, so trouble follows the receipt's failure alone.
    QCOMPARE(jobs.hasTrouble(), failed);
    // The title was found in the snapshot, so it is resolved whatever its state.
    QVERIFY(jobs.unresolvedTitles().isEmpty());
}

// A job not printed within the limit fails, found or not; before, it waits.
void TestPrintJobs::timeLimit()
{
    // A 60000 ms limit; job-a is found Processing while job-b never appears in the snapshot.
    PrintJobs jobs(60000);
    jobs.add(receipt(1005, QStringLiteral("Cozinha"), QStringLiteral("job-a")));
    jobs.add(receipt(1006, QStringLiteral("Cozinha"), QStringLiteral("job-b")));
    const QList<CupsJob> processing {{3, QStringLiteral("job-a"), CupsJob::Processing}};
    // At 59999 ms neither fails; job-b, absent, is only listed as unresolved.
    jobs.apply(snapshot(processing), kStart + 59999);
    QVERIFY(!jobs.hasTrouble());
    QCOMPARE(jobs.unresolvedTitles(), QStringList {QStringLiteral("job-b")});
    // At exactly 60000 ms both fail, so reaching the limit is enough.
    jobs.apply(snapshot(processing), kStart + 60000);
    // One line per printer names both orders in ascending order with the plural wording.
    QCOMPARE(jobs.troubleLines(), QStringList {QStringLiteral("Impressora Cozinha: pedidos 1005, 1006 não impressos")});
    QCOMPARE(jobs.receipts().first().reason, QStringLiteral("não impresso a tempo"));
}

// A stopped queue keeps its job and prints it once enabled: the receipt
// failed meanwhile and confirms itself then.
void TestPrintJobs::failedJobThatCompletesClearsItself()
{
    PrintJobs jobs;
    jobs.add(receipt(1005, QStringLiteral("Cozinha"), QStringLiteral("job-a")));
    // Known but Stopped, so the pending job's receipt fails and the line carries the printer's
    // state.
    CupsPrinter stopped = healthy(QStringLiteral("Cozinha"));
    stopped.state = CupsPrinter::Stopped;
    QVERIFY(jobs.apply(snapshot({{3, QStringLiteral("job-a"), CupsJob::Pending}}, {stopped}), kStart + 1000));
    QCOMPARE(jobs.troubleLines(),
             QStringList {QStringLiteral("Impressora Cozinha (parada): pedido 1005 não impresso")});

    // Enabled again: the job still waits, the receipt stays failed...
    jobs.apply(snapshot({{3, QStringLiteral("job-a"), CupsJob::Processing}}, {healthy(QStringLiteral("Cozinha"))}),
               kStart + 2000);
    // With the printer healthy the suffix goes, but the order stays: a Processing job does not
    // undo the failure.
    QCOMPARE(jobs.troubleLines(), QStringList {QStringLiteral("Impressora Cozinha: pedido 1005 não impresso")});
    // ... until it is printed.
    QVERIFY(
        jobs.apply(snapshot({{3, QStringLiteral("job-a"), CupsJob::Completed}}, {healthy(QStringLiteral("Cozinha"))}),
                   kStart + 3000));
    // Completion removes the receipt, which also removes the trouble.
    QVERIFY(!jobs.hasTrouble());
    QVERIFY(jobs.receipts().isEmpty());
}

// Expected problem text per printer: missing, Stopped, not accepting, or a reason ending in -error
// each give one. An unrecognised error shows its name without the suffix, as fuser-over-temp-error
// gives "erro (fuser-over-temp)"; a -warning reason gives none.
void TestPrintJobs::printerProblems_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("accepting");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<QString>("problem");

    QTest::newRow("healthy") << true << true << int(CupsPrinter::Idle) << QStringList() << QString();
    QTest::newRow("printing") << true << true << int(CupsPrinter::Processing) << QStringList() << QString();
    QTest::newRow("missing") << false << true << int(CupsPrinter::Idle) << QStringList() << "não encontrada";
    QTest::newRow("stopped") << true << true << int(CupsPrinter::Stopped) << QStringList {"paused"} << "parada";
    QTest::newRow("not accepting") << true << false << int(CupsPrinter::Idle) << QStringList()
                                   << "não aceita trabalhos";
    QTest::newRow("out of paper") << true << true << int(CupsPrinter::Idle) << QStringList {"media-empty-error"}
                                  << "sem papel";
    QTest::newRow("offline") << true << true << int(CupsPrinter::Idle) << QStringList {"offline-report"} << "desligada";
    QTest::newRow("jammed") << true << true << int(CupsPrinter::Idle) << QStringList {"media-jam-error"}
                            << "papel preso";
    QTest::newRow("another error") << true << true << int(CupsPrinter::Idle) << QStringList {"fuser-over-temp-error"}
                                   << "erro (fuser-over-temp)";
    QTest::newRow("a warning only") << true << true << int(CupsPrinter::Idle) << QStringList {"toner-low-warning"}
                                    << QString();
}

void TestPrintJobs::printerProblems()
{
    QFETCH(bool, known);
    QFETCH(bool, accepting);
    QFETCH(int, state);
    QFETCH(QStringList, reasons);
    QFETCH(QString, problem);
    CupsPrinter printer;
    printer.name = QStringLiteral("Balcao");
    printer.known = known;
    printer.accepting = accepting;
    printer.state = state;
    printer.reasons = reasons;
    // printerProblemText is checked on the printer alone before any record is involved.
    QCOMPARE(printerProblemText(printer), problem);

    // A printer in trouble shows without any job; a job sent to it fails.
    PrintJobs jobs;
    // An empty job list still yields a line, prefixed with "Impressora " and the printer's name,
    // for a printer in trouble.
    jobs.apply(snapshot({}, {printer}), kStart);
    QCOMPARE(jobs.troubleLines(), problem.isEmpty() ? QStringList() : QStringList {"Impressora Balcao: " + problem});
    jobs.add(receipt(1005, QStringLiteral("Balcao"), QStringLiteral("job-a")));
    // The pending job fails only when its printer has a problem; on a healthy one it keeps
    // waiting.
    jobs.apply(snapshot({{9, QStringLiteral("job-a"), CupsJob::Pending}}, {printer}), kStart + 1000);
    QCOMPARE(jobs.receipts().first().failed, !problem.isEmpty());
}

void TestPrintJobs::linesNameEveryFailedOrder()
{
    PrintJobs jobs;
    jobs.add(receipt(1007, QStringLiteral("Cozinha"), QStringLiteral("c7")));
    jobs.add(receipt(1005, QStringLiteral("Cozinha"), QStringLiteral("c5")));
    jobs.add(receipt(1005, QStringLiteral("Balcao"), QStringLiteral("b5")));
    jobs.add(receipt(1006, QStringLiteral("Balcao"), QStringLiteral("b6")));
    // c7, c5 and b5 fail with three different states while b6 completes, so Balcao names only
    // 1005.
    jobs.apply(snapshot({{1, QStringLiteral("c7"), CupsJob::Aborted},
                         {2, QStringLiteral("c5"), CupsJob::Held},
                         {3, QStringLiteral("b5"), CupsJob::Canceled},
                         {4, QStringLiteral("b6"), CupsJob::Completed}}),
               kStart + 1000);
    // Lines come sorted by printer name, and Cozinha's orders come out ascending although 1007 was
    // added first.
    QCOMPARE(jobs.troubleLines(),
             (QStringList {QStringLiteral("Impressora Balcao: pedido 1005 não impresso"),
                           QStringLiteral("Impressora Cozinha: pedidos 1005, 1007 não impressos")}));
}

// "Ciente" silences what was shown; a trouble that appears afterwards, or
// comes back after it went away, rings again.
void TestPrintJobs::acknowledgeSilencesUntilANewTrouble()
{
    PrintJobs jobs;
    // An empty record has nothing to acknowledge.
    QVERIFY(!jobs.hasUnacknowledgedTrouble());
    jobs.add(receipt(1005, QStringLiteral("Cozinha"), QStringLiteral("c5")));
    jobs.apply(snapshot({{1, QStringLiteral("c5"), CupsJob::Held}}), kStart);
    QVERIFY(jobs.hasUnacknowledgedTrouble());
    jobs.acknowledge();
    QVERIFY(!jobs.hasUnacknowledgedTrouble());
    // Acknowledging silences the trouble but does not clear it.
    QVERIFY(jobs.hasTrouble());

    // Another order fails on the same printer: the line changes, it rings.
    jobs.add(receipt(1006, QStringLiteral("Cozinha"), QStringLiteral("c6")));
    // The time is still kStart, so the new ring comes from the added failed order, not from
    // elapsed time.
    jobs.apply(snapshot({{1, QStringLiteral("c5"), CupsJob::Held}, {2, QStringLiteral("c6"), CupsJob::Held}}), kStart);
    QVERIFY(jobs.hasUnacknowledgedTrouble());
    jobs.acknowledge();

    // Both print after all; later the printer goes missing: new again.
    CupsPrinter missing;
    // Only the name is set, so known keeps its default; the test expects this printer to read as
    // not found.
    missing.name = QStringLiteral("Cozinha");
    jobs.apply(snapshot({{1, QStringLiteral("c5"), CupsJob::Completed}, {2, QStringLiteral("c6"), CupsJob::Completed}}),
               kStart);
    // Both receipts leave on completion and no trouble remains, so the later printer trouble
    // counts as new.
    QVERIFY(!jobs.hasTrouble());
    jobs.apply(snapshot({}, {missing}), kStart);
    QVERIFY(jobs.hasUnacknowledgedTrouble());
}

// "Reimprimir" marks the failed receipts as being reprinted, each with the
// title of its new job; they stay in the record (a station stopping now
// finishes the reprint at its next start), leave the red line and are left
// alone by the polls until the reprint's answer; the others stay as they are.
void TestPrintJobs::reprintKeepsFailedReceiptsInTheRecord()
{
    PrintJobs jobs;
    jobs.add(receipt(1005, QStringLiteral("Cozinha"), QStringLiteral("held")));
    jobs.add(receipt(1006, QStringLiteral("Cozinha"), QStringLiteral("aborted")));
    jobs.add(receipt(1007, QStringLiteral("Cozinha"), QStringLiteral("printing")));
    CupsPrinter stopped = healthy(QStringLiteral("Balcao"));
    stopped.state = CupsPrinter::Stopped;
    jobs.add(receipt(1008, QStringLiteral("Balcao"), QStringLiteral("waiting")));
    jobs.add(receipt(1009, QStringLiteral("Balcao"), QStringLiteral("never a job")));
    // On Cozinha, held and aborted fail and printing waits; Balcao is Stopped, so both its
    // receipts fail, including one never seen as a job.
    jobs.apply(snapshot({{1, QStringLiteral("held"), CupsJob::Held},
                         {2, QStringLiteral("aborted"), CupsJob::Aborted},
                         {3, QStringLiteral("printing"), CupsJob::Processing},
                         {4, QStringLiteral("waiting"), CupsJob::Pending}},
                        {healthy(QStringLiteral("Cozinha")), stopped}),
               kStart + 1000);
    QCOMPARE(jobs.troubleLines().size(), 2);

    // The callback names each new job from its receipt, as order 1005 gives "new-1005". Requests
    // follow the record's order and carry the old title, the job id found (0 when none) and the
    // new title.
    const QList<ReprintRequest> requests
        = jobs.startReprint([](const TrackedReceipt &r) { return QStringLiteral("new-%1").arg(r.order); });
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(0).jobName, QStringLiteral("held"));
    QCOMPARE(requests.at(0).jobId, 1);
    QCOMPARE(requests.at(0).reprintJobName, QStringLiteral("new-1005"));
    QCOMPARE(requests.at(3).jobName, QStringLiteral("never a job"));
    QCOMPARE(requests.at(3).jobId, 0);
    // All five receipts stay, the four being reprinted included.
    QCOMPARE(jobs.receipts().size(), 5);
    // Only the stopped printer's own trouble is left on the line.
    QCOMPARE(jobs.troubleLines(), QStringList {QStringLiteral("Impressora Balcao: parada")});
    QVERIFY(jobs.unresolvedTitles().isEmpty());

    // A poll leaves them alone, even when an original completes; the
    // others go on as before (1007 runs out of time now).
    jobs.apply(
        snapshot({{1, QStringLiteral("held"), CupsJob::Completed}}, {healthy(QStringLiteral("Cozinha")), stopped}),
        kStart + 200000);
    QCOMPARE(jobs.reprintsInProgress().size(), 4);
    // Receipt 0 keeps Held although the snapshot shows it Completed, so reprinting receipts are
    // skipped by apply().
    QCOMPARE(jobs.receipts().at(0).jobState, int(CupsJob::Held));
    // 1007 is absent from this snapshot and 200000 ms have passed, so it fails on time.
    QVERIFY(jobs.receipts().at(2).failed);
    QCOMPARE(jobs.troubleLines(),
             (QStringList {QStringLiteral("Impressora Balcao: parada"),
                           QStringLiteral("Impressora Cozinha: pedido 1007 não impresso")}));

    PrintJobs restarted;
    // The reprint marks and new titles survive the JSON round trip.
    QVERIFY(restarted.fromJson(jobs.toJson()));
    QCOMPARE(restarted.reprintsInProgress().size(), 4);
    QCOMPARE(restarted.reprintsInProgress().at(1).reprintJobName, QStringLiteral("new-1006"));
    // Printers' states are read again after a restart; the receipts' lines are kept.
    QCOMPARE(restarted.troubleLines(), QStringList {QStringLiteral("Impressora Cozinha: pedido 1007 não impresso")});

    // A receipt already on its way keeps its new title when more are added.
    QCOMPARE(jobs.startReprint([](const TrackedReceipt &) { return QStringLiteral("later"); }).size(), 5);
    // Receipts already reprinting keep their first new title; only 1007 takes "later", and
    // reprinting() looks it up by its old title.
    QCOMPARE(jobs.reprintsInProgress().at(0).reprintJobName, QStringLiteral("new-1005"));
    QCOMPARE(jobs.reprinting(QStringLiteral("printing"))->reprintJobName, QStringLiteral("later"));
}

// What the printing system shows after the cancel decides the reprint: only
// a job shown cancelled or aborted, or no job at all, is printed anew.
void TestPrintJobs::reprintAnswers_data()
{
    // jobId is the id recorded in the request, 0 meaning none was ever found; reprintJobId is the
    // id expected for an already existing new job.
    QTest::addColumn<int>("jobId");
    QTest::addColumn<QList<CupsJob>>("jobs");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("reprintJobId");

    const QString title = QStringLiteral("original");
    const QString next = QStringLiteral("reprint");
    QTest::newRow("cancelled") << 7 << QList<CupsJob> {{7, title, CupsJob::Canceled}} << int(ReprintAnswer::PrintAnew)
                               << 0;
    QTest::newRow("aborted") << 7 << QList<CupsJob> {{7, title, CupsJob::Aborted}} << int(ReprintAnswer::PrintAnew)
                             << 0;
    QTest::newRow("completed after all") << 7 << QList<CupsJob> {{7, title, CupsJob::Completed}}
                                         << int(ReprintAnswer::AlreadyPrinted) << 0;
    // Any still-queued state means the cancel did not take, one row per state.
    for (int state : {CupsJob::Pending, CupsJob::Held, CupsJob::Stopped, CupsJob::Processing}) {
        QTest::addRow("still queued (%d): cancel refused or unconfirmed", state)
            << 7 << QList<CupsJob> {{7, title, state}} << int(ReprintAnswer::NotCancelled) << 0;
    }
    // Job 7 is no longer listed, so it counts as gone and is printed anew.
    QTest::newRow("known job gone with its queue")
        << 7 << QList<CupsJob> {{8, QStringLiteral("other"), CupsJob::Pending}} << int(ReprintAnswer::PrintAnew) << 0;
    QTest::newRow("id 0, never a job") << 0 << QList<CupsJob> {{8, QStringLiteral("other"), CupsJob::Pending}}
                                       << int(ReprintAnswer::PrintAnew) << 0;
    // With id 0 the job is looked up by title instead.
    QTest::newRow("id 0, a job by its title still held")
        << 0 << QList<CupsJob> {{8, title, CupsJob::Held}} << int(ReprintAnswer::NotCancelled) << 0;
    QTest::newRow("id 0, a job by its title cancelled")
        << 0 << QList<CupsJob> {{8, title, CupsJob::Canceled}} << int(ReprintAnswer::PrintAnew) << 0;
    // Of the two jobs with that title, job 9, listed after 8 with the higher id, decides.
    QTest::newRow("id 0, the newest job of that title counts")
        << 0 << QList<CupsJob> {{8, title, CupsJob::Canceled}, {9, title, CupsJob::Completed}}
        << int(ReprintAnswer::AlreadyPrinted) << 0;
    // A job already carrying the new title means the reprint was sent; its id, 12, comes back.
    QTest::newRow("the new job exists already")
        << 7 << QList<CupsJob> {{7, title, CupsJob::Canceled}, {12, next, CupsJob::Pending}}
        << int(ReprintAnswer::AlreadyReprinted) << 12;
}

void TestPrintJobs::reprintAnswers()
{
    QFETCH(int, jobId);
    QFETCH(QList<CupsJob>, jobs);
    QFETCH(int, outcome);
    QFETCH(int, reprintJobId);
    // Fields in order: old title, job id, printer, new title.
    const ReprintRequest request {QStringLiteral("original"), jobId, QStringLiteral("Cozinha"),
                                  QStringLiteral("reprint")};
    const ReprintAnswer answer = reprintAnswer(request, jobs);
    QCOMPARE(answer.jobName, QStringLiteral("original"));
    QCOMPARE(int(answer.outcome), outcome);
    QCOMPARE(answer.reprintJobId, reprintJobId);
    // Only a NotCancelled answer carries a reason.
    QCOMPARE(answer.reason.isEmpty(), outcome != ReprintAnswer::NotCancelled);
}

void TestPrintJobs::reprintOutcomesUpdateTheRecord()
{
    PrintJobs jobs;
    // Receipts are marked failed directly, bypassing apply(), with ids 5, 6 and 7 from order minus
    // 1000.
    for (int order : {1005, 1006, 1007}) {
        TrackedReceipt r = receipt(order, QStringLiteral("Cozinha"), QStringLiteral("old-%1").arg(order));
        r.failed = true;
        r.reason = QStringLiteral("abortado");
        r.jobId = order - 1000;
        jobs.add(r);
    }
    jobs.startReprint([](const TrackedReceipt &r) { return QStringLiteral("new-%1").arg(r.order); });

    // Each request gets a different outcome: reprinted, failed again, or dropped.
    jobs.reprinted(QStringLiteral("old-1005"), 0, kStart + 5000);
    jobs.reprintFailed(QStringLiteral("old-1006"), QStringLiteral("impressora não encontrada"));
    jobs.remove(QStringLiteral("old-1007"));

    QCOMPARE(jobs.receipts().size(), 2);
    const TrackedReceipt &anew = jobs.receipts().at(0);
    // The reprinted receipt takes the new title, the given id and time, and is neither failed nor
    // reprinting.
    QCOMPARE(anew.jobName, QStringLiteral("new-1005"));
    QCOMPARE(anew.jobId, 0);
    QCOMPARE(anew.submittedMs, kStart + 5000);
    QVERIFY(!anew.failed && !anew.reprinting);
    // With id 0 it waits to be found by its new title, so it is listed as unresolved.
    QCOMPARE(jobs.unresolvedTitles(), QStringList {QStringLiteral("new-1005")});
    const TrackedReceipt &kept = jobs.receipts().at(1);
    QCOMPARE(kept.jobName, QStringLiteral("old-1006"));
    QVERIFY(kept.failed && !kept.reprinting);
    // reprintFailed keeps the old title, stores the new reason and clears the reprint mark.
    QCOMPARE(kept.reason, QStringLiteral("impressora não encontrada"));
    QCOMPARE(jobs.troubleLines(), QStringList {QStringLiteral("Impressora Cozinha: pedido 1006 não impresso")});
    // It can be reprinted again later.
    QCOMPARE(jobs.startReprint([](const TrackedReceipt &) { return QStringLiteral("again"); }).size(), 1);
}

void TestPrintJobs::recordSurvivesARestart()
{
    PrintJobs jobs;
    jobs.add(receipt(1005, QStringLiteral("Cozinha"), QStringLiteral("c5"), kStart));
    // A non-ASCII printer name checks that the JSON keeps text intact.
    jobs.add(receipt(1006, QStringLiteral("Balcão"), QStringLiteral("b6"), kStart + 5));
    // Only c5 is found, Held; b6 is absent and, at 1000 ms, not failed.
    jobs.apply(snapshot({{41, QStringLiteral("c5"), CupsJob::Held}}), kStart + 1000);

    PrintJobs restarted;
    QVERIFY(restarted.fromJson(jobs.toJson()));
    QCOMPARE(restarted.receipts().size(), 2);
    const TrackedReceipt &first = restarted.receipts().at(0);
    QCOMPARE(first.jobId, 41);
    QCOMPARE(first.jobState, int(CupsJob::Held));
    QVERIFY(first.failed);
    QCOMPARE(first.reason, QStringLiteral("retido"));
    QCOMPARE(first.html, QStringLiteral("<p>pedido 1005</p>"));
    const TrackedReceipt &second = restarted.receipts().at(1);
    QCOMPARE(second.printer, QStringLiteral("Balcão"));
    QCOMPARE(second.submittedMs, kStart + 5);
    QVERIFY(!second.failed);
    // Failure state survives, and no printers were in the snapshot, so the lines match.
    QCOMPARE(restarted.troubleLines(), jobs.troubleLines());
}

void TestPrintJobs::unreadableRecords_data()
{
    // Each row is text fromJson must reject: empty, truncated JSON, a version other than 1, no
    // receipts list, a receipt without printer, a reprinting receipt without its new title, or a
    // top-level array.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("{\"version\":1,\"receipts\":[");
    QTest::newRow("another version") << QByteArray(R"({"version":2,"receipts":[]})");
    QTest::newRow("no list") << QByteArray(R"({"version":1})");
    QTest::newRow("a receipt without printer") << QByteArray(R"({"version":1,"receipts":[{"job_name":"x"}]})");
    QTest::newRow("being reprinted without its new title")
        << QByteArray(R"({"version":1,"receipts":[{"job_name":"x","printer":"Cozinha","reprinting":true}]})");
    QTest::newRow("an array") << QByteArray("[]");
}

void TestPrintJobs::unreadableRecords()
{
    QFETCH(QByteArray, text);
    PrintJobs jobs;
    // A receipt added first shows that a rejected load clears the record instead of keeping it.
    jobs.add(receipt(1005, QStringLiteral("Cozinha"), QStringLiteral("c5")));
    QVERIFY(!jobs.fromJson(text));
    QVERIFY(jobs.receipts().isEmpty());
}

// No application object is created, so these tests run without an event loop.
QTEST_APPLESS_MAIN(TestPrintJobs)
#include "tst_printjobs.moc"
