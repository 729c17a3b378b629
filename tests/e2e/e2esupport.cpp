/*
 * Helpers for end-to-end tests that start and drive real processes: a broker node managed through
 * a shell library, a development platform HTTP server, and a station program controlled through a
 * local socket, plus checks on PDF files that appear in print queue folders. Waiting is done with
 * waitFor, which keeps the Qt event loop running, so sockets, child processes and timers make
 * progress while a test polls. Tests start the broker first, then the platform (often with a seed
 * from writeTestSeed), then a station given both ports. They then read state over HTTP or station
 * commands and compare snapshots of queue folders taken with pdfs.
 */
#include "e2esupport.h"

#include <csignal>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

namespace e2e {

namespace {

// Titles of flushQueue's own jobs start with this prefix, so printedSince can leave those files
// out of its count.
const QString kMarkerPrefix = QStringLiteral("marcador-");

QString queueDir(const QString &queue)
{
    // Builds the queue folder from ZELPATO_PDF_DIR, or the default, plus the queue name; with the
    // default, queue "Cozinha" maps to /var/spool/zelpato-pdf/Cozinha.
    return qEnvironmentVariable("ZELPATO_PDF_DIR", QStringLiteral("/var/spool/zelpato-pdf")) + QLatin1Char('/') + queue;
}

bool waitForProcess(QProcess &process, int timeoutMs)
{
    // Polls the process state through waitFor, so events are processed while waiting rather than
    // blocking in QProcess.
    return waitFor([&process] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

bool copyFolder(const QString &from, const QString &to)
{
    const QDir source(from);
    if (!QDir().mkpath(to))
        return false;
    const QStringList files = source.entryList(QDir::Files);
    for (const QString &name : files) {
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    // Copies only plain files and does not recurse. QFile::copy does not overwrite, so a name
    // already present in the target fails. An empty or missing source folder also returns false,
    // after the target folder has been created.
    return !files.isEmpty();
}

} // namespace

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    // QTest::qWaitFor processes events and re-checks the condition until it holds or the timeout
    // passes; the result is whether it held.
    return QTest::qWaitFor(condition, timeoutMs);
}

bool runServiceScript(const QString &script, quint16 port, const QString &runDir, int timeoutMs, QString *output)
{
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELPATO_AMQP_PORT"), QString::number(port));
    env.insert(QStringLiteral("ZELPATO_RUN"), runDir);
    // Drops any node name inherited from the test's environment, so only the port and run folder
    // set above reach the script.
    env.remove(QStringLiteral("ZELPATO_RABBIT_NODE"));
    bash.setProcessEnvironment(env);
    bash.setProcessChannelMode(QProcess::MergedChannels);
    const QString services = QStringLiteral(ZELPATO_SOURCE_DIR "/scripts/lib/services.sh");
    // The script text is spliced into the shell command unquoted, so it can be a compound command,
    // as stopApp and startApp pass. It runs only if sourcing the library succeeded.
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("source '%1' && %2").arg(services, script)});
    const bool finished = waitForProcess(bash, timeoutMs);
    if (!finished) {
        // After a timeout the shell is killed and given a short wait, so the output read next and
        // the exit fields are settled.
        bash.kill();
        bash.waitForFinished(2000);
    }
    const QString text = QString::fromLocal8Bit(bash.readAll());
    if (output)
        *output = text;
    if (!finished || bash.exitCode() != 0)
        qWarning("service script '%s' failed: %s", qPrintable(script), qPrintable(text));
    // Success needs all three: the script finished in time, it was not a crash, and it exited with
    // code 0. A warning with the merged output has already been logged for a timeout or nonzero
    // code.
    return finished && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
}

// ---- RabbitNode ---------------------------------------------------------------

RabbitNode::RabbitNode(quint16 port, const QString &runDir)
    : m_port(port)
    , m_runDir(runDir)
{
}

bool RabbitNode::start()
{
    // The node runs as the rabbitmq user, which must reach its folder.
    QFile::setPermissions(m_runDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                        | QFileDevice::ExeOther);
    // A zero exit from the script is not enough; the AMQP port must also accept connections within
    // 30 seconds.
    return runServiceScript(QStringLiteral("start_rabbitmq"), m_port, m_runDir, 90000) && waitListening(true, 30000);
}

bool RabbitNode::stop()
{
    // Counts as stopped only once the port refuses connections.
    return runServiceScript(QStringLiteral("stop_rabbitmq"), m_port, m_runDir, 60000) && waitListening(false, 30000);
}

bool RabbitNode::stopApp()
{
    // Stops the application inside the node through rabbitmqctl, leaving the node's runtime up,
    // then waits for the AMQP port to close.
    return runServiceScript(QStringLiteral("_zp_rabbit_env && rabbitmqctl -n \"$RABBITMQ_NODENAME\" stop_app"), m_port,
                            m_runDir, 60000)
        && waitListening(false, 30000);
}

bool RabbitNode::startApp()
{
    // Restarts the application in a node left running by stopApp and waits for the port to accept
    // connections again.
    return runServiceScript(QStringLiteral("_zp_rabbit_env && rabbitmqctl -n \"$RABBITMQ_NODENAME\" start_app"), m_port,
                            m_runDir, 60000)
        && waitListening(true, 30000);
}

qint64 RabbitNode::pid() const
{
    // Reads the pid file under the run folder: runDir /tmp/run and port 5673 give
    // /tmp/run/rabbitmq-5673/rabbit.pid. A missing file gives 0, and so does text that does not
    // parse as a number.
    QFile file(QStringLiteral("%1/rabbitmq-%2/rabbit.pid").arg(m_runDir).arg(m_port));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

bool RabbitNode::killHard()
{
    const qint64 beam = pid();
    // Sends SIGKILL, so the node gets no clean shutdown. Returns false without waiting if no pid
    // was found or the signal could not be sent.
    if (beam <= 0 || ::kill(pid_t(beam), SIGKILL) != 0)
        return false;
    return waitListening(false, 30000);
}

bool RabbitNode::isListening() const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    // One probe: a TCP connect to localhost that must succeed within 500 ms.
    return socket.waitForConnected(500);
}

bool RabbitNode::waitListening(bool listening, int timeoutMs) const
{
    // Repeats the probe until the port's reachability equals the wanted state, or the timeout
    // ends.
    return waitFor([this, listening] { return isListening() == listening; }, timeoutMs);
}

// ---- PlatformProcess ------------------------------------------------------------

PlatformProcess::PlatformProcess(const QString &program, quint16 port, quint16 brokerPort)
    : m_program(program)
    , m_port(port)
    , m_brokerPort(brokerPort)
{
}

PlatformProcess::~PlatformProcess()
{
    // Makes sure the child server is ended when the wrapper goes away.
    stop();
}

bool PlatformProcess::start(const QString &seedFile)
{
    stop();
    m_process = std::make_unique<QProcess>();
    // Stderr goes straight to the test's output. Stdout stays readable, so the readiness line can
    // be scanned for.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--amqp-host"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--amqp-port"), QString::number(m_brokerPort)};
    if (!seedFile.isEmpty())
        arguments << QStringLiteral("--seed") << seedFile;
    // Kept so restart launches the server with the same seed.
    m_seedFile = seedFile;
    m_process->start(m_program, arguments);
    QByteArray out;
    // Collects stdout across polls so a line split between reads is still found. Stops early if
    // the process exits, so a crash does not use up the 20 seconds.
    const bool listening = waitFor([this, &out] {
        out += m_process->readAllStandardOutput();
        return out.contains("listening on") || m_process->state() == QProcess::NotRunning;
    }, 20000);
    // The line may be read before QProcess has reported the start itself.
    if (listening && m_process->state() != QProcess::NotRunning)
        return true;
    // On failure the log shows the state, the exit code and everything the server printed.
    qWarning("zelpato-devplatform did not start (state %d, exit code %d): %s", int(m_process->state()),
             m_process->exitCode(), out.constData());
    return false;
}

bool PlatformProcess::restart()
{
    return start(m_seedFile);
}

void PlatformProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!waitForProcess(*m_process, 10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Destroying the QProcess makes isRunning false and gives the next start a new process object.
    m_process.reset();
}

bool PlatformProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

int PlatformProcess::call(const QByteArray &method, const QString &path, const QByteArray &body, QByteArray *reply,
                          int timeoutMs) const
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *answer = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(answer, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A local event loop runs until either the reply finishes or the single-shot timer fires.
    loop.exec();
    int status = 0;
    // A reply without an HTTP status, such as a refused connection, yields 0. After a timeout the
    // request is aborted, 0 is returned and reply is left untouched.
    if (answer->isFinished()) {
        status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply)
            *reply = answer->readAll();
    } else {
        answer->abort();
    }
    // Freed here, while the manager that created it still exists.
    delete answer;
    return status;
}

