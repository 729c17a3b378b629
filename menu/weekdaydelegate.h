#pragma once

#include <QStyledItemDelegate>

// Shows a week-day mask in the item tables as the short names of its days
// ("SEG|QUA|SEX"), so the operator reads days instead of a number. The bits
// follow the platform: Monday 1 up to Sunday 64. A mask of 0 shows nothing.
class WeekDayDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit WeekDayDelegate(QObject *parent = nullptr);

    QString displayText(const QVariant &value, const QLocale &locale) const override;
};
