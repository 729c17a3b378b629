/*
 * Checks the receipt composer and the small order rules with no window, since the test runs under
 * QTEST_APPLESS_MAIN. The data-driven receipt test builds an order header and item rows from
 * default JSON objects that each row overrides only where it differs. It calls composeReceipt for
 * order 77 and compares the whole HTML with a string built from shared fragments: head, address
 * block, items header, item lines and tail. The remaining tests check the table's item texts from
 * a JsonTableModel, the street line, the order total as formatAmount prints it, and the three
 * button flags from orderButtons. No helper keeps state between rows.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "platform/platformclient.h"
#include "orders/orderdetails.h"
#include "orders/receipt.h"
#include "platform/jsontablemodel.h"

// The receipt and the order rules without a window: whole receipts compared
// with the HTML they must produce, and the small rules the dialog shows.
class TestReceipt : public QObject
{
    Q_OBJECT

private slots:
    void receipt_data();
    void receipt();
    void itemLinesForTheTable();
    void streetLine_data();
    void streetLine();
    void total_data();
    void total();
    void buttons_data();
    void buttons();
};

namespace {

// The default CNPJ matches the one inside kRestaurantLines; the CNPJ rows pass shorter values to
// find where the CNPJ line starts to be printed.
RestaurantInfo restaurant(const QString &cnpj = QStringLiteral("12.345.678/0001-90"))
{
    RestaurantInfo info;
    info.nome = QStringLiteral("Pizzaria Bella");
    info.endereco = QStringLiteral("Av. Ana Costa, 10");
    info.bairro = QStringLiteral("Centro");
    info.cidade = QStringLiteral("Santos");
    info.fone1 = QStringLiteral("(13) 3333-0000");
    info.cnpj = cnpj;
    return info;
}

// Every field is a string here, but the changes may carry JSON numbers, since several rows check
// that numbers print and count like their texts.
QJsonObject order(const QJsonObject &changes = QJsonObject())
{
    QJsonObject header {
        {"horario", "12/12/2026 19:00"},
        {"limite", "19:45"},
        {"nome_user", "Ana"},
        {"userfone", "1199"},
        {"rua", "Rua B"},
        {"numero", "5"},
        {"apto_num", "0"},
        {"complemento", ""},
        {"bairro", "Gonzaga"},
        {"cidade", "Santos"},
        {"referencia", ""},
        {"info_final", ""},
        {"valor", "40.00"},
        {"desconto", "0.00"},
        {"taxa_entrega", "5.00"},
        {"modopag", "PIX"},
        {"cpf", ""},
        {"troco_txt", ""},
        {"descricao", ""},
    };
    // QJsonObject::insert replaces a key that is already present, so a change overrides the
    // default and an unknown key is added.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        header.insert(it.key(), it.value());
    return header;
}

// The time is a QJsonValue because it is the row's group key and rows pass small integers, large
// doubles and strings; rows with equal keys are expected to print as one group.
QJsonObject item(const QJsonValue &time, const QString &name, const QJsonObject &changes = QJsonObject())
{
    QJsonObject row {
        {"qty", 1},
        {"item_menu", "Pizzas"},
        {"nome", "Grande"},
        {"nome_item", name},
        {"max_item", 1},
        {"info", ""},
        {"tipo", 0},
        {"status", 0},
        {"time", time},
        {"data", "2026-12-12 19:00:00"},
        {"tipocardapio", "Tradicionais"},
    };
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// A single row under group key 1, expected to print as quantity, category, the name in brackets
// with a leading space, the size, and the empty info in brackets.
const QJsonArray kOneItem {item(1, "Calabresa")};
const QString kOneItemLine = QStringLiteral("1 Tradicionais:( Calabresa) Grande ()<br>");

// The order number 77 matches the one receipt() passes to composeReceipt; the date and delivery
// time come from order()'s defaults.
const QString kHead = QStringLiteral("<p style='font-size:13px'>Pedido: 77 12/12/2026 19:00<br>Entrega: 19:45<br>");
const QString kItemsHeader = QStringLiteral("<br><strong>Qtde |Item |Tamanho |Obs.<br></strong>");
// It opens with </strong>, which closes the <strong> that block() leaves open before the amounts;
// that is why the tail always follows the block or the item lines.
const QString kTail = QStringLiteral("</strong>Não é documento fiscal<br><br>");
const QString kSeparator = QStringLiteral("-----------------<br>");
const QString kRestaurantLines = QStringLiteral(
    "Pizzaria Bella<br>Av. Ana Costa, 10<br>Centro-Santos<br>Fone:(13) 3333-0000<br>CNPJ: 12.345.678/0001-90<br>");
// With apto_num "0" the street line ends in a space and has no apartment part; the final note line
// is printed even when it is empty.
const QString kCustomer = QStringLiteral("Ana<br>Fone: 1199<br>Rua: Rua B, 5 <br>Gonzaga-Santos<br>Obs. final: <br>");
// The total is 40.00 + 5.00 - 0.00 = 45.00; with a zero discount no discount line is expected.
const QString kValues = QStringLiteral("Valor: R$40.00<br>Taxa de Entrega: R$5.00<br>Total: R$45.00<br>");

// The address block: its fixed markup around the three variable parts.
QString block(const QString &restaurantLines, const QString &customer, const QString &values, const QString &payment,
              int fontSize = 13)
{
    // Only this paragraph takes the font size, so the "font size" row has to rewrite kHead's 13px
    // separately.
    return QStringLiteral("<p style='font-size:%1px'><strong>").arg(fontSize) + restaurantLines + "</strong>"
        + kSeparator + customer + kSeparator + "<strong>" + values + payment + "<br>";
}

// With the address at the top, the block sits between the head and the items header.
QString topReceipt(const QString &block, const QString &itemLines)
{
    return kHead + block + kItemsHeader + itemLines + kTail;
}

} // namespace

void TestReceipt::receipt_data()
{
    QTest::addColumn<QJsonObject>("header");
    QTest::addColumn<QJsonArray>("items");
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<int>("fontSize");
    QTest::addColumn<bool>("addressAtEnd");
    QTest::addColumn<QString>("expected");

    const QString cnpj = restaurant().cnpj;
    const QString pix = QStringLiteral("TRANSFERÊNCIA PIX");
    // Shared by most rows: default order, default restaurant, PIX payment and 13px.
    const QString baseBlock = block(kRestaurantLines, kCustomer, kValues, pix);

    QTest::newRow("address at the top") << order() << kOneItem << cnpj << 13 << false
                                        << topReceipt(baseBlock, kOneItemLine);
    // With the address at the end the same block follows the item lines after a separator, still
    // before the tail.
    QTest::newRow("address at the end") << order() << kOneItem << cnpj << 13 << true
                                        << kHead + kItemsHeader + kOneItemLine + kSeparator + baseBlock + kTail;
    // The replace after topReceipt also turns kHead's 13px into 20px, so every paragraph on the
    // receipt is expected at the chosen size.
    QTest::newRow("font size") << order() << kOneItem << cnpj << 20 << false
                               << QString(
                                      topReceipt(block(kRestaurantLines, kCustomer, kValues, pix, 20), kOneItemLine))
                                      .replace(QStringLiteral("font-size:13px"), QStringLiteral("font-size:20px"));

    const QString noCnpjLines
        = QStringLiteral("Pizzaria Bella<br>Av. Ana Costa, 10<br>Centro-Santos<br>Fone:(13) 3333-0000<br>");
    // A five-character CNPJ is expected to drop the CNPJ line altogether, while six characters
    // print it; together these two rows fix the threshold.
    QTest::newRow("cnpj of 5 characters") << order() << kOneItem << "12345" << 13 << false
                                          << topReceipt(block(noCnpjLines, kCustomer, kValues, pix), kOneItemLine);
    QTest::newRow("cnpj of 6 characters")
        << order() << kOneItem << "123456" << 13 << false
        << topReceipt(block(noCnpjLines + "CNPJ: 123456<br>", kCustomer, kValues, pix), kOneItemLine);

    // The mode, change and description go into the header, and text is the expected payment line.
    // An empty text means no payment line: lower-case "dinheiro" and the unknown "Vale" both
    // expect nothing, while lower-case "pix" still prints the PIX line.
    struct Payment
    {
        const char *name;
        const char *mode;
        const char *troco;
        const char *descricao;
        QString text;
    };
    const Payment payments[] = {
        {"cash with change", "Dinheiro", "100.00", "", QStringLiteral("Pagamento em Dinheiro Troco para 100.00")},
        {"cash without change", "Dinheiro", "", "", QStringLiteral("Pagamento em Dinheiro ")},
        {"cash in lower case", "dinheiro", "100.00", "", QString()},
        {"card machine", "Máquina de Cartão", "", "Crédito Visa", QStringLiteral("Máquina de Cartão: Crédito Visa")},
        {"pix in lower case", "pix", "", "", pix},
        {"unknown mode", "Vale", "", "", QString()},
    };
    for (const Payment &p : payments) {
        const QJsonObject header = order({{"modopag", QString::fromUtf8(p.mode)},
                                          {"troco_txt", p.troco},
                                          {"descricao", QString::fromUtf8(p.descricao)}});
        QTest::newRow(p.name) << header << kOneItem << cnpj << 13 << false
                              << topReceipt(block(kRestaurantLines, kCustomer, kValues, p.text), kOneItemLine);
    }

    // "5.5" prints as 5.50 and is subtracted: 40.00 + 5.00 - 5.50 = 39.50.
    QTest::newRow("discount")
        << order({{"desconto", "5.5"}}) << kOneItem << cnpj << 13 << false
        << topReceipt(block(kRestaurantLines, kCustomer,
                            "Valor: R$40.00<br>Desconto: R$5.50<br>Taxa de Entrega: R$5.00<br>Total: R$39.50<br>", pix),
                      kOneItemLine);
    // Amounts that are not numbers count as 0. The amount itself prints as 0.00, but the delivery
    // fee is printed as written, "grátis", and the total is 0.00 + 0 = 0.00.
    QTest::newRow("amounts that are not numbers")
        << order({{"valor", "quarenta"}, {"taxa_entrega", "grátis"}}) << kOneItem << cnpj << 13 << false
        << topReceipt(block(kRestaurantLines, kCustomer,
                            "Valor: R$0.00<br>Taxa de Entrega: R$grátis<br>Total: R$0.00<br>", pix),
                      kOneItemLine);

    // The platform may send the amounts as JSON numbers: they count and
    // print as their texts do, with two decimals.
    QTest::newRow("amounts as numbers")
        << order({{"valor", 89.8}, {"desconto", 5}, {"taxa_entrega", 7}}) << kOneItem << cnpj << 13 << false
        << topReceipt(block(kRestaurantLines, kCustomer,
                            "Valor: R$89.80<br>Desconto: R$5.00<br>Taxa de Entrega: R$7.00<br>Total: R$91.80<br>", pix),
                      kOneItemLine);
    // The phone given as a double is expected to print in full digits, the number 0 for apto_num
    // still means no apartment, and the change given as the number 100 prints as "100", not
    // "100.00".
    QTest::newRow("other header values as numbers")
        << order({{"numero", 595},
                  {"apto_num", 0},
                  {"userfone", 11987654321.0},
                  {"modopag", "Dinheiro"},
                  {"troco_txt", 100}})
        << kOneItem << cnpj << 13 << false
        << topReceipt(block(kRestaurantLines,
                            QString(kCustomer).replace("1199", "11987654321").replace("Rua B, 5 ", "Rua B, 595 "),
                            kValues, "Pagamento em Dinheiro Troco para 100"),
                      kOneItemLine);

    // The complement appears both in brackets on the street line and on a line of its own; the
    // reference and CPF lines appear only because these values are non-empty.
    QTest::newRow("apartment, complement, reference and cpf")
        << order({{"apto_num", "42"},
                  {"complemento", "Bloco B"},
                  {"referencia", "Perto do mercado"},
                  {"cpf", "123.456.789-09"},
                  {"info_final", "Sem cebola"}})
        << kOneItem << cnpj << 13 << false
        << topReceipt(block(kRestaurantLines,
                            "Ana<br>Fone: 1199<br>Rua: Rua B, 5 (Bloco B-ap. 42)<br>Bloco B<br>Gonzaga-Santos<br>"
                            "Referência: Perto do mercado<br>Obs. final: Sem cebola<br>CPF: 123.456.789-09<br>",
                            kValues, pix),
                      kOneItemLine);

    // All three rows share key 7, so they form one group. max_item 2 prefixes "(1/2)", the
    // quantity prints once, and the second half is indented by four spaces. The tipo 1 row prints
    // its category, two spaces, its name and its info.
    const QJsonArray halfAndHalf {
        item(7, "Calabresa", {{"max_item", 2}}),
        item(7, "Quatro Queijos", {{"max_item", 2}, {"tipocardapio", "Gourmet"}}),
        item(7, "Borda Catupiry", {{"tipo", 1}, {"nome", ""}, {"tipocardapio", "Bordas"}, {"info", "bem recheada"}}),
    };
    QTest::newRow("half and half with a complement") << order() << halfAndHalf << cnpj << 13 << false
                                                     << topReceipt(baseBlock,
                                                                   "1 Tradicionais:((1/2) Calabresa) Grande ()<br>"
                                                                   "    Gourmet:((1/2) Quatro Queijos) Grande ()<br>"
                                                                   "1 Bordas:  Borda Catupiry (bem recheada)<br>");

    // Different keys make three groups, and each group after the first is preceded by an empty
    // <br>.
    const QJsonArray groups {
        item(1, "Calabresa"),
        item(2, "Coca-Cola", {{"qty", 2}, {"nome", "Lata"}, {"tipocardapio", "Bebidas"}, {"info", "gelada"}}),
        item(3, "Pudim", {{"nome", ""}, {"tipocardapio", "Sobremesas"}}),
    };
    const QString groupLines = QStringLiteral("1 Tradicionais:( Calabresa) Grande ()<br><br>"
                                              "2 Bebidas:( Coca-Cola) Lata (gelada)<br><br>"
                                              "1 Sobremesas:( Pudim)  ()<br>");
    QTest::newRow("several groups") << order() << groups << cnpj << 13 << false << topReceipt(baseBlock, groupLines);

    // Time stamps as group keys: six significant digits would make both
    // 1.73399e+12 and read them as 0, joining everything in one group.
    const QJsonArray stamps {
        item(1733990000123.0, "Calabresa"),
        item(1733990000456.0, "Coca-Cola",
             {{"qty", 2}, {"nome", "Lata"}, {"tipocardapio", "Bebidas"}, {"info", "gelada"}}),
        item(QStringLiteral("1733990000789"), "Pudim", {{"nome", ""}, {"tipocardapio", "Sobremesas"}}),
    };
    // The expected lines equal those of "several groups", so only the key values differ.
    QTest::newRow("group keys that are large numbers")
        << order() << stamps << cnpj << 13 << false << topReceipt(baseBlock, groupLines);

    // Without any time key, both rows are expected in one group, and neither shows a quantity:
    // each line starts with four spaces.
    QJsonObject noKey = item(0, "Calabresa");
    noKey.remove("time");
    QJsonObject noKey2 = item(0, "Margherita");
    noKey2.remove("time");
    QTest::newRow("rows without group key form one group")
        << order() << QJsonArray {noKey, noKey2} << cnpj << 13 << false
        << topReceipt(baseBlock,
                      "    Tradicionais:( Calabresa) Grande ()<br>    Tradicionais:( Margherita) Grande ()<br>");

    // With no rows the items header is still printed, followed directly by the tail.
    QTest::newRow("no items") << order() << QJsonArray() << cnpj << 13 << false << topReceipt(baseBlock, QString());

    // Text from the customer and the platform is shown as written, never
    // read as markup.
    QTest::newRow("values with markup are escaped")
        << order({{"info_final", "<span style='font-size:0'>"},
                  {"nome_user", "Ana & Bia"},
                  {"limite", "<b>19:45"},
                  {"modopag", "Dinheiro"},
                  {"troco_txt", "<i>50"}})
        << QJsonArray {item(1, "<s>Calabresa</s>", {{"info", "</p>sem\"sal"}})} << cnpj << 13 << false
        << QString(kHead).replace("19:45", "&lt;b&gt;19:45")
            + block(kRestaurantLines,
                    "Ana &amp; Bia<br>Fone: 1199<br>Rua: Rua B, 5 <br>Gonzaga-Santos<br>"
                    "Obs. final: &lt;span style='font-size:0'&gt;<br>",
                    kValues, "Pagamento em Dinheiro Troco para &lt;i&gt;50")
            + kItemsHeader + "1 Tradicionais:( &lt;s&gt;Calabresa&lt;/s&gt;) Grande (&lt;/p&gt;sem&quot;sal)<br>"
            + kTail;
    // A note of 50 KB prints its first 1,000 characters and an ellipsis.
    QTest::newRow("a huge note is cut")
        << order({{"info_final", QString(50000, QLatin1Char('x'))}}) << kOneItem << cnpj << 13 << false
        << topReceipt(
               block(kRestaurantLines,
                     QString(kCustomer).replace(
                         "Obs. final: <br>", "Obs. final: " + QString(1000, QLatin1Char('x')) + QChar(0x2026) + "<br>"),
                     kValues, pix),
               kOneItemLine);
    // A "%2" inside a value is expected verbatim, so the values are not run through a second
    // argument substitution.
    QTest::newRow("placeholders in values stay text")
        << order({{"nome_user", "Ana %2"}}) << kOneItem << cnpj << 13 << false
        << topReceipt(block(kRestaurantLines, QString(kCustomer).replace("Ana", "Ana %2"), kValues, pix), kOneItemLine);
}

// Each row supplies every input but the order number, which is always 77 to match kHead.
void TestReceipt::receipt()
{
    QFETCH(QJsonObject, header);
    QFETCH(QJsonArray, items);
    QFETCH(QString, cnpj);
    QFETCH(int, fontSize);
    QFETCH(bool, addressAtEnd);
    QFETCH(QString, expected);

    QCOMPARE(composeReceipt(77, header, items, restaurant(cnpj), fontSize, addressAtEnd), expected);
}

void TestReceipt::itemLinesForTheTable()
{
    // The dialog's table gets the same texts as the receipt, unescaped.
    JsonTableModel model(orderItemsHeader());
    // The three rows share key 7 and form one group, as in the half-and-half receipt row.
    model.setJson(QJsonDocument(QJsonArray {
        item(7, "Calabresa", {{"max_item", 2}}),
        item(7, "Quatro & Queijos", {{"max_item", 2}}),
        item(7, "Borda", {{"tipo", 1}, {"item_menu", "Bordas"}, {"info", "<extra>"}}),
    }));
    const QVector<ReceiptItemLine> lines = receiptItemLines(model);
    QCOMPARE(lines.size(), 3);
    // The second half's quantity is three spaces, and the complement row has an empty size and its
    // name after one space. Its menu comes from item_menu, and its remark "<extra>" stays
    // unescaped, unlike on the receipt.
    const QStringList expected[] = {
        {"1", "Pizzas", "Grande", "(1/2) Calabresa", "", "Tradicionais"},
        {"   ", "Pizzas", "Grande", "(1/2) Quatro & Queijos", "", "Tradicionais"},
        {"1", "Bordas", "", " Borda", "<extra>", "Tradicionais"},
    };
    for (int i = 0; i < 3; ++i) {
        const ReceiptItemLine &l = lines.at(i);
        QCOMPARE((QStringList {l.quantity, l.menu, l.size, l.item, l.remark, l.category}), expected[i]);
    }
}

void TestReceipt::streetLine_data()
{
    QTest::addColumn<QString>("apto");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no apartment") << "0"
                                  << "Rua: Rua B, 5 ";
    QTest::newRow("apartment") << "42"
                               << "Rua: Rua B, 5 (Bloco B-ap. 42)";
    // Only "0" means no apartment: an empty value still prints the bracketed part with nothing
    // after "ap.".
    QTest::newRow("empty apartment still counts") << ""
                                                  << "Rua: Rua B, 5 (Bloco B-ap. )";
}

void TestReceipt::streetLine()
{
    QFETCH(QString, apto);
    QFETCH(QString, expected);
    // The complement is fixed at "Bloco B", so the rows differ only in the apartment.
    QCOMPARE(orderStreetLine(order({{"apto_num", apto}, {"complemento", "Bloco B"}})), expected);
}

void TestReceipt::total_data()
{
    QTest::addColumn<QJsonValue>("valor");
    QTest::addColumn<QJsonValue>("taxa");
    QTest::addColumn<QJsonValue>("desconto");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sum") << QJsonValue("89.80") << QJsonValue("7.00") << QJsonValue("5.00") << "91.80";
    // 40.00 + 5.00 - 50.00 would be -5.00; the total is expected to stop at 0.00.
    QTest::newRow("discount above the sum gives 0")
        << QJsonValue("40.00") << QJsonValue("5.00") << QJsonValue("50.00") << "0.00";
    // "abc" and the empty discount count as 0, and the text "5" counts as 5, giving 5.00.
    QTest::newRow("text that is no number is 0") << QJsonValue("abc") << QJsonValue("5") << QJsonValue("") << "5.00";
    QTest::newRow("numbers") << QJsonValue(89.8) << QJsonValue(7) << QJsonValue(5) << "91.80";
    QTest::newRow("numbers and texts mixed") << QJsonValue(40) << QJsonValue("5") << QJsonValue(1) << "44.00";
    // A boolean and a null are expected to count as 0, like text that is no number.
    QTest::newRow("true and null are 0") << QJsonValue(true) << QJsonValue(5) << QJsonValue() << "5.00";
}

void TestReceipt::total()
{
    QFETCH(QJsonValue, valor);
    QFETCH(QJsonValue, taxa);
    QFETCH(QJsonValue, desconto);
    QFETCH(QString, expected);
    // The total goes through formatAmount, so every expected value has two decimals.
    QCOMPARE(formatAmount(orderTotal(order({{"valor", valor}, {"taxa_entrega", taxa}, {"desconto", desconto}}))),
             expected);
}

void TestReceipt::buttons_data()
{
    QTest::addColumn<QString>("statusWord");
    QTest::addColumn<int>("lastItemStatus");
    QTest::addColumn<bool>("aprovar");
    QTest::addColumn<bool>("cancelar");
    QTest::addColumn<bool>("entrega");
    // Each row pairs a status word with the last item's status and gives the expected approve,
    // cancel and delivery flags. The last two rows pair a word with a different row status to show
    // that the flags do not follow the word alone.
    QTest::newRow("new") << "PEDIDO NOVO" << 0 << true << true << false;
    QTest::newRow("approved") << "Aprovado" << 1 << false << true << true;
    QTest::newRow("cancelled") << "Cancelado" << 2 << false << false << false;
    QTest::newRow("delivered") << "Saiu para entrega" << 3 << false << true << false;
    QTest::newRow("cancelled word, approved rows") << "Cancelado" << 1 << false << false << true;
    QTest::newRow("status word in other case") << "aprovado" << 2 << true << true << true;
}

void TestReceipt::buttons()
{
    QFETCH(QString, statusWord);
    QFETCH(int, lastItemStatus);
    // QTEST compares each flag with the data column of the same name.
    const OrderButtons buttons = orderButtons(statusWord, lastItemStatus);
    QTEST(buttons.aprovar, "aprovar");
    QTEST(buttons.cancelar, "cancelar");
    QTEST(buttons.entrega, "entrega");
}

QTEST_APPLESS_MAIN(TestReceipt)
#include "tst_receipt.moc"