int PlatformProcess::createOrder(const QJsonObject &fields)
{
    QByteArray reply;
    if (call("POST", QStringLiteral("/_dev/orders"), QJsonDocument(fields).toJson(QJsonDocument::Compact), &reply) != 200)
        return 0;
    // Returns the id_pedido field of the reply. It returns 0 when the status is not 200 or the
    // field is absent.
    return QJsonDocument::fromJson(reply).object().value(QStringLiteral("id_pedido")).toInt();
}

bool PlatformProcess::setOrderStatus(int order, int status)
{
    // For status 3 the body is {"status":3}, posted to /_dev/orders/<order>/status.
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("status"), status}}).toJson(QJsonDocument::Compact);
    return call("POST", QStringLiteral("/_dev/orders/%1/status").arg(order), body) == 200;
}

QJsonArray PlatformProcess::requests() const
{
    QByteArray reply;
    if (call("GET", QStringLiteral("/_dev/requests"), QByteArray(), &reply) != 200)
        return QJsonArray();
    return QJsonDocument::fromJson(reply).array();
}

bool PlatformProcess::clearRequests()
{
    return call("DELETE", QStringLiteral("/_dev/requests")) == 200;
}

bool PlatformProcess::addFault(const QJsonObject &fault)
{
    return call("POST", QStringLiteral("/_dev/faults"), QJsonDocument(fault).toJson(QJsonDocument::Compact)) == 200;
}

