/*
 * Tests for JsonTableModel and JsonSortProxy. Each test builds a model from a header, which is a
 * list of objects whose "title" gives the caption and whose "index" names the row key, loads a
 * JSON document with setJson, and reads back cells, headers, flags or rows. Data-driven tests pair
 * a _data function, whose rows are read with QFETCH, with its test. A model shows nothing until
 * setJson has run, and each setJson replaces every row. sortOrder puts the model behind a
 * JsonSortProxy and reads the order through the proxy. QTEST_APPLESS_MAIN runs everything without
 * an application object.
 */
#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "platform/jsontablemodel.h"

// The display and header rules of JsonTableModel: which JSON values become
// which cell texts, what stays empty, and that the model keeps Qt's model
// invariants (checked by QAbstractItemModelTester) across resets.
class TestJsonTableModel : public QObject
{
    Q_OBJECT

private:
    // One "v" column over the given single-row document.
    static JsonTableModel::Header valueHeader() { return {{{"title", "Valor"}, {"index", "v"}}}; }

private slots:
    void cellText_data();
    void cellText();
    void nonObjectElementGivesEmptyRow();
    void documentShapes_data();
    void documentShapes();
    void setJsonReplacesShownValues();
    void headers();
    void columnWithoutIndexIsEmpty();
    void getJsonObject();
    void readOnlyAndOutOfRange();
    void underModelTester();
    void sortOrder_data();
    void sortOrder();
};

void TestJsonTableModel::cellText_data()
{
    // Each value is stored under the key "v" in a one-row document; Undefined stands for the key
    // being left out.
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QVariant>("expected"); // invalid: empty cell

    QTest::newRow("integer") << QJsonValue(100) << QVariant(QStringLiteral("100"));
    QTest::newRow("zero") << QJsonValue(0) << QVariant(QStringLiteral("0"));
    // Numbers match the general format at six significant digits: 3.14159265 gives 3.14159,
    // 1234567 gives 1.23457e+06, and 0.00001234 gives 1.234e-05.
    QTest::newRow("six significant digits") << QJsonValue(3.14159265) << QVariant(QStringLiteral("3.14159"));
    QTest::newRow("large in exponent form") << QJsonValue(1234567) << QVariant(QStringLiteral("1.23457e+06"));
    QTest::newRow("fraction") << QJsonValue(12.5) << QVariant(QStringLiteral("12.5"));
    // As a double, 12.50 is the same value as 12.5, so the trailing zero cannot survive; only the
    // string row below keeps it.
    QTest::newRow("price with two decimals as number") << QJsonValue(12.50) << QVariant(QStringLiteral("12.5"));
    QTest::newRow("negative") << QJsonValue(-7.25) << QVariant(QStringLiteral("-7.25"));
    QTest::newRow("small in exponent form") << QJsonValue(0.00001234) << QVariant(QStringLiteral("1.234e-05"));
    QTest::newRow("number as string kept as sent") << QJsonValue("12.50") << QVariant(QStringLiteral("12.50"));
    QTest::newRow("long string") << QJsonValue("1234567.891") << QVariant(QStringLiteral("1234567.891"));
    // QVariant(QString()) is a valid variant, so an empty string must show as valid empty text
    // rather than as an empty cell.
    QTest::newRow("empty string") << QJsonValue("") << QVariant(QString());
    QTest::newRow("non-ASCII string") << QJsonValue(QStringLiteral("Pão de queijo"))
                                      << QVariant(QStringLiteral("Pão de queijo"));
    // From here on, booleans, null, arrays, objects and a missing key all give an invalid variant,
    // meaning no text at all.
    QTest::newRow("true") << QJsonValue(true) << QVariant();
    QTest::newRow("false") << QJsonValue(false) << QVariant();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QVariant();
    QTest::newRow("array") << QJsonValue(QJsonArray {1, 2}) << QVariant();
    QTest::newRow("object") << QJsonValue(QJsonObject {{"a", 1}}) << QVariant();
    QTest::newRow("missing key") << QJsonValue(QJsonValue::Undefined) << QVariant();
}

void TestJsonTableModel::cellText()
{
    QFETCH(QJsonValue, value);
    QFETCH(QVariant, expected);

    // The "other" member keeps the row a non-empty object, so the missing-key case tests a present
    // row that only lacks "v".
    QJsonObject row {{"other", "x"}};
    // A QJsonObject cannot hold Undefined, so that case is modelled by not inserting the key.
    if (!value.isUndefined())
        row.insert("v", value);
    JsonTableModel model(valueHeader());
    QVERIFY(model.setJson(QJsonDocument(QJsonArray {row})));
    QCOMPARE(model.rowCount(), 1);

    const QVariant shown = model.data(model.index(0, 0), Qt::DisplayRole);
    // Validity is compared first so an empty cell (invalid) and an empty string (valid, empty
    // text) are told apart.
    QCOMPARE(shown.isValid(), expected.isValid());
    if (expected.isValid()) {
        // Always text, never a number: views sort and compare what they see.
        QCOMPARE(shown.userType(), int(QMetaType::QString));
        QCOMPARE(shown.toString(), expected.toString());
    }
    // Only the display role carries anything.
    for (int role : {int(Qt::EditRole), int(Qt::TextAlignmentRole), int(Qt::ToolTipRole), int(Qt::BackgroundRole),
                     int(Qt::FontRole), int(Qt::UserRole)})
        QVERIFY2(!model.data(model.index(0, 0), role).isValid(), qPrintable(QString::number(role)));
}

