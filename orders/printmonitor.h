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
// record across a restart, and the reprint. The main window's printing panel
// (app/printingpanel.h) owns one, polls it from the window's 5 s step and
// shows its trouble lines; the print routine hands it every receipt it
// submits (PrintMonitor::current()).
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
    // A receipt that could not even be handed to its printer (the printer
    // is not installed): recorded as failed for `reason`, shown and rung
    // for like any failed receipt, and printed by "Reimprimir" once the
    // printer is back.
    void recordUnprinted(int order, const QString &printer, const QString &html, const QString &reason);
    // Asks the printing system again (at most one question in flight).
    void poll();

    QStringList troubleLines() const { return m_jobs.troubleLines(); }
    bool hasFailedReceipts() const;
    // A trouble the operator has not acknowledged: the alarm rings for it.
    bool wantsAlarm() const { return m_jobs.hasUnacknowledgedTrouble(); }
    void acknowledge();
    // Prints the failed receipts anew and follows the new jobs: first their
    // jobs still queued are cancelled, and only a receipt whose job the
    // printing system shows cancelled or aborted (or that never became a
    // job) is printed again; the others stay failed. Until the new job is
    // followed the receipt stays in the record as being reprinted, and a
    // station that stops meanwhile finishes the reprint at its next start.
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
    void reprintAnswered(const QList<ReprintAnswer> &answers);
    void load();
    void save();
    void announceChanges(const QStringList &before);

    PrintJobs m_jobs;
    PrintWatch m_watch;
    QString m_recordFile;
    QStringList m_printers;
    QString m_setAside;
};
