/*
 * Starts and stops the tests' background services through functions of scripts/lib/services.sh,
 * each run by runServiceScript() in bash with the port and run folder in its environment.
 * RabbitNode wraps one private node and confirms every state change by probing its AMQP port.
 * StationPartners starts such a node, then the development platform on it, and stops both again in
 * reverse order.
 */
#include "services.h"

#include <csignal>

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTest>

bool runServiceScript(const QString &script, quint16 port, const QString &runDir, int timeoutMs, QString *output)
{
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELPATO_AMQP_PORT"), QString::number(port));
    env.insert(QStringLiteral("ZELPATO_RUN"), runDir);
    // These two variables of the test's own environment are not passed to the script.
    env.remove(QStringLiteral("ZELPATO_RABBIT_NODE"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    bash.setProcessEnvironment(env);
    bash.setProcessChannelMode(QProcess::MergedChannels);
    const QString services = QStringLiteral(ZELPATO_SOURCE_DIR "/scripts/lib/services.sh");
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"), QStringLiteral("source '%1' && %2").arg(services, script)});
    // Waiting through qWaitFor keeps the test's event loop running meanwhile; on timeout bash is
    // killed and given two seconds to end.
    const bool finished = QTest::qWaitFor([&bash] { return bash.state() == QProcess::NotRunning; }, timeoutMs);
    if (!finished) {
        bash.kill();
        bash.waitForFinished(2000);
    }
    const QString text = QString::fromLocal8Bit(bash.readAll());
    if (output)
        *output = text;
    // A timeout fails even if the killed process left output, which is still returned and logged.
    const bool succeeded = finished && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
    if (!succeeded)
        qWarning("service script '%s' failed: %s", qPrintable(script), qPrintable(text));
    return succeeded;
}

RabbitNode::RabbitNode(quint16 port, const QString &runDir)
    : m_port(port)
    , m_runDir(runDir)
{ }

bool RabbitNode::start()
{
    // The node runs as the rabbitmq user, which must reach its folder.
    QFile::setPermissions(m_runDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                              | QFileDevice::ExeOther);
    // Up to 90 s for the script, then up to 30 s until the port accepts connections.
    return runServiceScript(QStringLiteral("start_rabbitmq"), m_port, m_runDir, 90000) && waitListening(true, 30000);
}

bool RabbitNode::stop()
{
    return runServiceScript(QStringLiteral("stop_rabbitmq"), m_port, m_runDir, 60000) && waitListening(false, 30000);
}

bool RabbitNode::stopApp()
{
    // stop_app halts the RabbitMQ application but leaves the node running, so the port closes
    // while ctl() still reaches the node.
    return runServiceScript(QStringLiteral("_zp_rabbit_env && rabbitmqctl -n \"$RABBITMQ_NODENAME\" stop_app"), m_port,
                            m_runDir, 60000)
        && waitListening(false, 30000);
}

bool RabbitNode::startApp()
{
    return runServiceScript(QStringLiteral("_zp_rabbit_env && rabbitmqctl -n \"$RABBITMQ_NODENAME\" start_app"), m_port,
                            m_runDir, 60000)
        && waitListening(true, 30000);
}

bool RabbitNode::ctl(const QStringList &arguments, QString *output) const
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted.append(QLatin1Char('\'') + QString(argument).replace(QLatin1Char('\''), QLatin1String("'\\''"))
                      + QLatin1Char('\''));
    return runServiceScript(QStringLiteral("_zp_rabbit_env && rabbitmqctl -n \"$RABBITMQ_NODENAME\" ")
                                + quoted.join(QLatin1Char(' ')),
                            m_port, m_runDir, 60000, output);
}

qint64 RabbitNode::pid() const
{
    // For example, runDir /tmp/r and port 5700 read /tmp/r/rabbitmq-5700/rabbit.pid; a missing or
    // unreadable file gives 0.
    QFile file(QStringLiteral("%1/rabbitmq-%2/rabbit.pid").arg(m_runDir).arg(m_port));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

bool RabbitNode::killHard()
{
    const qint64 beam = pid();
    // SIGKILL gives the node no chance to shut down; success means the port stops answering.
    if (beam <= 0 || ::kill(pid_t(beam), SIGKILL) != 0)
        return false;
    return waitListening(false, 30000);
}

bool RabbitNode::isListening() const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    return socket.waitForConnected(500);
}

bool RabbitNode::waitListening(bool listening, int timeoutMs) const
{
    return QTest::qWaitFor([this, listening] { return isListening() == listening; }, timeoutMs);
}

StationPartners::StationPartners(quint16 brokerPort)
    : m_node(brokerPort, m_run.path())
{ }

StationPartners::~StationPartners()
{
    stop();
}

bool StationPartners::start(QString *error)
{
    // error must not be null: every failure writes through it.
    if (!m_run.isValid()) {
        *error = QStringLiteral("no run folder");
        return false;
    }
    // Set in this process's environment, so code started later finds the node's port.
    qputenv("ZELPATO_AMQP_PORT", QByteArray::number(m_node.port()));
    // Set before the node starts, so stop() also tears down a node that failed half way.
    m_started = true;
    if (!m_node.start()) {
        *error = QStringLiteral("the private RabbitMQ node on port %1 did not start").arg(m_node.port());
        return false;
    }
    // A non-empty m_seed is used, else quietDemoSeed(); an empty path means writing failed.
    const QString seed = writeSeed(m_run.path(), m_seed.isEmpty() ? quietDemoSeed() : m_seed);
    if (seed.isEmpty()) {
        *error = QStringLiteral("the platform's seed could not be written");
        return false;
    }
    const QStringList arguments
        = QStringList {QStringLiteral("--amqp-host"),  QStringLiteral("127.0.0.1"), QStringLiteral("--amqp-port"),
                       QString::number(m_node.port()), QStringLiteral("--seed"),    seed}
        + m_platformArguments;
    if (!m_platform.start(arguments)) {
        *error = QStringLiteral("zelpato-devplatform did not start");
        return false;
    }
    return true;
}

void StationPartners::stop()
{
    // The platform goes first, then the node, but only when start() got that far.
    m_platform.stop();
    if (m_started)
        m_node.stop();
    m_started = false;
}
