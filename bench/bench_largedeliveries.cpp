// Memory of a running station under large deliveries: a logged-in MainWindow
// (offscreen, against an in-process development platform and the test
// broker) receives 1,000 messages of 1 MiB each on its queue, published on
// "logs" as fast as the broker takes them. They are over the broker link's
// cap (4 KiB) and are read off the connection and thrown away, none of them
// kept. Then one ordinary message follows. Prints the process's resident
// memory before the burst, the peak during it and after it, and whether the
// ordinary message still arrived, one result per line as "<name> <value>
// <unit>" for bench/run:
//   - large.rss_before: VmRSS once the station consumes, before the burst,
//   - large.rss_peak: the highest VmRSS of the burst (the kernel's high-water
//     mark, reset before the burst; sampled every 10 ms where it cannot be),
//   - large.rss_after: VmRSS once the ordinary message arrived and 1 s later,
//   - large.rss_growth: rss_after - rss_before,
//   - large.normal_after: whether the ordinary message arrived (in time),
//   - large.seconds: first publish to the ordinary message's arrival.
// The publisher shares the process; its 1,000 publishes share one payload,
// so it adds a single MiB to the figures.
//
// Needs the broker of scripts/lib/services.sh (ZELPATO_AMQP_PORT, default
// 25700); over TLS with ZELPATO_BROKER_TLS=1 as bench_intake.

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "amqp/amqpexchange.h"
#include "app/mainwindow.h"
#include "benchsupport.h"
#include "brokerpeer.h"
#include "platformfixture.h"
#include "platform/platformclient.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "station/station.h"

namespace {

constexpr int kLargeMessages = 1000;
constexpr int kLargeBytes = 1024 * 1024;

// A "VmRSS:"-style line of /proc/self/status, in KiB; -1 when missing.
qint64 statusKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the kernel's count of the highest resident size afresh.
bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

QString megabytes(qint64 kib)
{
    return QString::number(double(kib) / 1024.0, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    prepareBenchProcess();
    QApplication app(argc, argv);

    QTemporaryDir workDir;
    PlatformFixture platform;
    if (!prepareBenchStation("bench_largedeliveries", workDir.path(), platform))
        return 1;

    Station station(stationSettings(), platformClient(), brokerOptions());
    MainWindow window(station);
    QStringList stored;
    QObject::connect(&window, &MainWindow::messageStored, [&stored](const QString &text) { stored.append(text); });
    if (!startBenchWindow("bench_largedeliveries", window))
        return 1;

    StationExchange publisher(testBrokerPort());
    if (!waitFor([&] { return publisher.isDeclared(); }, 10000)) {
        std::fprintf(stderr, "bench_largedeliveries: cannot publish on the broker\n");
        return 1;
    }
    AmqpExchange *exchange = publisher.exchange();
    if (!waitFor(
            [&] {
        exchange->publish("probe:7:0:0");
        return waitFor([&] { return !stored.isEmpty(); }, 200);
            },
            10000)) {
        std::fprintf(stderr, "bench_largedeliveries: the station does not consume\n");
        return 1;
    }
    waitSleeping([] { return false; }, 1000); // let the probes drain and the heap settle
    stored.clear();

    const qint64 before = statusKib("VmRSS");
    const bool kernelPeak = resetPeak();
    qint64 sampledPeak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { sampledPeak = std::max(sampledPeak, statusKib("VmRSS")); });
    sampler.start(10);

    QElapsedTimer clock;
    clock.start();
    const QByteArray large(kLargeBytes, 'x'); // shared by every publish
    for (int i = 0; i < kLargeMessages; ++i)
        exchange->publish(large);
    const QString ordinary = QStringLiteral("status:7:1000001:1");
    exchange->publish(ordinary.toUtf8());
    const bool arrived = waitSleeping([&] { return stored.contains(ordinary); }, 300000, 10);
    const qint64 elapsedMs = clock.elapsed();
    waitSleeping([] { return false; }, 1000);
    sampler.stop();
    const qint64 after = statusKib("VmRSS");
    const qint64 peak = std::max(sampledPeak, kernelPeak ? statusKib("VmHWM") : 0);

    printResult("large.deliveries", QString::number(kLargeMessages), "msg");
    printResult("large.delivery_size", QString::number(kLargeBytes / 1024), "KiB");
    printResult("large.rss_before", megabytes(before), "MB");
    printResult("large.rss_peak", megabytes(peak), "MB");
    printResult("large.rss_after", megabytes(after), "MB");
    printResult("large.rss_growth", megabytes(after - before), "MB");
    printResult("large.normal_after", arrived ? QStringLiteral("yes") : QStringLiteral("no"), "-");
    printResult("large.seconds", QString::number(double(elapsedMs) / 1000.0, 'f', 1), "s");
    window.close();
    platform.stop();
    return arrived ? 0 : 1;
}
