#pragma once

#include <QString>
#include <QStringList>

// The broker messages taken off the station's queue and not yet processed,
// in arrival order. The receiving chain adds every message; the next 300 ms
// tick takes them all. Until the log-in succeeds the station does not know
// its restaurant, so nothing is kept (a colleague's "closeloja" of hours ago
// must not close the shop once the log-in works: the log-in's own reads give
// the current state). Once logged in, at most `capacity` messages wait; past
// that the oldest give way. Both kinds of loss are counted for the log.
class MessageBacklog
{
public:
    // More than a second of the fastest intake measured (64,000 messages/s).
    static constexpr int kDefaultCapacity = 100000;

    explicit MessageBacklog(int capacity = kDefaultCapacity);

    // Whether messages are kept (false until the log-in succeeds). Turning
    // it off drops what was kept, counted as dropped before the log-in.
    void setAccepting(bool accepting);
    bool isAccepting() const { return m_accepting; }

    // Keeps `text`; false when it was dropped because nothing is accepted yet.
    bool add(const QString &text);
    QStringList takeAll();
    int size() const { return m_messages.size(); }

    // How many were dropped since the last call, and resets the count.
    int takeDroppedBeforeLogin();
    int takeDroppedOverCapacity();

private:
    QStringList m_messages;
    int m_capacity;
    bool m_accepting = false;
    int m_droppedBeforeLogin = 0;
    int m_droppedOverCapacity = 0;
};
