// Tests of the development platform over loopback HTTP: the checks in front
// of every operation, writes that later reads must reflect, raw path
// segments, scripted faults, the request log, the publisher hook and seeds.

#include <memory>
#include <mutex>

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "devplatform/devplatform.h"
#include "httpcall.h"

using devplatform::DevPlatform;
using devplatform::RecordedRequest;

namespace {

// A valid Authorization header, built once for the rows and requests that must get past the
// credential check.
const QByteArray kGoodAuth = platformAuthorization();

// The element of an array whose `key` reads as `value` (numbers compared as
// their decimal text).
QJsonObject pick(const QJsonArray &array, const QString &key, const QString &value)
{
    // Returns an empty object when nothing matches, so a later `value()` is undefined and the
    // comparison fails rather than crashing.
    for (const QJsonValue &v : array) {
        const QJsonValue member = v.toObject().value(key);
        // `toInt()` drops any fraction, so a number compares by its integer text only.
        const QString text = member.isDouble() ? QString::number(member.toInt()) : member.toString();
        if (text == value)
            return v.toObject();
    }
    return QJsonObject();
}

} // namespace

// `init` builds a new platform before each test function and each data row, so writes made in one
// never reach another.
class TestDevPlatform : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rejectsBadRequests_data();
    void rejectsBadRequests();
    void logIn_data();
    void logIn();
    void writeChangesNextRead_data();
    void writeChangesNextRead();
    void holidayRemovalByDateText();
    void checkOpenFollowsNewOrders();
    void percentEncodedSegmentsStayWhole();
    void faults_data();
    void faults();
    void heldAnswerShowsTheStateOfItsArrival_data();
    void heldAnswerShowsTheStateOfItsArrival();
    void delayedRequestDoesNotBlockStop();
    void requestLogRecordsWhatArrived();
    void orderListWindow_data();
    void orderListWindow();
    void publisherHearsOrderEvents();
    void pushIsRecorded();
    void seedFromFile();
    void brokenSeedFailsStart_data();
    void brokenSeedFailsStart();
    void largeIdsAndPrices_data();
    void largeIdsAndPrices();
    void busyPortFailsStart();
    void restartKeepsStateAndPort();
    void outageStopsAnsweringAndKeepsState();

private:
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_platform->port()); }
    // API calls go under "/prj" with the platform's credential and key headers.
    HttpReply api(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray())
    {
        return httpCall(method, base() + QStringLiteral("/prj") + path, body, platformHeaders());
    }
    // Control calls go under "/_dev" with no headers. They are not written to the request log.
    HttpReply control(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray())
    {
        return httpCall(method, base() + QStringLiteral("/_dev") + path, body);
    }

    // Owned through a pointer so `cleanup` can destroy it and `init` can build a fresh one.
    std::unique_ptr<DevPlatform> m_platform;
};

void TestDevPlatform::init()
{
    devplatform::Options options;
    // Port 0 lets the system choose; the check below confirms the chosen port is reported.
    options.port = 0;
    m_platform = std::make_unique<DevPlatform>(options);
    QVERIFY2(m_platform->start(), qPrintable(m_platform->errorString()));
    QVERIFY(m_platform->port() != 0);
}

void TestDevPlatform::cleanup()
{
    m_platform.reset();
}

void TestDevPlatform::rejectsBadRequests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("auth");
    QTest::addColumn<QByteArray>("apiKey");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QByteArray key = DevPlatform::demoApiKey().toUtf8();
    // Right user format but a wrong password: still 401.
    const QByteArray wrongPassword = "Basic " + QByteArray("admin:wrong").toBase64();
    QTest::newRow("no credentials") << QByteArray("GET") << "/prj/api/merchants/getstatus2/42" << QByteArray() << key
                                    << QByteArray() << 401;
    QTest::newRow("wrong password") << QByteArray("GET") << "/prj/api/merchants/getstatus2/42" << wrongPassword << key
                                    << QByteArray() << 401;
    // Credentials are checked before the key, so a request with neither is 401.
    QTest::newRow("no credentials, no key")
        << QByteArray("GET") << "/prj/api/itens/menu/42" << QByteArray() << QByteArray() << QByteArray() << 401;
    // Good credentials without a key give 403, so the key is checked only after the credentials
    // pass.
    QTest::newRow("no api key") << QByteArray("GET") << "/prj/api/merchants/getstatus2/42" << kGoodAuth << QByteArray()
                                << QByteArray() << 403;
    QTest::newRow("wrong api key") << QByteArray("GET") << "/prj/api/merchants/getstatus2/42" << kGoodAuth
                                   << QByteArray("ZP-OTHER") << QByteArray() << 403;
    // Routing answers 404 for an unknown path, a path outside "/prj", a known path with the wrong
    // verb, a path missing its last segment, and a merchant other than the logged-in one.
    QTest::newRow("unknown path") << QByteArray("GET") << "/prj/api/merchants/nothing/42" << kGoodAuth << key
                                  << QByteArray() << 404;
    QTest::newRow("outside /prj") << QByteArray("GET") << "/api/merchants/getstatus2/42" << kGoodAuth << key
                                  << QByteArray() << 404;
    QTest::newRow("wrong verb") << QByteArray("POST") << "/prj/api/merchants/status" << kGoodAuth << key
                                << QByteArray("{\"status\":\"OPEN\",\"id_pizzaria\":42}") << 404;
    QTest::newRow("missing parameter") << QByteArray("GET") << "/prj/api/orders/orderlist/42/100" << kGoodAuth << key
                                       << QByteArray() << 404;
    QTest::newRow("another merchant") << QByteArray("GET") << "/prj/api/merchants/getstatus2/43" << kGoodAuth << key
                                      << QByteArray() << 404;
    // Body checks give 400 for: a body that is not a JSON object, a missing key, "ativo" or
    // "preco" sent as numbers instead of text, a status word in the wrong case, a fractional
    // integer, and a holiday date that includes a year.
    QTest::newRow("body not json") << QByteArray("PUT") << "/prj/api/merchants/wait" << kGoodAuth << key
                                   << QByteArray("espera=5") << 400;
    QTest::newRow("body is an array") << QByteArray("PUT") << "/prj/api/merchants/wait" << kGoodAuth << key
                                      << QByteArray("[42, 5]") << 400;
    QTest::newRow("missing key") << QByteArray("PUT") << "/prj/api/orders/orderstatus" << kGoodAuth << key
                                 << QByteArray("{\"status\":1,\"id_pedido\":1001}") << 400;
    QTest::newRow("ativo as number") << QByteArray("PUT") << "/prj/api/itens/statusbyid" << kGoodAuth << key
                                     << QByteArray("{\"ativo\":0,\"id_cardapio\":101}") << 400;
    QTest::newRow("price as number") << QByteArray("PUT") << "/prj/api/itens/pricebyid" << kGoodAuth << key
                                     << QByteArray("{\"preco\":12.5,\"id_precoitem\":501}") << 400;
    QTest::newRow("status word unknown") << QByteArray("PUT") << "/prj/api/merchants/status" << kGoodAuth << key
                                         << QByteArray("{\"status\":\"open\",\"id_pizzaria\":42}") << 400;
    QTest::newRow("fractional int") << QByteArray("PUT") << "/prj/api/merchants/wait" << kGoodAuth << key
                                    << QByteArray("{\"id\":42,\"espera\":5.5}") << 400;
    QTest::newRow("holiday date with year") << QByteArray("POST") << "/prj/api/itens/feriado/42" << kGoodAuth << key
                                            << QByteArray("{\"data\":\"25/12/2026\",\"descricao\":\"Natal\"}") << 400;
}

