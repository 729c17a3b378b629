/*
 * Names the tests' RabbitMQ nodes and runs rabbitmqctl against one of them, returning only its
 * standard output.
 */
#include "rabbitmqctl.h"

#include <QProcess>
#include <QtDebug>

#include "brokerpeer.h"

QString rabbitNodeName(quint16 port)
{
    return QStringLiteral("zelpato-%1@localhost").arg(port);
}

QString testBrokerNode()
{
    const QString node = qEnvironmentVariable("ZELPATO_RABBIT_NODE");
    // An empty variable counts as unset.
    return node.isEmpty() ? rabbitNodeName(testBrokerPort()) : node;
}

bool rabbitmqctl(const QString &node, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.start(QStringLiteral("rabbitmqctl"),
                  QStringList {QStringLiteral("-q"), QStringLiteral("-n"), node} + arguments);
    const bool ok
        = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QByteArray out = process.readAllStandardOutput();
    if (!ok)
        qWarning() << "rabbitmqctl" << node << arguments << "failed:" << out << process.readAllStandardError();
    if (output)
        *output = out;
    return ok;
}