void TestJsonTableModel::nonObjectElementGivesEmptyRow()
{
    JsonTableModel model({{{"title", "A"}, {"index", "a"}}, {{"title", "B"}, {"index", "b"}}});
    // Elements 1 to 4 (a number, a string, an array and null) are not objects; each still takes a
    // row, so six rows result.
    model.setJson(QJsonDocument(QJsonArray {QJsonObject {{"a", "1"}, {"b", 2}}, 42, "text", QJsonArray {1},
                                            QJsonValue(QJsonValue::Null), QJsonObject {{"a", "z"}}}));
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("2"));
    for (int row = 1; row <= 4; ++row) {
        for (int column = 0; column < 2; ++column)
            QVERIFY(!model.data(model.index(row, column)).isValid());
        // For a non-object element, getJsonObject gives an empty object instead of a converted
        // value.
        QVERIFY(model.getJsonObject(model.index(row, 0)).isEmpty());
    }
    // Rows after the odd ones are still read from their own element.
    QCOMPARE(model.data(model.index(5, 0)).toString(), QStringLiteral("z"));
}

void TestJsonTableModel::documentShapes_data()
{
    QTest::addColumn<QJsonDocument>("document");
    QTest::addColumn<int>("rows");

    QTest::newRow("array of three") << QJsonDocument(QJsonArray {QJsonObject(), QJsonObject(), QJsonObject()}) << 3;
    QTest::newRow("empty array") << QJsonDocument(QJsonArray()) << 0;
    // A top-level object is not taken as a single row: it gives zero rows, as a null document
    // does, yet setJson still returns true.
    QTest::newRow("object") << QJsonDocument(QJsonObject {{"v", 1}, {"status", true}}) << 0;
    QTest::newRow("null document") << QJsonDocument() << 0;
}

void TestJsonTableModel::documentShapes()
{
    QFETCH(QJsonDocument, document);
    QFETCH(int, rows);

    JsonTableModel model(valueHeader());
    // Start from a filled model: setJson replaces, it never appends.
    model.setJson(QJsonDocument(QJsonArray {QJsonObject {{"v", 1}}, QJsonObject {{"v", 2}}}));
    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QVERIFY(model.setJson(document));
    // Exactly one reset pair is expected for every shape, including the ones that end with zero
    // rows.
    QCOMPARE(aboutToReset.count(), 1);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(model.columnCount(), 1);
}

void TestJsonTableModel::setJsonReplacesShownValues()
{
    // Cells already shown must not survive a reload, also where the new row
    // lacks the key or holds another type.
    JsonTableModel model({{{"index", "a"}}, {{"index", "b"}}});
    // The second row lacks "b", so cell (1, 1) is empty from the start.
    model.setJson(QJsonDocument(QJsonArray {QJsonObject {{"a", "velho"}, {"b", 1}}, QJsonObject {{"a", "x"}}}));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("velho"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("1"));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("x"));

    model.setJson(QJsonDocument(QJsonArray {QJsonObject {{"a", 2.5}, {"b", true}}}));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("2.5"));
    // The boolean now under "b" shows nothing, so the earlier "1" must be gone; row 1 no longer
    // exists after the reload.
    QVERIFY(!model.data(model.index(0, 1)).isValid());
    QVERIFY(!model.data(model.index(1, 0)).isValid());
}

void TestJsonTableModel::headers()
{
    // A column object without "title" still counts as a column; only its caption is empty.
    JsonTableModel model({{{"title", "Pedido"}, {"index", "id_pedido"}},
                          {{"index", "hora"}}, // no title: empty caption
                          {{"title", "Valor"}, {"index", "val"}}});
    model.setJson(QJsonDocument(QJsonArray {QJsonObject {{"id_pedido", 7}}}));

    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Pedido"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString());
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Valor"));
    // No vertical captions, no other roles.
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).isValid());
    // Outside the columns nothing is read.
    QVERIFY(!model.headerData(3, Qt::Horizontal).isValid());
    // Both -1 and 3 lie outside the three columns.
    QVERIFY(!model.headerData(-1, Qt::Horizontal).isValid());
}

void TestJsonTableModel::columnWithoutIndexIsEmpty()
{
    // A row may have a member with an empty key; a column without "index"
    // must still stay empty rather than match it.
    JsonTableModel model({{{"title", "Sem chave"}}, {{"title", "Vazia"}, {"index", ""}}});
    model.setJson(QJsonDocument(QJsonArray {QJsonObject {{"", "oops"}}}));
    QVERIFY(!model.data(model.index(0, 0)).isValid());
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("oops"));
}