void TestDevPlatform::rejectsBadRequests()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, auth);
    QFETCH(QByteArray, apiKey);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    // A header is added only when its column is non-empty, so a row can leave it out completely.
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!auth.isEmpty())
        headers.append({"Authorization", auth});
    if (!apiKey.isEmpty())
        headers.append({"X-API-KEY", apiKey});
    // Snapshot taken before the call, to show the refused request changed nothing.
    const QJsonObject before = m_platform->state();
    const HttpReply reply = httpCall(method, base() + path, body, headers);

    QCOMPARE(reply.status, status);
    // Only 401 answers carry the Basic challenge; every other status has no WWW-Authenticate
    // header.
    QCOMPARE(reply.wwwAuthenticate, status == 401 ? QByteArray("Basic realm=\"zelpato\"") : QByteArray());
    // Each refusal has a JSON body with "status" false and a non-empty "message".
    const QJsonObject error = reply.json().object();
    QCOMPARE(error.value("status"), QJsonValue(false));
    QVERIFY(!error.value("message").toString().isEmpty());
    QCOMPARE(m_platform->state(), before); // a refused request changes nothing
}

void TestDevPlatform::logIn_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<int>("id");

    const QString md5demo = QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229");
    QTest::newRow("right") << "demo" << md5demo << 42;
    // The digest is compared without regard to letter case.
    QTest::newRow("digest in capitals") << "demo" << md5demo.toUpper() << 42;
    QTest::newRow("wrong digest") << "demo" << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e") << 0;
    // The plain password in place of the digest is refused.
    QTest::newRow("password instead of digest") << "demo"
                                                << "demo" << 0;
    // The user name is compared with case, so "Demo" is refused.
    QTest::newRow("wrong user") << "Demo" << md5demo << 0;
}

void TestDevPlatform::logIn()
{
    QFETCH(QString, user);
    QFETCH(QString, digest);
    QFETCH(int, id);

    // User and digest travel as path segments. Refused log-ins still answer 200, so only the body
    // tells the outcome.
    const HttpReply reply = api("GET", "/api/merchants/getid/" + user + "/" + digest);
    QCOMPARE(reply.status, 200);
    const QJsonObject record = reply.json().object();
    // A refused log-in is an answer without "id_pizzaria".
    QCOMPARE(record.contains("id_pizzaria"), id != 0);
    // When refused, the missing key reads as 0, which matches `id` 0.
    QCOMPARE(record.value("id_pizzaria").toInt(), id);
    if (id != 0) {
        QCOMPARE(record.value("nome_da_pizzaria").toString(), QStringLiteral("Pizzaria Demo Zelpato"));
        for (const char *key : {"endereco", "bairro", "cidade", "fone1", "cnpj"})
            QVERIFY2(!record.value(key).toString().isEmpty(), key);
    } else {
        QVERIFY(!record.contains("nome_da_pizzaria"));
    }
}

