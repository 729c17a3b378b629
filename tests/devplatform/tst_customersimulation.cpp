// Tests of the simulated customer orders: only items on sale, 1 to 4 distinct
// ones, rows the station can read, and a "valor" that adds up.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include "devplatform/customersimulation.h"
#include "devplatform/devplatform.h"

using devplatform::simulatedOrder;

namespace {

// Builds one menu row in the shape the simulation reads. All rows share one menu type and menu 1.
// The price may be a JSON number or text, and `active` 0 marks the item as paused.
QJsonObject item(const char *name, const char *size, const QJsonValue &price, int active)
{
    return QJsonObject {{QStringLiteral("nome_item"), QString::fromUtf8(name)},
                        {QStringLiteral("nome"), QString::fromUtf8(size)},
                        {QStringLiteral("tipocardapio"), QStringLiteral("Pizzas Tradicionais")},
                        {QStringLiteral("id_menu"), 1},
                        {QStringLiteral("preco"), price},
                        {QStringLiteral("ativo"), active}};
}

// Wraps the rows with a single menu, id 1, so each row's "item_menu" can be looked up by its
// "id_menu".
QJsonObject stateWith(const QJsonArray &items)
{
    return QJsonObject {{QStringLiteral("items"), items},
                        {QStringLiteral("menus"),
                         QJsonArray {QJsonObject {{QStringLiteral("id_menu"), 1},
                                                  {QStringLiteral("item_menu"), QStringLiteral("Pizzas")}}}}};
}

} // namespace

class TestCustomerSimulation : public QObject
{
    Q_OBJECT

private slots:
    void ordersOnlyWhatIsOnSale_data();
    void ordersOnlyWhatIsOnSale();
};

void TestCustomerSimulation::ordersOnlyWhatIsOnSale_data()
{
    QTest::addColumn<QJsonObject>("state");

    // Port 0 lets the system choose a free port. The started demo platform is used only to take
    // its seeded state as the row's data.
    devplatform::Options options;
    options.port = 0;
    devplatform::DevPlatform demo(options);
    QVERIFY2(demo.start(), qPrintable(demo.errorString()));
    QTest::newRow("demo seed") << demo.state();
    QTest::newRow("one on sale among paused ones") << stateWith(
        {item("Pausada", "Grande", 50.0, 0), item("Calabresa", "Grande", 40.5, 1), item("Outra", "Broto", 10.0, 0)});
    QTest::newRow("prices as text") << stateWith({item("Calabresa", "Grande", QStringLiteral("40.50"), 1),
                                                  item("Calabresa", "Broto", QStringLiteral("19.99"), 1)});
    // Only a paused item: the simulation must return an empty order.
    QTest::newRow("nothing on sale") << stateWith({item("Pausada", "Grande", 50.0, 0)});
    // A state without "items" or "menus" must also give an empty order.
    QTest::newRow("no items") << QJsonObject();
}

void TestCustomerSimulation::ordersOnlyWhatIsOnSale()
{
    QFETCH(QJsonObject, state);

    // The test rebuilds on its own what is on sale: price, menu type and menu name per "name|size"
    // key. Each generated row is then checked against this.
    struct OnSale
    {
        double price;
        QString type;
        QString menu;
    };
    QHash<QString, OnSale> onSale; // "name|size"
    QHash<int, QString> menus;
    // A missing "id_menu" gives the empty string through `value()`, and that is then the expected
    // "item_menu".
    for (const QJsonValue &v : state.value(QStringLiteral("menus")).toArray())
        menus.insert(v.toObject().value(QStringLiteral("id_menu")).toInt(),
                     v.toObject().value(QStringLiteral("item_menu")).toString());
    for (const QJsonValue &v : state.value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = v.toObject();
        // Only "ativo" 0 counts as paused; any other value is on sale.
        if (o.value(QStringLiteral("ativo")).toInt() == 0)
            continue;
        // Text prices are parsed, so "40.50" becomes 40.5, the same as the numeric row.
        const QJsonValue price = o.value(QStringLiteral("preco"));
        onSale.insert(o.value(QStringLiteral("nome_item")).toString() + QLatin1Char('|')
                          + o.value(QStringLiteral("nome")).toString(),
                      {price.isString() ? price.toString().toDouble() : price.toDouble(),
                       o.value(QStringLiteral("tipocardapio")).toString(),
                       menus.value(o.value(QStringLiteral("id_menu")).toInt())});
    }
    // An order has at most four distinct rows and never more than the items on sale. With one item
    // on sale, `most` is 1, so every order must have exactly one row.
    const int most = std::min(4, int(onSale.size()));

    QSet<int> sizesSeen;
    // Fixed seeds make each run draw the same orders. Three hundred draws are expected to produce
    // every allowed order size.
    for (quint32 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator random(seed);
        const QJsonObject order = simulatedOrder(state, &random);
        if (onSale.isEmpty()) {
            QVERIFY(order.isEmpty());
            continue;
        }
        const QJsonArray rows = order.value(QStringLiteral("items")).toArray();
        // The row count is shown as the failure message.
        QVERIFY2(rows.size() >= 1 && rows.size() <= most, qPrintable(QString::number(rows.size())));
        sizesSeen.insert(rows.size());
        QSet<QString> names;
        double total = 0;
        for (const QJsonValue &v : rows) {
            const QJsonObject row = v.toObject();
            const QString key = row.value(QStringLiteral("nome_item")).toString() + QLatin1Char('|')
                + row.value(QStringLiteral("nome")).toString();
            QVERIFY2(onSale.contains(key), qPrintable(key));
            // The same item and size twice in one order fails: rows must be distinct.
            QVERIFY2(!names.contains(key), qPrintable(key));
            names.insert(key);
            QCOMPARE(row.value(QStringLiteral("tipocardapio")).toString(), onSale.value(key).type);
            QCOMPARE(row.value(QStringLiteral("item_menu")).toString(), onSale.value(key).menu);
            const int qty = row.value(QStringLiteral("qty")).toInt();
            QVERIFY(qty == 1 || qty == 2);
            QCOMPARE(row.value(QStringLiteral("max_item")).toInt(), 1);
            // The running total is quantity times the rebuilt price. For example, Calabresa Grande
            // at 40.5 with qty 2 adds 81.0, so a one-row order must carry "valor" "81.00".
            total += qty * onSale.value(key).price;
        }
        // "valor" is text with exactly two decimals, compared against the total formatted the same
        // way.
        QCOMPARE(order.value(QStringLiteral("valor")).toString(), QString::number(total, 'f', 2));
        QVERIFY(!order.value(QStringLiteral("nome_user")).toString().isEmpty());
        QVERIFY(!order.value(QStringLiteral("modopag")).toString().isEmpty());
    }
    // Every order size the menu allows comes up.
    if (!onSale.isEmpty())
        QCOMPARE(sizesSeen.size(), most);
}

QTEST_APPLESS_MAIN(TestCustomerSimulation)
#include "tst_customersimulation.moc"
