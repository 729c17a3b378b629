#include "tcprelay.h"

#include <QHostAddress>
#include <QTcpSocket>

TcpRelay::TcpRelay(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::accept);
}

bool TcpRelay::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    m_port = m_server.serverPort();
    return true;
}

void TcpRelay::takeDown()
{
    m_server.close();
    for (const QPointer<QTcpSocket> &socket : qAsConst(m_sockets)) {
        if (socket)
            socket->abort();
    }
    m_sockets.clear();
}

bool TcpRelay::bringBack()
{
    return m_server.listen(QHostAddress::LocalHost, m_port);
}

void TcpRelay::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        const bool first = m_connections++ == 0;
        auto *target = new QTcpSocket(this);
        m_sockets << client << target;
        connect(target, &QTcpSocket::connected, this, [this, target] { m_lastTargetLocalPort = target->localPort(); });
        // Bytes that arrive while the target still connects wait in its
        // write buffer.
        connect(client, &QTcpSocket::readyRead, target, [this, client, target, first] {
            const QByteArray bytes = client->readAll();
            if (first)
                m_firstClientBytes += bytes;
            target->write(bytes);
        });
        connect(target, &QTcpSocket::readyRead, client, [client, target] { client->write(target->readAll()); });
        // A side that hangs up closes the other once that one has passed on
        // what it still holds; each socket goes when it is closed itself.
        connect(client, &QTcpSocket::disconnected, target, &QTcpSocket::disconnectFromHost);
        connect(target, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(target, &QTcpSocket::errorOccurred, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(target, &QTcpSocket::disconnected, target, &QObject::deleteLater);
        target->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }
}
