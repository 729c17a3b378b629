/*
 * Reads the ages of new orders from an order list document whose rows carry sts, id_pedido and
 * hora; a row counts as new only when sts equals the new-order text. updateFirstSeen keeps a map
 * of when each new order was first seen, which oldestWaitingOrder falls back on when a row's hora
 * text does not read.
 */
#include "station/orderage.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonObject>

namespace {

const char kNewOrderStatus[] = "PEDIDO NOVO";

bool isNew(const QJsonObject &row)
{
    return row.value(QStringLiteral("sts")).toString() == QLatin1String(kNewOrderStatus);
}

} // namespace

QDateTime orderPlacedAt(const QString &hora, const QDateTime &now)
{
    // Only exactly two space-separated parts, the day/month and the time, are accepted; anything
    // more or less gives an invalid moment.
    const QStringList parts = hora.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return QDateTime();
    const QTime time = QTime::fromString(parts.at(1), QStringLiteral("hh:mm"));
    const QStringList dayMonth = parts.at(0).split(QLatin1Char('/'));
    bool dayOk = false;
    bool monthOk = false;
    const int day = dayMonth.value(0).toInt(&dayOk);
    const int month = dayMonth.value(1).toInt(&monthOk);
    if (!time.isValid() || dayMonth.size() != 2 || !dayOk || !monthOk)
        return QDateTime();
    // This year's, or last year's when that would lie ahead (an order of
    // 31/12 seen on 1 January); 29/02 only in the years that have it.
    for (int year = now.date().year(); year >= now.date().year() - 4; --year) {
        const QDate date(year, month, day);
        if (!date.isValid())
            continue;
        const QDateTime placed(date, time, now.timeSpec());
        if (placed <= now)
            return placed;
    }
    return QDateTime();
}

bool hasNewOrderOtherThan(const QJsonDocument &orders, const QString &except)
{
    const QJsonArray rows = orders.array();
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        if (isNew(row) && orderNumberOf(row.value(QStringLiteral("id_pedido"))) != except)
            return true;
    }
    return false;
}

QString orderNumberOf(const QJsonValue &idPedido)
{
    if (idPedido.isDouble()) {
        // Beyond 2^53 a JSON number no longer names one integer, and past
        // 2^63 the conversion to qint64 is undefined; a fraction is no order
        // number either.
        constexpr double kLargestExact = 9007199254740992.0; // 2^53
        const double value = idPedido.toDouble();
        // Written as !(x <= limit) so a NaN is refused too; 1006.0 gives "1006", 1006.5 gives
        // empty.
        if (!(std::fabs(value) <= kLargestExact) || std::trunc(value) != value)
            return QString();
        return QString::number(qint64(value));
    }
    return idPedido.toString();
}

void updateFirstSeen(const QJsonDocument &orders, const QDateTime &now, QHash<QString, QDateTime> *firstSeen)
{
    QHash<QString, QDateTime> kept;
    for (const QJsonValue &value : orders.array()) {
        const QJsonObject row = value.toObject();
        if (!isNew(row))
            continue;
        const QString number = orderNumberOf(row.value(QStringLiteral("id_pedido")));
        // The map is rebuilt from the list, so orders no longer new drop out. An order already
        // present keeps its earlier moment, and a newcomer gets now.
        kept.insert(number, firstSeen->value(number, now));
    }
    *firstSeen = kept;
}

WaitingOrder oldestWaitingOrder(const QJsonDocument &orders, const QHash<QString, QDateTime> &firstSeen,
                                const QDateTime &now)
{
    WaitingOrder oldest;
    for (const QJsonValue &value : orders.array()) {
        const QJsonObject row = value.toObject();
        if (!isNew(row))
            continue;
        const QString number = orderNumberOf(row.value(QStringLiteral("id_pedido")));
        QDateTime since = orderPlacedAt(row.value(QStringLiteral("hora")).toString(), now);
        if (!since.isValid())
            since = firstSeen.value(number, now);
        // Only a strictly earlier moment replaces, so on a tie the first row in the list wins;
        // with no new row the number stays empty.
        if (oldest.number.isEmpty() || since < oldest.since)
            oldest = {number, since};
    }
    return oldest;
}

QString waitingOrderText(const WaitingOrder &order, const QDateTime &now)
{
    return QStringLiteral("pedido %1 aguardando há %2 min").arg(order.number).arg(order.minutes(now));
}
