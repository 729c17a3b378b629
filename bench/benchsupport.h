#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"

class MainWindow;
class PlatformFixture;

// What the station benchmarks repeat. The development platform, the
// development-mode config.conf and the broker port are the tests' own
// (tests/support); here is what a measurement needs besides.

// Runs the event loop until `done` holds, in slices of at most `sliceMs`
// and without sleeping in between, so that a measured time is not rounded to
// a poll; false after `timeoutMs`.
bool waitFor(const std::function<bool()> &done, int timeoutMs, int sliceMs = 10);

// Like waitFor, but sleeping in the event loop while nothing happens, as
// the station's own loop does: `done` is checked after every wake-up and at
// least every `sliceMs`. For the measured span of a bench whose GUI thread
// is part of what is measured: a thread that spins takes a core from the
// broker and the connection threads, and the scheduler then treats it as the
// hog it is and lets it wait longest, so its timers fire late.
bool waitSleeping(const std::function<bool()> &done, int timeoutMs, int sliceMs = 10);

// CPU time of this whole process (user and system, all threads), in µs.
qint64 processCpuMicros();

// One result line for bench/run: "<name> <value> <unit>".
void printResult(const char *name, const QString &value, const char *unit);
// Two result lines, "<name>.median" and "<name>.worst", of millisecond
// values ("none" when there are none).
void printMedianAndWorst(const QByteArray &name, std::vector<qint64> values);

// Offscreen windows unless the caller chose a platform, and the station's
// log switched off unless ZELPATO_BENCH_LOG=1: one line per message on a
// terminal measures the terminal, not the station. Before the application
// object is made.
void prepareBenchProcess();

// A working folder for a station: a development-mode config.conf for the
// tests' broker node and, for a station process, its sound and pictures.
bool prepareStationFolder(const QString &folder, bool withAssets);

// What the benchmarks of a station window start from: `folder` (a fresh
// temporary folder) made the working folder with its config.conf, and the
// in-process development platform started. False, with the reason on
// stderr after `bench`'s name, when either fails.
bool prepareBenchStation(const char *bench, const QString &folder, PlatformFixture &platform);
// Starts the window's reception, shows it and waits until it has logged in;
// false (said on stderr) when it did not within 15 s.
bool startBenchWindow(const char *bench, MainWindow &window);

// Publishes on the stations' exchange ("logs") of the broker on localhost
// at `port`: declared again on every connection, the client reconnecting by
// itself. exchange() is the current connection's (null before the first).
class StationExchange : public QObject
{
public:
    explicit StationExchange(quint16 port, int reconnectDelayMs = 0, AmqpClient::TlsMode tls = AmqpClient::TlsAuto);
    AmqpExchange *exchange() const { return m_exchange; }
    // The current connection's declaration was answered.
    bool isDeclared() const;

private:
    AmqpClient m_client;
    QPointer<AmqpExchange> m_exchange;
};
