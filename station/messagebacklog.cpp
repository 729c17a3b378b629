/*
 * Keeps a bounded first-in-first-out list of message texts, trimmed by count and by UTF-16 byte
 * size, with m_due marking how many of the oldest a tick may hand out; drops are tallied until
 * taken.
 */
#include "station/messagebacklog.h"

#include <utility>

namespace {

qint64 bytesOf(const QString &text)
{
    // Two bytes per UTF-16 unit: "abc" counts 6.
    return qint64(text.size()) * qint64(sizeof(QChar));
}

} // namespace

MessageBacklog::MessageBacklog(int capacity, qint64 byteCapacity)
    : m_capacity(capacity > 0 ? capacity : 1)
    , m_byteCapacity(byteCapacity > 0 ? byteCapacity : 1)
{ }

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
    m_bytes += bytesOf(text);
    // The newest stays even when it alone is over the byte capacity.
    while (m_messages.size() > 1 && (m_messages.size() > m_capacity || m_bytes > m_byteCapacity)) {
        m_bytes -= bytesOf(m_messages.takeFirst());
        ++m_droppedOverCapacity;
        if (m_due > 0)
            --m_due;
    }
    return true;
}

QStringList MessageBacklog::takeAll()
{
    m_bytes = 0;
    m_due = 0;
    return std::exchange(m_messages, QStringList());
}

QStringList MessageBacklog::takeDue(int count)
{
    const int taken = qBound(0, count, m_due);
    // When every held message is due and asked for, the whole list is swapped out and the byte
    // count reset, skipping the per-text subtraction.
    if (taken == m_messages.size()) {
        m_due = 0;
        m_bytes = 0;
        return std::exchange(m_messages, QStringList());
    }
    QStringList due = m_messages.mid(0, taken);
    m_messages.erase(m_messages.begin(), m_messages.begin() + taken);
    for (const QString &text : qAsConst(due))
        m_bytes -= bytesOf(text);
    m_due -= taken;
    return due;
}

int MessageBacklog::takeDroppedBeforeLogin()
{
    return std::exchange(m_droppedBeforeLogin, 0);
}

int MessageBacklog::takeDroppedOverCapacity()
{
    return std::exchange(m_droppedOverCapacity, 0);
}
