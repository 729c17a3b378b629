/*
 * Relays each connection accepted on a loopback port to the target port and keeps that
 * connection's first eight bytes. accept() pairs every downstream socket with a new upstream
 * socket and tracks both for cutAll(). It also reserves an opening slot by index before any data
 * arrives, so openings() lists connections in the order they were accepted.
 */
#include "openingrecorder.h"

#include <QHostAddress>

OpeningRecorder::OpeningRecorder(quint16 targetPort)
    : m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &OpeningRecorder::accept);
    // No port is given, so the system picks a free one, which port() reads back.
    m_server.listen(QHostAddress::LocalHost);
}

void OpeningRecorder::cutAll()
{
    // The QPointer is null once its socket has been deleted, so already closed sockets are
    // skipped.
    for (const QPointer<QTcpSocket> &socket : qAsConst(m_sockets)) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    m_sockets.clear();
}

QList<QByteArray> OpeningRecorder::openings() const
{
    return m_openings;
}

void OpeningRecorder::accept()
{
    while (QTcpSocket *downstream = m_server.nextPendingConnection()) {
        downstream->setParent(this);
        auto *upstream = new QTcpSocket(this);
        m_sockets << downstream << upstream;
        // Each slot is appended empty at once, so a connection that never sends still has an empty
        // entry.
        const int index = m_openings.size();
        m_openings.append(QByteArray());
        connect(downstream, &QTcpSocket::readyRead, this, [this, downstream, upstream, index] {
            const QByteArray data = downstream->readAll();
            QByteArray &opening = m_openings[index];
            // Example: a read of 5 bytes stores all 5, and a following read of 10 adds only its
            // first 3. Every later read adds nothing, though all data is still forwarded.
            if (opening.size() < 8)
                opening += data.left(8 - opening.size());
            upstream->write(data);
        });
        connect(upstream, &QTcpSocket::readyRead, this,
                [downstream, upstream] { downstream->write(upstream->readAll()); });
        // Whichever side disconnects first closes the other side.
        connect(downstream, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        connect(upstream, &QTcpSocket::disconnected, downstream, &QTcpSocket::disconnectFromHost);
        upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }
}
