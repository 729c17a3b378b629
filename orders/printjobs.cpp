/*
 * Keeps the record of receipts handed to the printing system and turns each snapshot of that
 * system into printer problems, failure reasons and the lines shown to the operator. apply first
 * refreshes the per-printer problems, then matches every receipt not being reprinted to its newest
 * job, drops completed ones and marks the rest failed by job state, printer problem or age. It
 * then prunes the acknowledged lines against the new trouble lines. A reprint moves a receipt
 * through startReprint and then reprinted, reprintFailed or remove, as decided by reprintAnswer
 * from the jobs seen after the cancel. toJson and fromJson keep only the receipt list, as a
 * versioned JSON record; printer problems and acknowledgements are not saved.
 */
#include "orders/printjobs.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// fromJson rejects any record whose "version" differs from this one, so changing the meaning of a
// field means raising it.
const int kRecordVersion = 1;

// The base of a printer-state-reasons keyword without its severity suffix.
QString reasonBase(const QString &reason)
{
    for (const char *suffix : {"-error", "-warning", "-report"}) {
        if (reason.endsWith(QLatin1String(suffix)))
            return reason.left(reason.size() - int(qstrlen(suffix)));
    }
    return reason;
}

// Gives the operator's word for a job state that counts as failed; Pending, Processing, Completed
// or any other value gives an empty string, which apply reads as no failure of the job itself.
QString failureOfJob(int state)
{
    switch (state) {
    case CupsJob::Held:
        return QStringLiteral("retido");
    case CupsJob::Stopped:
        return QStringLiteral("parado");
    case CupsJob::Canceled:
        return QStringLiteral("cancelado");
    case CupsJob::Aborted:
        return QStringLiteral("abortado");
    default:
        return QString();
    }
}

} // namespace

// Held and Stopped count as queued here although failureOfJob calls them failures: such a job is
// failed yet may still come out, and reprintAnswer's default branch refuses to print anew while it
// exists.
bool isQueuedJob(int state)
{
    return state == CupsJob::Pending || state == CupsJob::Held || state == CupsJob::Stopped
        || state == CupsJob::Processing;
}

// The checks run in a fixed priority: unknown, stopped, not accepting, then the reasons in their
// listed order, with the first that maps winning. A known base maps even with a -warning suffix
// ("media-empty-warning" gives "sem papel"), while an unknown one counts only with -error, so
// ["toner-low-warning"] alone gives an empty text.
QString printerProblemText(const CupsPrinter &printer)
{
    if (!printer.known)
        return QStringLiteral("não encontrada");
    if (printer.state == CupsPrinter::Stopped)
        return QStringLiteral("parada");
    if (!printer.accepting)
        return QStringLiteral("não aceita trabalhos");
    for (const QString &reason : printer.reasons) {
        const QString base = reasonBase(reason);
        if (base == QLatin1String("media-empty") || base == QLatin1String("media-needed"))
            return QStringLiteral("sem papel");
        if (base == QLatin1String("media-jam"))
            return QStringLiteral("papel preso");
        if (base == QLatin1String("offline") || base == QLatin1String("shutdown"))
            return QStringLiteral("desligada");
        if (base == QLatin1String("door-open") || base == QLatin1String("cover-open"))
            return QStringLiteral("tampa aberta");
        if (base == QLatin1String("toner-empty") || base == QLatin1String("marker-supply-empty"))
            return QStringLiteral("sem tinta");
        if (reason.endsWith(QLatin1String("-error")))
            return QStringLiteral("erro (%1)").arg(base);
    }
    return QString();
}

// m_limitMs is the age in ms after which a receipt with no other failure becomes "não impresso a
// tempo".
PrintJobs::PrintJobs(qint64 limitMs)
    : m_limitMs(limitMs)
{ }

void PrintJobs::add(const TrackedReceipt &receipt)
{
    m_receipts.append(receipt);
}

