#include "station/messagebacklog.h"

#include <utility>

MessageBacklog::MessageBacklog(int capacity)
    : m_capacity(capacity > 0 ? capacity : 1)
{
}

void MessageBacklog::setAccepting(bool accepting)
{
    if (!accepting)
        m_droppedBeforeLogin += int(takeAll().size());
    m_accepting = accepting;
}

bool MessageBacklog::add(const QString &text)
{
    if (!m_accepting) {
        ++m_droppedBeforeLogin;
        return false;
    }
    m_messages.append(text);
    if (m_messages.size() > m_capacity) {
        m_messages.removeFirst();
        ++m_droppedOverCapacity;
    }
    return true;
}

QStringList MessageBacklog::takeAll()
{
    return std::exchange(m_messages, QStringList());
}

int MessageBacklog::takeDroppedBeforeLogin()
{
    return std::exchange(m_droppedBeforeLogin, 0);
}

int MessageBacklog::takeDroppedOverCapacity()
{
    return std::exchange(m_droppedOverCapacity, 0);
}
