/*
 * Starts one TLS-enabled RabbitMQ node per listed certificate kind from a bash script that sources
 * scripts/lib/services.sh, and stops them the same way. The list order fixes each node's ports,
 * which plainPort and tlsPort derive, and rabbitmqctl uses those ports to name a node. Everything
 * lives under a temporary folder in /tmp that holds the generated certificates. start() must run
 * before the nodes are used, and the destructor calls stop().
 */
#include "tlsbrokernodes.h"

#include <QFile>
#include <QProcess>
#include <QtDebug>

#include "rabbitmqctl.h"

namespace {

QString certificateFile(TlsBrokerNodes::Certificate certificate)
{
    switch (certificate) {
    case TlsBrokerNodes::Good:
        return QStringLiteral("server.pem");
    case TlsBrokerNodes::Expired:
        return QStringLiteral("expired.pem");
    case TlsBrokerNodes::WrongName:
        return QStringLiteral("wrongname.pem");
    case TlsBrokerNodes::UnknownCa:
        return QStringLiteral("unknownca.pem");
    case TlsBrokerNodes::Address:
        return QStringLiteral("address.pem");
    }
    // Reached only for a value outside the enum, which gives an empty file name.
    return QString();
}

} // namespace

TlsBrokerNodes::TlsBrokerNodes(quint16 basePort, const QList<Certificate> &certificates)
    : m_basePort(basePort)
    , m_certificates(certificates)
    , m_run(QStringLiteral("/tmp/zelpato-tls-XXXXXX"))
{ }

TlsBrokerNodes::~TlsBrokerNodes()
{
    stop();
}

bool TlsBrokerNodes::start()
{
    if (!m_run.isValid())
        return false;
    // The nodes run as the rabbitmq user, which must reach their folders
    // and read the certificates.
    QFile::setPermissions(m_run.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                              | QFileDevice::ExeOther);
    // make_test_certificates fills certs/, and every node reads its certificate, the shared
    // server.key and ca.pem from there.
    const QString certs = m_run.filePath(QStringLiteral("certs"));
    QString script = QStringLiteral("make_test_certificates '%1' || exit 1\npids=()\n").arg(certs);
    for (Certificate certificate : qAsConst(m_certificates)) {
        // Each node starts in the background, with its pid recorded so that the nodes come up in
        // parallel.
        script += QStringLiteral("start_rabbitmq_tls %1 %2 '%3/%4' '%3/server.key' '%3/ca.pem' & pids+=($!)\n")
                      .arg(plainPort(certificate))
                      .arg(tlsPort(certificate))
                      .arg(certs, certificateFile(certificate));
    }
    // The script waits for every starter and exits 1 if any of them failed, so one bad node fails
    // the whole start().
    script += QStringLiteral("status=0\nfor p in \"${pids[@]}\"; do wait \"$p\" || status=1; done\nexit $status\n");
    // The flag is set before the script runs, so stop() also tears down the nodes that did come up
    // when start() fails partway.
    m_started = true;
    return runServices(script, 120000);
}

void TlsBrokerNodes::stop()
{
    if (!m_started)
        return;
    m_started = false;
    QString script;
    for (Certificate certificate : qAsConst(m_certificates))
        script += QStringLiteral("stop_rabbitmq_tls %1 &\n").arg(plainPort(certificate));
    script += QStringLiteral("wait\n");
    runServices(script, 60000);
}

quint16 TlsBrokerNodes::plainPort(Certificate certificate) const
{
    // The ports come from the certificate's place in the list. For example, with base 5700 and the
    // list {Good, Expired}, Good gets 5700/5701 and Expired gets 5710/5711.
    return quint16(m_basePort + 10 * m_certificates.indexOf(certificate));
}

quint16 TlsBrokerNodes::tlsPort(Certificate certificate) const
{
    return quint16(plainPort(certificate) + 1);
}

QString TlsBrokerNodes::caFile() const
{
    return m_run.filePath(QStringLiteral("certs/ca.pem"));
}

bool TlsBrokerNodes::rabbitmqctl(Certificate certificate, const QStringList &arguments, QByteArray *output) const
{
    return ::rabbitmqctl(rabbitNodeName(plainPort(certificate)), arguments, output);
}

bool TlsBrokerNodes::runServices(const QString &script, int timeoutMs) const
{
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELPATO_RUN"), m_run.path());
    // Removing these variables keeps the script from seeing the caller's own broker node, and
    // ZELPATO_RUN keeps the nodes' files under m_run.
    env.remove(QStringLiteral("ZELPATO_AMQP_PORT"));
    env.remove(QStringLiteral("ZELPATO_RABBIT_NODE"));
    bash.setProcessEnvironment(env);
    bash.setProcessChannelMode(QProcess::MergedChannels);
    bash.start(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral("source '%1/scripts/lib/services.sh'\n%2").arg(QStringLiteral(ZELPATO_SOURCE_DIR), script)});
    const bool done
        = bash.waitForFinished(timeoutMs) && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
    // On a timeout, a crash or a non-zero exit, the merged output of the script goes to the
    // warnings.
    if (!done)
        qWarning("%s", bash.readAll().constData());
    return done;
}
