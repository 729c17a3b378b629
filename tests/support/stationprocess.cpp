/*
 * Runs one station executable in its own temporary folder and drives it from outside. start()
 * writes config.conf through the config tool, writes the optional broker.conf, copies the assets
 * and launches the station under unshare with the chosen host name. Every later call goes through
 * the local socket whose path is passed in ZELPATO_TEST_CONTROL: command() opens one connection
 * per line, state() parses the answer as JSON, and waitForState, watchStation, openKeypad and
 * settleOrder poll it to follow a test's steps. The same folder holds the control socket,
 * station.log and the logs/ files that log() reads.
 */
#include "stationprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QTest>

#include "devplatform/devplatform.h"
#include "platformprocess.h"
#include "stationfiles.h"

StationProcess::StationProcess(const QString &name, const QString &hostName)
    : m_name(name)
    , m_hostName(hostName)
{ }

void StationProcess::setAccount(const QString &user, const QString &password, const QString &apiKey)
{
    m_user = user;
    m_password = password;
    m_apiKey = apiKey;
}

StationProcess::~StationProcess()
{
    stop();
}

bool StationProcess::start(quint16 platformPort, quint16 brokerPort)
{
    // Because copying refuses files that are already there, a second start() on the same object
    // returns false at this step.
    if (!m_dir.isValid() || !copyAssets(m_dir.path()))
        return false;
    // QProcess::execute waits for the config tool and returns its exit code. Empty account fields
    // fall back to the demo's. With fewer than two printers set, value() passes an empty string
    // for each missing one.
    const int written = QProcess::execute(QStringLiteral(ZELPATO_CONFIG_EXE),
                                          {QStringLiteral("-o"),
                                           m_dir.filePath(QStringLiteral("config.conf")),
                                           QStringLiteral("--user"),
                                           m_user.isEmpty() ? devplatform::DevPlatform::demoUser() : m_user,
                                           QStringLiteral("--password"),
                                           m_password.isEmpty() ? devplatform::DevPlatform::demoPassword() : m_password,
                                           QStringLiteral("--host"),
                                           QStringLiteral("localhost"),
                                           QStringLiteral("--broker-user"),
                                           m_brokerUser,
                                           QStringLiteral("--broker-password"),
                                           m_brokerPassword,
                                           QStringLiteral("--virtual-host"),
                                           QStringLiteral("/"),
                                           QStringLiteral("--broker-port"),
                                           QString::number(brokerPort),
                                           QStringLiteral("--api-key"),
                                           m_apiKey.isEmpty() ? devplatform::DevPlatform::demoApiKey() : m_apiKey,
                                           QStringLiteral("--printer1"),
                                           m_printers.value(0),
                                           QStringLiteral("--printer2"),
                                           m_printers.value(1)});
    if (written != 0)
        return false;
    // broker.conf is written only when options were set, and a short write counts as a failure.
    if (!m_brokerOptions.isEmpty()) {
        QFile options(m_dir.filePath(QStringLiteral("broker.conf")));
        if (!options.open(QIODevice::WriteOnly) || options.write(m_brokerOptions) != m_brokerOptions.size())
            return false;
    }

    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the station's window run without a display. ZELPATO_DEV_PORT
    // points it at the platform, and the control path is the socket that command() later connects
    // to.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZELPATO_DEV_PORT"), QString::number(platformPort));
    env.insert(QStringLiteral("ZELPATO_TEST_CONTROL"), m_dir.filePath(QStringLiteral("control")));
    if (m_verbose)
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zelpato.*.debug=true"));
    else
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(m_dir.path());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // stdout and stderr go together into station.log, which log() reads first.
    m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("station.log")));
    // Its own UTS namespace gives the station the computer name the test
    // chooses; the exec keeps the station as the process we watch.
    m_process->start(QStringLiteral("unshare"),
                     QStringList {QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
                                  QStringLiteral("hostname \"$0\" && exec \"$@\""), m_hostName,
                                  QStringLiteral(ZELPATO_STATION_EXE)}
                         + m_arguments);
    // With sh -c, m_hostName becomes $0 and the station executable plus m_arguments become "$@",
    // so hostname gets the chosen name and exec replaces the shell with the station.
    if (!m_process->waitForStarted(10000))
        return false;
    // The station counts as ready once a ping gets any answer, each try taking up to 2 s within 20
    // s in all. The wait also ends when the process dies, and the final isRunning() turns that
    // case into false.
    return QTest::qWaitFor([this] { return !command(QStringLiteral("ping"), 2000).isEmpty() || !isRunning(); }, 20000)
        && isRunning();
}

void StationProcess::stop()
{
    if (m_process)
        endProcess(*m_process);
}

bool StationProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

int StationProcess::exitCode() const
{
    // Returns -1 while the process runs or was never started, -2 after a crash, and otherwise the
    // station's own exit code.
    if (!m_process || m_process->state() != QProcess::NotRunning)
        return -1;
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -2;
}

