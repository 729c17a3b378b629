// Fuzz target: JsonTableModel over any JSON a platform read may return, with
// any header descriptor. Every cell is read directly and through a sorting
// proxy, Qt's model tester watches the model's structure, and each cell must
// show what its row object holds: a string as sent, a number with six
// significant digits, anything else nothing.
//
// Input: the first line is the header descriptor, columns separated by "|",
// each "title=index" or a bare title (a column without a key); the rest is
// the JSON document.

#include <cstddef>
#include <cstdint>

#include <QAbstractItemModelTester>
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>

#include "fuzzsupport.h"
#include "platform/jsontablemodel.h"

namespace {

JsonTableModel::Header parseHeader(const QByteArray &line)
{
    JsonTableModel::Header header;
    if (line.isEmpty())
        return header;
    for (const QByteArray &entry : line.split('|')) {
        QMap<QString, QString> column;
        const int eq = entry.indexOf('=');
        if (eq < 0) {
            column.insert(QStringLiteral("title"), QString::fromUtf8(entry));
        } else {
            column.insert(QStringLiteral("title"), QString::fromUtf8(entry.left(eq)));
            column.insert(QStringLiteral("index"), QString::fromUtf8(entry.mid(eq + 1)));
        }
        header.append(column);
    }
    return header;
}

QVariant expectedCell(const JsonTableModel::Header &header, const QJsonObject &row, int column)
{
    if (!header.at(column).contains(QStringLiteral("index")))
        return QVariant();
    const QJsonValue value = row.value(header.at(column).value(QStringLiteral("index")));
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 6);
    return QVariant();
}

void walk(const JsonTableModel &model, const JsonTableModel::Header &header, const QJsonArray &rows)
{
    fuzzCheck(model.rowCount() == rows.size(), "one row per array element");
    fuzzCheck(model.columnCount() == header.size(), "one column per header entry");
    for (int row = 0; row < model.rowCount(); ++row) {
        // Without columns a row has no index to ask with.
        if (model.columnCount() == 0)
            break;
        const QModelIndex first = model.index(row, 0);
        fuzzCheck(model.rowCount(first) == 0 && model.columnCount(first) == 0, "cells have no children");
        const QJsonObject object = model.getJsonObject(first);
        fuzzCheck(object == rows.at(row).toObject(), "getJsonObject returns the row's object");
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex index = model.index(row, column);
            const QVariant shown = model.data(index);
            fuzzCheck(shown == expectedCell(header, object, column), "a cell shows its member");
            fuzzCheck(model.data(index) == shown, "a cell shows the same value twice");
            fuzzCheck(!model.data(index, Qt::EditRole).isValid(), "only the display role has data");
        }
    }
    for (int section = -1; section <= model.columnCount(); ++section) {
        const QVariant title = model.headerData(section, Qt::Horizontal);
        const bool inside = section >= 0 && section < header.size();
        fuzzCheck(title.isValid() == inside, "titles exactly for the columns");
        if (inside)
            fuzzCheck(title.toString() == header.at(section).value(QStringLiteral("title")), "the column's title");
        fuzzCheck(!model.headerData(section, Qt::Vertical).isValid(), "no row titles");
    }
    fuzzCheck(model.getJsonObject(QModelIndex()).isEmpty(), "no object outside the rows");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const JsonTableModel::Header header = parseHeader(takeLine(&input));
    const QJsonDocument document = QJsonDocument::fromJson(input);
    const QJsonArray rows = document.array();

    JsonTableModel model(header);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    walk(model, header, QJsonArray());
    model.setJson(document);
    walk(model, header, rows);

    // Sort as the station's lists do, on a column picked from the input.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    const int sortColumn = header.isEmpty() ? 0 : int(size % uint(header.size()));
    proxy.sort(sortColumn, size % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
    fuzzCheck(proxy.rowCount() == model.rowCount(), "sorting keeps every row");
    for (int row = 0; row < proxy.rowCount(); ++row) {
        for (int column = 0; column < proxy.columnCount(); ++column) {
            const QModelIndex index = proxy.index(row, column);
            fuzzCheck(proxy.data(index) == model.data(proxy.mapToSource(index)), "the proxy shows the source cell");
        }
    }

    // A second document replaces the first entirely; then no rows again.
    model.setJson(QJsonDocument::fromJson(QByteArrayLiteral("[{\"x\":1},2]")));
    walk(model, header, QJsonDocument::fromJson(QByteArrayLiteral("[{\"x\":1},2]")).array());
    model.setJson(QJsonDocument());
    walk(model, header, QJsonArray());
    fuzzCheck(proxy.rowCount() == 0, "the proxy follows a reset");
    return 0;
}