void TestDevPlatform::writeChangesNextRead_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("writePath");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("readPath");
    QTest::addColumn<QString>("pickKey"); // empty: the reply is an object
    QTest::addColumn<QString>("pickValue");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected");

    // Start and end are local times turned into epoch seconds. The happy-hour rows expect them
    // back as day/month/year hour:minute text.
    const qint64 start = QDateTime(QDate(2026, 1, 10), QTime(18, 0)).toSecsSinceEpoch();
    const qint64 end = QDateTime(QDate(2026, 1, 31), QTime(21, 30)).toSecsSinceEpoch();
    const QByteArray happy
        = QStringLiteral("{\"id_preco\":502,\"preco\":\"19.90\",\"start\":%1,\"end\":%2,\"diasemana\":96}")
              .arg(start)
              .arg(end)
              .toUtf8();
    const QByteArray newItem
        = "{\"nome\":\"Pizza Nova\",\"descricao\":\"Teste\",\"tipo\":5,\"tamanho\":6,\"preco\":15.5,"
          "\"id\":\"NEW-1\",\"menu\":2,\"semana\":127,\"mask_cardapio\":2,\"info_cardapio\":3}";
    const QByteArray edit
        = "{\"id_itemcardapio\":901,\"nome_item\":\"Margherita da Casa\",\"descricao_item\":\"Nova\","
          "\"id_tipocardapio\":2,\"id_precoitem\":501,\"id_tamanho\":3,\"preco\":47.5,\"id\":\"MAR-G\","
          "\"id_cardapio\":101,\"info_cardapio\":5}";
    // The segments of this list are menu, type, size and active flag, as the seed ids used in
    // `largeIdsAndPrices` show. A 0 type or size lists across all of them, and flag 1 lists active
    // items.
    const QString items1 = QStringLiteral("/api/itens/leritensmenubystatus/1/0/0/1/");

    // Status, wait and takeoff are written as a word or numbers but read back as text: "OPEN"
    // reads as "1", and 55 reads as "55".
    QTest::newRow("shop open") << QByteArray("PUT") << "/api/merchants/status"
                               << QByteArray("{\"status\":\"OPEN\",\"id_pizzaria\":42}")
                               << "/api/merchants/getstatus2/42"
                               << ""
                               << ""
                               << "status" << QJsonValue("1");
    QTest::newRow("wait") << QByteArray("PUT") << "/api/merchants/wait" << QByteArray("{\"id\":42,\"espera\":55}")
                          << "/api/merchants/getstatus2/42"
                          << ""
                          << ""
                          << "espera" << QJsonValue("55");
    QTest::newRow("takeoff") << QByteArray("PUT") << "/api/merchants/takeoff"
                             << QByteArray("{\"id\":42,\"takeoff\":35}") << "/api/merchants/getstatus2/42"
                             << ""
                             << ""
                             << "takeoff" << QJsonValue("35");
    // Status 1 shows in the order header's "sts" as "Aprovado".
    QTest::newRow("order approved") << QByteArray("PUT") << "/api/orders/orderstatus"
                                    << QByteArray("{\"status\":1,\"id_pedido\":1001,\"info_final\":\"\"}")
                                    << "/api/orders/userorder/42/1001"
                                    << ""
                                    << ""
                                    << "sts" << QJsonValue("Aprovado");
    // The escaped newline in the remark must come back as a real newline.
    QTest::newRow("order cancelled, remark")
        << QByteArray("PUT") << "/api/orders/orderstatus"
        << QByteArray("{\"status\":2,\"id_pedido\":1002,\"info_final\":\"motivo:\\nsem entregador\"}")
        << "/api/orders/userorder/42/1002"
        << ""
        << ""
        << "info_final" << QJsonValue("motivo:\nsem entregador");
    // An empty `key` makes `read` return the first readorder row's numeric "status", here 3.
    QTest::newRow("order status in list")
        << QByteArray("PUT") << "/api/orders/orderstatus"
        << QByteArray("{\"status\":3,\"id_pedido\":995,\"info_final\":\"\"}") << "/api/orders/readorder/42/995"
        << ""
        << ""
        << "" << QJsonValue(3);
    // Pausing item 101 moves it into the list with active flag 0, where it is picked by
    // "id_cardapio".
    QTest::newRow("item paused") << QByteArray("PUT") << "/api/itens/statusbyid"
                                 << QByteArray("{\"ativo\":\"0\",\"id_cardapio\":101}")
                                 << "/api/itens/leritensmenubystatus/1/0/0/0/"
                                 << "id_cardapio"
                                 << "101"
                                 << "nome_item" << QJsonValue("Margherita");
    // Before the write, item 113 is missing from the active list. `pick` then returns an empty
    // object and the value is undefined, which differs from "CAL-M".
    QTest::newRow("item resumed") << QByteArray("PUT") << "/api/itens/statusbyid"
                                  << QByteArray("{\"ativo\":\"1\",\"id_cardapio\":113}") << items1 << "id_cardapio"
                                  << "113"
                                  << "id" << QJsonValue("CAL-M");
    // A price written as text is read back as the same text.
    QTest::newRow("price") << QByteArray("PUT") << "/api/itens/pricebyid"
                           << QByteArray("{\"preco\":\"12.50\",\"id_precoitem\":501}") << items1 << "id_precoitem"
                           << "501"
                           << "preco" << QJsonValue("12.50");
    // The same edit body is checked on two fields, in two rows.
    QTest::newRow("edit item") << QByteArray("PUT") << "/api/itens/edititem" << edit << items1 << "id_cardapio"
                               << "101"
                               << "nome_item" << QJsonValue("Margherita da Casa");
    QTest::newRow("edit item flags") << QByteArray("PUT") << "/api/itens/edititem" << edit << items1 << "id_cardapio"
                                     << "101"
                                     << "info_cardapio" << QJsonValue(5);
    // The inserted item appears in menu 2's active list, found by its code "NEW-1".
    QTest::newRow("insert item listed") << QByteArray("POST") << "/api/itens/insitem/42/NEW-1" << newItem
                                        << "/api/itens/leritensmenubystatus/2/0/0/1/"
                                        << "id"
                                        << "NEW-1"
                                        << "nome_item" << QJsonValue("Pizza Nova");
    // After insertion the code lookup reports the code as taken.
    QTest::newRow("insert item code used")
        << QByteArray("POST") << "/api/itens/insitem/42/NEW-1" << newItem << "/api/itens/checksku/42/NEW-1"
        << ""
        << ""
        << "status" << QJsonValue(true);
    QTest::newRow("holiday inserted") << QByteArray("POST") << "/api/itens/feriado/42"
                                      << QByteArray("{\"data\":\"15/11\",\"descricao\":\"Proclamação da República\"}")
                                      << "/api/itens/feriado/42"
                                      << "data"
                                      << "15/11"
                                      << "descricao" << QJsonValue("Proclamação da República");
    // One happy-hour write is read in four rows under the list's own names: "precohh", "Início",
    // "Final" and "diasemanahh".
    QTest::newRow("happy hour price") << QByteArray("PUT") << "/api/itens/happyhourbyidpreco/42" << happy
                                      << "/api/itens/leritensmenubyhh/1/0/0/"
                                      << "id_precoitem"
                                      << "502"
                                      << "precohh" << QJsonValue("19.90");
    QTest::newRow("happy hour start") << QByteArray("PUT") << "/api/itens/happyhourbyidpreco/42" << happy
                                      << "/api/itens/leritensmenubyhh/1/0/0/"
                                      << "id_precoitem"
                                      << "502"
                                      << "Início" << QJsonValue("10/01/2026 18:00");
    QTest::newRow("happy hour end") << QByteArray("PUT") << "/api/itens/happyhourbyidpreco/42" << happy
                                    << "/api/itens/leritensmenubyhh/1/0/0/"
                                    << "id_precoitem"
                                    << "502"
                                    << "Final" << QJsonValue("31/01/2026 21:30");
    QTest::newRow("happy hour days") << QByteArray("PUT") << "/api/itens/happyhourbyidpreco/42" << happy
                                     << "/api/itens/leritensmenubyhh/1/0/0/"
                                     << "id_precoitem"
                                     << "502"
                                     << "diasemanahh" << QJsonValue(96);
}

void TestDevPlatform::writeChangesNextRead()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, writePath);
    QFETCH(QByteArray, body);
    QFETCH(QString, readPath);
    QFETCH(QString, pickKey);
    QFETCH(QString, pickValue);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);

    // readorder rows carry the order status in "status"; an empty key reads
    // the first row's status.
    const auto read = [&]() -> QJsonValue {
        const HttpReply reply = api("GET", readPath);
        // A failed read becomes "HTTP n" text, so the comparison fails and shows the status.
        if (reply.status != 200)
            return QJsonValue(QStringLiteral("HTTP %1").arg(reply.status));
        const QJsonDocument doc = reply.json();
        if (key.isEmpty())
            return doc.array().first().toObject().value("status");
        // With no pick key, the reply is read as one object; otherwise the matching array element
        // is used.
        const QJsonObject object = pickKey.isEmpty() ? doc.object() : pick(doc.array(), pickKey, pickValue);
        return object.value(key);
    };

    const QJsonValue before = read();
    // If the seed already held the expected value, the row could pass without the write doing
    // anything.
    QVERIFY2(before != expected, "the seed already holds the value: the row proves nothing");

    const HttpReply write = api(method, writePath, body);
    QCOMPARE(write.status, 200);
    QCOMPARE(write.json().object().value("status"), QJsonValue(true));
    QCOMPARE(read(), expected);
}

