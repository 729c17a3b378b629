#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QStringList>

#include "orders/printjobs.h"

class QThread;

// Reads the printing system: every job it knows (with its title and state)
// and the state of the given printers. Blocking, but bounded by
// `timeoutMs` for the connection and for every answer: run it off the GUI
// thread.
CupsSnapshot readCups(const QStringList &printers, int timeoutMs);

// Cancels the given queued jobs (id -> printer); for each job, whether it
// may be printed anew: true once cancelled (or gone without printing),
// false when it completed after all.
QHash<int, bool> cancelCupsJobs(const QHash<int, QString> &jobs, int timeoutMs);

// The print watch: a thread of its own that asks the printing system what
// became of the station's print jobs and how its printers are, and hands
// the answers to the GUI thread, which never waits on CUPS.
class PrintWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 3000;

    explicit PrintWatch(QObject *parent = nullptr);
    ~PrintWatch() override;

    // Asks for a snapshot; ignored while one is being taken.
    void poll(const QStringList &printers);
    bool isPolling() const { return m_polling; }
    void cancel(const QHash<int, QString> &jobs);

signals:
    void snapshotTaken(const CupsSnapshot &snapshot);
    void cancelled(const QHash<int, bool> &reprintable);

private:
    QThread *m_thread;
    QObject *m_worker;
    bool m_polling = false;
};

Q_DECLARE_METATYPE(CupsSnapshot)
