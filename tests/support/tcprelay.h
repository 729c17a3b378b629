#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// Passes every TCP connection it accepts on 127.0.0.1 on to another port
// there, byte for byte both ways. A test decides with it when a port starts
// to answer, sees that a client came through it (and what the first one
// sent), and takes the port down and back to play an outage of the server
// behind it (the real server, shared with other tests, stays up). Listening
// and taking the port down at once reserves a port that nothing answers on
// until bringBack().
class TcpRelay : public QObject
{
public:
    explicit TcpRelay(quint16 targetPort, QObject *parent = nullptr);

    // Starts accepting on `port` (0: any free one).
    bool listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    int connectionCount() const { return m_connections; }
    // Everything the first client sent, so far.
    QByteArray firstClientBytes() const { return m_firstClientBytes; }
    // The local port of the last connection to the target: how the server
    // behind tells that connection apart.
    quint16 lastTargetLocalPort() const { return m_lastTargetLocalPort; }
    // Stops listening and cuts every relayed connection.
    void takeDown();
    // Listens again on the port it had.
    bool bringBack();

private:
    void accept();

    QTcpServer m_server;
    quint16 m_targetPort;
    quint16 m_port = 0;
    int m_connections = 0;
    QByteArray m_firstClientBytes;
    quint16 m_lastTargetLocalPort = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};
