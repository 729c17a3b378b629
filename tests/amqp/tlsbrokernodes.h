#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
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

// A TCP relay on 127.0.0.1 in front of a broker port that keeps the first
// bytes each client sent, to see what a client says first on every
// connection it opens: a TLS handshake record, or the AMQP protocol header.
class OpeningRecorder : public QObject
{
public:
    explicit OpeningRecorder(quint16 targetPort);

    quint16 port() const { return m_server.serverPort(); }
    // Connections accepted from now on go to `targetPort`.
    void retarget(quint16 targetPort) { m_targetPort = targetPort; }
    // Cuts every relayed connection; the port keeps listening.
    void cutAll();
    // The first bytes of every connection accepted so far (up to 8 each).
    QList<QByteArray> openings() const;

private:
    void accept();

    QTcpServer m_server;
    quint16 m_targetPort;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<QByteArray> m_openings;
};
