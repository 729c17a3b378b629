// Start-up to logged in: launches the real zelpato-station (offscreen, in a
// fresh working folder with config.conf, sound/ and images/) against an
// in-process development platform, and times from the launch to the
// station's log line "initZelpato ok", i.e. until it has logged in to the
// platform and read its restaurant. Five runs; prints the median, the
// fastest and the slowest as "<name> <value> <unit>" lines for bench/run.
//
// The first tick of the station's 300 ms cadence does the log-in, so that
// much of the figure is waiting by design, not work.
//
// The broker is the one of scripts/lib/services.sh (ZELPATO_AMQP_PORT,
// default 25700); the log-in does not wait for it.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "benchsupport.h"
#include "platformfixture.h"

namespace {

constexpr int kRuns = 5;
constexpr int kLoginTimeoutMs = 30000;

// Milliseconds from launch to "initZelpato ok", or -1.
qint64 timeOneStart(const QString &workDir, quint16 devPort)
{
    QProcess station;
    station.setWorkingDirectory(workDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZELPATO_DEV_PORT"), QString::number(devPort));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    station.setProcessEnvironment(env);
    station.setProcessChannelMode(QProcess::MergedChannels);
    station.setStandardOutputFile(QProcess::nullDevice());
    // The station writes its log to a daily file in its working folder (and
    // to stderr only on a terminal); a fresh folder for each start.
    QDir logs(workDir + QStringLiteral("/logs"));
    logs.removeRecursively();

    QElapsedTimer clock;
    clock.start();
    station.start(QStringLiteral(ZELPATO_STATION_PATH), QStringList());
    qint64 elapsed = -1;
    while (clock.elapsed() < kLoginTimeoutMs && station.state() != QProcess::NotRunning) {
        if (station.waitForFinished(5))
            break;
        bool loggedIn = false;
        for (const QString &name : logs.entryList({QStringLiteral("station-*.log")}, QDir::Files)) {
            QFile file(logs.filePath(name));
            loggedIn = loggedIn || (file.open(QIODevice::ReadOnly) && file.readAll().contains("initZelpato ok"));
        }
        if (loggedIn) {
            elapsed = clock.elapsed();
            break;
        }
    }
    station.terminate();
    if (!station.waitForFinished(5000)) {
        station.kill();
        station.waitForFinished(2000);
    }
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    PlatformFixture platform;
    QString error;
    if (!platform.start(&error)) {
        std::fprintf(stderr, "bench_startup: %s\n", qPrintable(error));
        return 1;
    }

    std::vector<qint64> times;
    for (int run = 0; run < kRuns; ++run) {
        QTemporaryDir workDir;
        if (!workDir.isValid() || !prepareStationFolder(workDir.path(), true)) {
            std::fprintf(stderr, "bench_startup: cannot prepare a working folder\n");
            return 1;
        }
        const qint64 ms = timeOneStart(workDir.path(), platform.port());
        if (ms < 0) {
            std::fprintf(stderr, "bench_startup: the station did not log in within %d ms\n", kLoginTimeoutMs);
            return 1;
        }
        times.push_back(ms);
    }
    platform.stop();

    std::sort(times.begin(), times.end());
    printResult("startup.login_median", QString::number(times[times.size() / 2]), "ms");
    printResult("startup.login_min", QString::number(times.front()), "ms");
    printResult("startup.login_max", QString::number(times.back()), "ms");
    return 0;
}
