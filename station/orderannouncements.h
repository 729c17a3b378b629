#pragma once

#include <QHash>

// Order numbers announced on the broker in the last few seconds. Every
// message of four or more fields announces its third field; an open order
// dialog looks for its own number every few seconds and closes when it finds
// it. Keeping a short history instead of only the last number means a
// dialog still sees its order when other messages (heartbeats, other
// restaurants' traffic) arrive in between.
class OrderAnnouncements
{
public:
    // How long an announcement stays findable; longer than the dialogs' poll.
    static constexpr qint64 kRetentionMs = 15000;

    void announce(int order, qint64 nowMs);
    // True (and the announcement is taken out) when `order` was announced
    // within the retention time.
    bool take(int order, qint64 nowMs);
    int size() const { return m_seen.size(); }

private:
    void prune(qint64 nowMs);

    QHash<int, qint64> m_seen; // order number -> time of its last announcement
    qint64 m_lastPruneMs = 0;
};
