#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include "platform/platformclient.h"

class JsonTableModel;

// The order receipt: the one HTML text that the order dialog shows and sends
// to the receipt printers. It is composed from the order header (the
// userorder reply), the item rows (the readorder reply), the restaurant
// record and two printing settings, and nothing else, so it is built and
// checked without a window.
//
// Every value that comes from the platform or the customer is escaped before
// it goes into the markup: a remark such as "<span style='font-size:0'>"
// prints as written instead of hiding the lines after it.

// One item row as the dialog's table and the receipt show it. The texts are
// plain (unescaped); `html` is the receipt line with the values escaped.
struct ReceiptItemLine
{
    QString quantity; // the quantity, or three spaces for a further part of one item
    QString menu;
    QString size; // empty for added parts and complements
    QString item; // "<fraction> <name>"
    QString remark;
    QString category;
    QString html; // the receipt line, ending in "<br>"; a group break precedes it
};

// The item lines of the rows of a model built with orderItemsHeader(), in
// order, with the grouping rules: rows sharing a group key form one ordered
// item, its further main rows show no quantity, and a blank line separates
// ordered items.
QVector<ReceiptItemLine> receiptItemLines(const JsonTableModel &items);

// The block of restaurant, customer, address, payment and amounts.
// `endereco` is the street line, `desconto` and `total` the order's discount
// and computed total.
QString receiptAddressBlock(const QJsonObject &header, const RestaurantInfo &restaurant, int fontSize,
                            const QString &endereco, float desconto, float total);

// The whole receipt of order `order`. `fontSize` is the paragraph font size in
// pixels; `addressAtEnd` puts the address block after the item lines instead
// of before them.
QString composeReceipt(int order, const QJsonObject &header, const QJsonArray &items, const RestaurantInfo &restaurant,
                       int fontSize, bool addressAtEnd);
