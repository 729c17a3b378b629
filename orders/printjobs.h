#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// What the printing system says of a print job and of a printer, as the
// print watch reads it (the states are IPP's).
struct CupsJob
{
    enum State { Pending = 3, Held = 4, Processing = 5, Stopped = 6, Canceled = 7, Aborted = 8, Completed = 9 };
    int id = 0;
    QString title;
    int state = Pending;
};

struct CupsPrinter
{
    enum State { Idle = 3, Processing = 4, Stopped = 5 };
    QString name;
    bool known = false;
    bool accepting = true;
    int state = Idle;
    QStringList reasons; // printer-state-reasons, "none" left out
};

// Whether a job in `state` may still come out (pending, held, stopped or
// printing).
bool isQueuedJob(int state);

struct CupsSnapshot
{
    bool reachable = false; // the printing system answered
    QList<CupsJob> jobs;
    QList<CupsPrinter> printers;
};

// One receipt handed to the printing system and not yet confirmed printed.
struct TrackedReceipt
{
    QString jobName; // the job's unique title in the printing system
    int order = 0;
    QString printer;
    int jobId = 0; // 0 until the job is found
    int jobState = 0; // the job's last known state (CupsJob::State), 0 before
    QString html; // what is printed again on a reprint
    qint64 submittedMs = 0;
    bool failed = false;
    QString reason;
    // Between "Reimprimir" and the moment the new job is followed: the
    // receipt stays in the record under its old job, with the title its new
    // job gets, so a station that stops meanwhile finishes the reprint at
    // its next start and never prints it twice.
    bool reprinting = false;
    QString reprintJobName;
};

// A receipt on its way to a reprint, as the print watch needs it: its
// original job (id, or title when the id was never found) and the title
// of the job that replaces it.
struct ReprintRequest
{
    QString jobName;
    int jobId = 0;
    QString printer;
    QString reprintJobName;
};

// What the printing system says of a receipt waiting for its reprint.
struct ReprintAnswer
{
    enum Outcome {
        PrintAnew, // its job was cancelled or aborted, or never existed
        AlreadyPrinted, // its job completed after all
        AlreadyReprinted, // the new job exists already (id in reprintJobId)
        NotCancelled, // its job is still queued or unknown: no reprint
    };
    QString jobName;
    Outcome outcome = NotCancelled;
    int reprintJobId = 0;
    QString reason; // why NotCancelled, in the operator's words
};

// The receipt's original job among `jobs` (by id, or by title while the id
// is unknown), or null.
const CupsJob *originalJob(const ReprintRequest &request, const QList<CupsJob> &jobs);

// Decides a reprint from the printing system's jobs after the cancel: a
// receipt is printed anew only when its job shows cancelled or aborted, or
// when the printing system has no such job (it never became one, or its
// queue is gone); a job still queued keeps it failed, a completed one
// leaves the record.
ReprintAnswer reprintAnswer(const ReprintRequest &request, const QList<CupsJob> &jobs);

// The station's record of its print jobs and of its printers' health: every
// receipt stays here from its submission until the printing system reports
// it completed; a job that is aborted, cancelled, held or stopped, that waits
// on a printer in trouble, or that is not completed within the time limit
// counts as failed, and a failed job that completes after all (a stopped
// queue enabled again prints what it kept) clears itself. The operator
// acknowledges the troubles shown ("Ciente"), which silences them until a
// new one comes; a reprint replaces the failed receipts by new jobs, after
// the originals still queued are cancelled, so a receipt never comes out
// twice. Plain logic: the print watch feeds it what CUPS says, and the
// record is kept in a small file so that a restart forgets nothing.
class PrintJobs
{
public:
    static constexpr qint64 kDefaultLimitMs = 60000;

    explicit PrintJobs(qint64 limitMs = kDefaultLimitMs);
    void setLimitMs(qint64 limitMs) { m_limitMs = limitMs; }

    void add(const TrackedReceipt &receipt);
    // Applies what the printing system says now. True when anything the
    // operator sees changed.
    bool apply(const CupsSnapshot &snapshot, qint64 nowMs);

    const QList<TrackedReceipt> &receipts() const { return m_receipts; }
    // The printers whose problems are watched: the configured ones and every
    // printer a followed receipt went to.
    QStringList watchedPrinters(const QStringList &configured) const;
    // The titles of the followed jobs whose id is still unknown.
    QStringList unresolvedTitles() const;

    // One line per printer in trouble or with failed receipts, e.g.
    // "Impressora Cozinha: pedido 1005 não impresso".
    QStringList troubleLines() const;
    bool hasTrouble() const { return !troubleLines().isEmpty(); }
    // Troubles that appeared since the operator last acknowledged.
    bool hasUnacknowledgedTrouble() const;
    void acknowledge();

    // Marks the failed receipts as being reprinted, each with the title of
    // its new job from `newJobName`; what the print watch needs to cancel
    // their originals first.
    QList<ReprintRequest> startReprint(const std::function<QString(const TrackedReceipt &)> &newJobName);
    // The receipts marked as being reprinted (a reprint a stopped station
    // left unfinished resumes from these).
    QList<ReprintRequest> reprintsInProgress() const;
    // The receipt being reprinted under `jobName`, or null.
    const TrackedReceipt *reprinting(const QString &jobName) const;
    // The reprint's new job is out: the receipt is followed under it from
    // `nowMs` on (its id 0 until the watch finds it).
    void reprinted(const QString &jobName, int newJobId, qint64 nowMs);
    // The reprint did not happen: the receipt is failed again for `reason`.
    void reprintFailed(const QString &jobName, const QString &reason);
    // The receipt came out after all: it leaves the record.
    void remove(const QString &jobName);

    QByteArray toJson() const;
    // Replaces the record by the file's; false (record empty) when the text
    // is not a record of this kind.
    bool fromJson(const QByteArray &json);

private:
    QString printerProblem(const QString &printer) const;

    QList<TrackedReceipt> m_receipts;
    QMap<QString, QString> m_printerProblems; // printer -> what is wrong
    QStringList m_acknowledged; // trouble lines the operator saw
    qint64 m_limitMs;
};

// What is wrong with a printer, in the operator's words, or empty.
QString printerProblemText(const CupsPrinter &printer);