void TestDevPlatform::holidayRemovalByDateText()
{
    // The holiday list is fetched again on each call, so every check sees the current state.
    const auto dates = [this] {
        QStringList list;
        for (const QJsonValue &v : api("GET", "/api/itens/feriado/42").json().array())
            list << v.toObject().value("data").toString();
        return list;
    };
    QVERIFY(dates().contains("25/12"));

    // Removal is a PUT naming the date text; the same path with POST inserts.
    const HttpReply removed = api("PUT", "/api/itens/feriado/42", "{\"data\":\"25/12\"}");
    QCOMPARE(removed.status, 200);
    QCOMPARE(removed.json().object().value("status"), QJsonValue(true));
    QVERIFY(!removed.json().object().value("message").toString().isEmpty());
    QVERIFY(!dates().contains("25/12"));
    // Other holidays stay in place.
    QVERIFY(dates().contains("01/01"));

    const HttpReply again = api("PUT", "/api/itens/feriado/42", "{\"data\":\"25/12\"}");
    // A second removal finds nothing and answers "status" false; the HTTP status is not checked.
    QCOMPARE(again.json().object().value("status"), QJsonValue(false));
}

void TestDevPlatform::checkOpenFollowsNewOrders()
{
    // The seed starts with at least one order in status 0.
    QCOMPARE(api("GET", "/api/orders/checkopen/42").json().object().value("neworders"), QJsonValue(true));
    // Approving every status-0 order directly on the platform makes "neworders" false.
    for (const QJsonValue &v : m_platform->state().value("orders").toArray()) {
        if (v.toObject().value("status").toInt() == 0)
            QVERIFY(m_platform->setOrderStatus(v.toObject().value("id_pedido").toInt(), 1));
    }
    QCOMPARE(api("GET", "/api/orders/checkopen/42").json().object().value("neworders"), QJsonValue(false));
    // One created order is enough to make "neworders" true again.
    m_platform->createOrder();
    QCOMPARE(api("GET", "/api/orders/checkopen/42").json().object().value("neworders"), QJsonValue(true));
}

void TestDevPlatform::percentEncodedSegmentsStayWhole()
{
    // The seed holds the code "MAR/ESP".
    QCOMPARE(api("GET", "/api/itens/checksku/42/MAR%2FESP").json().object().value("status"), QJsonValue(true));
    // The encoded code used as a trailing filter segment matches exactly one item.
    const HttpReply filtered = api("GET", "/api/itens/leritensmenubystatus/1/0/0/1/MAR%2FESP");
    QCOMPARE(filtered.json().array().size(), 1);
    QCOMPARE(filtered.json().array().first().toObject().value("id").toString(), QStringLiteral("MAR/ESP"));
    // Unescaped, the slash adds a segment and the path is another one.
    QCOMPARE(api("GET", "/api/itens/checksku/42/MAR/ESP").status, 404);

    const QByteArray body = "{\"nome\":\"Fatia\",\"descricao\":\"\",\"tipo\":1,\"tamanho\":1,\"preco\":9,"
                            "\"id\":\"A/B 1%\",\"menu\":1,\"semana\":1,\"mask_cardapio\":1,\"info_cardapio\":0}";
    // Slash, space and percent are each percent-encoded in the path. The code in the body is the
    // decoded form of that segment.
    QCOMPARE(api("POST", "/api/itens/insitem/42/A%2FB%201%25", body).status, 200);
    QCOMPARE(api("GET", "/api/itens/checksku/42/A%2FB%201%25").json().object().value("status"), QJsonValue(true));
    // Only a whole-segment match counts: "A/B" does not match "A/B 1%".
    QCOMPARE(api("GET", "/api/itens/checksku/42/A%2FB").json().object().value("status"), QJsonValue(false));

    // The log keeps both the raw target, with "%2F" intact, and the decoded path, where it became
    // a slash.
    const RecordedRequest last = m_platform->requests().last();
    QCOMPARE(last.target, QStringLiteral("/prj/api/itens/checksku/42/A%2FB"));
    QCOMPARE(last.path, QStringLiteral("/prj/api/itens/checksku/42/A/B"));
}

void TestDevPlatform::faults_data()
{
    // `count` -1 keeps the fault active until it is cleared. `status` 0 means the fault only
    // delays and the platform then answers normally.
    QTest::addColumn<bool>("overHttp");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("count");

    QTest::newRow("delay, still served") << false << 300 << 0 << QByteArray() << -1;
    QTest::newRow("http error") << false << 0 << 500 << QByteArray("{\"status\":false,\"message\":\"boom\"}") << -1;
    QTest::newRow("non-json body") << false << 0 << 200 << QByteArray("<html>gateway</html>") << -1;
    QTest::newRow("once only") << false << 0 << 503 << QByteArray("busy") << 1;
    QTest::newRow("twice, over http") << true << 0 << 502 << QByteArray("bad gateway") << 2;
    QTest::newRow("delay and error, over http") << true << 100 << 500 << QByteArray("late failure") << -1;
}

void TestDevPlatform::faults()
{
    QFETCH(bool, overHttp);
    QFETCH(int, delayMs);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, count);

    const QString path = QStringLiteral("/prj/api/merchants/getstatus2/");
    if (overHttp) {
        // The same fault set through the control endpoint, using its JSON field names.
        const QJsonObject fault {{"path", path},
                                 {"delay_ms", delayMs},
                                 {"status", status},
                                 {"body", QString::fromUtf8(body)},
                                 {"count", count}};
        QCOMPARE(control("POST", "/faults", QJsonDocument(fault).toJson()).status, 200);
    } else {
        devplatform::Fault fault;
        fault.path = path;
        fault.delayMs = delayMs;
        fault.status = status;
        fault.body = body;
        fault.count = count;
        m_platform->addFault(fault);
    }

    // Another path is not affected.
    QCOMPARE(api("GET", "/api/itens/menu/42").status, 200);

    // An unlimited fault is tried three times; a limited one exactly `count` times.
    const int faulted = count < 0 ? 3 : count;
    for (int i = 0; i < faulted; ++i) {
        const HttpReply reply = api("GET", "/api/merchants/getstatus2/42");
        // A delay-only fault still gives the seed's answer, with "espera" "40".
        if (status == 0) {
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.json().object().value("espera"), QJsonValue("40"));
        } else {
            QCOMPARE(reply.status, status);
            // The scripted body is returned byte for byte, even when it is not JSON.
            QCOMPARE(reply.body, body);
        }
    }
    // Once a limited fault is used up, the next request is answered normally.
    if (count > 0) {
        QCOMPARE(api("GET", "/api/merchants/getstatus2/42").json().object().value("espera"), QJsonValue("40"));
    }

    if (overHttp)
        QCOMPARE(control("DELETE", "/faults").status, 200);
    else
        m_platform->clearFaults();
    QCOMPARE(api("GET", "/api/merchants/getstatus2/42").status, 200);
    // Faulted requests still reach the log, marked when a fault answered them.
    const QList<RecordedRequest> log = m_platform->requests();
    // For example, `count` 2 gives 2 faulted + 1 after exhaustion + the menu request + the final
    // request = 5. An unlimited fault gives 3 + 0 + 2 = 5. Control calls add nothing.
    QCOMPARE(log.size(), faulted + (count > 0 ? 1 : 0) + 2);
    int marked = 0;
    for (const RecordedRequest &r : log)
        marked += r.faulted ? 1 : 0;
    // With `status` 0 the platform answers, so no entry is marked. Otherwise exactly the faulted
    // requests are marked.
    QCOMPARE(marked, status == 0 ? 0 : faulted);
}

