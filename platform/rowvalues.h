#pragma once

#include <QJsonValue>
#include <QString>

// Members of the rows and records the platform sends: the menu lists (items,
// menus, types, sizes, happy-hour items), the order header and the push
// credentials. Ids, masks, prices and amounts arrive as JSON numbers or as
// numeric texts, depending on the operation and the platform's version, so
// the station reads them here from the JSON object and never from a table
// cell: a cell shows a number with six significant digits, which turns the id
// 1234567 into "1.23457e+06" and the price 12345.67 into "12345.7".

// The value as an int: an integral number, or a text holding an integer
// (surrounding blanks allowed). Anything else, a fraction included, gives 0,
// which the dialogs take as "no id".
int rowInt(const QJsonValue &value);

// The value as a 64-bit integer, by the same rule as rowInt(): for time
// stamps (milliseconds) and the like, which do not fit an int.
qint64 rowInteger(const QJsonValue &value);

// The value as a number: a JSON number, or a text holding a decimal number
// with a point. Anything else gives 0.
double rowNumber(const QJsonValue &value);

// The value as text: a text as sent; a number in full (1234567, 12345.67),
// never in exponent form within the range of ids and prices. Anything else
// gives an empty text.
QString rowText(const QJsonValue &value);