bool PlatformProcess::clearFaults()
{
    return call("DELETE", QStringLiteral("/_dev/faults")) == 200;
}

QJsonObject PlatformProcess::state() const
{
    QByteArray reply;
    if (call("GET", QStringLiteral("/_dev/state"), QByteArray(), &reply) != 200)
        return QJsonObject();
    return QJsonDocument::fromJson(reply).object();
}

// Keeps recorded requests whose method matches exactly, whose path contains pathPart, and whose
// headers object has a key named "authorization" in lower case. For example, "POST" with "/orders"
// matches path /api/orders/7/status.
QJsonArray PlatformProcess::authorised(const QJsonArray &requests, const QString &method, const QString &pathPart)
{
    QJsonArray found;
    for (const QJsonValue &value : requests) {
        const QJsonObject request = value.toObject();
        if (request.value(QStringLiteral("method")).toString() == method
            && request.value(QStringLiteral("path")).toString().contains(pathPart)
            && request.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("authorization")))
            found.append(request);
    }
    return found;
}

// ---- StationProcess ------------------------------------------------------------

StationProcess::StationProcess(const QString &name, const QString &hostName)
    : m_name(name)
    , m_hostName(hostName)
{
}

StationProcess::~StationProcess()
{
    // Ends the station process if it is still running.
    stop();
}