void TestDevPlatform::heldAnswerShowsTheStateOfItsArrival_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("placedInAnswer");
    // "hold_ms" delays only the answer, which was built when the request arrived. "delay_ms"
    // delays serving the request itself.
    QTest::newRow("held: served on arrival") << "hold_ms" << false;
    QTest::newRow("delayed: served late") << "delay_ms" << true;
}

void TestDevPlatform::heldAnswerShowsTheStateOfItsArrival()
{
    // An order placed while the list read waits is in the answer only when
    // the request is served late, not when only its answer is held back.
    QFETCH(QString, kind);
    QFETCH(bool, placedInAnswer);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The window runs from a day before now to two hours after, so an order created now falls
    // inside it.
    const QString list = QStringLiteral("/api/orders/orderlist/42/%1/%2").arg(now - 86400).arg(now + 7200);
    const auto contains = [](const QJsonArray &rows, int order) {
        for (const QJsonValue &row : rows) {
            if (row.toObject().value(QStringLiteral("id_pedido")).toInt() == order)
                return true;
        }
        return false;
    };
    // A single 600 ms fault on the order list path.
    const QJsonObject fault {{"path", "/prj/api/orders/orderlist/"}, {kind, 600}, {"count", 1}};
    QCOMPARE(control("POST", "/faults", QJsonDocument(fault).toJson()).status, 200);
    int placed = 0;
    // Fires about 200 ms in, while the faulted list request is still waiting, and places an order
    // directly on the platform.
    QTimer::singleShot(200, [&] { placed = m_platform->createOrder(); });
    QElapsedTimer clock;
    clock.start();
    const HttpReply held = api("GET", list);
    // The reply came no sooner than about the fault's wait.
    QVERIFY(clock.elapsed() >= 550);
    QCOMPARE(held.status, 200);
    QVERIFY(placed > 0);
    // A held answer reflects the state at arrival, before the order. A delayed one is built after
    // the wait, so it includes the order.
    QCOMPARE(contains(held.json().array(), placed), placedInAnswer);
    // An unfaulted read afterwards lists the order in both rows.
    QVERIFY(contains(api("GET", list).json().array(), placed));
}

void TestDevPlatform::delayedRequestDoesNotBlockStop()
{
    devplatform::Fault fault;
    fault.path = QStringLiteral("/prj/api/orders/checkopen/");
    // Ten minutes, far longer than the test may take.
    fault.delayMs = 10 * 60 * 1000;
    m_platform->addFault(fault);

    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(base() + "/prj/api/orders/checkopen/42"));
    request.setRawHeader("Authorization", kGoodAuth);
    request.setRawHeader("X-API-KEY", DevPlatform::demoApiKey().toUtf8());
    // The reply stays owned here while pending. QTRY runs the event loop until the platform has
    // logged the request, so it is known to be inside the delay.
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QTRY_COMPARE(m_platform->requests().size(), 1);

    m_platform->stop(); // would hang here for ten minutes if the delay ignored stop()
    QVERIFY(!m_platform->isRunning());
}

void TestDevPlatform::requestLogRecordsWhatArrived()
{
    const QByteArray body = "{\"id\":42,\"espera\":30}";
    QCOMPARE(api("PUT", "/api/merchants/wait", body).status, 200);
    // A query string and no credentials: answered 401 with the challenge.
    QCOMPARE(httpCall("GET", base() + "/prj/api/orders/checkopen/42?x=1").status, 401);
    control("GET", "/state"); // control requests are not logged

    const QList<RecordedRequest> log = m_platform->requests();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].method, QStringLiteral("PUT"));
    QCOMPARE(log[0].target, QStringLiteral("/prj/api/merchants/wait"));
    QCOMPARE(log[0].body, body);
    // Header names are logged in lower case whatever case was sent, and values are kept as sent.
    QCOMPARE(log[0].headers.value("x-api-key"), DevPlatform::demoApiKey());
    QCOMPARE(log[0].headers.value("authorization"), QString::fromLatin1(kGoodAuth));
    QCOMPARE(log[0].headers.value("content-type"), QStringLiteral("application/json"));
    for (const QString &name : log[0].headers.keys())
        QCOMPARE(name, name.toLower());
    QCOMPARE(log[1].target, QStringLiteral("/prj/api/orders/checkopen/42")); // without the query
    // A plain `httpCall` without a headers list sends no Authorization.
    QVERIFY(!log[1].headers.contains("authorization"));
    QVERIFY(!log[0].challenged);
    QVERIFY(log[1].challenged);
    // Counts the requests answered with the Basic challenge: only the 401 above.
    QCOMPARE(m_platform->challengedRequests(), 1);

    // The control endpoint gives the same log as JSON, with the body as text.
    const QJsonArray overHttp = control("GET", "/requests").json().array();
    QCOMPARE(overHttp.size(), 2);
    QCOMPARE(overHttp[0].toObject().value("body").toString(), QString::fromUtf8(body));
    QCOMPARE(overHttp[0].toObject().value("challenged"), QJsonValue(false));
    QCOMPARE(overHttp[1].toObject().value("challenged"), QJsonValue(true));
    QCOMPARE(overHttp[0].toObject().value("headers").toObject().value("x-api-key").toString(),
             DevPlatform::demoApiKey());

    // Clearing works both over HTTP and directly. The menu request in between makes sure
    // `clearRequests` has something to remove.
    QCOMPARE(control("DELETE", "/requests").status, 200);
    QVERIFY(m_platform->requests().isEmpty());
    api("GET", "/api/itens/menu/42");
    m_platform->clearRequests();
    QVERIFY(m_platform->requests().isEmpty());
}

