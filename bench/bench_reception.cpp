// How soon a running station receives again after its receiving chain was
// broken on a broker that stays up: a logged-in MainWindow (offscreen,
// against an in-process development platform and the test broker) while a
// probe of another restaurant is published every 100 ms.
//   - its queue deleted by an administrator (the broker sends a cancel
//     notice): time from the deletion to the first probe stored again;
//   - the "logs" exchange deleted and declared again (nothing tells the
//     station: only its heartbeat, published every minute at second 0, does
//     not come back): time from the break to the first probe stored again.
// One result per line as "<name> <value> <unit>" for bench/run.
//
// Needs the broker of scripts/lib/services.sh (ZELPATO_AMQP_PORT, default
// 25700) and must run alone on it: it deletes the queues named by the broker
// and the "logs" exchange there.

#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "amqp/amqpexchange.h"
#include "app/mainwindow.h"
#include "benchsupport.h"
#include "brokerpeer.h"
#include "platformfixture.h"
#include "platform/platformclient.h"
#include "rabbitmqctl.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "station/station.h"

int main(int argc, char *argv[])
{
    prepareBenchProcess();
    QApplication app(argc, argv);

    QTemporaryDir workDir;
    PlatformFixture platform;
    if (!prepareBenchStation("bench_reception", workDir.path(), platform))
        return 1;

    Station station(stationSettings(), platformClient(), brokerOptions());
    MainWindow window(station);
    int probes = 0;
    QObject::connect(&window, &MainWindow::messageStored, [&probes](const QString &text) {
        if (text.startsWith(QLatin1String("probe:")))
            ++probes;
    });
    if (!startBenchWindow("bench_reception", window))
        return 1;

    // Probes every 100 ms, on a connection of the benchmark's own that
    // declares "logs" again whenever it reconnects.
    StationExchange publisher(testBrokerPort());
    QTimer prober;
    prober.setInterval(100);
    QObject::connect(&prober, &QTimer::timeout, [&] {
        if (publisher.isDeclared())
            publisher.exchange()->publish("probe:7:0:0");
        else if (publisher.exchange())
            publisher.exchange()->declare(QStringLiteral("fanout")); // the exchange was deleted under it
    });
    prober.start();
    if (!waitFor([&] { return probes > 0; }, 15000)) {
        std::fprintf(stderr, "bench_reception: the station does not consume\n");
        return 1;
    }

    // 1. The queue deleted.
    QByteArray listing;
    if (!rabbitmqctl(testBrokerNode(), {QStringLiteral("list_queues"), QStringLiteral("name")}, &listing))
        return 1;
    QStringList stationQueues;
    for (const QByteArray &line : listing.split('\n')) {
        if (line.startsWith("amq.gen-"))
            stationQueues << QString::fromLatin1(line.trimmed());
    }
    QElapsedTimer clock;
    clock.start();
    for (const QString &queue : qAsConst(stationQueues))
        rabbitmqctl(testBrokerNode(), {QStringLiteral("delete_queue"), queue});
    const qint64 deletedAt = clock.elapsed();
    probes = 0;
    const bool queueHealed = waitFor([&] { return probes > 0; }, 60000);
    const qint64 queueMs = clock.elapsed() - deletedAt;

    // 2. The exchange deleted and declared again: the probes' channel is
    // closed with it and the prober declares it again within 100 ms.
    waitFor([] { return false; }, 1000);
    const QString eval = QStringLiteral(
        "rabbit_exchange:delete(rabbit_misc:r(<<\"/\">>, exchange, <<\"logs\">>), false, <<\"bench\">>).");
    clock.restart();
    if (!rabbitmqctl(testBrokerNode(), {QStringLiteral("eval"), eval}))
        return 1;
    const qint64 brokenAt = clock.elapsed();
    waitFor([] { return false; }, 300); // probes already on their way drain
    probes = 0;
    const bool exchangeHealed = waitFor([&] { return probes > 0; }, 90000);
    const qint64 exchangeMs = clock.elapsed() - brokenAt;

    printResult("reception.queue_deleted_to_receiving",
                queueHealed ? QString::number(queueMs) : QStringLiteral("never"), "ms");
    printResult("reception.exchange_replaced_to_receiving",
                exchangeHealed ? QString::number(exchangeMs) : QStringLiteral("never"), "ms");
    prober.stop();
    window.close();
    platform.stop();
    return queueHealed && exchangeHealed ? 0 : 1;
}
