#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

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
