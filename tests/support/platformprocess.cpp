/*
 * Drives the development platform as a child process and talks to its HTTP control interface.
 * start() launches the executable, collects stdout and stderr into buffers and waits until the
 * output announces the listening port. That port is kept for base(), call() and restart(). Each
 * control helper makes one HTTP exchange under /_dev/ and turns a non-200 answer into 0, false or
 * empty JSON. Free functions prepare seeds from the demo file and end a process, first with a
 * terminate request, then by force.
 */
#include "platformprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include "httpcall.h"

QJsonObject demoSeed()
{
    // The source directory is fixed at compile time by string literal concatenation.
    QFile demo(QStringLiteral(ZELPATO_SOURCE_DIR "/devplatform/seed/demo.json"));
    if (!demo.open(QIODevice::ReadOnly))
        return QJsonObject();
    // Unparsable JSON or a non-object top level also gives an empty object.
    return QJsonDocument::fromJson(demo.readAll()).object();
}

QJsonObject quietDemoSeed()
{
    QJsonObject seed = demoSeed();
    QJsonArray orders;
    for (const QJsonValue &value : seed.value(QStringLiteral("orders")).toArray()) {
        QJsonObject order = value.toObject();
        // Only waiting orders (status 0) change, to 1; other statuses and fields are copied as
        // they are.
        if (order.value(QStringLiteral("status")).toInt() == 0)
            order.insert(QStringLiteral("status"), 1);
        orders.append(order);
    }
    seed.insert(QStringLiteral("orders"), orders);
    QJsonObject shifts;
    // Keys "1" to "7", each with one shift from 00:00 to 23:59.
    for (int day = 1; day <= 7; ++day) {
        shifts.insert(QString::number(day),
                      QJsonArray {QJsonObject {{QStringLiteral("hora_inicio"), QStringLiteral("00:00")},
                                               {QStringLiteral("hora_final"), QStringLiteral("23:59")}}});
    }
    seed.insert(QStringLiteral("shifts"), shifts);
    return seed;
}

QString writeSeed(const QString &folder, const QJsonObject &seed, const QString &fileName)
{
    const QString path = QDir(folder).filePath(fileName);
    QFile out(path);
    // An empty seed, a file that cannot be opened or a write of nothing all give an empty path.
    if (seed.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) <= 0)
        return QString();
    return path;
}

bool endProcess(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        // qWaitFor keeps the event loop running while it waits up to 10 s.
        if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 10000)) {
            process.kill();
            // A forced kill always reports false, however the process then exits.
            process.waitForFinished(5000);
            return false;
        }
    }
    // A process that had already ended is judged by its recorded exit; a crash or a non-zero code
    // gives false.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

PlatformProcess::PlatformProcess() = default;

PlatformProcess::~PlatformProcess()
{
    stop();
}

bool PlatformProcess::start(const QStringList &arguments)
{
    // Ends any previous run before its QProcess is replaced below.
    stop();
    m_arguments = arguments;
    // Only a separate "--port" element counts. Otherwise the last known m_port is appended: "0" on
    // a first start, or the port an earlier run picked.
    if (!m_arguments.contains(QStringLiteral("--port")))
        m_arguments << QStringLiteral("--port") << QString::number(m_port);
    // Cleared so the port pattern can only match this run's output.
    m_out.clear();
    m_err.clear();
    m_process = std::make_unique<QProcess>();
    QProcess *process = m_process.get();
    QObject::connect(process, &QProcess::readyReadStandardOutput,
                     [this, process] { m_out += process->readAllStandardOutput(); });
    QObject::connect(process, &QProcess::readyReadStandardError,
                     [this, process] { m_err += process->readAllStandardError(); });
    process->start(QStringLiteral(ZELPATO_DEVPLATFORM_EXE), m_arguments);
    static const QRegularExpression listening(QStringLiteral("listening on http://[^:]+:(\\d+)/prj"));
    QRegularExpressionMatch match;
    const bool ended = QTest::qWaitFor(
        [&] {
        // The whole output gathered so far is rescanned on each poll, so a line split across reads
        // still matches once complete.
        match = listening.match(QString::fromUtf8(m_out));
        return match.hasMatch() || process->state() == QProcess::NotRunning;
        },
        20000);
    // The line may be read before QProcess has reported the start itself.
    if (ended && match.hasMatch() && process->state() != QProcess::NotRunning) {
        m_port = match.captured(1).toUShort();
        return true;
    }
    // Both buffers are dumped to show why the start failed.
    qWarning("zelpato-devplatform did not start (state %d, exit code %d): %s %s", int(process->state()),
             process->exitCode(), m_out.constData(), m_err.constData());
    return false;
}

