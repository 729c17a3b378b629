// Message intake of a running station: a logged-in MainWindow (offscreen,
// against an in-process development platform and the test broker) receives
// 100,000 messages of another restaurant published on "logs" as fast as the
// broker takes them, then one "pedido_novo" for its own restaurant. Prints
// the messages per second absorbed (first publish to last message stored),
// messages lost, the longest pause of the GUI thread (lateness of a 5 ms
// timer) and whether the "pedido_novo" took effect, one result per line as
// "<name> <value> <unit>" for bench/run.
//
// Needs the broker of scripts/lib/services.sh (ZELPATO_AMQP_PORT, default
// 25700). The station's debug lines are switched off unless
// ZELPATO_BENCH_LOG=1: one line per message on a terminal measures the
// terminal, not the station.

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "app/mainwindow.h"
#include "devplatform.h"
#include "settings/configfile.h"

namespace {

constexpr int kForeignMessages = 100000;

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

quint16 brokerPort()
{
    bool ok = false;
    const int port = qEnvironmentVariable("ZELPATO_AMQP_PORT").toInt(&ok);
    return quint16(ok ? port : 25700);
}

void result(const char *name, const QString &value, const char *unit)
{
    std::printf("%s %s %s\n", name, qPrintable(value), unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ZELPATO_DEV_PORT"))
        qputenv("ZELPATO_DEV_PORT", "18190");
    if (qEnvironmentVariable("ZELPATO_BENCH_LOG") != QLatin1String("1"))
        QLoggingCategory::setFilterRules(QStringLiteral("zelpato.*.debug=false\nzelpato.*.warning=false"));
    QApplication app(argc, argv);

    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    ConfigForm form;
    form.user = QStringLiteral("demo");
    form.password = QStringLiteral("demo");
    form.hostname = QStringLiteral("localhost");
    form.brokerUser = QStringLiteral("guest");
    form.brokerPassword = QStringLiteral("guest");
    form.virtualHost = QStringLiteral("/");
    form.brokerPort = QString::number(brokerPort());
    form.apiKey = devplatform::DevPlatform::demoApiKey();
    if (!saveConfigFile(QString::fromLatin1(kConfigFileName), form)) {
        std::fprintf(stderr, "bench_intake: cannot write config.conf\n");
        return 1;
    }

    devplatform::Options options;
    options.port = quint16(qEnvironmentVariable("ZELPATO_DEV_PORT").toUInt());
    devplatform::DevPlatform platform(options);
    if (!platform.start()) {
        std::fprintf(stderr, "bench_intake: %s\n", qPrintable(platform.errorString()));
        return 1;
    }

    MainWindow window;
    int stored = 0;
    QObject::connect(&window, &MainWindow::messageStored, [&stored](const QString &) { ++stored; });
    window.startReceiver();
    window.show();
    if (!waitFor([&] { return window.isInitialised(); }, 15000)) {
        std::fprintf(stderr, "bench_intake: the station did not log in\n");
        return 1;
    }

    AmqpClient publisher;
    publisher.setPort(brokerPort());
    publisher.connectToHost();
    AmqpExchange *exchange = nullptr;
    bool declared = false;
    QObject::connect(&publisher, &AmqpClient::connected, [&] {
        exchange = publisher.createExchange(QStringLiteral("logs"));
        QObject::connect(exchange, &AmqpExchange::declared, [&declared] { declared = true; });
        exchange->declare(QStringLiteral("fanout"));
    });
    if (!waitFor([&] { return declared; }, 10000)) {
        std::fprintf(stderr, "bench_intake: cannot publish on the broker\n");
        return 1;
    }
    // The station's queue is bound once a probe comes back to it.
    if (!waitFor([&] {
            exchange->publish("probe:7:0:0");
            return waitFor([&] { return stored > 0; }, 200);
        }, 10000)) {
        std::fprintf(stderr, "bench_intake: the station does not consume\n");
        return 1;
    }
    waitFor([] { return false; }, 500);   // let the probes drain
    stored = 0;

    // The GUI thread's longest pause: how late a 5 ms timer fires.
    QElapsedTimer sinceTick;
    qint64 worstPauseMs = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstPauseMs = std::max(worstPauseMs, sinceTick.restart() - 5);
    });
    sinceTick.start();
    ticker.start();

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kForeignMessages; ++i) {
        exchange->publish(QStringLiteral("status:7:%1:1").arg(i).toUtf8());
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    exchange->publish("pedido_novo:42:999999");
    const bool all = waitFor([&] { return stored >= kForeignMessages + 1; }, 120000);
    const qint64 elapsedMs = clock.elapsed();
    const bool tookEffect = waitFor([&] { return window.hasNewOrders(); }, 5000);
    ticker.stop();

    result("intake.messages", QString::number(stored), "msg");
    result("intake.lost", QString::number(kForeignMessages + 1 - stored), "msg");
    result("intake.rate", QString::number(qint64(stored * 1000.0 / std::max<qint64>(1, elapsedMs))), "msg/s");
    result("intake.max_gui_pause", QString::number(worstPauseMs), "ms");
    result("intake.pedido_novo_effect", tookEffect ? QStringLiteral("yes") : QStringLiteral("no"), "-");
    window.close();
    platform.stop();
    return all && tookEffect ? 0 : 1;
}