bool PrintJobs::apply(const CupsSnapshot &snapshot, qint64 nowMs)
{
    // The trouble lines are compared before and after, so the result is true only when the
    // operator's view changed, not when a job id or state was merely learnt.
    const QStringList before = troubleLines();

    // When CUPS did not answer, the printer problems stay as they were; a printer absent from a
    // reachable snapshot also keeps its old entry.
    if (snapshot.reachable) {
        for (const CupsPrinter &printer : snapshot.printers) {
            const QString problem = printerProblemText(printer);
            if (problem.isEmpty())
                m_printerProblems.remove(printer.name);
            else
                m_printerProblems.insert(printer.name, problem);
        }
    }

    // The index advances by hand because removeAt shifts the next receipt into slot i.
    for (int i = 0; i < m_receipts.size();) {
        TrackedReceipt &receipt = m_receipts[i];
        // The reprint's own answer decides what becomes of it.
        if (receipt.reprinting) {
            ++i;
            continue;
        }
        // The match is by id once the id is known, otherwise by title. When several jobs match,
        // the highest id (the newest) wins, and its id is then kept for later polls.
        const CupsJob *found = nullptr;
        for (const CupsJob &job : snapshot.jobs) {
            const bool same = receipt.jobId != 0 ? job.id == receipt.jobId : job.title == receipt.jobName;
            if (same && (!found || job.id > found->id))
                found = &job;
        }
        if (found) {
            receipt.jobId = found->id;
            receipt.jobState = found->state;
            // A completed job removes the receipt even when it was failed, so a stopped queue that
            // prints later clears its trouble line.
            if (found->state == CupsJob::Completed) {
                m_receipts.removeAt(i);
                continue;
            }
        }
        // A failed receipt keeps its first reason until reprinted clears it. The priority is job
        // failure, then printer problem, then age; e.g. submittedMs 1000, limit 60000 and nowMs
        // 61000 with neither of the others gives "não impresso a tempo".
        if (!receipt.failed) {
            const QString jobFailure = found ? failureOfJob(found->state) : QString();
            const QString problem = printerProblem(receipt.printer);
            if (!jobFailure.isEmpty())
                receipt.reason = jobFailure;
            else if (!problem.isEmpty())
                receipt.reason = problem;
            else if (nowMs - receipt.submittedMs >= m_limitMs)
                receipt.reason = QStringLiteral("não impresso a tempo");
            receipt.failed = !receipt.reason.isEmpty();
        }
        ++i;
    }

    // A trouble that went away is forgotten: if it comes back, it is new.
    const QStringList now = troubleLines();
    // Acknowledged lines that are no longer shown are dropped, so the same line appearing again
    // later counts as unacknowledged.
    m_acknowledged.erase(std::remove_if(m_acknowledged.begin(), m_acknowledged.end(),
                                        [&now](const QString &line) { return !now.contains(line); }),
                         m_acknowledged.end());
    return now != before;
}

QString PrintJobs::printerProblem(const QString &printer) const
{
    return m_printerProblems.value(printer);
}

QStringList PrintJobs::watchedPrinters(const QStringList &configured) const
{
    // Configured names come first in their order, then the printers of the receipts; empty names
    // and duplicates are skipped.
    QStringList printers;
    for (const QString &name : configured) {
        if (!name.isEmpty() && !printers.contains(name))
            printers.append(name);
    }
    for (const TrackedReceipt &receipt : m_receipts) {
        if (!receipt.printer.isEmpty() && !printers.contains(receipt.printer))
            printers.append(receipt.printer);
    }
    return printers;
}

QStringList PrintJobs::unresolvedTitles() const
{
    QStringList titles;
    for (const TrackedReceipt &receipt : m_receipts) {
        // Receipts being reprinted are left out because apply does not look up their jobs.
        if (receipt.jobId == 0 && !receipt.reprinting)
            titles.append(receipt.jobName);
    }
    return titles;
}

QStringList PrintJobs::troubleLines() const
{
    // QMap keeps the lines sorted by printer name. Each order appears once per printer and
    // receipts being reprinted are left out. Printers that have a problem but no failed receipt
    // get an empty entry through operator[]. E.g. Cozinha with failed orders 1007 and 1005 and
    // "sem papel" gives "Impressora Cozinha (sem papel): pedidos 1005, 1007 não impressos".
    QMap<QString, QList<int>> failedOrders;
    for (const TrackedReceipt &receipt : m_receipts) {
        if (receipt.failed && !receipt.reprinting && !failedOrders[receipt.printer].contains(receipt.order))
            failedOrders[receipt.printer].append(receipt.order);
    }
    for (auto it = m_printerProblems.cbegin(); it != m_printerProblems.cend(); ++it)
        failedOrders[it.key()];

    QStringList lines;
    for (auto it = failedOrders.begin(); it != failedOrders.end(); ++it) {
        QList<int> &orders = it.value();
        std::sort(orders.begin(), orders.end());
        const QString problem = printerProblem(it.key());
        QString line = QStringLiteral("Impressora %1").arg(it.key());
        // An empty list only comes from a printer added for its problem, so the line is just that
        // problem, e.g. "Impressora Bar: parada".
        if (orders.isEmpty()) {
            lines.append(line + QStringLiteral(": ") + problem);
            continue;
        }
        if (!problem.isEmpty())
            line += QStringLiteral(" (%1)").arg(problem);
        QStringList numbers;
        for (int order : orders)
            numbers.append(QString::number(order));
        if (orders.size() == 1)
            line += QStringLiteral(": pedido %1 não impresso").arg(numbers.first());
        else
            line += QStringLiteral(": pedidos %1 não impressos").arg(numbers.join(QStringLiteral(", ")));
        lines.append(line);
    }
    return lines;
}