void TestDevPlatform::orderListWindow_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QList<int>>("expected"); // offsets of the orders listed, newest first

    // Orders are created at `t`, `t`+100 and `t`+200 epoch seconds. The rows give both window
    // bounds in the same seconds.
    const qint64 t = 1600000000;
    QTest::newRow("all three") << t << t + 200 << QList<int> {200, 100, 0};
    // Both bounds are inclusive: a window of one second, exactly at an order, lists it.
    QTest::newRow("bounds inclusive") << t + 100 << t + 100 << QList<int> {100};
    QTest::newRow("inside only") << t + 1 << t + 199 << QList<int> {100};
    QTest::newRow("before all") << t - 500 << t - 1 << QList<int> {};
    // A window whose end is before its start lists nothing.
    QTest::newRow("end before start") << t + 200 << t << QList<int> {};
}

void TestDevPlatform::orderListWindow()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QList<int>, expected);

    const qint64 t = 1600000000;
    QMap<int, int> numberByOffset;
    // `createOrder` returns the new order's number, mapped here by offset so the expected list can
    // be translated.
    for (int offset : {0, 100, 200})
        numberByOffset[offset] = m_platform->createOrder(QJsonObject {{"epoch", double(t + offset)}});

    const HttpReply reply = api("GET", QStringLiteral("/api/orders/orderlist/42/%1/%2").arg(start).arg(end));
    QCOMPARE(reply.status, 200);
    QList<int> listed;
    for (const QJsonValue &v : reply.json().array())
        listed << v.toObject().value("id_pedido").toInt();
    QList<int> wanted;
    for (int offset : expected)
        wanted << numberByOffset.value(offset);
    // The listing is newest first and holds only orders inside the window.
    QCOMPARE(listed, wanted);
    for (const QJsonValue &v : reply.json().array()) {
        const QJsonObject row = v.toObject();
        // Without "numeric_prices", these fields come as text in the list.
        for (const char *key : {"hora", "limite", "val", "discount"})
            QVERIFY2(row.value(key).isString(), key);
        QCOMPARE(row.value("sts").toString(), QStringLiteral("PEDIDO NOVO"));
    }
}

void TestDevPlatform::publisherHearsOrderEvents()
{
    // The hook appends under the mutex and `messages()` copies under the same lock, so the list is
    // never read while the hook writes it.
    std::mutex mutex;
    QList<QByteArray> heard;
    m_platform->setPublisher([&](const QByteArray &message) {
        std::lock_guard<std::mutex> lock(mutex);
        heard << message;
    });
    const auto messages = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return heard;
    };

    const int a = m_platform->createOrder();
    // An order created over the control endpoint with just a name and one item row; the reply
    // gives its number.
    const int b
        = control("POST", "/orders", "{\"nome_user\":\"Teste\",\"items\":[{\"qty\":2,\"nome_item\":\"Pudim\"}]}")
              .json()
              .object()
              .value("id_pedido")
              .toInt();
    // Numbers increase with each new order.
    QVERIFY(a > 0 && b > a);
    api("PUT", "/api/orders/orderstatus",
        QStringLiteral("{\"status\":1,\"id_pedido\":%1,\"info_final\":\"\"}").arg(a).toUtf8());
    // Writing the same status again is no new event.
    api("PUT", "/api/orders/orderstatus",
        QStringLiteral("{\"status\":1,\"id_pedido\":%1,\"info_final\":\"\"}").arg(a).toUtf8());
    // The change to status 3 adds no message either: the expected list has none for it.
    api("PUT", "/api/orders/orderstatus",
        QStringLiteral("{\"status\":3,\"id_pedido\":%1,\"info_final\":\"\"}").arg(a).toUtf8());
    // The control endpoint changes order `b` to cancelled with a remark, which produces its event.
    QCOMPARE(
        control("POST", QStringLiteral("/orders/%1/status").arg(b), "{\"status\":2,\"info_final\":\"motivo:\\nteste\"}")
            .status,
        200);
    // An unknown order number fails both directly and over HTTP and produces no event.
    QVERIFY(!m_platform->setOrderStatus(999999, 1));
    QCOMPARE(control("POST", "/orders/999999/status", "{\"status\":2}").status, 404);

    const QByteArray na = QByteArray::number(a);
    const QByteArray nb = QByteArray::number(b);
    // Each message is "event:restaurant:order", in the order the events happened.
    QCOMPARE(messages(),
             (QList<QByteArray> {"pedido_novo:42:" + na, "pedido_novo:42:" + nb, "aprovado:42:" + na,
                                 "cancelado:42:" + nb}));

    // The control order carries its fields and item rows, defaults filled in.
    const QJsonObject header = api("GET", QStringLiteral("/api/orders/userorder/42/%1").arg(b)).json().object();
    QCOMPARE(header.value("nome_user").toString(), QStringLiteral("Teste"));
    QCOMPARE(header.value("sts").toString(), QStringLiteral("Cancelado"));
    QCOMPARE(header.value("info_final").toString(), QStringLiteral("motivo:\nteste"));
    const QJsonArray rows = api("GET", QStringLiteral("/api/orders/readorder/42/%1").arg(b)).json().array();
    QCOMPARE(rows.size(), 1);
    // The row keeps the given qty, its "status" follows the order's cancellation, and the missing
    // "tipo" defaults to 0.
    QCOMPARE(rows[0].toObject().value("qty").toInt(), 2);
    QCOMPARE(rows[0].toObject().value("status").toInt(), 2);
    QCOMPARE(rows[0].toObject().value("tipo").toInt(), 0);
}

void TestDevPlatform::pushIsRecorded()
{
    const QByteArray body
        = "{\"app_id\":\"app\",\"included_segments\":\"Active Users\",\"contents\":{\"en\":\"Pizzaria: oi\"}}";
    // The notifications path is outside "/prj" and takes any Authorization, which is recorded as
    // sent.
    const HttpReply reply
        = httpCall("POST", base() + "/api/v1/notifications", body, {{"Authorization", "Basic chave"}});
    QCOMPARE(reply.status, 200);
    QVERIFY(!reply.json().object().value("id").toString().isEmpty());
    QVERIFY(reply.json().object().value("recipients").toInt() > 0);

    const QJsonArray pushes = m_platform->pushNotifications();
    QCOMPARE(pushes.size(), 1);
    QCOMPARE(pushes[0].toObject().value("authorization").toString(), QStringLiteral("Basic chave"));
    // The body is stored as parsed JSON, so it compares equal to the parsed request.
    QCOMPARE(pushes[0].toObject().value("body").toObject(), QJsonDocument::fromJson(body).object());
    QCOMPARE(control("GET", "/pushes").json().array(), pushes);
    // A body that is not JSON is refused and not recorded.
    QCOMPARE(httpCall("POST", base() + "/api/v1/notifications", "not json").status, 400);
    QCOMPARE(m_platform->pushNotifications().size(), 1);
}

