// zelpato-devplatform: runs the development platform until SIGINT/SIGTERM,
// publishing its order messages on the broker (unless --no-broker) and, with
// --order-every, playing customers who order every few seconds.

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include "brokerpublisher.h"
#include "customersimulation.h"
#include "devplatform.h"

namespace {

// Self-pipe that turns SIGINT/SIGTERM into an event-loop event: the handler writes to index 1 and
// a QSocketNotifier watches index 0. Both ends stay -1 until main() creates the pipe.
int signalPipe[2] = {-1, -1};

// Runs in signal context, so it only calls write(), which is async-signal-safe. No Qt code runs
// here; the notifier in main() does the quitting.
void onSignal(int)
{
    const char byte = 1;
    // The result is cast to void because a signal handler has no useful way to report a failed
    // write.
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

} // namespace

// Exit codes: 2 for invalid command-line values, 1 when the pipe or the platform start fails,
// otherwise whatever app.exec() returns after a signal quits the loop.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelpato-devplatform"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Development stand-in for the Zelpato platform's REST service."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("8088"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"), QStringLiteral("Seed file (default: the built-in demo)."), QStringLiteral("file"));
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                                          QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption amqpHostOption(QStringLiteral("amqp-host"), QStringLiteral("Broker host."),
                                            QStringLiteral("host"), QStringLiteral("localhost"));
    const QCommandLineOption amqpPortOption(QStringLiteral("amqp-port"), QStringLiteral("Broker port."),
                                            QStringLiteral("port"), QStringLiteral("5672"));
    const QCommandLineOption amqpVhostOption(QStringLiteral("amqp-vhost"), QStringLiteral("Broker virtual host."),
                                             QStringLiteral("vhost"), QStringLiteral("/"));
    const QCommandLineOption amqpUserOption(QStringLiteral("amqp-user"), QStringLiteral("Broker user name."),
                                            QStringLiteral("user"), QStringLiteral("guest"));
    const QCommandLineOption amqpPasswordOption(QStringLiteral("amqp-password"), QStringLiteral("Broker password."),
                                                QStringLiteral("password"), QStringLiteral("guest"));
    const QCommandLineOption amqpTlsOption(
        QStringLiteral("amqp-tls"),
        QStringLiteral("Speak AMQP over TLS to the broker, verifying its certificate and name (without this option: "
                       "over TLS on port 5671, or as ZELPATO_BROKER_TLS=1/0 says)."));
    const QCommandLineOption amqpCaOption(
        QStringLiteral("amqp-ca"),
        QStringLiteral("Trust the CA certificate(s) in this PEM file for the broker, beside the system's CA store "
                       "(default: the file ZELPATO_BROKER_CA names)."),
        QStringLiteral("file"));
    const QCommandLineOption announceOption(
        QStringLiteral("amqp-announce"),
        QStringLiteral("Where orders are announced: \"logs\" (the stations' fanout exchange, the default), \"lanes\" "
                       "(each restaurant's own fanout exchange zelpato.r.<id>, declared by scripts/lane-user) or "
                       "\"both\" (while restaurants move to lanes)."),
        QStringLiteral("where"), QStringLiteral("logs"));
    const QCommandLineOption noBrokerOption(QStringLiteral("no-broker"),
                                            QStringLiteral("Do not publish on the broker."));
    const QCommandLineOption orderEveryOption(
        QStringLiteral("order-every"), QStringLiteral("Simulate customers: a new order every this many seconds."),
        QStringLiteral("seconds"));
    parser.addOptions({portOption, seedOption, listenOption, amqpHostOption, amqpPortOption, amqpVhostOption,
                       amqpUserOption, amqpPasswordOption, amqpTlsOption, amqpCaOption, announceOption, noBrokerOption,
                       orderEveryOption});
    parser.process(app);

    devplatform::Options options;
    bool portOk = false;
    // toUInt rejects non-numbers and negative values through portOk. The > 65535 check is needed
    // because the value is narrowed to quint16 below: without it "70000" would silently become
    // 4464. 0 is allowed here and means any free port.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "zelpato-devplatform: invalid port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    options.port = static_cast<quint16>(port);
    options.seedFile = parser.value(seedOption);
    options.address = parser.value(listenOption);

