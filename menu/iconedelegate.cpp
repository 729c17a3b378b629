#include "menu/iconedelegate.h"

#include "menu/itemflags.h"

IconeDelegate::IconeDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

QString IconeDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    Q_UNUSED(locale)
    // The table model hands every cell over as text; toInt reads "5" as 5 and
    // anything that is not a number as 0, which shows nothing.
    return itemFlagNames(value.toInt());
}