bool StationProcess::start(quint16 platformPort, quint16 brokerPort)
{
    // The private folder must exist. The sound and image assets are copied into it before the
    // station starts.
    if (!m_dir.isValid())
        return false;
    const QString assets = QStringLiteral(ZELPATO_SOURCE_DIR "/assets");
    if (!copyFolder(assets + QStringLiteral("/sound"), m_dir.filePath(QStringLiteral("sound")))
        || !copyFolder(assets + QStringLiteral("/images"), m_dir.filePath(QStringLiteral("images"))))
        return false;
    // The config tool writes config.conf into the station folder, pointing the station at the
    // broker port. Any nonzero result, including failure to launch the tool, aborts the start.
    const int written = QProcess::execute(QStringLiteral(ZELPATO_CONFIG_EXE), {
        QStringLiteral("-o"), m_dir.filePath(QStringLiteral("config.conf")),
        QStringLiteral("--user"), QStringLiteral("demo"), QStringLiteral("--password"), QStringLiteral("demo"),
        QStringLiteral("--host"), QStringLiteral("localhost"),
        QStringLiteral("--broker-user"), QStringLiteral("guest"), QStringLiteral("--broker-password"), QStringLiteral("guest"),
        QStringLiteral("--virtual-host"), QStringLiteral("/"), QStringLiteral("--broker-port"), QString::number(brokerPort),
        QStringLiteral("--api-key"), QStringLiteral("ZP-DEV-KEY-0001"),
        QStringLiteral("--printer1"), QStringLiteral("Cozinha"), QStringLiteral("--printer2"), QStringLiteral("Balcao")});
    if (written != 0)
        return false;

    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZELPATO_DEV_PORT"), QString::number(platformPort));
    // The control socket lives in the station folder, and command connects to the same path.
    env.insert(QStringLiteral("ZELPATO_TEST_CONTROL"), m_dir.filePath(QStringLiteral("control")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zelpato.*.debug=true"));
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(m_dir.path());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Stdout and stderr go to station.log, which log reads back.
    m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("station.log")));
    // Its own UTS namespace gives the station the computer name the test
    // chooses; the exec keeps the station as the process we watch.
    m_process->start(QStringLiteral("unshare"),
                     {QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("hostname \"$0\" && exec \"$1\""), m_hostName,
                      QStringLiteral(ZELPATO_STATION_EXE)});
    if (!m_process->waitForStarted(10000))
        return false;
    // Pings until a reply arrives or the station exits. The final isRunning check keeps an early
    // exit from counting as a successful start.
    return waitFor([this] { return !command(QStringLiteral("ping"), 2000).isEmpty() || !isRunning(); }, 20000)
        && isRunning();
}

// Unlike PlatformProcess::stop, the QProcess is kept, so exitCode still reports how the station
// ended.
void StationProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!waitForProcess(*m_process, 10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

bool StationProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

int StationProcess::exitCode() const
{
    // Returns -1 while the station runs or was never started, -2 after a crash, and otherwise its
    // exit code.
    if (!m_process || m_process->state() != QProcess::NotRunning)
        return -1;
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -2;
}

QByteArray StationProcess::command(const QString &line, int timeoutMs, qint64 *roundTripMs)
{
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    socket.connectToServer(m_dir.filePath(QStringLiteral("control")));
    QByteArray answer;
    bool sent = false;
    // Each command uses its own connection. The line is written once, when the socket first shows
    // as connected. The wait ends on the first reply line, when the socket is unconnected (for
    // example, refused), or at the timeout.
    waitFor([&] {
        if (socket.state() == QLocalSocket::UnconnectedState)
            return true;
        if (socket.state() == QLocalSocket::ConnectedState && !sent) {
            socket.write(line.toUtf8() + '\n');
            sent = true;
        }
        if (socket.canReadLine()) {
            answer = socket.readLine().trimmed();
            return true;
        }
        return false;
    }, timeoutMs);
    if (roundTripMs)
        *roundTripMs = answer.isEmpty() ? qMax<qint64>(clock.elapsed(), timeoutMs) : clock.elapsed();
    socket.abort();
    return answer;
}

QJsonObject StationProcess::state(qint64 *roundTripMs, int timeoutMs)
{
    // An empty or unparsable answer gives an empty object.
    return QJsonDocument::fromJson(command(QStringLiteral("state"), timeoutMs, roundTripMs)).object();
}

// Polls every 200 ms, allowing each state query up to 5 seconds. Empty states are skipped, and it
// gives up at once if the station is no longer running.
bool StationProcess::waitForState(const std::function<bool(const QJsonObject &)> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QJsonObject now = state(nullptr, 5000);
        if (!now.isEmpty() && condition(now))
            return true;
        if (!isRunning())
            return false;
        QTest::qWait(200);
    }
    return false;
}

QString StationProcess::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("station.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Tracks the slowest state round trip in slowestMs, which the caller must initialise. With a
// condition, returns true at the first matching state. Without one, it watches for the whole
// timeout and returns whether the station is still running.
bool watchStation(StationProcess &station, const std::function<bool(const QJsonObject &)> &condition, int timeoutMs,
                  qint64 *slowestMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        qint64 roundTrip = 0;
        const QJsonObject now = station.state(&roundTrip, 15000);
        if (slowestMs)
            *slowestMs = qMax(*slowestMs, roundTrip);
        // Checked before the condition, so a state read from a station that then exited does not
        // count as a match.
        if (!station.isRunning())
            return false;
        if (condition && !now.isEmpty() && condition(now))
            return true;
        QTest::qWait(500);
    }
    return !condition && station.isRunning();
}