bool PrintJobs::hasUnacknowledgedTrouble() const
{
    const QStringList lines = troubleLines();
    // Whole lines are compared, so a line whose text changes (a second order added to an
    // acknowledged printer) counts as new.
    return std::any_of(lines.cbegin(), lines.cend(),
                       [this](const QString &line) { return !m_acknowledged.contains(line); });
}

void PrintJobs::acknowledge()
{
    // The list is replaced, not extended, so it holds exactly the lines shown now.
    m_acknowledged = troubleLines();
}

QList<ReprintRequest> PrintJobs::startReprint(const std::function<QString(const TrackedReceipt &)> &newJobName)
{
    // Only failed receipts not yet being reprinted are marked, and newJobName is called once for
    // each. The returned list also holds receipts marked earlier.
    for (TrackedReceipt &receipt : m_receipts) {
        if (receipt.failed && !receipt.reprinting) {
            receipt.reprinting = true;
            receipt.reprintJobName = newJobName(receipt);
        }
    }
    return reprintsInProgress();
}

QList<ReprintRequest> PrintJobs::reprintsInProgress() const
{
    QList<ReprintRequest> requests;
    for (const TrackedReceipt &receipt : m_receipts) {
        if (receipt.reprinting)
            requests.append({receipt.jobName, receipt.jobId, receipt.printer, receipt.reprintJobName});
    }
    return requests;
}

const TrackedReceipt *PrintJobs::reprinting(const QString &jobName) const
{
    // The pointer points into m_receipts, so it should not be kept across a change to the list
    // such as remove.
    for (const TrackedReceipt &receipt : m_receipts) {
        if (receipt.reprinting && receipt.jobName == jobName)
            return &receipt;
    }
    return nullptr;
}

void PrintJobs::reprinted(const QString &jobName, int newJobId, qint64 nowMs)
{
    // Only the first matching receipt changes, and an unknown name does nothing. It is followed
    // afresh under its new title: with id 0 apply finds it by title, and with failed and reason
    // cleared the time limit counts from nowMs.
    for (TrackedReceipt &receipt : m_receipts) {
        if (!receipt.reprinting || receipt.jobName != jobName)
            continue;
        receipt.jobName = receipt.reprintJobName;
        receipt.jobId = newJobId;
        receipt.jobState = 0;
        receipt.submittedMs = nowMs;
        receipt.failed = false;
        receipt.reason.clear();
        receipt.reprinting = false;
        receipt.reprintJobName.clear();
        return;
    }
}

void PrintJobs::reprintFailed(const QString &jobName, const QString &reason)
{
    // The old title and id stay, so apply keeps matching the original job; failed is set here so
    // apply does not overwrite the given reason.
    for (TrackedReceipt &receipt : m_receipts) {
        if (!receipt.reprinting || receipt.jobName != jobName)
            continue;
        receipt.reprinting = false;
        receipt.reprintJobName.clear();
        receipt.failed = true;
        receipt.reason = reason;
        return;
    }
}

void PrintJobs::remove(const QString &jobName)
{
    // Every receipt with this title goes, whatever its state.
    m_receipts.erase(std::remove_if(m_receipts.begin(), m_receipts.end(),
                                    [&jobName](const TrackedReceipt &r) { return r.jobName == jobName; }),
                     m_receipts.end());
}

const CupsJob *originalJob(const ReprintRequest &request, const QList<CupsJob> &jobs)
{
    // Same matching rule as apply: by id when known, otherwise by title, with the newest match
    // winning.
    const CupsJob *original = nullptr;
    for (const CupsJob &job : jobs) {
        const bool same = request.jobId != 0 ? job.id == request.jobId : job.title == request.jobName;
        if (same && (!original || job.id > original->id))
            original = &job;
    }
    return original;
}

