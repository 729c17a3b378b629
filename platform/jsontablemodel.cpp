/*
 * Presents a JSON array as a read-only table whose columns are chosen by a header descriptor, and
 * sorts it through a proxy. The constructor reads each column's key and title once. setJson swaps
 * the rows and sizes a row-major display cache, which data fills cell by cell on first request
 * through displayValue; displayValue reads the row object from getJsonObject. jsonCellLessThan
 * orders cell texts, numbers by value before any text, and JsonSortProxy applies it to the source
 * model's display text.
 */
#include "platform/jsontablemodel.h"

#include <QJsonValue>

JsonTableModel::JsonTableModel(const Header &header, QObject *parent)
    : QAbstractTableModel(parent)
    , m_header(header)
{
    for (const QMap<QString, QString> &column : m_header) {
        m_keys.append(column.value(QStringLiteral("index")));
        // Presence is kept apart because value() returns an empty string both for a missing entry
        // and for one set to "".
        m_hasKey.append(column.contains(QStringLiteral("index")));
        m_titles.append(column.value(QStringLiteral("title")));
    }
}

JsonTableModel::~JsonTableModel() = default;

bool JsonTableModel::setJson(const QJsonDocument &document)
{
    beginResetModel();
    m_rows = document.array();
    m_display.clear();
    m_displayKnown.clear();
    // One slot per cell, row-major: 3 rows by 4 columns give 12 slots, and cell (2,1) sits at
    // 2*4+1 = 9.
    m_display.resize(m_rows.size() * m_keys.size());
    m_displayKnown.resize(m_display.size());
    endResetModel();
    return true;
}

// A table has no children below its cells: a valid parent has no rows or
// columns, otherwise views and proxies that walk the tree would see every
// cell as the parent of another copy of the table.
int JsonTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int JsonTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_keys.size();
}

QVariant JsonTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    if (!index.isValid() || row >= m_rows.size() || column >= m_keys.size())
        return QVariant();

    const int cell = row * m_keys.size() + column;
    // A computed cell keeps its value until the next setJson; an empty QVariant is a valid cached
    // result, hence the separate known flag.
    if (!m_displayKnown.at(cell)) {
        m_display[cell] = displayValue(index);
        m_displayKnown[cell] = true;
    }
    return m_display.at(cell);
}

QVariant JsonTableModel::displayValue(const QModelIndex &index) const
{
    const int column = index.column();
    // A column without an "index" entry is always empty; an empty key would
    // otherwise match a member literally named "".
    if (!m_hasKey.at(column))
        return QVariant();

    const QJsonValue value = getJsonObject(index).value(m_keys.at(column));
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // 'g' with six significant digits: 58.9 gives "58.9", 1234567 gives "1.23457e+06".
        return QString::number(value.toDouble(), 'g', 6);
    default:
        // Missing member (Undefined), booleans, null, arrays and objects.
        return QVariant();
    }
}

QVariant JsonTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    if (section < 0 || section >= m_titles.size())
        return QVariant();
    return m_titles.at(section);
}

QJsonObject JsonTableModel::getJsonObject(const QModelIndex &index) const
{
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= m_rows.size())
        return QJsonObject();
    return m_rows.at(row).toObject();
}

namespace {

bool cellNumber(const QString &text, double *value)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // A decimal comma is read as a point, so "9,50" counts as 9.5; blank or whitespace-only text
    // is never a number.
    trimmed.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    *value = trimmed.toDouble(&ok);
    return ok;
}

} // namespace

bool jsonCellLessThan(const QString &left, const QString &right)
{
    double a = 0;
    double b = 0;
    const bool leftNumber = cellNumber(left, &a);
    const bool rightNumber = cellNumber(right, &b);
    if (leftNumber && rightNumber)
        return a < b;
    // Exactly one side is a number: it sorts first, so "9" comes before "abc".
    if (leftNumber != rightNumber)
        return leftNumber;
    return QString::compare(left, right, Qt::CaseInsensitive) < 0;
}

bool JsonSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return jsonCellLessThan(sourceModel()->data(left).toString(), sourceModel()->data(right).toString());
}
