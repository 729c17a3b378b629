#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "orders/printjobs.h"
#include "orders/printwatch.h"

// Follows the station's receipts until the printing system reports them
// printed, and watches its printers: the record of jobs (PrintJobs), the
// print watch that reads CUPS off the GUI thread, the file that keeps the
// record across a restart, and the reprint. The main window owns one, polls
// it from its 5 s step and shows its trouble lines; the print routine hands
// it every receipt it submits (PrintMonitor::current()).
class PrintMonitor : public QObject
{
    Q_OBJECT

public:
    // `recordFile` keeps the unconfirmed and failed receipts; it is read now.
    explicit PrintMonitor(const QString &recordFile, QObject *parent = nullptr);
    ~PrintMonitor() override;

    // The monitor the print routine reports to; null when there is none.
    static PrintMonitor *current();

    // How long a job may take before it counts as failed.
    void setLimitMs(qint64 limitMs);
    // The configured printers, watched even without a job.
    void setPrinters(const QStringList &printers) { m_printers = printers; }

    void follow(int order, const QString &printer, const QString &jobName, const QString &html);
    // Asks the printing system again (at most one question in flight).
    void poll();

    QStringList troubleLines() const { return m_jobs.troubleLines(); }
    bool hasFailedReceipts() const;
    // A trouble the operator has not acknowledged: the alarm rings for it.
    bool wantsAlarm() const { return m_jobs.hasUnacknowledgedTrouble(); }
    void acknowledge();
    // Cancels the failed receipts' jobs still queued, then prints them anew
    // (except a job that completed meanwhile) and follows the new jobs.
    void reprint();
    const PrintJobs &jobs() const { return m_jobs; }
    // Where an unreadable record file was set aside at start (empty when
    // it was read or missing).
    QString recordSetAside() const { return m_setAside; }

signals:
    // The trouble lines changed.
    void changed();
    // A trouble appeared that the operator has not seen.
    void newTrouble(const QString &line);
    // A poll's answer was applied (tests and benchmarks wait for it).
    void polled();

private:
    void apply(const CupsSnapshot &snapshot);
    void reprintCancelled(const QHash<int, bool> &reprintable);
    void load();
    void save();
    void announceChanges(const QStringList &before);

    PrintJobs m_jobs;
    PrintWatch m_watch;
    QString m_recordFile;
    QStringList m_printers;
    QList<TrackedReceipt> m_reprinting;   // waiting for their originals' cancel
    QString m_setAside;
};