ReprintAnswer reprintAnswer(const ReprintRequest &request, const QList<CupsJob> &jobs)
{
    ReprintAnswer answer;
    answer.jobName = request.jobName;
    for (const CupsJob &job : jobs) {
        if (!request.reprintJobName.isEmpty() && job.title == request.reprintJobName) {
            // A station stopped between printing anew and recording it.
            answer.outcome = ReprintAnswer::AlreadyReprinted;
            answer.reprintJobId = job.id;
            return answer;
        }
    }
    const CupsJob *original = originalJob(request, jobs);
    if (!original) {
        // Never a job, or one the printing system no longer has (its queue
        // was removed, or its history purged: only finished jobs are, and a
        // completed one leaves the record at the poll that sees it).
        answer.outcome = ReprintAnswer::PrintAnew;
        return answer;
    }
    // The default branch covers Pending, Held, Processing, Stopped and any unknown state.
    switch (original->state) {
    case CupsJob::Completed:
        answer.outcome = ReprintAnswer::AlreadyPrinted;
        break;
    case CupsJob::Canceled:
    case CupsJob::Aborted:
        answer.outcome = ReprintAnswer::PrintAnew;
        break;
    default:
        answer.outcome = ReprintAnswer::NotCancelled;
        answer.reason = QStringLiteral("cancelamento não confirmado");
        break;
    }
    return answer;
}

QByteArray PrintJobs::toJson() const
{
    QJsonArray list;
    for (const TrackedReceipt &r : m_receipts) {
        // submittedMs is stored as a JSON double, which holds milliseconds since the epoch
        // exactly.
        list.append(QJsonObject {{QStringLiteral("job_name"), r.jobName},
                                 {QStringLiteral("order"), r.order},
                                 {QStringLiteral("printer"), r.printer},
                                 {QStringLiteral("job_id"), r.jobId},
                                 {QStringLiteral("job_state"), r.jobState},
                                 {QStringLiteral("html"), r.html},
                                 {QStringLiteral("submitted_ms"), double(r.submittedMs)},
                                 {QStringLiteral("failed"), r.failed},
                                 {QStringLiteral("reason"), r.reason},
                                 {QStringLiteral("reprinting"), r.reprinting},
                                 {QStringLiteral("reprint_job_name"), r.reprintJobName}});
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("version"), kRecordVersion}, {QStringLiteral("receipts"), list}})
        .toJson(QJsonDocument::Indented);
}

bool PrintJobs::fromJson(const QByteArray &json)
{
    // The list is cleared first and only assigned once every entry has passed, so any rejection
    // leaves the record empty. Missing fields read as 0, false or empty.
    m_receipts.clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    const QJsonObject root = doc.object();
    if (error.error != QJsonParseError::NoError || !doc.isObject()
        || root.value(QStringLiteral("version")).toInt() != kRecordVersion
        || !root.value(QStringLiteral("receipts")).isArray())
        return false;
    QList<TrackedReceipt> read;
    for (const QJsonValue &value : root.value(QStringLiteral("receipts")).toArray()) {
        const QJsonObject o = value.toObject();
        TrackedReceipt r;
        r.jobName = o.value(QStringLiteral("job_name")).toString();
        r.order = o.value(QStringLiteral("order")).toInt();
        r.printer = o.value(QStringLiteral("printer")).toString();
        r.jobId = o.value(QStringLiteral("job_id")).toInt();
        r.jobState = o.value(QStringLiteral("job_state")).toInt();
        r.html = o.value(QStringLiteral("html")).toString();
        r.submittedMs = qint64(o.value(QStringLiteral("submitted_ms")).toDouble());
        r.failed = o.value(QStringLiteral("failed")).toBool();
        r.reason = o.value(QStringLiteral("reason")).toString();
        r.reprinting = o.value(QStringLiteral("reprinting")).toBool();
        r.reprintJobName = o.value(QStringLiteral("reprint_job_name")).toString();
        // A receipt marked as being reprinted must carry its new title, since resuming the reprint
        // looks that title up.
        if (!value.isObject() || r.jobName.isEmpty() || r.printer.isEmpty()
            || (r.reprinting && r.reprintJobName.isEmpty()))
            return false;
        read.append(r);
    }
    m_receipts = read;
    return true;
}
