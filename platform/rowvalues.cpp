#include "platform/rowvalues.h"

#include <cmath>
#include <limits>

int rowInt(const QJsonValue &value)
{
    const qint64 number = rowInteger(value);
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

qint64 rowInteger(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 result = value.toString().trimmed().toLongLong(&ok);
        return ok ? result : 0;
    }
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Only whole numbers that fit; 1.5, 1e30 and NaN are not integers.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e18)
        return 0;
    return static_cast<qint64>(number);
}

double rowNumber(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const double result = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(result) ? result : 0.0;
    }
    return value.isDouble() ? value.toDouble() : 0.0;
}

QString rowText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isDouble())
        return QString();
    // 15 significant digits: every int and every price in cents up to
    // 10^13 is written out in full, and a double's binary noise is not.
    return QString::number(value.toDouble(), 'g', 15);
}
