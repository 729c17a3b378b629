/*
 * Keeps one map for the whole process from broker to the failure reason last logged for it,
 * guarded by one mutex, so connection threads log a repeated failure once until a success removes
 * the entry.
 */
#include "amqp/amqplog.h"

#include <mutex>

#include <QHash>

Q_LOGGING_CATEGORY(lcAmqp, "zelpato.amqp")

namespace {

std::mutex failureMutex;
QHash<QString, QString> &lastFailures()
{
    // A function-local static is built on first use, so the map exists before any thread's first
    // call.
    static QHash<QString, QString> failures; // guarded by failureMutex
    return failures;
}

} // namespace

bool shouldLogConnectionFailure(const QString &broker, const QString &reason)
{
    std::lock_guard<std::mutex> lock(failureMutex);
    QString &last = lastFailures()[broker];
    if (last == reason)
        return false;
    last = reason;
    return true;
}

void noteConnectionSuccess(const QString &broker)
{
    std::lock_guard<std::mutex> lock(failureMutex);
    lastFailures().remove(broker);
}