void TestJsonTableModel::getJsonObject()
{
    JsonTableModel model(valueHeader());
    const QJsonObject second {{"v", 2}, {"hidden", "not a column"}};
    model.setJson(QJsonDocument(QJsonArray {QJsonObject {{"v", 1}}, second}));
    // The whole element comes back, including keys that no column reads.
    QCOMPARE(model.getJsonObject(model.index(1, 0)), second);
    // An invalid index gives an empty object.
    QCOMPARE(model.getJsonObject(QModelIndex()), QJsonObject());
}

void TestJsonTableModel::readOnlyAndOutOfRange()
{
    JsonTableModel model(valueHeader());
    model.setJson(QJsonDocument(QJsonArray {QJsonObject {{"v", "a"}}}));
    const QModelIndex cell = model.index(0, 0);
    const Qt::ItemFlags flags = model.flags(cell);
    QVERIFY(flags.testFlag(Qt::ItemIsSelectable));
    QVERIFY(flags.testFlag(Qt::ItemIsEnabled));
    QVERIFY(!flags.testFlag(Qt::ItemIsEditable));
    // setData refuses the write, and the cell still reads "a" afterwards.
    QVERIFY(!model.setData(cell, QStringLiteral("b")));
    QCOMPARE(model.data(cell).toString(), QStringLiteral("a"));

    // Indexes that another model made (or a stale one after a reset) may point
    // past the data: nothing is read there.
    JsonTableModel bigger({{{"index", "v"}}, {{"index", "w"}}});
    bigger.setJson(QJsonDocument(QJsonArray {QJsonObject(), QJsonObject(), QJsonObject()}));
    // Row 2 and column 1 exist in bigger, but model has a single row and a single column.
    QVERIFY(!model.data(bigger.index(2, 0)).isValid());
    QVERIFY(!model.data(bigger.index(0, 1)).isValid());
    QVERIFY(model.getJsonObject(bigger.index(2, 0)).isEmpty());
    QVERIFY(!model.data(QModelIndex()).isValid());
    // Cells have no children.
    QCOMPARE(model.rowCount(cell), 0);
    QCOMPARE(model.columnCount(cell), 0);
}

void TestJsonTableModel::underModelTester()
{
    JsonTableModel model({{{"title", "Pedido"}, {"index", "id_pedido"}}, {{"title", "Status"}, {"index", "sts"}}});
    // In fatal mode, any broken model invariant during the resets below aborts the test at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setJson(QJsonDocument(
        QJsonArray {QJsonObject {{"id_pedido", 1}, {"sts", "PEDIDO NOVO"}}, 5, QJsonObject {{"id_pedido", 2.5}}}));
    model.setJson(QJsonDocument(QJsonObject {{"status", true}}));
    model.setJson(QJsonDocument());
    model.setJson(QJsonDocument(QJsonArray {QJsonObject {{"sts", true}}}));
    QCOMPARE(model.rowCount(), 1);
}

void TestJsonTableModel::sortOrder_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QStringList>("sorted");
    // Values are ordered by number, not by text: as text, "100" would come before "9.50".
    QTest::newRow("prices") << QStringList {"10.00", "9.50", "100", "0.99"}
                            << QStringList {"0.99", "9.50", "10.00", "100"};
    QTest::newRow("ids") << QStringList {"1000", "999", "12"} << QStringList {"12", "999", "1000"};
    // A comma is read as the decimal separator, so 9,75 sorts before 10,5.
    QTest::newRow("decimal comma") << QStringList {"10,5", "9,75"} << QStringList {"9,75", "10,5"};
    QTest::newRow("negative") << QStringList {"1", "-2"} << QStringList {"-2", "1"};
    // Numbers come first, then the empty string, then text compared without case, so "Calzone"
    // comes before "pizza".
    QTest::newRow("numbers before text, text without case")
        << QStringList {"pizza", "5", "Calzone", ""} << QStringList {"5", "", "Calzone", "pizza"};
}

// The item and happy-hour lists sort prices and ids by their value.
void TestJsonTableModel::sortOrder()
{
    QFETCH(QStringList, cells);
    QFETCH(QStringList, sorted);
    QJsonArray rows;
    for (const QString &cell : cells)
        rows.append(QJsonObject {{QStringLiteral("v"), cell}});
    JsonTableModel model(
        {{{QStringLiteral("title"), QStringLiteral("V")}, {QStringLiteral("index"), QStringLiteral("v")}}});
    model.setJson(QJsonDocument(rows));
    JsonSortProxy proxy;
    proxy.setSourceModel(&model);
    // The order is read back through proxy rows; the source model itself stays in load order.
    proxy.sort(0, Qt::AscendingOrder);
    QStringList shown;
    for (int row = 0; row < proxy.rowCount(); ++row)
        shown << proxy.data(proxy.index(row, 0)).toString();
    QCOMPARE(shown, sorted);
}

QTEST_APPLESS_MAIN(TestJsonTableModel)
#include "tst_jsontablemodel.moc"
