/*
 * Reads the local CUPS server and cancels jobs, keeping both off the GUI thread. Every connection
 * is opened with a timeout that also bounds each later answer. readCups() gathers the whole job
 * list and the named printers' state into one snapshot. cancelForReprint() cancels still-queued
 * original jobs, then re-reads the list until they have stopped. PrintWatch owns a thread and a
 * worker object living on it: its poll() and cancelForReprint() queue calls onto the worker, and
 * the worker's result signals come back to PrintWatch's thread and are re-emitted there.
 * m_polling, set by poll() and cleared when a snapshot arrives, keeps at most one poll queued or
 * running; cancel requests have no such guard.
 */
#include "orders/printwatch.h"

#include <cups/cups.h>

#include <algorithm>

#include <QHash>
#include <QThread>

#include "orders/orderslog.h"

namespace {

// One connection to the local printing system whose every answer is bounded
// in time; closed when it goes out of scope.
class CupsConnection
{
public:
    // httpConnect2 gets timeoutMs as the limit for the connect itself and 1 for blocking mode. A
    // null result means the server could not be reached, which every caller checks through http()
    // before use.
    explicit CupsConnection(int timeoutMs)
        : m_http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr))
    {
        // httpSetTimeout takes seconds as a double, so the default 3000 ms becomes 3.0 s for each
        // later answer on this connection.
        if (m_http)
            httpSetTimeout(m_http, timeoutMs / 1000.0, nullptr, nullptr);
    }
    ~CupsConnection()
    {
        if (m_http)
            httpClose(m_http);
    }
    // Copying is deleted so exactly one object owns the handle and closes it.
    CupsConnection(const CupsConnection &) = delete;
    CupsConnection &operator=(const CupsConnection &) = delete;

    http_t *http() const { return m_http; }

private:
    http_t *m_http;
};

// Asks for every job, completed ones included, of all destinations (null name) and all users (0).
// A negative count means the request failed. The list is then empty and *ok is false, so callers
// can tell "no jobs" from "no answer".
QList<CupsJob> readJobs(http_t *http, bool *ok)
{
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    *ok = count >= 0;
    QList<CupsJob> read;
    for (int i = 0; i < count; ++i)
        read.append({jobs[i].id, QString::fromUtf8(jobs[i].title), int(jobs[i].state)});
    // The titles were copied into QStrings above, so freeing the CUPS array here leaves the
    // returned list intact.
    cupsFreeJobs(count, jobs);
    return read;
}

// A name the server does not know gives a printer with known false and default fields. Otherwise
// each option absent from the destination leaves its field at its default.
CupsPrinter readPrinter(http_t *http, const QString &name)
{
    CupsPrinter printer;
    printer.name = name;
    cups_dest_t *dest = cupsGetNamedDest(http, name.toUtf8().constData(), nullptr);
    if (!dest)
        return printer;
    printer.known = true;
    if (const char *state = cupsGetOption("printer-state", dest->num_options, dest->options))
        printer.state = QByteArray(state).toInt();
    if (const char *accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options))
        printer.accepting = qstrcmp(accepting, "true") == 0;
    if (const char *reasons = cupsGetOption("printer-state-reasons", dest->num_options, dest->options)) {
        // The reasons come as one comma-separated text. For example, "media-empty-error, none"
        // yields only "media-empty-error", since blank entries and "none" are dropped.
        for (const QByteArray &reason : QByteArray(reasons).split(',')) {
            const QString text = QString::fromUtf8(reason.trimmed());
            if (!text.isEmpty() && text != QLatin1String("none"))
                printer.reasons.append(text);
        }
    }
    cupsFreeDests(1, dest);
    return printer;
}

} // namespace

// reachable stays false, with both lists empty, when the connect fails or the job list does not
// come. Printers are read after the jobs, over the same connection.
CupsSnapshot readCups(const QStringList &printers, int timeoutMs)
{
    CupsSnapshot snapshot;
    CupsConnection cups(timeoutMs);
    if (!cups.http())
        return snapshot;
    bool ok = false;
    snapshot.jobs = readJobs(cups.http(), &ok);
    if (!ok) {
        qCWarning(lcOrders) << "o sistema de impressão não respondeu:" << cupsLastErrorString();
        return snapshot;
    }
    for (const QString &name : printers)
        snapshot.printers.append(readPrinter(cups.http(), name));
    snapshot.reachable = true;
    return snapshot;
}