void TestDevPlatform::seedFromFile()
{
    // The built-in seed: shifts with a day off and one past midnight; every
    // order status; only recent orders inside the station's 24 h window.
    const QJsonObject state = m_platform->state();
    bool dayOff = false, pastMidnight = false;
    // Days 1 to 7 each have a shift list; day 8 is unknown and answers 404.
    for (int day = 1; day <= 7; ++day) {
        const QJsonArray shifts = api("GET", QStringLiteral("/api/merchants/getdiario/42/%1").arg(day)).json().array();
        dayOff = dayOff || shifts.isEmpty();
        for (const QJsonValue &s : shifts)
            pastMidnight = pastMidnight || s["hora_final"].toString() < s["hora_inicio"].toString();
    }
    QVERIFY(dayOff && pastMidnight);
    QCOMPARE(api("GET", "/api/merchants/getdiario/42/8").status, 404);
    QVERIFY(state.value("items").toArray().size() >= 40);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonArray listed
        = api("GET", QStringLiteral("/api/orders/orderlist/42/%1/%2").arg(now - 86400).arg(now + 7200)).json().array();
    QSet<QString> words;
    for (const QJsonValue &v : listed)
        words << v.toObject().value("sts").toString();
    QCOMPARE(words, (QSet<QString> {"PEDIDO NOVO", "Aprovado", "Cancelado", "Saiu para entrega"}));
    // The seed also has older orders that fall outside the window.
    QVERIFY(listed.size() < state.value("orders").toArray().size());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("seed.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A minimal seed: a different restaurant with its own user, digest and key, and one order
    // placed minutes ago.
    file.write(R"({"restaurant":{"id_pizzaria":7,"user":"outra","password_md5":"0cc175b9c0f1b6a831c399e269772661",
                  "api_key":"K7","nome_da_pizzaria":"Outra"},
                  "orders":[{"id_pedido":5,"minutes_ago":10,"valor":"10.00"}]})");
    file.close();

    devplatform::Options options;
    options.port = 0;
    options.seedFile = file.fileName();
    DevPlatform other(options);
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    const HttpReply login
        = httpCall("GET",
                   QStringLiteral("http://127.0.0.1:%1/prj/api/merchants/getid/outra/0cc175b9c0f1b6a831c399e269772661")
                       .arg(other.port()),
                   QByteArray(), platformHeaders(QStringLiteral("K7")));
    QCOMPARE(login.json().object().value("id_pizzaria").toInt(), 7);
    // Only the seeded order exists; nothing from the built-in seed is mixed in.
    QCOMPARE(other.state().value("orders").toArray().size(), 1);
}

void TestDevPlatform::brokenSeedFailsStart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");

    // With `exists` false no file is written at the path.
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("not json") << QByteArray("restaurant: demo") << true;
    QTest::newRow("truncated") << QByteArray("{\"restaurant\":{\"id_pizzaria\":42,") << true;
    // Seeds missing the API key or the restaurant id are refused.
    QTest::newRow("no api key") << QByteArray(R"({"restaurant":{"id_pizzaria":42,"user":"d","password_md5":"x"}})")
                                << true;
    QTest::newRow("no restaurant id") << QByteArray(R"({"restaurant":{"user":"d","password_md5":"x","api_key":"k"}})")
                                      << true;
    // A happy hour naming a price item the seed does not have is refused as well.
    QTest::newRow("happy hour of unknown item")
        << QByteArray(R"({"restaurant":{"id_pizzaria":1,"user":"d","password_md5":"x","api_key":"k"},
                                                       "happyhour":[{"id_precoitem":9}]})")
        << true;
}

void TestDevPlatform::brokenSeedFailsStart()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);

    QTemporaryDir dir;
    const QString path = dir.filePath("seed.json");
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    devplatform::Options options;
    options.port = 0;
    options.seedFile = path;
    DevPlatform broken(options);
    QVERIFY(!broken.start());
    QVERIFY(!broken.isRunning());
    // The error names the seed path.
    QVERIFY(broken.errorString().contains(path));
}

// Seven-digit ids and a price past 10,000 survive the seed, the lists and
// the writes whole; "numeric_prices" makes the item lists send prices, and
// the order list and the order header their amounts, as numbers.
void TestDevPlatform::largeIdsAndPrices_data()
{
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<QJsonValue>("price");
    QTest::addColumn<QJsonValue>("written");
    QTest::addColumn<QJsonValue>("valor");
    QTest::addColumn<QJsonValue>("desconto");
    QTest::addColumn<QJsonValue>("taxa");

    // In text mode amounts keep two decimals, such as "5.00". In numeric mode they are numbers, 5
    // and 7.5.
    QTest::newRow("prices as texts") << false << QJsonValue("12345.67") << QJsonValue("12345.68")
                                     << QJsonValue("12345.67") << QJsonValue("5.00") << QJsonValue("7.50");
    QTest::newRow("prices as numbers") << true << QJsonValue(12345.67) << QJsonValue(12345.68) << QJsonValue(12345.67)
                                       << QJsonValue(5) << QJsonValue(7.5);
}

