#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "services.h"

// Three private RabbitMQ nodes on loopback joined into one cluster, started
// by scripts/lib/cluster.sh: nodes zelpato-PORT@localhost on `firstPort`,
// `firstPort` + 1 and `firstPort` + 2, their files under `runDir`. The 2nd
// and 3rd node joined the 1st. One node can be stopped, killed or started
// through nodes(); started again, it finds its cluster by itself.
class RabbitCluster
{
public:
    RabbitCluster(quint16 firstPort, const QString &runDir);

    // Starts the nodes that are not running (in parallel), joins those not
    // yet joined and waits until the first node sees three running nodes.
    // Idempotent: after one node was killed or stopped, start() brings it
    // back.
    bool start();
    // Stops the three nodes together; their data stays.
    bool stop();

    std::vector<RabbitNode> &nodes() { return m_nodes; }
    RabbitNode &node(int index) { return m_nodes.at(size_t(index)); }
    QList<quint16> ports() const;
    static QString nodeName(quint16 port);

    // How many running nodes the node at `index` sees in its cluster; 0 when
    // that node does not answer.
    int runningNodes(int index = 0) const;
    // Waits until the node at `index` sees `count` running nodes.
    bool waitRunning(int count, int index, int timeoutMs) const;
    // Runs scripts/lane-user against the node at `index` with `arguments`.
    bool laneUser(const QStringList &arguments, int index = 0, QString *output = nullptr) const;

private:
    QString portList() const;

    QString m_runDir;
    std::vector<RabbitNode> m_nodes;
};
