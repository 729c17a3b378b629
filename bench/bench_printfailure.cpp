// How soon a printing failure reaches the operator, and what following the
// print jobs costs while nothing happens. A print monitor is driven as the
// main window drives it (a poll every 5 s, and a first look 1.5 s after each
// receipt) against a CUPS queue of its own, whose backend (scripts/lib/
// cups-test-backend) fails its jobs on request:
// - 10 trials of a receipt whose job the backend fails ("papel acabou"):
//   from the backend's exit to the trouble line;
// - 10 trials of a queue stopped with cupsdisable at a random moment: from
//   the command to the trouble line;
// - 60 s of idle following (two printers watched): CPU used.
// Prints one result per line as "<name> <value> <unit>" for bench/run.
// Needs root (it installs the backend and creates the queue).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include "benchsupport.h"
#include "orders/printing.h"
#include "orders/printmonitor.h"
#include "printers.h"
#include "settings/stationsettings.h"

namespace {

constexpr int kTrials = 10;
constexpr int kPollMs = 5000;
const char kReceipt[] = "<p style='font-size:13px'>Pedido: 1<br>Não é documento fiscal<br></p>";

// Runs the event loop (without spinning: the idle figure must not count
// the waiting) until `done` holds or the time is up.
bool waitCalmly(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void result(const char *name, qint64 value, const char *unit)
{
    std::printf("%s %lld %s\n", name, static_cast<long long>(value), unit);
    std::fflush(stdout);
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

// A monitor polled on the window's 5 s cadence, with the moment its
// trouble lines last changed.
struct Cadence
{
    explicit Cadence(const QString &record, const QStringList &printers)
        : monitor(record)
    {
        monitor.setPrinters(printers);
        QObject::connect(&monitor, &PrintMonitor::changed, [this] { changedMs = QDateTime::currentMSecsSinceEpoch(); });
        QObject::connect(&timer, &QTimer::timeout, &monitor, &PrintMonitor::poll);
        timer.start(kPollMs);
        monitor.poll();
    }
    bool hasLine(const QString &part) const
    {
        const QStringList lines = monitor.troubleLines();
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(part); });
    }

    PrintMonitor monitor;
    QTimer timer;
    qint64 changedMs = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zelpato.*.debug=false"));
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_printfailure: needs root (CUPS queues and backend)\n");
        return 1;
    }
    QTemporaryDir root;
    QFile::setPermissions(root.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (!TestPrinterQueue::installBackend()) {
        std::fprintf(stderr, "bench_printfailure: cannot install the test backend\n");
        return 1;
    }
    const QString queue = QStringLiteral("ZelpatoBench%1").arg(getpid());
    const QString folder = root.filePath(queue);
    QDir().mkpath(folder);
    TestPrinterQueue printer(queue, folder);
    if (!printer.create()) {
        std::fprintf(stderr, "bench_printfailure: cannot create the queue\n");
        return 1;
    }
    stationSettings().impressoras = QStringList {queue};
    std::mt19937 random(12345);
    int status = 0;

    QList<qint64> backend;
    for (int trial = 0; trial < kTrials; ++trial) {
        runCommand(QStringLiteral("cancel"), {QStringLiteral("-a"), queue});
        Cadence cadence(root.filePath(QStringLiteral("backend-%1.json").arg(trial)), {queue});
        printer.setFailing(true);
        QFile::remove(folder + QStringLiteral("/.falhou"));
        const int order = 1000 + trial;
        imprimir(QString::fromLatin1(kReceipt), true, order);
        if (!waitCalmly([&] { return cadence.hasLine(QStringLiteral("pedido %1").arg(order)); }, 20000)) {
            status = 1;
            continue;
        }
        QFile failed(folder + QStringLiteral("/.falhou"));
        failed.open(QIODevice::ReadOnly);
        const qint64 failedMs = failed.readAll().trimmed().toLongLong();
        backend.append(cadence.changedMs - failedMs);
        printer.setFailing(false);
    }
    runCommand(QStringLiteral("cancel"), {QStringLiteral("-a"), queue});

    QList<qint64> stopped;
    for (int trial = 0; trial < kTrials; ++trial) {
        printer.setStopped(false);
        Cadence cadence(root.filePath(QStringLiteral("stopped-%1.json").arg(trial)), {queue});
        idleFor(int(random() % kPollMs));
        const qint64 disabledMs = QDateTime::currentMSecsSinceEpoch();
        printer.setStopped(true);
        if (!waitCalmly([&] { return cadence.hasLine(QStringLiteral("parada")); }, 20000)) {
            status = 1;
            continue;
        }
        stopped.append(cadence.changedMs - disabledMs);
    }
    printer.setStopped(false);

    QList<qint64> all = backend + stopped;
    result("printfailure.backend_median", median(backend), "ms");
    result("printfailure.backend_worst", backend.isEmpty() ? -1 : *std::max_element(backend.cbegin(), backend.cend()),
           "ms");
    result("printfailure.stopped_median", median(stopped), "ms");
    result("printfailure.stopped_worst", stopped.isEmpty() ? -1 : *std::max_element(stopped.cbegin(), stopped.cend()),
           "ms");
    result("printfailure.all_median", median(all), "ms");
    result("printfailure.all_worst", all.isEmpty() ? -1 : *std::max_element(all.cbegin(), all.cend()), "ms");

    {
        // Idle: nothing printed, two printers watched, the window's cadence.
        Cadence cadence(root.filePath(QStringLiteral("idle.json")), {queue, QStringLiteral("Cozinha")});
        const qint64 cpuBefore = processCpuMicros();
        QElapsedTimer wall;
        wall.start();
        idleFor(60000);
        const qint64 usedMs = (processCpuMicros() - cpuBefore) / 1000;
        result("printfailure.idle_cpu_permille", usedMs * 1000 / wall.elapsed(), "per-mille");
    }

    printer.remove();
    TestPrinterQueue::removeBackend();
    return status;
}