bool PlatformProcess::start(quint16 brokerPort, const QString &seedFile)
{
    // The broker host is always loopback; only its port varies.
    QStringList arguments {QStringLiteral("--amqp-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--amqp-port"),
                           QString::number(brokerPort)};
    if (!seedFile.isEmpty())
        arguments << QStringLiteral("--seed") << seedFile;
    return start(arguments);
}

bool PlatformProcess::restart()
{
    QStringList arguments = m_arguments;
    const int port = arguments.indexOf(QStringLiteral("--port"));
    // Replaces the value after "--port" with the port the last run used. Example: a run started
    // with "--port 0" that picked 43123 comes back on 43123. A trailing "--port" with no value is
    // left alone.
    if (port >= 0 && port + 1 < arguments.size())
        arguments[port + 1] = QString::number(m_port);
    return start(arguments);
}

bool PlatformProcess::stop()
{
    // False when no process was ever started.
    if (!m_process)
        return false;
    return endProcess(*m_process);
}

bool PlatformProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString PlatformProcess::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

int PlatformProcess::call(const QByteArray &method, const QString &path, const QByteArray &body, QByteArray *reply,
                          int timeoutMs) const
{
    // No extra headers are sent.
    const HttpReply answer = httpCall(method, base() + path, body, HttpHeaders(), timeoutMs);
    if (reply)
        *reply = answer.body;
    return answer.status;
}

int PlatformProcess::createOrder(const QJsonObject &fields)
{
    QByteArray reply;
    // Any status other than 200 yields 0.
    if (call("POST", QStringLiteral("/_dev/orders"), QJsonDocument(fields).toJson(QJsonDocument::Compact), &reply)
        != 200)
        return 0;
    // A reply without id_pedido also yields 0.
    return QJsonDocument::fromJson(reply).object().value(QStringLiteral("id_pedido")).toInt();
}

bool PlatformProcess::setOrderStatus(int order, int status)
{
    const QByteArray body
        = QJsonDocument(QJsonObject {{QStringLiteral("status"), status}}).toJson(QJsonDocument::Compact);
    // The order number goes into the path and the new status into a compact JSON body.
    return call("POST", QStringLiteral("/_dev/orders/%1/status").arg(order), body) == 200;
}

QJsonArray PlatformProcess::requests() const
{
    QByteArray reply;
    if (call("GET", QStringLiteral("/_dev/requests"), QByteArray(), &reply) != 200)
        return QJsonArray();
    // A reply that is not a JSON array gives an empty array.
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

QJsonArray PlatformProcess::authorised(const QJsonArray &requests, const QString &method, const QString &pathPart)
{
    QJsonArray found;
    for (const QJsonValue &value : requests) {
        const QJsonObject request = value.toObject();
        // The method must match exactly, while the path only has to contain pathPart anywhere,
        // which is looser than PlatformFixture's prefix match.
        if (request.value(QStringLiteral("method")).toString() == method
            && request.value(QStringLiteral("path")).toString().contains(pathPart)
            && request.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("authorization")))
            found.append(request);
    }
    return found;
}
