// New-order latency of a running station: a logged-in MainWindow (offscreen,
// against an in-process development platform and the test broker) while the
// platform creates 50 orders one after the other, each announced as
// "pedido_novo" on the "logs" exchange by the platform's publisher. For each
// order, from the moment the platform hands the message to its publisher:
//   - neworder.ready: the station processed it (newOrders true; the alarm
//     is armed from here on),
//   - neworder.banner: the banner "*** NOVOS PEDIDOS ***" shows,
//   - neworder.alarm: the alarm sound starts (alarmStarted). The sound only
//     starts in a second that is a multiple of 15, so this is mostly the wait
//     for that second (up to 15 s), not the station's speed;
//   - neworder.alarm_lag: from the later of "ready" and the start of that
//     second to the alarm start, the part of it the station owns,
//   - neworder.row: the order's row shows in the list (next 5 s reload).
// Each order is approved afterwards (the platform announces "aprovado"), so
// the next one starts from a silent station. Prints median and worst per
// measure, one result per line as "<name> <value> <unit>" for bench/run.
//
//   - neworder.max_gui_pause: the longest the event loop went without
//     running a 5 ms timer, over the whole run.
//
// ZELPATO_BENCH_SLOW_MS=n makes the platform answer every REST call n ms
// late once the station has logged in (a slow link or a loaded platform):
// no measure may then wait for the platform except the row, which needs one
// list read after the announcement. Orders come one right after the previous
// approval, while the reload it caused is still out, unless
// ZELPATO_BENCH_FROM_REST=1 lets that reload end first.
//
// Needs the broker of scripts/lib/services.sh (ZELPATO_AMQP_PORT, default
// 25700). ZELPATO_BENCH_ORDERS changes the number of orders. Takes about
// 8 s per order, most of it waiting for the alarm's second.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include "app/mainwindow.h"
#include "benchsupport.h"
#include "brokerpeer.h"
#include "devplatform/brokerpublisher.h"
#include "platformfixture.h"
#include "platform/platformclient.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "station/station.h"