// Clicks the button until a Keypad modal opens. Any other modal titled "Aguarde" is dismissed and
// the click is retried after 500 ms. A failed click, no modal within 5 seconds, or any other modal
// returns false.
bool openKeypad(StationProcess &station, const QString &button, int timeoutMs)
{
    const auto modal = [&station] {
        return QJsonDocument::fromJson(station.command(QStringLiteral("modal"))).object();
    };
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && station.isRunning()) {
        if (station.command(QStringLiteral("click ") + button) != "ok")
            return false;
        QJsonObject up;
        waitFor([&] { up = modal(); return !up.isEmpty(); }, 5000);
        const QString kind = up.value(QStringLiteral("class")).toString();
        if (kind == QLatin1String("Keypad"))
            return true;
        if (up.value(QStringLiteral("title")).toString() != QLatin1String("Aguarde"))
            return false;
        station.command(QStringLiteral("dismiss"));
        waitFor([&] { return modal().isEmpty(); }, 5000);
        QTest::qWait(500);
    }
    return false;
}

// Writes a copy of the demo seed into the folder and returns its path, or an empty string if
// reading or writing fails.
QString writeTestSeed(const QString &folder)
{
    QFile demo(QStringLiteral(ZELPATO_SOURCE_DIR "/devplatform/seed/demo.json"));
    if (!demo.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject seed = QJsonDocument::fromJson(demo.readAll()).object();
    QJsonArray orders;
    for (const QJsonValue &value : seed.value(QStringLiteral("orders")).toArray()) {
        QJsonObject order = value.toObject();
        // Orders with status 0, or with no status at all, since toInt gives 0, are changed to 1.
        if (order.value(QStringLiteral("status")).toInt() == 0)
            order.insert(QStringLiteral("status"), 1);
        orders.append(order);
    }
    seed.insert(QStringLiteral("orders"), orders);
    QJsonObject shifts;
    // Replaces any shifts in the demo seed with one shift per day, keys "1" to "7", running from
    // 00:00 to 23:59.
    for (int day = 1; day <= 7; ++day) {
        shifts.insert(QString::number(day), QJsonArray{QJsonObject{{QStringLiteral("hora_inicio"), QStringLiteral("00:00")},
                                                                   {QStringLiteral("hora_final"), QStringLiteral("23:59")}}});
    }
    seed.insert(QStringLiteral("shifts"), shifts);
    const QString path = QDir(folder).filePath(QStringLiteral("seed.json"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return QString();
    return path;
}

QString labelColour(const QJsonObject &state, const QString &label)
{
    // Looks up labels.<label>.colour in a station state. A missing level at any depth gives an
    // empty string.
    return state.value(QStringLiteral("labels")).toObject().value(label).toObject().value(QStringLiteral("colour")).toString();
}

QString labelText(const QJsonObject &state, const QString &label)
{
    return state.value(QStringLiteral("labels")).toObject().value(label).toObject().value(QStringLiteral("text")).toString();
}

// ---- Printers ----------------------------------------------------------------------

QSet<QString> pdfs(const QString &queue)
{
    // Names only, not paths, so callers can subtract a set taken earlier.
    const QStringList names = QDir(queueDir(queue)).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

bool flushQueue(const QString &queue)
{
    static int sequence = 0;
    // Millisecond time plus a counter makes each title unique, even for two calls in the same
    // millisecond.
    const QString title = kMarkerPrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-')
        + QString::number(++sequence);
    const QSet<QString> before = pdfs(queue);
    QTemporaryFile file;
    if (!file.open())
        return false;
    file.write("marcador\n");
    // Flushed so lp reads the marker text rather than an empty file.
    file.flush();
    if (QProcess::execute(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-t"), title, file.fileName()}) != 0)
        return false;
    // Returns true once a new PDF whose name contains the title appears within 30 seconds.
    return waitFor([&] {
        for (const QString &name : pdfs(queue) - before) {
            if (name.contains(title))
                return true;
        }
        return false;
    }, 30000);
}

// Counts PDFs that are new since the snapshot, excluding those whose names contain the marker
// prefix from flushQueue.
int printedSince(const QString &queue, const QSet<QString> &before)
{
    int count = 0;
    for (const QString &name : pdfs(queue) - before) {
        if (!name.contains(kMarkerPrefix))
            ++count;
    }
    return count;
}

} // namespace e2e
