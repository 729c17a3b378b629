#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QString>

// How long the station's new orders have been waiting. Platforms cancel an
// order that nobody accepts within about ten minutes, so the oldest new
// order and its age are shown beside the new-order banner.

// The moment an order was placed, from the list's "hora" text as the
// platform sends it ("dd/MM hh:mm", no year): the most recent such moment
// that is not after `now`. Invalid when the text does not read.
QDateTime orderPlacedAt(const QString &hora, const QDateTime &now);

// The order number of a list row as text ("id_pedido", number or text).
// Empty, as for a row without a number, for a number that is no order
// number: a fraction, or beyond 2^53, where a JSON number stops being exact.
QString orderNumberOf(const QJsonValue &idPedido);

struct WaitingOrder
{
    QString number; // empty: no order waits
    QDateTime since;
    int minutes(const QDateTime &now) const { return int(since.secsTo(now) / 60); }
};

// The new orders ("sts" exactly "PEDIDO NOVO") of `orders` against the
// moments they were first seen new: `firstSeen` drops the orders that are no
// longer new and gains the new ones at `now`.
void updateFirstSeen(const QJsonDocument &orders, const QDateTime &now, QHash<QString, QDateTime> *firstSeen);

// Whether `orders` holds a new order other than `except` (an order number
// as orderNumberOf gives it; empty excepts nothing).
bool hasNewOrderOtherThan(const QJsonDocument &orders, const QString &except);

// The new order that has waited longest: its age comes from its "hora"
// text, or from when it was first seen new when that does not read.
WaitingOrder oldestWaitingOrder(const QJsonDocument &orders, const QHash<QString, QDateTime> &firstSeen,
                                const QDateTime &now);

// "pedido 1006 aguardando há 7 min"
QString waitingOrderText(const WaitingOrder &order, const QDateTime &now);

// Past this many minutes the order is late: shown in red, announced once.
constexpr int kLateOrderMinutes = 5;