int main(int argc, char *argv[])
{
    prepareBenchProcess();
    QApplication app(argc, argv);
    const int orders
        = qEnvironmentVariableIsSet("ZELPATO_BENCH_ORDERS") ? qEnvironmentVariableIntValue("ZELPATO_BENCH_ORDERS") : 50;
    const int slowMs = qEnvironmentVariableIntValue("ZELPATO_BENCH_SLOW_MS");
    const bool fromRest = qEnvironmentVariableIntValue("ZELPATO_BENCH_FROM_REST") == 1;
    // Each wait below may stand behind a few slow calls.
    const int orderTimeoutMs = 20000 + 6 * slowMs;

    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    if (!prepareStationFolder(workDir.path(), false)) {
        std::fprintf(stderr, "bench_neworder: cannot write config.conf\n");
        return 1;
    }
    PlatformFixture fixture;
    QString error;
    if (!fixture.start(&error)) {
        std::fprintf(stderr, "bench_neworder: %s\n", qPrintable(error));
        return 1;
    }
    devplatform::DevPlatform &platform = fixture.platform();
    // The seed's waiting orders would keep the station ringing.
    fixture.settleWaitingOrders();

    devplatform::BrokerOptions brokerOptions;
    brokerOptions.host = QStringLiteral("127.0.0.1");
    brokerOptions.port = testBrokerPort();
    devplatform::BrokerPublisher announcer(brokerOptions);
    announcer.start();
    // When the platform hands "pedido_novo" over: the start of every measure.
    std::atomic<qint64> handedOverMs {0};
    platform.setPublisher([&announcer, &handedOverMs](const QByteArray &message) {
        if (message.startsWith("pedido_novo:"))
            handedOverMs = QDateTime::currentMSecsSinceEpoch();
        announcer.post(message);
    });
    if (!waitFor([&] { return announcer.isReady(); }, 10000, 5)) {
        std::fprintf(stderr, "bench_neworder: no broker on port %u\n", unsigned(testBrokerPort()));
        return 1;
    }

    Station station(stationSettings(), platformClient(), ::brokerOptions());
    MainWindow window(station);
    window.startReceiver();
    station.start();
    window.show();
    if (!waitFor([&] { return window.isInitialised() && !window.isRefreshPending(); }, 20000, 5)) {
        std::fprintf(stderr, "bench_neworder: the station did not log in\n");
        return 1;
    }
    if (slowMs > 0)
        fixture.delayPath(QStringLiteral("/prj/api/"), slowMs);
    auto *banner = window.findChild<QLabel *>(QStringLiteral("label_recepcao"));

    // The longest stretch in which the event loop ran no timer.
    qint64 maxPauseMs = 0;
    QElapsedTimer sincePulse;
    sincePulse.start();
    QTimer pulse;
    QObject::connect(&pulse, &QTimer::timeout, [&] { maxPauseMs = std::max(maxPauseMs, sincePulse.restart()); });
    pulse.start(5);
    auto *view = window.findChild<QTableView *>(QStringLiteral("tableView_pedidos"));

    std::vector<qint64> ready, bannerShown, alarm, alarmLag, row;
    QString expected;
    qint64 readyAt = 0, bannerAt = 0, alarmAt = 0, rowAt = 0;
    QObject::connect(&window, &MainWindow::messageProcessed, [&](const QString &text) {
        if (text == expected && readyAt == 0)
            readyAt = QDateTime::currentMSecsSinceEpoch();
    });
    QObject::connect(&window, &MainWindow::alarmStarted, [&] {
        if (readyAt != 0 && alarmAt == 0)
            alarmAt = QDateTime::currentMSecsSinceEpoch();
    });
    // The banner and the row have no signal: a 1 ms timer looks at them.
    QString rowText;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (readyAt != 0 && bannerAt == 0 && banner->text() == QLatin1String("*** NOVOS PEDIDOS ***"))
            bannerAt = now;
        if (rowAt == 0 && !rowText.isEmpty() && view->model()) {
            const QAbstractItemModel *model = view->model();
            for (int r = 0; r < model->rowCount(); ++r) {
                if (model->index(r, 0).data().toString() == rowText) {
                    rowAt = now;
                    break;
                }
            }
        }
    });
    watch.start(1);

    int failures = 0;
    for (int i = 0; i < orders; ++i) {
        readyAt = bannerAt = alarmAt = rowAt = 0;
        handedOverMs = 0;
        rowText.clear();
        expected.clear();
        const int number = platform.createOrder();
        const qint64 start = handedOverMs;
        expected = QStringLiteral("pedido_novo:42:%1").arg(number);
        rowText = QString::number(number);
        // processMessage may already have run in the nested loops above.
        if (!waitFor([&] { return readyAt != 0 && bannerAt != 0 && alarmAt != 0 && rowAt != 0; }, orderTimeoutMs, 5)) {
            ++failures;
            std::fprintf(stderr, "bench_neworder: order %d: ready %lld banner %lld alarm %lld row %lld\n", number,
                         readyAt ? readyAt - start : -1LL, bannerAt ? bannerAt - start : -1LL,
                         alarmAt ? alarmAt - start : -1LL, rowAt ? rowAt - start : -1LL);
        }
        if (readyAt)
            ready.push_back(readyAt - start);
        if (bannerAt)
            bannerShown.push_back(bannerAt - start);
        if (alarmAt) {
            alarm.push_back(alarmAt - start);
            const qint64 second = alarmAt - alarmAt % 1000;
            alarmLag.push_back(alarmAt - std::max(readyAt, second));
        }
        if (rowAt)
            row.push_back(rowAt - start);

        platform.setOrderStatus(number, 1);
        if (!waitFor([&] { return !window.hasNewOrders(); }, orderTimeoutMs, 5)) {
            std::fprintf(stderr, "bench_neworder: order %d: the approval did not silence the station\n", number);
            ++failures;
        }
        // With ZELPATO_BENCH_FROM_REST=1 the next order comes only once the
        // reload the approval asked for is answered: the row then measures
        // one list read, not the one still out plus its successor.
        if (fromRest)
            waitFor([&] { return !window.isRefreshPending() && !window.core().isListReadInFlight(); }, orderTimeoutMs,
                    5);
    }
    watch.stop();

    printResult("neworder.orders", QString::number(orders), "orders");
    printMedianAndWorst("neworder.ready", ready);
    printMedianAndWorst("neworder.banner", bannerShown);
    printMedianAndWorst("neworder.alarm", alarm);
    printMedianAndWorst("neworder.alarm_lag", alarmLag);
    printMedianAndWorst("neworder.row", row);
    printResult("neworder.max_gui_pause", QString::number(maxPauseMs), "ms");
    printResult("neworder.failures", QString::number(failures), "orders");
    window.close();
    fixture.stop();
    return failures == 0 ? 0 : 1;
}
