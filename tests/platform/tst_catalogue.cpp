/*
 * Drives each catalogue operation against the development platform through PlatformFixture and
 * checks several things: the HTTP verb, the raw target, the x-api-key header, and the JSON body as
 * received. The JSON body check covers both key set and value types. Each row of the table is a
 * std::function that makes one blocking call, so a single test slot checks every operation. Other
 * slots replace the platform's answers to test how writeSucceeded, telegramToken and plain reads
 * turn replies into results. One slot also checks that a write made while a read is still in
 * flight goes ahead without waiting. init re-enters development mode and clears recorded requests,
 * injected answers and log lines before each test.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

#include "platform/platformclient.h"
#include "platform/catalogue.h"
#include "platformfixture.h"
#include "settings/stationsettings.h"

using Operation = std::function<void()>;
// Lets std::function be stored in a QVariant, which QTest data columns need; qRegisterMetaType in
// initTestCase registers it at run time too.
Q_DECLARE_METATYPE(Operation)

// Every catalogue operation against the in-process development platform:
// verb, raw path and body (keys and JSON types) as the platform received
// them, then how replies become results.
class TestCatalogue : public QObject
{
    Q_OBJECT

private:
    // One platform serves the whole run: started once in initTestCase and stopped in
    // cleanupTestCase.
    PlatformFixture m_fixture;

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void operationAsReceived_data();
    void operationAsReceived();
    void writeResult_data();
    void writeResult();
    void writeWaitsBehindACallInFlight();
    void readResults();
    void logInWithDigest();
};

void TestCatalogue::initTestCase()
{
    qRegisterMetaType<Operation>();
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
}

void TestCatalogue::init()
{
    // Clearing here means every test sees only its own requests and no answer injected by an
    // earlier test.
    m_fixture.enterDevelopmentMode();
    m_fixture.clear();
}

void TestCatalogue::cleanupTestCase()
{
    m_fixture.stop();
}

void TestCatalogue::operationAsReceived_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target"); // raw, after "/prj"
    QTest::addColumn<QJsonObject>("body"); // expected body; empty for GET

    ItemEdit edit;
    edit.idItemCardapio = 901;
    edit.nomeItem = QStringLiteral("Pizza Calabresa");
    edit.descricaoItem = QStringLiteral("Molho, calabresa e cebola");
    edit.idTipoCardapio = 2;
    edit.idPrecoItem = 501;
    edit.idTamanho = 3;
    edit.preco = 12.5;
    edit.id = QStringLiteral("CAL-G");
    edit.idCardapio = 77;
    edit.infoCardapio = 5;

    ItemInsert insert;
    insert.nome = QStringLiteral("Pão de alho");
    insert.descricao = QStringLiteral("Porção");
    insert.tipo = 4;
    insert.tamanho = 1;
    insert.preco = 9.9;
    insert.id = QStringLiteral("PA/1 #2?");
    insert.menu = 6;
    insert.semana = 127;
    insert.maskCardapio = 8;
    insert.infoCardapio = 1;

    // An empty object stands for GET rows, whose received body must be empty rather than compared
    // key by key.
    const QJsonObject none;
    // Merchant operations.
    QTest::newRow("getMerchantId") << Operation([] {
        // The user text is one path segment, so "/" and "?" become %2F and %3F; the digest segment
        // is the value the paths test lists for the empty password.
        callAndWait(getMerchantIdCall("Casa/Pizza?", passwordDigest("")));
    }) << "GET"
                                   << "/api/merchants/getid/Casa%2FPizza%3F/d41d8cd98f00b204e9800998ecf8427e" << none;
    QTest::newRow("updateStatus open") << Operation([] { callAndWait(updateStatusCall(42, 1)); }) << "PUT"
                                       << "/api/merchants/status"
                                       << QJsonObject {{"status", "OPEN"}, {"id_pizzaria", 42}};
    QTest::newRow("updateStatus closed") << Operation([] { callAndWait(updateStatusCall(42, 0)); }) << "PUT"
                                         << "/api/merchants/status"
                                         << QJsonObject {{"status", "CLOSED"}, {"id_pizzaria", 42}};
    // Any state other than 1 is sent as "CLOSED"; only 1 gives "OPEN", as the two rows above and
    // this one show together.
    QTest::newRow("updateStatus other state")
        << Operation([] { callAndWait(updateStatusCall(42, 2)); }) << "PUT"
        << "/api/merchants/status" << QJsonObject {{"status", "CLOSED"}, {"id_pizzaria", 42}};
    QTest::newRow("getMerchantStatus") << Operation([] { callAndWait(getMerchantStatusCall(42)); }) << "GET"
                                       << "/api/merchants/getstatus2/42" << none;
    QTest::newRow("updateWait") << Operation([] { callAndWait(updateWaitCall(42, 45)); }) << "PUT"
                                << "/api/merchants/wait" << QJsonObject {{"id", 42}, {"espera", 45}};
    QTest::newRow("updateTakeOff") << Operation([] { callAndWait(updateTakeOffCall(42, 20)); }) << "PUT"
                                   << "/api/merchants/takeoff" << QJsonObject {{"id", 42}, {"takeoff", 20}};
    QTest::newRow("readDailyShifts") << Operation([] { callAndWait(readDailyShiftsCall(42, 6)); }) << "GET"
                                     << "/api/merchants/getdiario/42/6" << none;
    QTest::newRow("readTelegramToken") << Operation([] { callAndWait(readTelegramTokenCall(42)); }) << "GET"
                                       << "/api/merchants/lertokentelegram/42" << none;
    // Order operations.
    QTest::newRow("checkOpenOrder") << Operation([] { callAndWait(checkOpenOrderCall(42)); }) << "GET"
                                    << "/api/orders/checkopen/42" << none;
    // 4102444800 is above the 32-bit maximum of 2147483647, so this row fails if an epoch is
    // narrowed to int on the way into the path.
    QTest::newRow("readOrderList 64-bit epochs")
        << Operation([] { callAndWait(readOrderListCall(42, 1765497600, 4102444800LL)); }) << "GET"
        << "/api/orders/orderlist/42/1765497600/4102444800" << none;
    QTest::newRow("readOrder") << Operation([] { callAndWait(readOrderCall(42, 1001)); }) << "GET"
                               << "/api/orders/readorder/42/1001" << none;
    QTest::newRow("readUserOrder") << Operation([] { callAndWait(readUserOrderCall(42, 1001)); }) << "GET"
                                   << "/api/orders/userorder/42/1001" << none;
    QTest::newRow("updateOrderStatus")
        << Operation([] { callAndWait(updateOrderStatusCall(1001, 2, QStringLiteral("Sem entregador"))); }) << "PUT"
        << "/api/orders/orderstatus"
        << QJsonObject {{"status", 2}, {"id_pedido", 1001}, {"info_final", "Sem entregador"}};
    // Menu item operations.
    QTest::newRow("readMenus") << Operation([] { callAndWait(readMenusCall(42)); }) << "GET"
                               << "/api/itens/menu/42" << none;
    QTest::newRow("readTypes") << Operation([] { callAndWait(readTypesCall(42)); }) << "GET"
                               << "/api/itens/lertipo/42" << none;
    QTest::newRow("readSizes") << Operation([] { callAndWait(readSizesCall(42)); }) << "GET"
                               << "/api/itens/lertamanho/42" << none;
    // "meia/meia #1" stays one segment: "/" → %2F, " " → %20, "#" → %23.
    QTest::newRow("readItemsByStatus filter")
        << Operation([] { callAndWait(readItemsByStatusCall(3, 4, 5, 1, QStringLiteral("meia/meia #1"))); }) << "GET"
        << "/api/itens/leritensmenubystatus/3/4/5/1/meia%2Fmeia%20%231" << none;
    // An empty filter still leaves the final "/", giving an empty last segment.
    QTest::newRow("readItemsByStatus empty filter")
        << Operation([] { callAndWait(readItemsByStatusCall(3, 4, 5, 0, QString())); }) << "GET"
        << "/api/itens/leritensmenubystatus/3/4/5/0/" << none;
    // Non-ASCII text is encoded as UTF-8 bytes ("é" → %C3%A9) and a literal "%" becomes %25.
    QTest::newRow("readItemsByStatus2") << Operation([] {
        callAndWait(
            readItemsByStatus2Call(3, QStringLiteral("Pizzas"), QStringLiteral("Média"), 1, QStringLiteral("100%")));
    }) << "GET"
                                        << "/api/itens/leritensmenubystatus2/3/Pizzas/M%C3%A9dia/1/100%25" << none;
    QTest::newRow("readItemsByHappyHour empty filter")
        << Operation([] { callAndWait(readItemsByHappyHourCall(3, 4, 5, QString())); }) << "GET"
        << "/api/itens/leritensmenubyhh/3/4/5/" << none;
    QTest::newRow("checkSku") << Operation([] { callAndWait(checkSkuCall(42, QStringLiteral("P?G"))); }) << "GET"
                              << "/api/itens/checksku/42/P%3FG" << none;
    // The price arrives as a JSON string with two decimals: 12.5 → "12.50".
    QTest::newRow("updatePriceById price text")
        << Operation([] { callAndWait(updatePriceByIdCall(501, 12.5)); }) << "PUT"
        << "/api/itens/pricebyid" << QJsonObject {{"preco", "12.50"}, {"id_precoitem", 501}};
    // 19.99f widened to double is not exactly 19.99, so the expected "19.99" requires rounding to
    // two decimals before sending.
    QTest::newRow("updatePriceById single precision")
        << Operation([] { callAndWait(updatePriceByIdCall(501, double(19.99f))); }) << "PUT"
        << "/api/itens/pricebyid" << QJsonObject {{"preco", "19.99"}, {"id_precoitem", 501}};
    // The flag is sent as the text "1", not a number, while the id stays numeric.
    QTest::newRow("updateStatusById ativo as text")
        << Operation([] { callAndWait(updateStatusByIdCall(77, 1)); }) << "PUT"
        << "/api/itens/statusbyid" << QJsonObject {{"ativo", "1"}, {"id_cardapio", 77}};
    // Unlike pricebyid, this body keeps the price as a JSON number (12.5), so the type check in
    // operationAsReceived tells the two apart.
    QTest::newRow("editItem price number") << Operation([edit] { callAndWait(editItemCall(edit)); }) << "PUT"
                                           << "/api/itens/edititem"
                                           << QJsonObject {{"id_itemcardapio", 901},
                                                           {"nome_item", "Pizza Calabresa"},
                                                           {"descricao_item", "Molho, calabresa e cebola"},
                                                           {"id_tipocardapio", 2},
                                                           {"id_precoitem", 501},
                                                           {"id_tamanho", 3},
                                                           {"preco", 12.5},
                                                           {"id", "CAL-G"},
                                                           {"id_cardapio", 77},
                                                           {"info_cardapio", 5}};
    // The code is percent-encoded in the path ("PA/1 #2?" → PA%2F1%20%232%3F) but appears
    // unencoded in the body's "id".
    QTest::newRow("insertItem code in path")
        << Operation([insert] { callAndWait(insertItemCall(42, insert)); }) << "POST"
        << "/api/itens/insitem/42/PA%2F1%20%232%3F"
        << QJsonObject {{"nome", QStringLiteral("Pão de alho")},
                        {"descricao", QStringLiteral("Porção")},
                        {"tipo", 4},
                        {"tamanho", 1},
                        {"preco", 9.9},
                        {"id", "PA/1 #2?"},
                        {"menu", 6},
                        {"semana", 127},
                        {"mask_cardapio", 8},
                        {"info_cardapio", 1}};
    // Here the price is text again (10 → "10.00"), while start and end stay 64-bit numbers.
    QTest::newRow("updateHappyHour") << Operation([] {
        callAndWait(updateHappyHourCall(42, 501, 10, 1765497600, 4102444800LL, 62));
    }) << "PUT"
                                     << "/api/itens/happyhourbyidpreco/42"
                                     << QJsonObject {{"id_preco", 501},
                                                     {"preco", "10.00"},
                                                     {"start", qint64(1765497600)},
                                                     {"end", qint64(4102444800LL)},
                                                     {"diasemana", 62}};
    QTest::newRow("readHolidays") << Operation([] { callAndWait(readHolidaysCall(42)); }) << "GET"
                                  << "/api/itens/feriado/42" << none;
    // Insert and update share the path with readHolidays and differ only in verb and body.
    QTest::newRow("insertHoliday") << Operation([] {
        callAndWait(insertHolidayCall(42, QStringLiteral("25/12"), QStringLiteral("Natal")));
    }) << "POST"
                                   << "/api/itens/feriado/42"
                                   << QJsonObject {{"data", "25/12"}, {"descricao", "Natal"}};
    QTest::newRow("updateHoliday") << Operation([] { callAndWait(updateHolidayCall(42, QStringLiteral("25/12"))); })
                                   << "PUT"
                                   << "/api/itens/feriado/42" << QJsonObject {{"data", "25/12"}};
    // App operations.
    QTest::newRow("readNotificationAuth") << Operation([] { callAndWait(readNotificationAuthCall(42)); }) << "GET"
                                          << "/api/apps/lernotifauth/42" << none;
}

void TestCatalogue::operationAsReceived()
{
    QFETCH(Operation, operation);
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QJsonObject, body);

    // The operation blocks until its reply, so the busy flag must already be down once it returns.
    operation();
    QVERIFY(!apiBusy());

    const QList<devplatform::RecordedRequest> received = m_fixture.requests();
    QVERIFY(!received.isEmpty());
    // Every recorded request, not only the served one, must carry the same verb, target and API
    // key.
    for (const devplatform::RecordedRequest &request : received) {
        QCOMPARE(request.method, method);
        QCOMPARE(request.target, "/prj" + target);
        QCOMPARE(request.headers.value("x-api-key"), devplatform::DevPlatform::demoApiKey());
    }
    // The request with credentials is the one whose body is checked; others in the list are held
    // only to the checks above.
    const devplatform::RecordedRequest served = m_fixture.lastAuthenticated();
    QCOMPARE(served.target, "/prj" + target);
    if (method == QLatin1String("GET")) {
        QVERIFY(served.body.isEmpty());
        return;
    }
    QJsonParseError error;
    const QJsonDocument sent = QJsonDocument::fromJson(served.body, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject object = sent.object();
    // keys() is sorted, so key order in the sent JSON does not matter, but any extra or missing
    // key fails.
    QCOMPARE(object.keys(), body.keys());
    for (const QString &key : body.keys()) {
        // Same JSON type (text stays text, numbers stay numbers) and value.
        QCOMPARE(int(object.value(key).type()), int(body.value(key).type()));
        QCOMPARE(object.value(key), body.value(key));
    }
}

void TestCatalogue::writeResult_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("expected");

    // Only a JSON object whose "status" is the boolean true counts as success; text "true", 1, a
    // missing key, an array or non-JSON all give false.
    QTest::newRow("JSON true") << 200 << QByteArray(R"({"status":true})") << true;
    QTest::newRow("JSON false") << 200 << QByteArray(R"({"status":false})") << false;
    QTest::newRow("string true") << 200 << QByteArray(R"({"status":"true"})") << false;
    QTest::newRow("number 1") << 200 << QByteArray(R"({"status":1})") << false;
    QTest::newRow("missing key") << 200 << QByteArray("{}") << false;
    QTest::newRow("array") << 200 << QByteArray(R"([{"status":true}])") << false;
    QTest::newRow("not JSON") << 200 << QByteArray("status: true") << false;
    // A server error fails the write even when the body says true.
    QTest::newRow("HTTP error with true") << 500 << QByteArray(R"({"status":true})") << false;
}

void TestCatalogue::writeResult()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(bool, expected);

    // The same injected reply is set for each path used below; the trailing-slash paths are
    // expected to answer the calls that append parameters to them.
    m_fixture.answerPath(QStringLiteral("/api/merchants/wait"), reply, status);
    m_fixture.answerPath(QStringLiteral("/api/itens/insitem/"), reply, status);
    m_fixture.answerPath(QStringLiteral("/api/itens/checksku/"), reply, status);
    m_fixture.answerPath(QStringLiteral("/api/itens/feriado/"), reply, status);
    // Three writes of different kinds must all read the injected reply the same way.
    QCOMPARE(writeSucceeded(callAndWait(updateWaitCall(42, 30))), expected);
    ItemInsert item;
    item.id = QStringLiteral("X1");
    QCOMPARE(writeSucceeded(callAndWait(insertItemCall(42, item))), expected);
    QCOMPARE(writeSucceeded(callAndWait(updateHolidayCall(42, QStringLiteral("01/01")))), expected);
    // checkSku is a read, but its answer is the same boolean "status".
    QCOMPARE(writeSucceeded(callAndWait(checkSkuCall(42, QStringLiteral("X1")))), expected);
}

// The poll's answer is held back by the platform, so it is still outstanding when the write is
// made.
void TestCatalogue::writeWaitsBehindACallInFlight()
{
    // A slow read of the order poll is on the wire (sent, not waited for)
    // when the operator's write of the shop status is made: the write is not
    // refused and, being on another resource, does not wait for the read; it
    // reports the platform's answer, and the read's answer still comes.
    m_fixture.delayPath(QStringLiteral("/api/orders/checkopen/42"), 600, 1);
    bool readAnswered = false;
    // sendCall returns without waiting; the reference capture is only used while this function
    // keeps running in QTRY_VERIFY.
    sendCall(checkOpenOrderCall(42), this, [&](const QJsonDocument &reply) { readAnswered = !reply.isNull(); });
    // The read in flight is enough to set the shared busy flag.
    QVERIFY(apiBusy());
    QVERIFY(writeSucceeded(callAndWait(updateStatusCall(42, 1))));
    // The read is still unanswered after the write returned, so the write went ahead of it rather
    // than queuing behind it.
    QVERIFY(!readAnswered);
    // QTRY_VERIFY runs the event loop until the delayed reply arrives or its timeout ends.
    QTRY_VERIFY(readAnswered);
    QVERIFY(!apiBusy());
    const QList<devplatform::RecordedRequest> received = m_fixture.requests();
    // Exactly two requests, with the read first and then the PUT, shows neither call was retried
    // or reordered.
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.at(0).target, QStringLiteral("/prj/api/orders/checkopen/42"));
    QCOMPARE(received.at(1).method, QStringLiteral("PUT"));
}

void TestCatalogue::readResults()
{
    // The token is taken from the "twitter" key; other keys are ignored.
    m_fixture.answerPath(QStringLiteral("/api/merchants/lertokentelegram/42"), R"({"twitter":"123:ABC","outro":1})",
                         200);
    QCOMPARE(telegramToken(callAndWait(readTelegramTokenCall(42))), QStringLiteral("123:ABC"));
    m_fixture.clear();
    m_fixture.answerPath(QStringLiteral("/api/merchants/lertokentelegram/42"), R"({"outro":1})", 200);
    // Without that key the token is empty.
    QCOMPARE(telegramToken(callAndWait(readTelegramTokenCall(42))), QString());
    m_fixture.clear();
    m_fixture.answerPath(QStringLiteral("/api/merchants/lertokentelegram/42"), R"({"twitter":"123:ABC"})", 404);
    // A 404 gives an empty token even when the body holds the key.
    QCOMPARE(telegramToken(callAndWait(readTelegramTokenCall(42))), QString());

    // Reads hand the document through unchanged.
    m_fixture.clear();
    // Reads return the parsed reply as is, so the list compares equal to parsing the same bytes
    // here.
    const QByteArray orders = R"([{"id_pedido":7,"sts":"PEDIDO NOVO"},{"id_pedido":8,"sts":"APROVADO"}])";
    m_fixture.answerPath(QStringLiteral("/api/orders/orderlist/"), orders, 200);
    QCOMPARE(callAndWait(readOrderListCall(42, 1, 2)), QJsonDocument::fromJson(orders));
}

void TestCatalogue::logInWithDigest()
{
    // The seeded restaurant answers its own log-in; a wrong digest does not
    // log in (whatever the platform answers, no restaurant id comes back).
    const QJsonObject reply = callAndWait(getMerchantIdCall(devplatform::DevPlatform::demoUser(),
                                                            passwordDigest(devplatform::DevPlatform::demoPassword())))
                                  .object();
    // The seeded demo user and digest return the demo restaurant's id and a non-empty name.
    QCOMPARE(reply.value("id_pizzaria").toInt(), devplatform::DevPlatform::demoRestaurantId());
    QVERIFY(!reply.value("nome_da_pizzaria").toString().isEmpty());

    const QJsonObject wrong
        = callAndWait(getMerchantIdCall(devplatform::DevPlatform::demoUser(), passwordDigest("errada"))).object();
    // toInt() gives 0 both for a missing key and for a 0 value, so either answer passes.
    QCOMPARE(wrong.value("id_pizzaria").toInt(), 0);
}

// A QCoreApplication is needed because the calls run on its event loop.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
