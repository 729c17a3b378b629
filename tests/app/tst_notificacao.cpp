/*
 * Tests sending push messages, both through the Notificacao dialog and through
 * sendPushNotification directly, against the development platform run by PlatformFixture. init
 * puts the fixture in development mode and clears its recorded requests. It then notes how many
 * pushes the platform already holds, so newPushes returns only the current case's pushes. Each
 * case drives a send, then checks the recorded HTTP requests, the recorded push bodies and the log
 * lines against expectedBody.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>

#include "platform/platformclient.h"
#include "modaldialogs.h"
#include "app/notificacao.h"
#include "platform/pushnotification.h"
#include "platform/requestcore.h"
#include "platformfixture.h"
#include "secondpress.h"
#include "settings/stationsettings.h"

namespace {

// Credentials the development platform returns for its demo restaurant; cases compare the dialog's
// appId() and authorization(), and the push's "Basic " header, against these.
const QString kDemoAppId = QStringLiteral("5eb5a37e-0000-4000-8000-00000000d042");
const QString kDemoKey = QStringLiteral("ZGVtby1wdXNoLWtleS00Mg==");

// QJsonObject equality is by value, so an extra or missing member, or a different type (a numeric
// app_id instead of a string), fails the comparison; only app_id and the "en" content vary between
// cases.
QJsonObject expectedBody(const QString &appId, const QString &message)
{
    return QJsonObject {
        {QStringLiteral("app_id"), appId},
        {QStringLiteral("included_segments"), QStringLiteral("Active Users")},
        {QStringLiteral("data"),
         QJsonObject {{QStringLiteral("title"), QStringLiteral("titulo")},
                      {QStringLiteral("subtitle"), QStringLiteral("subtitulo")}}},
        {QStringLiteral("contents"), QJsonObject {{QStringLiteral("en"), message}}},
    };
}

// The platform has answered every request sent.
void settle()
{
    // Polls apiBusy for up to 15 s; used where a credential read is meant to fail, so no property
    // change exists for QTRY_COMPARE to wait on.
    QTRY_VERIFY_WITH_TIMEOUT(!apiBusy(), 15000);
}

// Types `text` into the open dialog and presses "Enviar".
void sendFrom(QDialog *dialog, const QString &text)
{
    // Both widgets are found by object name; a renamed widget makes findChild return null and
    // these calls crash instead of failing the case.
    dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(text);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pushButton_send")), Qt::LeftButton);
}

} // namespace

// Push messages against the in-process development platform, which stands in
// for the push service in development mode and records what it received:
// the request as sent, the dialog's message and credentials, and that
// neither closing the window nor a silent push service keeps the dialog up.
class TestNotificacao : public QObject
{
    Q_OBJECT

private:
    // Started in initTestCase and stopped in cleanupTestCase, so one platform serves every case.
    PlatformFixture m_fixture;
    // Push count recorded in init, after clear, as the baseline for newPushes.
    int m_pushesBefore = 0;

    // Copies entries from index m_pushesBefore onward; with 3 pushes at the start of a case and 4
    // now, it returns only the fourth, and a list no longer than the baseline gives an empty
    // array.
    QJsonArray newPushes()
    {
        const QJsonArray all = m_fixture.platform().pushNotifications();
        QJsonArray added;
        for (int i = m_pushesBefore; i < all.size(); ++i)
            added.append(all.at(i));
        return added;
    }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestAsReceived_data();
    void requestAsReceived();
    void dialogSendsPrefixedMessage();
    void credentialsNotObtained();
    void credentialsAsNumbers();
    void closeControlSendsNothing();
    void productionAddress();
    void credentialsReadAgainAtSend();
    void secondPressSendsOnce();
    void silentServiceClosesDialog();
};

void TestNotificacao::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
    // The dialog prefixes every message with this name and ": ", which is why expected contents
    // begin "Pizzaria Boa: ".
    platformClient().restaurant.nome = QStringLiteral("Pizzaria Boa");
}

void TestNotificacao::init()
{
    // Runs before every case, so each case starts in development mode with no recorded requests.
    m_fixture.enterDevelopmentMode();
    m_fixture.clear();
    m_pushesBefore = m_fixture.platform().pushNotifications().size();
}

void TestNotificacao::cleanupTestCase()
{
    m_fixture.stop();
}

void TestNotificacao::requestAsReceived_data()
{
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");

    QTest::newRow("with a key") << QStringLiteral("app-1") << QStringLiteral("a2V5LTE=")
                                << QStringLiteral("Pizzaria Boa: Promoção hoje");
    // A null key must omit the Authorization header entirely, and an empty message still carries
    // the name prefix.
    QTest::newRow("empty key: no Authorization")
        << QStringLiteral("app-2") << QString() << QStringLiteral("Pizzaria Boa: ");
}

void TestNotificacao::requestAsReceived()
{
    QFETCH(QString, appId);
    QFETCH(QString, key);
    QFETCH(QString, message);

    // Starts at -1, which is no QNetworkReply error code, so QTRY_COMPARE keeps waiting until the
    // callback has delivered a real reply code.
    int error = -1;
    QObject context;
    sendPushNotification(appId, key, message, pushReplyTimeoutMs, &context, [&error](int reply) { error = reply; });
    QTRY_COMPARE(error, int(QNetworkReply::NoError));

    const QList<devplatform::RecordedRequest> requests = m_fixture.requests();
    QCOMPARE(requests.size(), 1);
    const devplatform::RecordedRequest &request = requests.first();
    QCOMPARE(request.method, QStringLiteral("POST"));
    QCOMPARE(request.path, QStringLiteral("/api/v1/notifications"));
    QCOMPARE(request.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    // Recorded header names are looked up in lower case, whatever case the client sent.
    QCOMPARE(request.headers.contains(QStringLiteral("authorization")), !key.isEmpty());
    if (!key.isEmpty())
        QCOMPARE(request.headers.value(QStringLiteral("authorization")), QStringLiteral("Basic ") + key);
    // Indented JSON, and exactly these members with these types.
    QVERIFY(request.body.contains("\n    \"app_id\""));
    // Comparing parsed objects checks members and types regardless of key order, while the check
    // before it looks at the raw text for four-space indentation.
    QCOMPARE(QJsonDocument::fromJson(request.body).object(), expectedBody(appId, message));

    const QJsonArray pushes = newPushes();
    QCOMPARE(pushes.size(), 1);
    QCOMPARE(pushes.at(0).toObject().value(QStringLiteral("body")).toObject(), expectedBody(appId, message));
    // One send logs exactly one "jsondoc onesignal" line and one "networkPost onesignal 0" line,
    // where 0 is QNetworkReply::NoError; the key text itself must appear in no log line.
    QVERIFY(PlatformFixture::logLines().filter(QStringLiteral("jsondoc onesignal ")).size() == 1);
    QVERIFY(PlatformFixture::logLines().filter(QStringLiteral("networkPost onesignal 0")).size() == 1);
    if (!key.isEmpty())
        QVERIFY(PlatformFixture::logLines().filter(key).isEmpty());
}

void TestNotificacao::dialogSendsPrefixedMessage()
{
    {
        // The restaurant's name is the platform's: shown as typed, never
        // as markup.
        platformClient().restaurant.nome = QStringLiteral("<h1>Pizzaria</h1>");
        // Built in its own scope and the name restored afterwards, so the main dialog below sees
        // the usual name.
        Notificacao marked(platformClient());
        const QLabel *name = marked.findChild<QLabel *>(QStringLiteral("label"));
        QCOMPARE(name->text(), QStringLiteral("<h1>Pizzaria</h1>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        platformClient().restaurant.nome = QStringLiteral("Pizzaria Boa");
    }
    Notificacao dialog(platformClient());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Enviar Notificação"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("Pizzaria Boa"));

    // The credential read is asynchronous, hence QTRY_COMPARE for appId before the plain
    // comparison of authorization.
    dialog.LerAutorizacao(devplatform::DevPlatform::demoRestaurantId());
    QTRY_COMPARE(dialog.appId(), kDemoAppId);
    QCOMPARE(dialog.authorization(), kDemoKey);

    // runModal shows the dialog modally and runs the callback while it is up; after a send the
    // dialog is expected to hide itself.
    runModal(&dialog, [](QDialog *d) { sendFrom(d, QStringLiteral("Promoção hoje")); });
    QVERIFY(!dialog.isVisible());

    const QJsonArray pushes = newPushes();
    QCOMPARE(pushes.size(), 1);
    const QJsonObject push = pushes.at(0).toObject();
    QCOMPARE(push.value(QStringLiteral("body")).toObject(),
             expectedBody(kDemoAppId, QStringLiteral("Pizzaria Boa: Promoção hoje")));
    QCOMPARE(push.value(QStringLiteral("authorization")).toString(), QStringLiteral("Basic ") + kDemoKey);
}

void TestNotificacao::credentialsNotObtained()
{
    // Every credential read fails here, and the push still goes out, with an empty app_id and no
    // authorization.
    m_fixture.failPath(QStringLiteral("/prj/api/apps/lernotifauth/"));

    Notificacao dialog(platformClient());
    dialog.LerAutorizacao(devplatform::DevPlatform::demoRestaurantId());
    settle();
    QVERIFY(dialog.appId().isEmpty());
    QVERIFY(dialog.authorization().isEmpty());

    // Even a null text is sent, and the body then holds only the prefix.
    runModal(&dialog, [](QDialog *d) { sendFrom(d, QString()); });
    const QJsonArray pushes = newPushes();
    QCOMPARE(pushes.size(), 1);
    QCOMPARE(pushes.at(0).toObject().value(QStringLiteral("body")).toObject(),
             expectedBody(QString(), QStringLiteral("Pizzaria Boa: ")));
    QVERIFY(pushes.at(0).toObject().value(QStringLiteral("authorization")).toString().isEmpty());
}

// A platform that keeps the push credentials as numbers sends them as JSON
// numbers: the push goes with them written out in full, not without them.
void TestNotificacao::credentialsAsNumbers()
{
    // 1234567890123 is beyond the 32-bit int range, so the expected app_id string holds all
    // thirteen digits.
    m_fixture.answerPath(QStringLiteral("/prj/api/apps/lernotifauth/"),
                         R"({"app_id":1234567890123,"authorization":987654321})");

    Notificacao dialog(platformClient());
    dialog.LerAutorizacao(devplatform::DevPlatform::demoRestaurantId());
    QTRY_COMPARE(dialog.appId(), QStringLiteral("1234567890123"));
    QCOMPARE(dialog.authorization(), QStringLiteral("987654321"));

    runModal(&dialog, [](QDialog *d) { sendFrom(d, QStringLiteral("Promoção hoje")); });
    const QJsonArray pushes = newPushes();
    QCOMPARE(pushes.size(), 1);
    const QJsonObject push = pushes.at(0).toObject();
    QCOMPARE(push.value(QStringLiteral("body")).toObject(),
             expectedBody(QStringLiteral("1234567890123"), QStringLiteral("Pizzaria Boa: Promoção hoje")));
    QCOMPARE(push.value(QStringLiteral("authorization")).toString(), QStringLiteral("Basic 987654321"));
}

void TestNotificacao::closeControlSendsNothing()
{
    Notificacao dialog(platformClient());
    dialog.LerAutorizacao(devplatform::DevPlatform::demoRestaurantId());
    settle();
    // Drops the credential read recorded above, so requests() afterwards counts only what closing
    // or rejecting causes.
    m_fixture.clear();
    runModal(&dialog, [](QDialog *d) {
        d->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(QStringLiteral("não vai"));
        // close() here and reject() in a second opening each end the dialog without pressing
        // "Enviar".
        d->close();
    });
    runModal(&dialog, [](QDialog *d) { d->reject(); });
    QVERIFY(newPushes().isEmpty());
    QVERIFY(m_fixture.requests().isEmpty());
}

void TestNotificacao::productionAddress()
{
    // A non-localhost host gives the public push service's HTTPS address; localhost gives plain
    // HTTP on the fixture's own port.
    platformClient().host = QStringLiteral("api.zelpato.example");
    QCOMPARE(pushNotificationUrl(), QStringLiteral("https://onesignal.com/api/v1/notifications"));
    platformClient().host = QStringLiteral("localhost");
    QCOMPARE(pushNotificationUrl(), QStringLiteral("http://localhost:%1/api/v1/notifications").arg(m_fixture.port()));
}

// The read at opening got no answer, the one "Enviar" makes did: the push
// goes with the shop's credentials instead of without them.
void TestNotificacao::credentialsReadAgainAtSend()
{
    // Only the first read fails (count 1), so the read made at send succeeds and the GET attempts
    // total 2.
    m_fixture.failPath(QStringLiteral("/prj/api/apps/lernotifauth/"), 1);

    Notificacao dialog(platformClient());
    dialog.LerAutorizacao(devplatform::DevPlatform::demoRestaurantId());
    settle();
    QVERIFY(dialog.appId().isEmpty());

    runModal(&dialog, [](QDialog *d) { sendFrom(d, QStringLiteral("Promoção hoje")); });
    QVERIFY(!dialog.isVisible());
    QCOMPARE(m_fixture.attempts(QStringLiteral("GET"), QStringLiteral("/api/apps/lernotifauth/")), 2);
    const QJsonArray pushes = newPushes();
    QCOMPARE(pushes.size(), 1);
    const QJsonObject push = pushes.at(0).toObject();
    QCOMPARE(push.value(QStringLiteral("body")).toObject(),
             expectedBody(kDemoAppId, QStringLiteral("Pizzaria Boa: Promoção hoje")));
    QCOMPARE(push.value(QStringLiteral("authorization")).toString(), QStringLiteral("Basic ") + kDemoKey);
}

// While the push waits for the service, "Enviar" is off and a second press
// (a double click, or the slot reached another way) sends nothing: the app's
// users get the message once. The button is on again for the next opening.
void TestNotificacao::secondPressSendsOnce()
{
    const QString push = QStringLiteral("/api/v1/notifications");
    // Only the first POST is held back, by 400 ms, which leaves time for the second press while
    // the push waits.
    m_fixture.delayPath(push, 400, 1);

    Notificacao dialog(platformClient());
    dialog.LerAutorizacao(devplatform::DevPlatform::demoRestaurantId());
    settle();
    auto *send = dialog.findChild<QPushButton *>(QStringLiteral("pushButton_send"));
    // Once the platform has seen a POST, this presses again through the named slot, recording
    // whether it pressed and whether the button was enabled at that moment.
    const auto press = pressAgainWhile(send, &dialog, "on_pushButton_send_clicked",
                                       [&] { return m_fixture.attempts(QStringLiteral("POST"), push) > 0; });
    runModal(&dialog, [](QDialog *d) { sendFrom(d, QStringLiteral("Uma vez")); });

    QVERIFY(press->made);
    QVERIFY(!press->buttonEnabled);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(m_fixture.attempts(QStringLiteral("POST"), push), 1);
    QCOMPARE(newPushes().size(), 1);
    // The button is enabled again after the dialog closes, ready for its next opening.
    QVERIFY(send->isEnabled());
}

// A push service that does not answer: the wait is bounded, the request is
// given up and the dialog closes as after any failure. The platform answers
// only after the test ends, so this case comes last.
void TestNotificacao::silentServiceClosesDialog()
{
    // The 60 s delay far exceeds the 200 ms push timeout set below, so the reply is cancelled and
    // logged with OperationCanceledError rather than 0.
    m_fixture.delayPath(QStringLiteral("/api/v1/notifications"), 60000);

    Notificacao dialog(platformClient());
    dialog.setPushTimeout(200);
    runModal(
        &dialog, [](QDialog *d) { sendFrom(d, QStringLiteral("tarde")); }, 30000);
    QVERIFY(!dialog.isVisible());
    const QStringList posted = PlatformFixture::logLines().filter(QStringLiteral("networkPost onesignal "));
    QCOMPARE(posted.size(), 1);
    QVERIFY2(posted.first().startsWith(
                 QStringLiteral("networkPost onesignal %1 ").arg(int(QNetworkReply::OperationCanceledError))),
             qPrintable(posted.first()));
    // The platform records no push, because its delayed answer has not been processed when the
    // case ends.
    QVERIFY(newPushes().isEmpty());
}

QTEST_MAIN(TestNotificacao)
#include "tst_notificacao.moc"
