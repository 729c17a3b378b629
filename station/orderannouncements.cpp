#include "station/orderannouncements.h"

void OrderAnnouncements::announce(int order, qint64 nowMs)
{
    if (order == 0) // a third field that is not a number: nothing to find
        return;
    m_seen.insert(order, nowMs);
    // Pruning at most once a second keeps a flood of foreign messages cheap.
    if (nowMs - m_lastPruneMs >= 1000)
        prune(nowMs);
}

bool OrderAnnouncements::take(int order, qint64 nowMs)
{
    const auto it = m_seen.find(order);
    if (it == m_seen.end())
        return false;
    const bool fresh = nowMs - it.value() <= kRetentionMs;
    m_seen.erase(it);
    return fresh;
}

void OrderAnnouncements::prune(qint64 nowMs)
{
    m_lastPruneMs = nowMs;
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        if (nowMs - it.value() > kRetentionMs)
            it = m_seen.erase(it);
        else
            ++it;
    }
}
