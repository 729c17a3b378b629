/*
 * Helpers shared by the station benchmarks: two event-loop waits that differ only in whether the
 * thread spins or sleeps between checks, a CPU-time reading, printers of result lines for
 * bench/run, and the set-up of a station folder, the development platform and a station window.
 * prepareBenchProcess belongs before the application object exists; prepareBenchStation then makes
 * the folder current and starts the platform, and startBenchWindow waits for the log-in.
 * StationExchange keeps a "logs" fanout exchange declared on every connection of its own client.
 */
#include "benchsupport.h"

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include "amqp/amqpexchange.h"
#include "app/mainwindow.h"
#include "platformfixture.h"
#include "stationfiles.h"

bool waitFor(const std::function<bool()> &done, int timeoutMs, int sliceMs)
{
    QElapsedTimer clock;
    clock.start();
    // `done` is checked before any event is processed, so a condition already true returns at
    // once.
    while (!done()) {
        // The timeout is checked only after `done` failed, so the wait can overrun `timeoutMs` by
        // about one slice.
        if (clock.elapsed() > timeoutMs)
            return false;
        // With a maximum time, processEvents returns once nothing is pending instead of waiting,
        // which is what makes this loop spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    }
    return true;
}

bool waitSleeping(const std::function<bool()> &done, int timeoutMs, int sliceMs)
{
    QElapsedTimer clock;
    clock.start();
    // The timer's signal is connected to nothing; it only wakes the blocking processEvents below
    // at least every `sliceMs`.
    QTimer slice;
    slice.start(sliceMs);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

qint64 processCpuMicros()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // User and system times are summed in microseconds; for example 1 s 200000 µs of user and 0 s
    // 300000 µs of system time give 1500000.
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

void printResult(const char *name, const QString &value, const char *unit)
{
    std::printf("%s %s %s\n", name, qPrintable(value), unit);
    // Flushed so a reader on a pipe sees each line as soon as it is printed.
    std::fflush(stdout);
}

void printMedianAndWorst(const QByteArray &name, std::vector<qint64> values)
{
    const QByteArray median = name + ".median";
    const QByteArray worst = name + ".worst";
    if (values.empty()) {
        printResult(median.constData(), QStringLiteral("none"), "ms");
        printResult(worst.constData(), QStringLiteral("none"), "ms");
        return;
    }
    std::sort(values.begin(), values.end());
    // For an even count this is the upper middle value: 3, 5, 7, 9 give index 2, so 7.
    printResult(median.constData(), QString::number(values[values.size() / 2]), "ms");
    printResult(worst.constData(), QString::number(values.back()), "ms");
}

void prepareBenchProcess()
{
    // Set only when empty, so a platform the caller chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariable("ZELPATO_BENCH_LOG") != QLatin1String("1"))
        QLoggingCategory::setFilterRules(QStringLiteral("zelpato.*.debug=false\nzelpato.*.warning=false"));
}

bool prepareStationFolder(const QString &folder, bool withAssets)
{
    // Assets are copied only after the config was written, and never when `withAssets` is false.
    return writeDevelopmentConfig(folder) && (!withAssets || copyAssets(folder));
}

StationExchange::StationExchange(quint16 port, int reconnectDelayMs, AmqpClient::TlsMode tls)
{
    m_client.setTlsMode(tls);
    // By name, as the stations' settings give it: over TLS the broker's
    // certificate names the host "localhost".
    m_client.setHost(QStringLiteral("localhost"));
    m_client.setPort(port);
    m_client.setAutoReconnect(true, reconnectDelayMs);
    // Channels do not survive a reconnection: declare again on every one.
    connect(&m_client, &AmqpClient::connected, this, [this] {
        m_exchange = m_client.createExchange(QStringLiteral("logs"));
        m_exchange->declare(QStringLiteral("fanout"));
    });
    // The connection is made only after the handler above is connected, so the first connected()
    // is not missed.
    m_client.connectToHost();
}

bool StationExchange::isDeclared() const
{
    return m_exchange && m_exchange->isDeclared();
}

bool prepareBenchStation(const char *bench, const QString &folder, PlatformFixture &platform)
{
    // The folder becomes current before anything else, so relative paths in this process resolve
    // inside it.
    QDir::setCurrent(folder);
    if (!prepareStationFolder(folder, false)) {
        std::fprintf(stderr, "%s: cannot write config.conf\n", bench);
        return false;
    }
    QString error;
    if (!platform.start(&error)) {
        std::fprintf(stderr, "%s: %s\n", bench, qPrintable(error));
        return false;
    }
    return true;
}

bool startBenchWindow(const char *bench, MainWindow &window)
{
    // Reception first, then the station, then the window; the wait spins, up to 15 s, for
    // isInitialised.
    window.startReceiver();
    window.station().start();
    window.show();
    if (!waitFor([&] { return window.isInitialised(); }, 15000)) {
        std::fprintf(stderr, "%s: the station did not log in\n", bench);
        return false;
    }
    return true;
}