QList<ReprintAnswer> cancelForReprint(const QList<ReprintRequest> &requests, int timeoutMs)
{
    // When the server cannot be asked, every request is answered NotCancelled with the same
    // reason, so no receipt is reprinted on a guess.
    const auto unconfirmed = [&requests](const QString &reason) {
        QList<ReprintAnswer> answers;
        for (const ReprintRequest &request : requests)
            answers.append({request.jobName, ReprintAnswer::NotCancelled, 0, reason});
        return answers;
    };
    CupsConnection cups(timeoutMs);
    if (!cups.http())
        return unconfirmed(QStringLiteral("sistema de impressão sem resposta"));
    bool ok = false;
    QList<CupsJob> jobs = readJobs(cups.http(), &ok);
    if (!ok)
        return unconfirmed(QStringLiteral("sistema de impressão sem resposta"));

    QHash<QString, QString> refused; // receipt's job name -> why
    QList<int> cancelled;
    for (const ReprintRequest &request : requests) {
        // A request already answered otherwise by the first job list needs no cancel.
        if (reprintAnswer(request, jobs).outcome != ReprintAnswer::NotCancelled)
            continue;
        const CupsJob *original = originalJob(request, jobs);
        // A request with no original job, or whose original is no longer queued, is left to the
        // final reprintAnswer pass.
        if (!original || !isQueuedJob(original->state))
            continue;
        // Cancels on the request's printer by the original's id; purge 0 cancels without removing
        // the job from history.
        if (cupsCancelJob2(cups.http(), request.printer.toUtf8().constData(), original->id, 0) == IPP_STATUS_OK) {
            cancelled.append(original->id);
        } else {
            refused.insert(request.jobName, QStringLiteral("cancelamento recusado"));
            qCWarning(lcOrders) << "cancelamento do trabalho" << original->id << "recusado:" << cupsLastErrorString();
        }
    }

    // A job being printed takes a moment to stop: look again for a while
    // before counting its cancel as unconfirmed.
    for (int look = 0; !cancelled.isEmpty() && look < 10; ++look) {
        // A failed re-read answers every request NotCancelled, not only the cancelled ones. At
        // most 10 looks 200 ms apart add about 2 s of sleep, plus each read's own bounded time.
        jobs = readJobs(cups.http(), &ok);
        if (!ok)
            return unconfirmed(QStringLiteral("cancelamento não confirmado"));
        const bool stillQueued = std::any_of(jobs.cbegin(), jobs.cend(), [&cancelled](const CupsJob &job) {
            return cancelled.contains(job.id) && isQueuedJob(job.state);
        });
        if (!stillQueued)
            break;
        QThread::msleep(200);
    }

    QList<ReprintAnswer> answers;
    for (const ReprintRequest &request : requests) {
        // Answers come from the last list read. A refused cancel stays NotCancelled but carries
        // the refusal as its reason.
        ReprintAnswer answer = reprintAnswer(request, jobs);
        if (answer.outcome == ReprintAnswer::NotCancelled && refused.contains(request.jobName))
            answer.reason = refused.value(request.jobName);
        answers.append(answer);
    }
    return answers;
}

namespace {

// Lives on PrintWatch's thread, where its methods block; results leave only through its two
// signals.
class PrintWatchWorker : public QObject
{
    Q_OBJECT

public:
    void poll(const QStringList &printers) { emit snapshotTaken(readCups(printers, PrintWatch::kTimeoutMs)); }
    void cancelForReprint(const QList<ReprintRequest> &requests)
    {
        // The leading :: calls the free function, not this member of the same name.
        emit reprintAnswered(::cancelForReprint(requests, PrintWatch::kTimeoutMs));
    }

signals:
    void snapshotTaken(const CupsSnapshot &snapshot);
    void reprintAnswered(const QList<ReprintAnswer> &answers);
};

} // namespace

PrintWatch::PrintWatch(QObject *parent)
    : QObject(parent)
    , m_thread(new QThread(this))
{
    // Registration lets the queued cross-thread signals copy these argument types.
    qRegisterMetaType<CupsSnapshot>();
    qRegisterMetaType<QList<ReprintAnswer>>();
    // The worker has no parent because moveToThread refuses objects that have one. It is deleted
    // by deleteLater once the thread's finished signal fires.
    auto *worker = new PrintWatchWorker;
    worker->moveToThread(m_thread);
    m_worker = worker;
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    // The receiver is this object, so the lambda runs on PrintWatch's thread and m_polling is only
    // touched there.
    connect(worker, &PrintWatchWorker::snapshotTaken, this, [this](const CupsSnapshot &snapshot) {
        m_polling = false;
        emit snapshotTaken(snapshot);
    });
    connect(worker, &PrintWatchWorker::reprintAnswered, this, &PrintWatch::reprintAnswered);
    m_thread->setObjectName(QStringLiteral("print watch"));
    m_thread->start();
}

PrintWatch::~PrintWatch()
{
    // quit stops the event loop after the worker's current call; wait then blocks until the thread
    // has ended.
    m_thread->quit();
    // Every call into the printing system is bounded, so this ends.
    m_thread->wait();
}

void PrintWatch::poll(const QStringList &printers)
{
    // A second poll while one is pending is dropped, not queued; its printers list is ignored.
    if (m_polling)
        return;
    m_polling = true;
    // m_worker is held as QObject because the worker type is local to this file.
    auto *worker = static_cast<PrintWatchWorker *>(m_worker);
    // The lambda captures a copy of printers and runs on the worker's thread through the queued
    // connection.
    QMetaObject::invokeMethod(
        worker, [worker, printers] { worker->poll(printers); }, Qt::QueuedConnection);
}

void PrintWatch::cancelForReprint(const QList<ReprintRequest> &requests)
{
    auto *worker = static_cast<PrintWatchWorker *>(m_worker);
    // Each call queues its own cancel pass and gives its own reprintAnswered, even when passes
    // overlap.
    QMetaObject::invokeMethod(
        worker, [worker, requests] { worker->cancelForReprint(requests); }, Qt::QueuedConnection);
}

#include "printwatch.moc"