void TestDevPlatform::largeIdsAndPrices()
{
    QFETCH(bool, numeric);
    QFETCH(QJsonValue, price);
    QFETCH(QJsonValue, written);
    QFETCH(QJsonValue, valor);
    QFETCH(QJsonValue, desconto);
    QFETCH(QJsonValue, taxa);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("seed.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The ids have seven digits and the mask is a large single bit. "numeric_prices" is written as
    // a JSON true or false.
    file.write(QStringLiteral(R"({"restaurant":{"id_pizzaria":4242424,"user":"g","password_md5":"x","api_key":"KG",
                  "numeric_prices":%1},
                  "menus":[{"id_menu":7000001,"item_menu":"Combos"}],
                  "types":[{"id_tipocardapio":7000002,"tipocardapio":"Combos"}],
                  "sizes":[{"id_tamanho":7000003,"nome":"Família"}],
                  "items":[{"id_cardapio":1234567,"id_precoitem":2345678,"id_itemcardapio":3456789,"id":"C",
                            "nome_item":"Combo","preco":12345.67,"id_tipocardapio":7000002,"id_tamanho":7000003,
                            "id_menu":7000001,"mask_cardapio":1048576}]})")
                   .arg(numeric ? "true" : "false")
                   .toUtf8());
    file.close();
    devplatform::Options options;
    options.port = 0;
    options.seedFile = file.fileName();
    DevPlatform large(options);
    QVERIFY2(large.start(), qPrintable(large.errorString()));
    const auto call = [&](const QByteArray &method, const QString &path, const QByteArray &body = QByteArray()) {
        return httpCall(method, QStringLiteral("http://127.0.0.1:%1/prj%2").arg(large.port()).arg(path), body,
                        platformHeaders(QStringLiteral("KG")));
    };

    // Filtered by the seed's own menu, type and size ids, which must match whole.
    const QJsonArray ativos = call("GET", "/api/itens/leritensmenubystatus/7000001/7000002/7000003/1/").json().array();
    QCOMPARE(ativos.size(), 1);
    const QJsonObject item = ativos.first().toObject();
    QCOMPARE(item.value("id_cardapio"), QJsonValue(1234567));
    QCOMPARE(item.value("id_precoitem"), QJsonValue(2345678));
    QCOMPARE(item.value("id_itemcardapio"), QJsonValue(3456789));
    QCOMPARE(item.value("mask_cardapio"), QJsonValue(1048576));
    QCOMPARE(item.value("preco"), price);
    const QJsonArray hh = call("GET", "/api/itens/leritensmenubyhh/7000001/7000002/7000003/").json().array();
    // The happy-hour list shows the normal price as "preconorm", in the same form as "preco".
    QCOMPARE(hh.first().toObject().value("preconorm"), price);

    // The price is written as text in both modes and read back in the seed's chosen form.
    QCOMPARE(call("PUT", "/api/itens/pricebyid", R"({"preco":"12345.68","id_precoitem":2345678})").status, 200);
    QCOMPARE(call("PUT", "/api/itens/statusbyid", R"({"ativo":"0","id_cardapio":1234567})").status, 200);
    // Type and size 0 list across all of them, so the paused item is found by menu alone.
    const QJsonArray pausados = call("GET", "/api/itens/leritensmenubystatus/7000001/0/0/0/").json().array();
    QCOMPARE(pausados.size(), 1);
    QCOMPARE(pausados.first().toObject().value("id_cardapio"), QJsonValue(1234567));
    QCOMPARE(pausados.first().toObject().value("preco"), written);

    // Amounts are given as text. The header and the order list answer with them in the seed's
    // mode.
    const int order = large.createOrder(
        QJsonObject {{"valor", "12345.67"}, {"desconto", "5.00"}, {"taxa_entrega", "7.50"}, {"nome_user", "Ana"}});
    const QJsonObject header
        = call("GET", QStringLiteral("/api/orders/userorder/4242424/%1").arg(order)).json().object();
    QCOMPARE(header.value("valor"), valor);
    QCOMPARE(header.value("desconto"), desconto);
    QCOMPARE(header.value("taxa_entrega"), taxa);
    QCOMPARE(header.value("nome_user"), QJsonValue("Ana"));
    // Bounds of 0 and ten digits cover any current time. The list calls the amounts "val" and
    // "discount".
    const QJsonArray orders = call("GET", "/api/orders/orderlist/4242424/0/9999999999").json().array();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders.first().toObject().value("val"), valor);
    QCOMPARE(orders.first().toObject().value("discount"), desconto);
}

void TestDevPlatform::busyPortFailsStart()
{
    devplatform::Options options;
    // The port the running platform already holds: the second start must fail and name the port.
    options.port = m_platform->port();
    DevPlatform second(options);
    QVERIFY(!second.start());
    QVERIFY(second.errorString().contains(QString::number(options.port)));
    // The failed start does not disturb the running platform.
    QCOMPARE(api("GET", "/api/itens/menu/42").status, 200); // the first one still serves
}

// A stop and start is an outage for the station: what it wrote survives,
// and a server started on port 0 comes back on the same port.
void TestDevPlatform::restartKeepsStateAndPort()
{
    const quint16 port = m_platform->port();
    // A value written before the stop, to be read back after the restart.
    QCOMPARE(api("PUT", "/api/merchants/wait", "{\"id\":42,\"espera\":70}").status, 200);
    m_platform->stop();
    QVERIFY(!m_platform->isRunning());
    QCOMPARE(httpCall("GET", base() + "/prj/api/merchants/getstatus2/42").status, 0); // nobody listens
    QVERIFY2(m_platform->start(), qPrintable(m_platform->errorString()));
    // The platform first started on port 0 comes back on the port it was given then.
    QCOMPARE(m_platform->port(), port);
    QCOMPARE(api("GET", "/api/merchants/getstatus2/42").json().object().value("espera"), QJsonValue("70"));
}

// "/_dev/outage" plays a platform the station cannot reach: it answers the
// request, then refuses connections for the time asked, and comes back on
// the same port with what was written before (a restart would reseed).
void TestDevPlatform::outageStopsAnsweringAndKeepsState()
{
    // A body without "ms", a negative "ms" or an array is refused with 400, and no outage begins.
    QCOMPARE(control("POST", "/outage", "{}").status, 400);
    QCOMPARE(control("POST", "/outage", R"({"ms":-5})").status, 400);
    QCOMPARE(control("POST", "/outage", "[1500]").status, 400);
    QVERIFY(!m_platform->isAway());

    QCOMPARE(api("PUT", "/api/merchants/wait", "{\"id\":42,\"espera\":55}").status, 200);
    const quint16 port = m_platform->port();
    QElapsedTimer clock;
    clock.start();
    // The outage request itself is answered 200 before the platform goes away.
    QCOMPARE(control("POST", "/outage", R"({"ms":1500})").status, 200);
    QVERIFY(m_platform->isAway());
    // Within a second, connections fail and `httpCall` reports status 0. The next check shows this
    // happened inside the 1500 ms.
    QTRY_COMPARE_WITH_TIMEOUT(httpCall("GET", base() + "/prj/api/merchants/getstatus2/42").status, 0, 1000);
    QVERIFY(clock.elapsed() < 1500);

    // The platform returns on its own within five seconds, and not before the 1500 ms asked for.
    QTRY_VERIFY_WITH_TIMEOUT(!m_platform->isAway(), 5000);
    QVERIFY(clock.elapsed() >= 1500);
    QCOMPARE(m_platform->port(), port);
    // The value written before the outage survives, and a reseed would have lost it.
    QCOMPARE(api("GET", "/api/merchants/getstatus2/42").json().object().value("espera"), QJsonValue("55"));
}

// A core application without a GUI provides the event loop that QTRY, QTimer and
// QNetworkAccessManager use.
QTEST_GUILESS_MAIN(TestDevPlatform)
#include "tst_devplatform.moc"
