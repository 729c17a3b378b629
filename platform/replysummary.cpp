/*
 * Renders a JSON value as its shape for the log by walking it recursively. summary switches on the
 * type and passes each member's key down, so that isShownId can decide whether a number under that
 * key prints as an integer. Array elements inherit the array's own key. quoted escapes keys the
 * way JSON does, and the two replySummary overloads are the entry points.
 */
#include "platform/replysummary.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace {

bool isIdKey(const QString &key)
{
    return key == QLatin1String("id") || key.startsWith(QLatin1String("id_")) || key.endsWith(QLatin1String("_id"));
}

// An id is shown only as the integer it is; a text under an id key could
// be anything.
bool isShownId(const QString &key, const QJsonValue &value)
{
    if (!isIdKey(key) || !value.isDouble())
        return false;
    const double number = value.toDouble();
    // Only integral values below 1e15 in magnitude show: 1001 under "id_pedido" prints, while 12.5
    // or 1e16 becomes "#".
    return number == double(qint64(number)) && qAbs(number) < 1e15;
}

QString quoted(const QString &text)
{
    // Keys are the platform's own field names; a quote or backslash in one
    // is escaped as JSON does.
    QString escaped = text;
    // Backslashes are escaped first, so the ones added before quotes are not doubled again: a"b
    // becomes "a\"b".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString summary(const QJsonValue &value, const QString &key)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return isShownId(key, value) ? QString::number(qint64(value.toDouble())) : QStringLiteral("#");
    case QJsonValue::String: {
        const int size = value.toString().size();
        // A string of 8 characters shows as "*8"; the empty string shows as "".
        return size == 0 ? QStringLiteral("\"\"") : QStringLiteral("\"*%1\"").arg(size);
    }
    case QJsonValue::Array: {
        QStringList items;
        for (const QJsonValue &item : value.toArray())
            items << summary(item, key);
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList members;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            members << quoted(it.key()) + QLatin1Char(':') + summary(it.value(), it.key());
        return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

} // namespace

QString replySummary(const QJsonDocument &document)
{
    if (document.isObject())
        return summary(document.object(), QString());
    if (document.isArray())
        return summary(document.array(), QString());
    return QString();
}

QString replySummary(const QJsonValue &value)
{
    return summary(value, QString());
}
