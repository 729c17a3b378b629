#pragma once

#include <QStyledItemDelegate>

// Shows an item's flag bits (`info_cardapio`) in the item manager's table as
// the flag names ("Novidade, Premium") instead of a number. It only changes
// the text; painting is the standard delegate's.
class IconeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit IconeDelegate(QObject *parent = nullptr);

    QString displayText(const QVariant &value, const QLocale &locale) const override;
};
