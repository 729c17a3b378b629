#pragma once

#include <QObject>
#include <QTcpServer>

// Passes every TCP connection it accepts on 127.0.0.1 on to another port
// there, byte for byte both ways. A test decides with it when a port starts
// to answer, and sees that a client came through it.
class TcpRelay : public QObject
{
public:
    explicit TcpRelay(quint16 targetPort, QObject *parent = nullptr);

    // Starts accepting on `port` (0: any free one).
    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    int connectionCount() const { return m_connections; }

private:
    void accept();

    QTcpServer m_server;
    quint16 m_targetPort;
    int m_connections = 0;
};
