#include "orders/printjobs.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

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

bool isQueued(int state)
{
    return state == CupsJob::Pending || state == CupsJob::Held || state == CupsJob::Stopped
        || state == CupsJob::Processing;
}

} // namespace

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

PrintJobs::PrintJobs(qint64 limitMs)
    : m_limitMs(limitMs)
{
}

void PrintJobs::add(const TrackedReceipt &receipt)
{
    m_receipts.append(receipt);
}

bool PrintJobs::apply(const CupsSnapshot &snapshot, qint64 nowMs)
{
    const QStringList before = troubleLines();

    if (snapshot.reachable) {
        for (const CupsPrinter &printer : snapshot.printers) {
            const QString problem = printerProblemText(printer);
            if (problem.isEmpty())
                m_printerProblems.remove(printer.name);
            else
                m_printerProblems.insert(printer.name, problem);
        }
    }

    for (int i = 0; i < m_receipts.size();) {
        TrackedReceipt &receipt = m_receipts[i];
        const CupsJob *found = nullptr;
        for (const CupsJob &job : snapshot.jobs) {
            const bool same = receipt.jobId != 0 ? job.id == receipt.jobId : job.title == receipt.jobName;
            if (same && (!found || job.id > found->id))
                found = &job;
        }
        if (found) {
            receipt.jobId = found->id;
            receipt.jobState = found->state;
            if (found->state == CupsJob::Completed) {
                m_receipts.removeAt(i);
                continue;
            }
        }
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
        if (receipt.jobId == 0)
            titles.append(receipt.jobName);
    }
    return titles;
}

QStringList PrintJobs::troubleLines() const
{
    QMap<QString, QList<int>> failedOrders;
    for (const TrackedReceipt &receipt : m_receipts) {
        if (receipt.failed && !failedOrders[receipt.printer].contains(receipt.order))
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
    return std::any_of(lines.cbegin(), lines.cend(),
                       [this](const QString &line) { return !m_acknowledged.contains(line); });
}

void PrintJobs::acknowledge()
{
    m_acknowledged = troubleLines();
}

QList<TrackedReceipt> PrintJobs::takeFailed(QList<int> *jobsToCancel)
{
    QList<TrackedReceipt> failed;
    for (int i = 0; i < m_receipts.size();) {
        if (!m_receipts.at(i).failed) {
            ++i;
            continue;
        }
        const TrackedReceipt receipt = m_receipts.takeAt(i);
        // A job the printing system still holds would come out when its
        // printer works again, beside the reprint.
        if (receipt.jobId != 0 && (receipt.jobState == 0 || isQueued(receipt.jobState)))
            jobsToCancel->append(receipt.jobId);
        failed.append(receipt);
    }
    return failed;
}

QByteArray PrintJobs::toJson() const
{
    QJsonArray list;
    for (const TrackedReceipt &r : m_receipts) {
        list.append(QJsonObject{{QStringLiteral("job_name"), r.jobName},
                                {QStringLiteral("order"), r.order},
                                {QStringLiteral("printer"), r.printer},
                                {QStringLiteral("job_id"), r.jobId},
                                {QStringLiteral("job_state"), r.jobState},
                                {QStringLiteral("html"), r.html},
                                {QStringLiteral("submitted_ms"), double(r.submittedMs)},
                                {QStringLiteral("failed"), r.failed},
                                {QStringLiteral("reason"), r.reason}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), kRecordVersion},
                                     {QStringLiteral("receipts"), list}})
        .toJson(QJsonDocument::Indented);
}

bool PrintJobs::fromJson(const QByteArray &json)
{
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
        if (!value.isObject() || r.jobName.isEmpty() || r.printer.isEmpty())
            return false;
        read.append(r);
    }
    m_receipts = read;
    return true;
}
