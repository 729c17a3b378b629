#pragma once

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

// For receipts waiting for a reprint: cancels their original jobs that the
// printing system still holds, then reads what became of each. Bounded by
// `timeoutMs` for every call; an answer the printing system does not give
// leaves the receipt unconfirmed (not printed again).
QList<ReprintAnswer> cancelForReprint(const QList<ReprintRequest> &requests, int timeoutMs);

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
    void cancelForReprint(const QList<ReprintRequest> &requests);

signals:
    void snapshotTaken(const CupsSnapshot &snapshot);
    void reprintAnswered(const QList<ReprintAnswer> &answers);

private:
    QThread *m_thread;
    QObject *m_worker;
    bool m_polling = false;
};

Q_DECLARE_METATYPE(CupsSnapshot)
Q_DECLARE_METATYPE(QList<ReprintAnswer>)
