#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Private RabbitMQ nodes with a TLS listener on loopback, for the tests of
// the broker link over TLS: one node per server certificate that
// make_test_certificates (scripts/lib/services.sh) makes, started side by side
// in a run folder of their own and stopped with the fixture. Node i of the
// list has plain AMQP on basePort + 10 * i and TLS one port above.
class TlsBrokerNodes
{
public:
    enum Certificate { Good, Expired, WrongName, UnknownCa, Address };

    TlsBrokerNodes(quint16 basePort, const QList<Certificate> &certificates);
    ~TlsBrokerNodes();
    TlsBrokerNodes(const TlsBrokerNodes &) = delete;
    TlsBrokerNodes &operator=(const TlsBrokerNodes &) = delete;

    // Makes the certificates and starts every node; false (with the
    // scripts' output logged) when one did not come up.
    bool start();
    void stop();

    quint16 plainPort(Certificate certificate) const;
    quint16 tlsPort(Certificate certificate) const;
    // The test CA, which signed every certificate but UnknownCa's.
    QString caFile() const;
    bool rabbitmqctl(Certificate certificate, const QStringList &arguments, QByteArray *output = nullptr) const;

private:
    bool runServices(const QString &script, int timeoutMs) const;

    quint16 m_basePort;
    QList<Certificate> m_certificates;
    QTemporaryDir m_run;
    bool m_started = false;
};
