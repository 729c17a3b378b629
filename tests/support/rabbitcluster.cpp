/*
 * Drives the three-node cluster through functions of cluster.sh. Each call builds a bash command
 * line that sources it and runs it through runServiceScript() with one node's port and the shared
 * run folder. Start and stop act on all nodes through the first node's port, while runningNodes()
 * and laneUser() address the node picked by index.
 */
#include "rabbitcluster.h"

#include <QFile>
#include <QTest>

namespace {

QString clusterScript()
{
    return QStringLiteral("source '" ZELPATO_SOURCE_DIR "/scripts/lib/cluster.sh' && ");
}

QString quoted(const QString &argument)
{
    // Wraps the argument in single quotes and turns each inner quote into '\'', so it's becomes
    // 'it'\''s', one shell word.
    return QLatin1Char('\'') + QString(argument).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

} // namespace

RabbitCluster::RabbitCluster(quint16 firstPort, const QString &runDir)
    : m_runDir(runDir)
{
    // Ports follow one another, e.g. 5700 gives 5700, 5701 and 5702.
    for (quint16 i = 0; i < 3; ++i)
        m_nodes.emplace_back(quint16(firstPort + i), runDir);
}

QList<quint16> RabbitCluster::ports() const
{
    QList<quint16> ports;
    for (const RabbitNode &node : m_nodes)
        ports.append(node.port());
    return ports;
}

QString RabbitCluster::nodeName(quint16 port)
{
    return QStringLiteral("zelpato-%1@localhost").arg(port);
}

QString RabbitCluster::portList() const
{
    QStringList list;
    for (quint16 port : ports())
        list.append(QString::number(port));
    return list.join(QLatin1Char(' '));
}

bool RabbitCluster::start()
{
    // The nodes run as the rabbitmq user, which must reach their folders.
    QFile::setPermissions(m_runDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                              | QFileDevice::ExeOther);
    // The script gets up to four minutes.
    return runServiceScript(clusterScript() + QStringLiteral("start_rabbitmq_cluster ") + portList(),
                            m_nodes.front().port(), m_runDir, 240000);
}

bool RabbitCluster::stop()
{
    if (!runServiceScript(clusterScript() + QStringLiteral("stop_rabbitmq_cluster ") + portList(),
                          m_nodes.front().port(), m_runDir, 120000))
        return false;
    // The script returning is not enough; this also waits until no node accepts TCP connections.
    return QTest::qWaitFor(
        [this] {
        for (const RabbitNode &node : m_nodes) {
            if (node.isListening())
                return false;
        }
        return true;
        },
        30000);
}

int RabbitCluster::runningNodes(int index) const
{
    QString output;
    const quint16 port = m_nodes.at(size_t(index)).port();
    if (!runServiceScript(clusterScript() + QStringLiteral("rabbitmq_cluster_running %1").arg(port), port, m_runDir,
                          60000, &output))
        return 0;
    // Only the last output line counts: output ending in 3 gives 3, and a non-numeric last line
    // gives 0.
    return output.trimmed().split(QLatin1Char('\n')).last().toInt();
}

bool RabbitCluster::waitRunning(int count, int index, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return runningNodes(index) == count; }, timeoutMs);
}

bool RabbitCluster::laneUser(const QStringList &arguments, int index, QString *output) const
{
    const quint16 port = m_nodes.at(size_t(index)).port();
    // The script path is wrapped in quotes here, and the node name and each argument by quoted();
    // then all are joined into one command line.
    QStringList words {QStringLiteral("'" ZELPATO_SOURCE_DIR "/scripts/lane-user'"), QStringLiteral("-n"),
                       quoted(nodeName(port))};
    for (const QString &argument : arguments)
        words.append(quoted(argument));
    return runServiceScript(words.join(QLatin1Char(' ')), port, m_runDir, 60000, output);
}
