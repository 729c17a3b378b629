#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The read-only table model behind every list of the station (orders, order
// items, menu items, categories, sizes, menus, holidays, happy-hour items).
// It shows the JSON array that a platform read returns; the header descriptor
// chooses the columns: each entry names the caption ("title") and the JSON
// key whose value fills the column ("index"). Every cell is text: strings as
// sent, numbers in the general format with six significant digits, anything
// else empty. Callers read whole rows, also members no column shows, through
// getJsonObject().
class JsonTableModel : public QAbstractTableModel
{
public:
    using Header = QList<QMap<QString, QString>>;

    explicit JsonTableModel(const Header &header, QObject *parent = nullptr);
    ~JsonTableModel() override;

    // Replaces every row by the document's array (an object or a null
    // document gives no rows) and resets the model. Always true.
    bool setJson(const QJsonDocument &document);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The row's object; empty when the element is not an object or the row
    // lies outside the data.
    virtual QJsonObject getJsonObject(const QModelIndex &index) const;

private:
    QVariant displayValue(const QModelIndex &index) const;

    const Header m_header;
    // The "index" and "title" entries of m_header, looked up once: data() is
    // called for every visible cell and by every sort comparison.
    QStringList m_keys;
    QVector<bool> m_hasKey; // a column without "index" is always empty
    QStringList m_titles;
    QJsonArray m_rows;
    // Display values already worked out, row-major, filled on first use and
    // dropped by setJson. A sort proxy asks for the same cells O(n log n)
    // times; formatting a number or looking a key up in a JSON object each
    // time made sorting a long item list several times slower.
    mutable QVector<QVariant> m_display;
    mutable QVector<bool> m_displayKnown;
};

// Whether cell text `left` sorts before `right`: numbers (prices "9.50",
// ids "1000", a decimal comma too) by their value, before any text; texts
// case-insensitively. "10.00" comes after "9.50", where comparing the texts
// put it first.
bool jsonCellLessThan(const QString &left, const QString &right);

// The sorting proxy of the station's lists: sorts by jsonCellLessThan.
class JsonSortProxy : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
