/*
 * Implements the happy-hour editor's rules: a day mask to short names, a list cell to a date and
 * time, and the price a row starts from.
 */
#include "menu/happyhourrules.h"

#include <QStringList>

QString weekDayNames(int mask)
{
    static const char *const names[] = {"SEG", "TER", "QUA", "QUI", "SEX", "SAB", "DOM"};
    QStringList days;
    // Bit 0 is Monday and bit 6 is Sunday, so a mask of 65 gives "SEG|DOM".
    for (int bit = 0; bit < 7; ++bit) {
        if (mask & (1 << bit))
            days << QString::fromLatin1(names[bit]);
    }
    return days.join(QLatin1Char('|'));
}

QDateTime happyHourCellTime(const QString &cell, const QDateTime &now)
{
    const QString text = cell.trimmed();
    if (text.isEmpty())
        return now;
    const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy hh:mm"));
    return parsed.isValid() ? parsed : now;
}

float happyHourStartPrice(const QString &promocao, const QString &normal)
{
    const float promo = promocao.toFloat();
    // Text that toFloat cannot read counts as 0, so an unreadable promotional price also falls
    // back to the normal one.
    return promo != 0.0f ? promo : normal.toFloat();
}
