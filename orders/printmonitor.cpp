/*
 * Connects the receipt record to the print watch and to the record file. Receipts come in through
 * follow or recordUnprinted, and each is saved at once and followed by an early poll. poll asks
 * the watch about the configured printers and those the receipts went to, and the snapshot comes
 * back through apply. reprint hands cancel requests to the watch and finishes in reprintAnswered.
 * Every step that changes the trouble lines emits changed, plus newTrouble for each line that is
 * new.
 */
#include "orders/printmonitor.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include "orders/orderslog.h"
#include "orders/printing.h"

namespace {

// Holds the last constructed monitor; the destructor clears it only while it still points to that
// monitor.
PrintMonitor *g_current = nullptr;

// A job is usually failed or printing within a second of its submission:
// the first look comes that soon instead of at the next 5 s step.
constexpr int kFirstLookMs = 1500;

} // namespace

PrintMonitor::PrintMonitor(const QString &recordFile, QObject *parent)
    : QObject(parent)
    , m_recordFile(recordFile)
{
    // The signals are connected before the resumed cancel so that its answer reaches
    // reprintAnswered, and load comes first so that reprintsInProgress sees the saved record.
    g_current = this;
    connect(&m_watch, &PrintWatch::snapshotTaken, this, &PrintMonitor::apply);
    connect(&m_watch, &PrintWatch::reprintAnswered, this, &PrintMonitor::reprintAnswered);
    load();
    // A reprint the station was in the middle of when it stopped.
    const QList<ReprintRequest> unfinished = m_jobs.reprintsInProgress();
    if (!unfinished.isEmpty()) {
        qCInfo(lcOrders) << "reimpressão interrompida retomada:" << unfinished.size() << "recibo(s)";
        m_watch.cancelForReprint(unfinished);
    }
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
    // The record is saved before the first poll, so a stop right after submission still follows
    // the job at the next start.
    save();
    QTimer::singleShot(kFirstLookMs, this, &PrintMonitor::poll);
}

void PrintMonitor::recordUnprinted(int order, const QString &printer, const QString &html, const QString &reason)
{
    const QStringList before = m_jobs.troubleLines();
    TrackedReceipt receipt;
    // This title is never submitted as a job, so apply finds no job for it and the receipt stays
    // failed with this reason until a reprint.
    receipt.jobName = receiptJobName(order, printer);
    receipt.order = order;
    receipt.printer = printer;
    receipt.html = html;
    receipt.submittedMs = QDateTime::currentMSecsSinceEpoch();
    receipt.failed = true;
    receipt.reason = reason;
    m_jobs.add(receipt);
    save();
    announceChanges(before);
    // The printer's own state ("não encontrada") joins the line.
    QTimer::singleShot(0, this, &PrintMonitor::poll);
}

void PrintMonitor::poll()
{
    // The watch asks one question at a time; its answer arrives later through snapshotTaken and
    // apply.
    m_watch.poll(m_jobs.watchedPrinters(m_printers));
}

bool PrintMonitor::hasFailedReceipts() const
{
    for (const TrackedReceipt &receipt : m_jobs.receipts()) {
        if (receipt.failed && !receipt.reprinting)
            return true;
    }
    return false;
}

void PrintMonitor::apply(const CupsSnapshot &snapshot)
{
    const QStringList before = m_jobs.troubleLines();
    // The serialized record is compared so that the file is not rewritten on every poll when
    // nothing changed; polled is emitted either way.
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
    // changed is emitted once per change, and newTrouble only for lines absent before; lines that
    // merely disappeared give only changed.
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
    // changed is emitted even though the lines stay the same, because the alarm state they drive
    // has changed.
    emit changed();
}

void PrintMonitor::reprint()
{
    if (!m_jobs.reprintsInProgress().isEmpty())
        return; // one reprint at a time; its answer is on its way
    const QStringList before = m_jobs.troubleLines();
    const QList<ReprintRequest> requests = m_jobs.startReprint(
        [](const TrackedReceipt &receipt) { return receiptJobName(receipt.order, receipt.printer); });
    // When nothing has failed there is nothing to save or cancel.
    if (requests.isEmpty())
        return;
    // Saving before the cancel means a stop while the watch works resumes the reprint at the next
    // start.
    save();
    m_watch.cancelForReprint(requests);
    announceChanges(before);
}

void PrintMonitor::reprintAnswered(const QList<ReprintAnswer> &answers)
{
    const QStringList before = m_jobs.troubleLines();
    for (const ReprintAnswer &answer : answers) {
        const TrackedReceipt *receipt = m_jobs.reprinting(answer.jobName);
        // Answers for receipts no longer being reprinted are ignored.
        if (!receipt)
            continue;
        switch (answer.outcome) {
        case ReprintAnswer::AlreadyPrinted:
            qCDebug(lcOrders) << "pedido" << receipt->order << "já saiu em" << receipt->printer << "; não reimpresso";
            m_jobs.remove(answer.jobName);
            break;
        case ReprintAnswer::AlreadyReprinted:
            m_jobs.reprinted(answer.jobName, answer.reprintJobId, QDateTime::currentMSecsSinceEpoch());
            break;
        case ReprintAnswer::NotCancelled:
            qCWarning(lcOrders) << "pedido" << receipt->order << "não reimpresso em" << receipt->printer << ":"
                                << answer.reason;
            m_jobs.reprintFailed(answer.jobName, answer.reason);
            break;
        case ReprintAnswer::PrintAnew:
            // Saved as being reprinted under its new title: a station that
            // stops right after the print finds the new job at its next
            // start instead of printing once more.
            if (reprintReceipt(receipt->printer, receipt->html, receipt->reprintJobName))
                m_jobs.reprinted(answer.jobName, 0, QDateTime::currentMSecsSinceEpoch());
            else
                m_jobs.reprintFailed(answer.jobName, QStringLiteral("impressora não encontrada"));
            break;
        }
    }
    // The record is saved and the printers polled again after every batch of answers, whatever the
    // outcomes.
    save();
    announceChanges(before);
    QTimer::singleShot(kFirstLookMs, this, &PrintMonitor::poll);
}

void PrintMonitor::load()
{
    QFile file(m_recordFile);
    // A missing file leaves the record empty and m_setAside empty.
    if (!file.exists())
        return;
    if (file.open(QIODevice::ReadOnly) && m_jobs.fromJson(file.readAll()))
        return;
    // fromJson has already emptied the record; the unreadable file is renamed with the current
    // date and time as a suffix so the next save does not overwrite it.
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
    // QSaveFile writes to a temporary file and replaces the record only on commit, so a failed
    // write leaves the previous record in place.
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcOrders) << "registro de impressões não gravado:" << file.errorString();
        return;
    }
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCWarning(lcOrders) << "registro de impressões legível por outros:" << file.errorString();
    if (file.write(m_jobs.toJson()) < 0 || !file.commit())
        qCWarning(lcOrders) << "registro de impressões não gravado:" << file.errorString();
}
