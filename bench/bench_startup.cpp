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
#include <QProcess>
#include <QTemporaryDir>

#include "devplatform.h"
#include "settings/configfile.h"

namespace {

constexpr int kRuns = 5;
constexpr int kLoginTimeoutMs = 30000;

quint16 brokerPort()
{
    bool ok = false;
    const int port = qEnvironmentVariable("ZELPATO_AMQP_PORT").toInt(&ok);
    return quint16(ok ? port : 25700);
}

bool copyFolder(const QString &from, const QString &to)
{
    QDir source(from);
    if (!source.exists() || !QDir().mkpath(to))
        return false;
    const QStringList files = source.entryList(QDir::Files);
    for (const QString &file : files) {
        if (!QFile::copy(source.filePath(file), QDir(to).filePath(file)))
            return false;
    }
    return true;
}

bool prepareWorkDir(const QString &path)
{
    const QString assets = QStringLiteral(ZELPATO_SOURCE_DIR "/assets");
    if (!copyFolder(assets + QStringLiteral("/sound"), path + QStringLiteral("/sound"))
        || !copyFolder(assets + QStringLiteral("/images"), path + QStringLiteral("/images")))
        return false;
    ConfigForm form;
    form.user = QStringLiteral("demo");
    form.password = QStringLiteral("demo");
    form.hostname = QStringLiteral("localhost");
    form.brokerUser = QStringLiteral("guest");
    form.brokerPassword = QStringLiteral("guest");
    form.virtualHost = QStringLiteral("/");
    form.brokerPort = QString::number(brokerPort());
    form.apiKey = devplatform::DevPlatform::demoApiKey();
    return saveConfigFile(path + QLatin1Char('/') + QString::fromLatin1(kConfigFileName), form);
}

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

    QElapsedTimer clock;
    clock.start();
    station.start(QStringLiteral(ZELPATO_STATION_PATH), QStringList());
    qint64 elapsed = -1;
    QByteArray pending;
    while (clock.elapsed() < kLoginTimeoutMs && station.state() != QProcess::NotRunning) {
        if (!station.waitForReadyRead(200))
            continue;
        pending += station.readAll();
        if (pending.contains("initZelpato ok")) {
            elapsed = clock.elapsed();
            break;
        }
        // Keep only the last line's start: a match never spans more.
        const int cut = pending.lastIndexOf('\n');
        if (cut >= 0)
            pending.remove(0, cut + 1);
    }
    station.terminate();
    if (!station.waitForFinished(5000)) {
        station.kill();
        station.waitForFinished(2000);
    }
    return elapsed;
}

void result(const char *name, qint64 value, const char *unit)
{
    std::printf("%s %lld %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    devplatform::Options options;
    options.port = 0;
    devplatform::DevPlatform platform(options);
    if (!platform.start()) {
        std::fprintf(stderr, "bench_startup: %s\n", qPrintable(platform.errorString()));
        return 1;
    }

    std::vector<qint64> times;
    for (int run = 0; run < kRuns; ++run) {
        QTemporaryDir workDir;
        if (!workDir.isValid() || !prepareWorkDir(workDir.path())) {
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
    result("startup.login_median", times[times.size() / 2], "ms");
    result("startup.login_min", times.front(), "ms");
    result("startup.login_max", times.back(), "ms");
    return 0;
}
