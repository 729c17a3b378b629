// Foreign traffic for the soak run: publishes a steady number of messages per
// second of another restaurant on the "logs" fanout exchange for a given
// time, the way a busy broker shared by many restaurants looks to a station.
// The messages cycle through the kinds the platform and other stations send
// (new order, approved, order status, shop status), each with a fresh order
// number, so the station parses every one and keeps its short history of
// announced orders full.
//
// The pace is kept against the clock: every 10 ms it publishes what is due
// since the start, so a late tick catches up instead of lowering the rate.
// Prints "flood.sent <n> msg" and "flood.dropped <n> msg" (publishes refused
// while the broker was away) when done; exits 1 when the broker cannot be
// reached within 15 s.

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "amqp/amqpexchange.h"
#include "benchsupport.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int)
{
    stopRequested = 1;
}

QByteArray foreignMessage(int restaurant, qint64 n)
{
    const qint64 order = 500000 + n;
    switch (n % 4) {
    case 0:
        return QStringLiteral("pedido_novo:%1:%2").arg(restaurant).arg(order).toUtf8();
    case 1:
        return QStringLiteral("aprovado:%1:%2").arg(restaurant).arg(order).toUtf8();
    case 2:
        return QStringLiteral("status:%1:%2:3").arg(restaurant).arg(order).toUtf8();
    default:
        return QStringLiteral("statussite:%1:1:0:40").arg(restaurant).toUtf8();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_flood"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Publishes another restaurant's messages on \"logs\" at a steady rate."));
    parser.addHelpOption();
    const QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Messages per second."),
                                        QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("How long to publish."),
                                           QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption portOption(QStringLiteral("amqp-port"), QStringLiteral("Broker port on 127.0.0.1."),
                                        QStringLiteral("port"), QStringLiteral("5672"));
    const QCommandLineOption restaurantOption(QStringLiteral("restaurant"),
                                              QStringLiteral("Restaurant id the messages belong to."),
                                              QStringLiteral("id"), QStringLiteral("7"));
    parser.addOptions({rateOption, secondsOption, portOption, restaurantOption});
    parser.process(app);

    bool rateOk = false, secondsOk = false, portOk = false, restaurantOk = false;
    const int rate = parser.value(rateOption).toInt(&rateOk);
    const int seconds = parser.value(secondsOption).toInt(&secondsOk);
    const uint port = parser.value(portOption).toUInt(&portOk);
    const int restaurant = parser.value(restaurantOption).toInt(&restaurantOk);
    if (!rateOk || rate <= 0 || !secondsOk || seconds <= 0 || !portOk || port == 0 || port > 65535 || !restaurantOk) {
        std::fprintf(stderr,
                     "bench_flood: --rate, --seconds, --amqp-port and --restaurant take positive whole numbers\n");
        return 2;
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    StationExchange station(quint16(port), 500);
    if (!waitFor([&] { return station.isDeclared() || stopRequested; }, 15000) || stopRequested) {
        std::fprintf(stderr, "bench_flood: no broker on 127.0.0.1:%u\n", port);
        return 1;
    }

    const qint64 total = qint64(rate) * seconds;
    qint64 sent = 0, dropped = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer pacer;
    pacer.setInterval(10);
    pacer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const qint64 due = std::min(total, clock.elapsed() * rate / 1000);
        while (sent + dropped < due) {
            const qint64 n = sent + dropped;
            AmqpExchange *exchange = station.exchange();
            if (exchange && exchange->publish(foreignMessage(restaurant, n)))
                ++sent;
            else
                ++dropped;
        }
        if (sent + dropped >= total || stopRequested)
            app.quit();
    });
    pacer.start();
    app.exec();

    // Let the connection thread hand the last publishes to the broker.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    std::printf("flood.sent %lld msg\nflood.dropped %lld msg\n", sent, dropped);
    return 0;
}
