#include "orders/printmonitor.h"

#include <utility>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include "orders/orderslog.h"
#include "orders/printing.h"

namespace {

PrintMonitor *g_current = nullptr;

// A job is usually failed or printing within a second of its submission:
// the first look comes that soon instead of at the next 5 s step.
constexpr int kFirstLookMs = 1500;

} // namespace

PrintMonitor::PrintMonitor(const QString &recordFile, QObject *parent)
    : QObject(parent)
    , m_recordFile(recordFile)
{
    g_current = this;
    connect(&m_watch, &PrintWatch::snapshotTaken, this, &PrintMonitor::apply);
    connect(&m_watch, &PrintWatch::cancelled, this, &PrintMonitor::reprintCancelled);
    load();
}

PrintMonitor::~PrintMonitor()
{
    if (g_current == this)
        g_current = nullptr;
}

PrintMonitor *PrintMonitor::current()
{
    return g_current;
}

void PrintMonitor::setLimitMs(qint64 limitMs)
{
    m_jobs.setLimitMs(limitMs);
}

void PrintMonitor::follow(int order, const QString &printer, const QString &jobName, const QString &html)
{
    TrackedReceipt receipt;
    receipt.jobName = jobName;
    receipt.order = order;
    receipt.printer = printer;
    receipt.html = html;
    receipt.submittedMs = QDateTime::currentMSecsSinceEpoch();
    m_jobs.add(receipt);
    save();
    QTimer::singleShot(kFirstLookMs, this, &PrintMonitor::poll);
}

void PrintMonitor::poll()
{
    m_watch.poll(m_jobs.watchedPrinters(m_printers));
}

bool PrintMonitor::hasFailedReceipts() const
{
    for (const TrackedReceipt &receipt : m_jobs.receipts()) {
        if (receipt.failed)
            return true;
    }
    return false;
}

void PrintMonitor::apply(const CupsSnapshot &snapshot)
{
    const QStringList before = m_jobs.troubleLines();
    const QByteArray recordBefore = m_jobs.toJson();
    m_jobs.apply(snapshot, QDateTime::currentMSecsSinceEpoch());
    if (m_jobs.toJson() != recordBefore)
        save();
    announceChanges(before);
    emit polled();
}

void PrintMonitor::announceChanges(const QStringList &before)
{
    const QStringList now = m_jobs.troubleLines();
    if (now == before)
        return;
    emit changed();
    for (const QString &line : now) {
        if (!before.contains(line))
            emit newTrouble(line);
    }
}

void PrintMonitor::acknowledge()
{
    m_jobs.acknowledge();
    emit changed();
}

void PrintMonitor::reprint()
{
    const QStringList before = m_jobs.troubleLines();
    QList<int> toCancel;
    const QList<TrackedReceipt> failed = m_jobs.takeFailed(&toCancel);
    if (failed.isEmpty())
        return;
    m_reprinting += failed;
    save();
    if (toCancel.isEmpty()) {
        reprintCancelled({});
    } else {
        QHash<int, QString> jobs;
        for (const TrackedReceipt &receipt : failed) {
            if (toCancel.contains(receipt.jobId))
                jobs.insert(receipt.jobId, receipt.printer);
        }
        m_watch.cancel(jobs);
    }
    announceChanges(before);
}

void PrintMonitor::reprintCancelled(const QHash<int, bool> &reprintable)
{
    const QList<TrackedReceipt> receipts = std::exchange(m_reprinting, {});
    for (const TrackedReceipt &receipt : receipts) {
        if (receipt.jobId != 0 && !reprintable.value(receipt.jobId, true)) {
            qCDebug(lcOrders) << "pedido" << receipt.order << "já saiu em" << receipt.printer << "; não reimpresso";
            continue;
        }
        const QString jobName = receiptJobName(receipt.order, receipt.printer);
        if (reprintReceipt(receipt.printer, receipt.html, jobName))
            follow(receipt.order, receipt.printer, jobName, receipt.html);
    }
    save();
}

void PrintMonitor::load()
{
    QFile file(m_recordFile);
    if (!file.exists())
        return;
    if (file.open(QIODevice::ReadOnly) && m_jobs.fromJson(file.readAll()))
        return;
    file.close();
    // Set aside, never in the way: the station starts with an empty record.
    const QString aside = m_recordFile + QStringLiteral(".corrompido-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QFile::rename(m_recordFile, aside);
    m_setAside = aside;
    qCWarning(lcOrders) << "registro de impressões ilegível, guardado como" << aside;
}

void PrintMonitor::save()
{
    // The receipts hold customers' names, addresses and phones: only the
    // station's own user reads the record.
    QSaveFile file(m_recordFile);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcOrders) << "registro de impressões não gravado:" << file.errorString();
        return;
    }
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCWarning(lcOrders) << "registro de impressões legível por outros:" << file.errorString();
    if (file.write(m_jobs.toJson()) < 0 || !file.commit())
        qCWarning(lcOrders) << "registro de impressões não gravado:" << file.errorString();
}