QByteArray StationProcess::command(const QString &line, int timeoutMs, qint64 *roundTripMs)
{
    QElapsedTimer clock;
    clock.start();
    // Each command gets a fresh connection, so one answer cannot be mistaken for the next.
    QLocalSocket socket;
    socket.connectToServer(m_dir.filePath(QStringLiteral("control")));
    QByteArray answer;
    bool sent = false;
    (void)QTest::qWaitFor(
        [&] {
        // The unconnected state covers both a refused connection and the station hanging up, and
        // the wait ends at once with an empty answer.
        if (socket.state() == QLocalSocket::UnconnectedState)
            return true;
        if (socket.state() == QLocalSocket::ConnectedState && !sent) {
            socket.write(line.toUtf8() + '\n');
            sent = true;
        }
        // qWaitFor runs the event loop between looks, which lets the socket connect, send and
        // receive. The answer is taken only once a full line has arrived.
        if (socket.canReadLine()) {
            answer = socket.readLine().trimmed();
            return true;
        }
        return false;
        },
        timeoutMs);
    if (roundTripMs)
        *roundTripMs = answer.isEmpty() ? qMax<qint64>(clock.elapsed(), timeoutMs) : clock.elapsed();
    socket.abort();
    return answer;
}

QJsonObject StationProcess::state(qint64 *roundTripMs, int timeoutMs)
{
    // An empty or unparsable answer gives an empty object, which the callers treat as no state.
    return QJsonDocument::fromJson(command(QStringLiteral("state"), timeoutMs, roundTripMs)).object();
}

bool StationProcess::waitForState(const std::function<bool(const QJsonObject &)> &condition, int timeoutMs)
{
    bool reached = false;
    (void)QTest::qWaitFor(
        [&] {
        // Each look may wait up to 5 s for its answer, and an empty state never satisfies the
        // condition. The wait ends early, with false, once the process has stopped.
        const QJsonObject now = state(nullptr, 5000);
        reached = !now.isEmpty() && condition(now);
        if (reached || !isRunning())
            return true;
        // Each look is a round trip to the station's process: one in 200 ms.
        QTest::qWait(200);
        return false;
        },
        timeoutMs);
    return reached;
}

QString StationProcess::log() const
{
    // What the process printed (a crash, say), then its own log files, one
    // a day, in its working folder's logs/.
    QString text;
    QStringList files {m_dir.filePath(QStringLiteral("station.log"))};
    const QDir logs(m_dir.filePath(QStringLiteral("logs")));
    // QDir::Name puts the daily files in name order after station.log. Files that cannot be opened
    // are skipped.
    for (const QString &name : logs.entryList({QStringLiteral("station-*.log")}, QDir::Files, QDir::Name))
        files << logs.filePath(name);
    for (const QString &path : qAsConst(files)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

bool watchStation(StationProcess &station, const std::function<bool(const QJsonObject &)> &condition, int timeoutMs,
                  qint64 *slowestMs)
{
    QElapsedTimer clock;
    clock.start();
    // The time limit is checked only before each poll, so one slow poll of up to 15 s can run past
    // timeoutMs.
    while (clock.elapsed() < timeoutMs) {
        qint64 roundTrip = 0;
        const QJsonObject now = station.state(&roundTrip, 15000);
        if (slowestMs)
            *slowestMs = qMax(*slowestMs, roundTrip);
        if (!station.isRunning())
            return false;
        if (condition && !now.isEmpty() && condition(now))
            return true;
        QTest::qWait(500);
    }
    // With no condition, the loop runs until timeoutMs and returns true when the station is still
    // up. A condition that never held returns false.
    return !condition && station.isRunning();
}

bool openKeypad(StationProcess &station, const QString &button, int timeoutMs)
{
    const auto modal
        = [&station] { return QJsonDocument::fromJson(station.command(QStringLiteral("modal"))).object(); };
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && station.isRunning()) {
        // A click that is not answered with "ok" ends the attempt at once.
        if (station.command(QStringLiteral("click ") + button) != "ok")
            return false;
        QJsonObject up;
        (void)QTest::qWaitFor(
            [&] {
            up = modal();
            return !up.isEmpty();
            },
            5000);
        const QString kind = up.value(QStringLiteral("class")).toString();
        if (kind == QLatin1String("Keypad"))
            return true;
        // Any dialog other than the keypad or "Aguarde" returns false, and so does no dialog
        // within 5 s, since its title is then empty. Only "Aguarde" leads to a dismissal and
        // another press after a 500 ms pause.
        if (up.value(QStringLiteral("title")).toString() != QLatin1String("Aguarde"))
            return false;
        station.command(QStringLiteral("dismiss"));
        (void)QTest::qWaitFor([&] { return modal().isEmpty(); }, 5000);
        QTest::qWait(500);
    }
    return false;
}

QString labelColour(const QJsonObject &state, const QString &label)
{
    // A missing label or a missing field gives an empty string, because each step of the chain
    // yields an empty value.
    return state.value(QStringLiteral("labels"))
        .toObject()
        .value(label)
        .toObject()
        .value(QStringLiteral("colour"))
        .toString();
}

QString labelText(const QJsonObject &state, const QString &label)
{
    return state.value(QStringLiteral("labels"))
        .toObject()
        .value(label)
        .toObject()
        .value(QStringLiteral("text"))
        .toString();
}

bool settleOrder(StationProcess &station, int order, const QString &command)
{
    // The steps are joined by &&, so the first one that fails or times out ends the call. Waiting
    // for dialogOrder to match makes sure the command reaches this order's dialog and not an
    // earlier one.
    return station.command(QStringLiteral("open %1").arg(order)) == "ok"
        && station.waitForState(
            [order](const QJsonObject &s) { return s.value(QStringLiteral("dialogOrder")).toInt() == order; }, 15000)
        && station.command(command) == "ok"
        && station.waitForState([](const QJsonObject &s) { return !s.value(QStringLiteral("orderDialog")).toBool(); },
                                20000);
}
