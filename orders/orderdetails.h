#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "orders/orderslog.h"
#include "platform/jsontablemodel.h"
#include "station/stationmessages.h"

// The rules of the order dialog that need no window: how the order header
// read from the platform turns into the street line, the amounts and the
// state of the four action buttons, and how the item rows are read. The
// dialog and the receipt both call these, so what the operator sees and what
// the printer gets cannot drift apart.

// The eleven item columns: quantity, menu, size, item, parts, remark, kind,
// status, group key, date, category.
JsonTableModel::Header orderItemsHeader();

// Item row column numbers, in the order of orderItemsHeader().
enum OrderItemColumn {
    ItemQty = 0,
    ItemMenu,
    ItemSize,
    ItemName,
    ItemParts,
    ItemRemark,
    ItemKind,
    ItemStatus,
    ItemGroup,
    ItemDate,
    ItemCategory
};

// A header value as text: a string as sent, a number written out in full
// (the platform may send amounts, house numbers and the like as JSON
// numbers); any other type reads as empty text.
QString orderText(const QJsonObject &header, const QString &key);

// A header amount: a number, or a string holding one; 0 otherwise.
float orderAmount(const QJsonObject &header, const QString &key);

// A header amount as the dialog and the receipt show it: a string as sent,
// a number with two decimals.
QString orderAmountText(const QJsonObject &header, const QString &key);

// "Rua: <rua>, <numero> " followed by "(<complemento>-ap. <apto_num>)"
// unless "apto_num" is "0".
QString orderStreetLine(const QJsonObject &header);

// valor + taxa_entrega - desconto in single precision, never below 0.
float orderTotal(const QJsonObject &header);

// An amount in fixed notation with two decimals and a point.
QString formatAmount(float amount);

// Which action buttons stay enabled for an order, from its status word
// ("sts") and the status code of its last item row (0 without rows). The
// status word is applied first and the row status afterwards.
struct OrderButtons
{
    bool aprovar = true;
    bool cancelar = true;
    bool entrega = true;
};
OrderButtons orderButtons(const QString &statusWord, int lastItemStatus);
