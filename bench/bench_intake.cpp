// Message intake of a running station: a logged-in MainWindow (offscreen,
// against an in-process development platform and the test broker) receives
// 100,000 messages of another restaurant published on "logs" as fast as the
// broker takes them, then one "pedido_novo" for its own restaurant; the
// publisher has the broker confirm every message, as the stations' do. Prints
// the messages per second absorbed (first publish to last message stored),
// messages lost, the longest pause of the GUI thread (lateness of a 5 ms
// timer), whether the "pedido_novo" took effect and the process's CPU time
// per message during the intake and how many the broker confirmed, one result per line as "<name> <value>
// <unit>" for bench/run. That CPU figure holds the publisher too (it runs in
// this process), so it is an upper bound of the station's own cost; the
// soak measures the station alone in a process of its own.
//
// Needs the broker of scripts/lib/services.sh (ZELPATO_AMQP_PORT, default
// 25700). The station's debug lines are switched off unless
// ZELPATO_BENCH_LOG=1: one line per message on a terminal measures the
// terminal, not the station.

#include <algorithm>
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
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "station/station.h"

namespace {

constexpr int kForeignMessages = 100000;

} // namespace

int main(int argc, char *argv[])
{
    prepareBenchProcess();
    QApplication app(argc, argv);

    QTemporaryDir workDir;
    PlatformFixture platform;
    if (!prepareBenchStation("bench_intake", workDir.path(), platform))
        return 1;

    Station station(stationSettings(), platformClient(), brokerOptions());
    MainWindow window(station);
    // Only the bench's own messages count as intake: a probe's echo may come
    // late, and the station hears its own heartbeat on the exchange too.
    int stored = 0;
    int probes = 0;
    const QString newOrder = QStringLiteral("pedido_novo:42:999999");
    QObject::connect(&window, &MainWindow::messageStored, [&](const QString &text) {
        if (text.startsWith(QLatin1String("probe:")))
            ++probes;
        else if (text.startsWith(QLatin1String("status:7:")) || text == newOrder)
            ++stored;
    });
    if (!startBenchWindow("bench_intake", window))
        return 1;

    // ZELPATO_BENCH_PLAIN_PUBLISHER=<port>: the stand-in for the other
    // restaurants publishes in plain AMQP on that port of the same node
    // while the station receives as configured, to tell the station's TLS
    // cost from the publisher's (which shares this machine and the node).
    const quint16 plainPublisherPort = quint16(qEnvironmentVariableIntValue("ZELPATO_BENCH_PLAIN_PUBLISHER"));
    StationExchange publisher(plainPublisherPort ? plainPublisherPort : testBrokerPort(), 0,
                              plainPublisherPort ? AmqpClient::TlsOff : AmqpClient::TlsAuto);
    if (!waitFor([&] { return publisher.isDeclared(); }, 10000)) {
        std::fprintf(stderr, "bench_intake: cannot publish on the broker\n");
        return 1;
    }
    AmqpExchange *exchange = publisher.exchange();
    // The publishing side works as the stations' publishers do: the broker
    // confirms every message (ZELPATO_BENCH_UNCONFIRMED=1: it does not, to
    // tell what confirms cost).
    const bool confirming = !qEnvironmentVariableIsSet("ZELPATO_BENCH_UNCONFIRMED");
    if (confirming)
        exchange->confirmPublishes();
    int confirmed = 0;
    int answers = 0;
    QObject::connect(exchange, &AmqpExchange::confirmed, [&confirmed, &answers](quint64 first, quint64 last) {
        confirmed += int(last - first + 1);
        ++answers;
    });
    // The station's queue is bound once a probe comes back to it.
    if (!waitFor(
            [&] {
        exchange->publish("probe:7:0:0");
        return waitFor([&] { return probes > 0; }, 200);
            },
            10000)) {
        std::fprintf(stderr, "bench_intake: the station does not consume\n");
        return 1;
    }
    waitFor([] { return false; }, 500); // let the probes drain
    stored = 0;
    confirmed = 0;
    answers = 0;

    // The GUI thread's longest pause: how late a 5 ms timer fires.
    QElapsedTimer sinceTick;
    qint64 worstPauseMs = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { worstPauseMs = std::max(worstPauseMs, sinceTick.restart() - 5); });
    sinceTick.start();
    ticker.start();

    QElapsedTimer clock;
    clock.start();
    const qint64 cpuBefore = processCpuMicros();
    for (int i = 0; i < kForeignMessages; ++i) {
        exchange->publish(QStringLiteral("status:7:%1:1").arg(i).toUtf8());
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    exchange->publish(newOrder.toUtf8());
    // The station's GUI thread sleeps between events; so does this one
    // while the messages come in.
    const bool all = waitSleeping([&] { return stored >= kForeignMessages + 1; }, 120000);
    const qint64 elapsedMs = clock.elapsed();
    const qint64 processMicros = processCpuMicros() - cpuBefore;
    const bool tookEffect = waitSleeping([&] { return window.hasNewOrders(); }, 5000);
    const bool allConfirmed = !confirming || waitSleeping([&] { return confirmed >= kForeignMessages + 1; }, 30000);
    ticker.stop();

    printResult("intake.messages", QString::number(stored), "msg");
    printResult("intake.lost", QString::number(kForeignMessages + 1 - stored), "msg");
    printResult("intake.rate", QString::number(qint64(stored * 1000.0 / std::max<qint64>(1, elapsedMs))), "msg/s");
    printResult("intake.max_gui_pause", QString::number(worstPauseMs), "ms");
    printResult("intake.process_cpu_per_message", QString::number(double(processMicros) / kForeignMessages, 'f', 1),
                "us");
    printResult("intake.pedido_novo_effect", tookEffect ? QStringLiteral("yes") : QStringLiteral("no"), "-");
    printResult("intake.confirmed_by_broker", QString::number(confirmed), "msg");
    printResult("intake.broker_answers", QString::number(answers), "acks");
    window.close();
    platform.stop();
    return all && tookEffect && allConfirmed ? 0 : 1;
}
