/*
 * Checks replySummary, which turns a parsed reply into a short text for the log. Keys and
 * structure stay, along with the integer values of id keys, while every other value is masked.
 * summary compares exact output; holdsNoValue checks that no fragment of any value from realistic
 * replies appears in the output.
 */
#include <QJsonDocument>
#include <QtTest>

#include "platform/replysummary.h"

// What the log shows of a reply: keys, sizes and ids, and nothing a
// customer or a token could be recognised by.
class TestReplySummary : public QObject
{
    Q_OBJECT

private slots:
    void summary_data();
    void summary();
    void holdsNoValue_data();
    void holdsNoValue();
};

void TestReplySummary::summary_data()
{
    // Bytes that fromJson cannot parse give a null document, and the expected summary is then
    // empty.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("not JSON") << QByteArray("Service unavailable") << "";
    QTest::newRow("empty object") << QByteArray("{}") << "{}";
    QTest::newRow("empty list") << QByteArray("[]") << "[]";
    // Keys come out sorted; a string becomes "*" and its length ("ok" gives "*2"), and booleans
    // are kept.
    QTest::newRow("status") << QByteArray(R"({"status":true,"message":"ok"})") << R"({"message":"*2","status":true})";
    // Integers under id, id_pedido and app_id keep their value; other numbers become #, and an
    // empty string stays "".
    QTest::newRow("ids shown, texts and numbers not")
        << QByteArray(R"({"id":7,"id_pedido":1001,"app_id":3,"nome_user":"Ana Lima","valor":58.9,"rua":""})")
        << R"({"app_id":3,"id":7,"id_pedido":1001,"nome_user":"*8","rua":"","valor":#})";
    // An id key holding a string is masked like any text: fourteen characters give "*14".
    QTest::newRow("an id as text is a text") << QByteArray(R"({"id":"123.456.789-09"})") << R"({"id":"*14"})";
    QTest::newRow("an id with a fraction is a number") << QByteArray(R"({"id":12.5})") << R"({"id":#})";
    QTest::newRow("numbers that are not ids")
        << QByteArray(R"({"cpf":12345678909,"userfone":11977774321})") << R"({"cpf":#,"userfone":#})";
    QTest::newRow("list of orders")
        << QByteArray(R"([{"id_pedido":1,"nome_user":"Ana"},{"id_pedido":2,"itens":[{"id_item":9,"obs":"sem sal"}]}])")
        << R"([{"id_pedido":1,"nome_user":"*3"},{"id_pedido":2,"itens":[{"id_item":9,"obs":"*7"}]}])";
    // A list under an id_ key keeps its integers; strings in other lists are each masked.
    QTest::newRow("list of ids") << QByteArray(R"({"id_itens":[4,5],"fones":["1199","1198"]})")
                                 << R"({"fones":["*4","*4"],"id_itens":[4,5]})";
    QTest::newRow("null") << QByteArray(R"({"complemento":null})") << R"({"complemento":null})";
    // A quote inside a key is escaped again in the output.
    QTest::newRow("quote in a key") << QByteArray(R"({"a\"b":1})") << R"({"a\"b":#})";
}

void TestReplySummary::summary()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(replySummary(QJsonDocument::fromJson(json)), expected);
}

// Whole replies of the kinds the station reads: none of their values shows.
void TestReplySummary::holdsNoValue_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("order with its customer")
        << QByteArray(
               R"({"id_pedido":1001,"nome_user":"Quitéria Sabará","userfone":"(11) 97777-4321",)"
               R"("cpf":"123.456.789-09","rua":"Rua Doutor Sigilo","numero":"4817B","bairro":"Jardim Reservado",)"
               R"("complemento":"fundos azul","referencia":"perto da padaria Discreta","cidade":"Sabará"})")
        << QStringList {"Quitéria", "Sabará", "97777",     "4321", "123.456", "789-09",
                        "Sigilo",   "4817",   "Reservado", "azul", "Discreta"};
    QTest::newRow("Telegram token") << QByteArray(R"({"twitter":"7000000042:DEMO-telegram-token"})")
                                    << QStringList {"7000000042", "DEMO", "telegram-token"};
    QTest::newRow("push authorisation") << QByteArray(
        R"({"app_id":"5eb5a37e-0000-4000-8000-00000000d042","authorization":"ZGVtby1wdXNoLWtleS00Mg=="})")
                                        << QStringList {"5eb5a37e", "d042", "ZGVtby1wdXNo"};
}

void TestReplySummary::holdsNoValue()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, values);
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // The parse must succeed, so the checks below cannot pass on an empty summary.
    QVERIFY(!document.isNull());
    const QString summary = replySummary(document);
    QVERIFY(!summary.isEmpty());
    // Each value is looked for as a substring, so partial leaks such as one part of a phone number
    // also fail.
    for (const QString &value : qAsConst(values))
        QVERIFY2(!summary.contains(value), qPrintable(value + QStringLiteral(" in ") + summary));
}

QTEST_APPLESS_MAIN(TestReplySummary)
#include "tst_replysummary.moc"
