#pragma once

#include <QString>
#include <QTcpServer>

// A port on 127.0.0.1 on which something accepts connections and hangs up
// at once: a broker address that is wrong, and shows (by counting) whether
// anyone tried it, e.g. whether a dialog published anything.
class Decoy
{
public:
    Decoy();
    QString port() const { return QString::number(m_server.serverPort()); }
    int calls() const { return m_calls; }

private:
    QTcpServer m_server;
    int m_calls = 0;
};