    devplatform::BrokerOptions broker;
    // portOk is reused for the broker port. Unlike the listen port, 0 is refused, because a
    // connection needs a real port.
    const uint amqpPort = parser.value(amqpPortOption).toUInt(&portOk);
    if (!portOk || amqpPort == 0 || amqpPort > 65535) {
        std::fprintf(stderr, "zelpato-devplatform: invalid broker port %s\n", qPrintable(parser.value(amqpPortOption)));
        return 2;
    }
    broker.host = parser.value(amqpHostOption);
    broker.port = static_cast<quint16>(amqpPort);
    broker.virtualHost = parser.value(amqpVhostOption);
    broker.username = parser.value(amqpUserOption);
    broker.password = parser.value(amqpPasswordOption);
    broker.tls = parser.isSet(amqpTlsOption);
    broker.caFile = parser.value(amqpCaOption);
    // Only these three lower-case words are accepted. Anything else, including a different case
    // such as "Logs", exits with code 2.
    const QString announce = parser.value(announceOption);
    if (announce == QLatin1String("logs")) {
        broker.announce = devplatform::BrokerOptions::Announce::Logs;
    } else if (announce == QLatin1String("lanes")) {
        broker.announce = devplatform::BrokerOptions::Announce::Lanes;
    } else if (announce == QLatin1String("both")) {
        broker.announce = devplatform::BrokerOptions::Announce::Both;
    } else {
        std::fprintf(stderr, "zelpato-devplatform: invalid --amqp-announce %s (logs, lanes or both)\n",
                     qPrintable(announce));
        return 2;
    }

    // When --order-every is not given, orderEvery stays 0, and the simulation below is still
    // constructed but never started.
    int orderEvery = 0;
    if (parser.isSet(orderEveryOption)) {
        bool ok = false;
        orderEvery = parser.value(orderEveryOption).toInt(&ok);
        if (!ok || orderEvery <= 0) {
            std::fprintf(stderr, "zelpato-devplatform: invalid --order-every %s (whole seconds, at least 1)\n",
                         qPrintable(parser.value(orderEveryOption)));
            return 2;
        }
    }

    // The pipe is created before the notifier and the handlers are installed, so a signal can
    // never make the handler write to descriptor -1.
    if (::pipe(signalPipe) != 0) {
        std::perror("zelpato-devplatform: pipe");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    // A byte on the read end activates the notifier, and quit() makes app.exec() return so that
    // the shutdown sequence at the end of main() runs.
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    // The publisher outlives the platform: the server threads call into it
    // until platform.stop() has joined them.
    std::unique_ptr<devplatform::BrokerPublisher> publisher;
    if (!parser.isSet(noBrokerOption)) {
        // With --no-broker, publisher stays null, and both the publisher hook and the publisher's
        // start are skipped further down.
        publisher = std::make_unique<devplatform::BrokerPublisher>(broker);
        const char *scheme = publisher->usesTls() ? "amqps" : "amqp";
        // The lambda captures a raw pointer because a unique_ptr cannot be copied into it. Because
        // publisher is the context object, Qt drops the connection when the publisher is
        // destroyed. broker is captured by reference and stays valid, since it is a local of
        // main().
        devplatform::BrokerPublisher *announcer = publisher.get();
        QObject::connect(publisher.get(), &devplatform::BrokerPublisher::ready, publisher.get(),
                         [&broker, scheme, announcer] {
            // Printed each time ready is emitted. exchangeNames() is queried at that moment, so
            // the text reflects the publisher's announce setting.
            std::printf("zelpato-devplatform publishing on %s://%s:%u (exchange \"%s\")\n", scheme,
                        qPrintable(broker.host), unsigned(broker.port), qPrintable(announcer->exchangeNames()));
            std::fflush(stdout);
        });
        QObject::connect(publisher.get(), &devplatform::BrokerPublisher::lost, publisher.get(), [] {
            std::printf("zelpato-devplatform lost the broker, retrying\n");
            std::fflush(stdout);
        });
    }

    devplatform::DevPlatform platform(options);
    if (publisher) {
        devplatform::BrokerPublisher *target = publisher.get();
        // The hook posts each message to the publisher. Per the platform's contract it is called
        // from the server's threads, not from this event loop's thread.
        platform.setPublisher([target](const QByteArray &message) { target->post(message); });
    }
    if (!platform.start()) {
        std::fprintf(stderr, "zelpato-devplatform: %s\n", qPrintable(platform.errorString()));
        return 1;
    }
    // platform.port() is printed rather than options.port, so that with --port 0 the URL shows the
    // port that was actually bound.
    std::printf("zelpato-devplatform listening on http://%s:%u/prj\n", qPrintable(options.address),
                unsigned(platform.port()));
    std::fflush(stdout);
    // The publisher starts only after the platform is listening. A failed platform start therefore
    // returns before any broker connection is attempted.
    if (publisher)
        publisher->start();

    // Given a pointer to the platform, so it must be stopped before the platform is; that is the
    // order used after app.exec().
    devplatform::CustomerSimulation customers(&platform, orderEvery);
    if (orderEvery > 0) {
        customers.start();
        std::printf("zelpato-devplatform simulating a customer order every %d s\n", orderEvery);
        std::fflush(stdout);
    }

    // Shutdown order: stop the customers so no new orders are created, then stop the platform
    // (which joins its server threads), then clear the hook. The publisher, declared before the
    // platform, is destroyed after it.
    const int rc = app.exec();
    customers.stop();
    platform.stop();
    platform.setPublisher(nullptr);
    return rc;
}
