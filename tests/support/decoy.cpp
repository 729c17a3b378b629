/*
 * Counts TCP connections to a free localhost port and drops each one at once.
 */
#include "decoy.h"

#include <QTcpSocket>

Decoy::Decoy()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // Drains every pending connection, since one signal may stand for several.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_calls;
            socket->abort();
            socket->deleteLater();
        }
    });
    m_server.listen(QHostAddress::LocalHost);
}
