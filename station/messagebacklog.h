#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The broker messages taken off the station's queue and not yet processed,
// in arrival order. The receiving chain adds every message; the next 300 ms
// tick takes them all (a flood in turns, see markDue()). Until the log-in succeeds the station does not know
// its restaurant, so nothing is kept (a colleague's "closeloja" of hours ago
// must not close the shop once the log-in works: the log-in's own reads give
// the current state). Once logged in, at most `capacity` messages wait and
// at most `byteCapacity` bytes of their text; past either the oldest give
// way. Both kinds of loss are counted for the log.
class MessageBacklog
{
public:
    // More than a second of the fastest intake measured (64,000 messages/s).
    static constexpr int kDefaultCapacity = 100000;
    // A full count of ordinary messages (under 100 characters) fits; a full
    // count of messages near the broker link's size cap (4 KiB) would hold
    // some 800 MB.
    static constexpr qint64 kDefaultByteCapacity = 32 * 1024 * 1024;

    explicit MessageBacklog(int capacity = kDefaultCapacity, qint64 byteCapacity = kDefaultByteCapacity);

    // Whether messages are kept (false until the log-in succeeds). Turning
    // it off drops what was kept, counted as dropped before the log-in.
    void setAccepting(bool accepting);
    bool isAccepting() const { return m_accepting; }

    // Keeps `text`; false when it was dropped because nothing is accepted yet.
    bool add(const QString &text);
    QStringList takeAll();
    int size() const { return m_messages.size(); }

    // Marks every message held now as due (a tick's share); takeDue() hands
    // out up to `count` of them, oldest first, while later ones wait for the
    // next markDue(). The oldest give way over capacity, so due ones first.
    void markDue() { m_due = m_messages.size(); }
    QStringList takeDue(int count);
    int dueCount() const { return m_due; }
    // The text held, in bytes (two a character).
    qint64 bytes() const { return m_bytes; }

    // How many were dropped since the last call, and resets the count.
    int takeDroppedBeforeLogin();
    int takeDroppedOverCapacity();

private:
    QStringList m_messages;
    int m_capacity;
    qint64 m_byteCapacity;
    qint64 m_bytes = 0;
    int m_due = 0; // the oldest this many are due
    bool m_accepting = false;
    int m_droppedBeforeLogin = 0;
    int m_droppedOverCapacity = 0;
};
