#include "menu/weekdaydelegate.h"

#include "menu/happyhourrules.h"

WeekDayDelegate::WeekDayDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

QString WeekDayDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    Q_UNUSED(locale)
    // The list models hand every cell over as text; toInt reads "31" and 31 alike.
    return weekDayNames(value.toInt());
}
