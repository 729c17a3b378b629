#pragma once

#include <QLoggingCategory>
#include <QString>

// The AMQP layer's logging category: connections, channels, frames.
Q_DECLARE_LOGGING_CATEGORY(lcAmqp)

// While a broker refuses or cannot be reached, every attempt of every client
// fails the same way: the receiving client is replaced every few seconds and
// each publisher retries with a client of its own. These two keep one record
// for the whole process, per broker ("host:port"), so that a reason is
// logged once for a series of failing attempts. Thread-safe: the connection
// threads call them.
//
// True when `reason` should be logged, i.e. it is not the reason last logged
// for `broker` since its last successful connection.
bool shouldLogConnectionFailure(const QString &broker, const QString &reason);
// A connection to `broker` succeeded: its next failure is logged again.
void noteConnectionSuccess(const QString &broker);
