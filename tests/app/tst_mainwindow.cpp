#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "app/configuracao.h"
#include "app/mainwindow.h"
#include "modaldialogs.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"
#include "station/brokerpublisher.h"
#include "station/stationconfig.h"
#include "station/stationmessages.h"
#include "tcprelay.h"
#include "windowfixture.h"

// The main window as a whole: the start-up log-in against an in-process
// development platform, and the broker link against the private RabbitMQ
// node (a BrokerPeer plays the other stations). Every case runs a fresh
// window in a fresh working directory with its own config.conf; the process-
// wide settings and state are reset in between.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void loginFillsRecordAndChoosesMode_data();
    void loginFillsRecordAndChoosesMode();
    void refusedLoginRetriesWithoutBox_data();
    void refusedLoginRetriesWithoutBox();
    void configurationDialogOpensFromConstructor();
    void newLoginWithShiftsBringsBackAutomaticMode();

    void receivingChainStoresPayloadText();
    void publishingChainKeepsEveryMessageInOrder();
    void statusMessageMovesTheRadioButtons();
    void closeLojaClosesShopAndWindow();
    void orderAnnouncementsOutliveFollowingMessages_data();
    void orderAnnouncementsOutliveFollowingMessages();
    void survivesBrokerOutage();
    void droppedMessagesAreShown();

private:
    // A logged-in window whose log-in has taken full effect.
    bool startStation() { return m_fixture.startStation(WindowFixture::Bound::Processed); }
    // Today's shifts, as the log-in reads them.
    void setShifts(const QByteArray &shifts);
    int loginAttempts() const;
    QList<QJsonObject> shopStatusWrites() const;

    WindowFixture m_fixture;
    PlatformFixture &m_platform = m_fixture.platform();
};

void TestMainWindow::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
}

void TestMainWindow::cleanupTestCase()
{
    m_fixture.stop();
}

void TestMainWindow::init()
{
    QString error;
    QVERIFY2(m_fixture.beginCase(&error), qPrintable(error));
    // The demo seed's shifts depend on the week day; a fixed all-day shift
    // keeps the station in automatic mode whatever day the tests run.
    setShifts(kAllDayShift);
}

void TestMainWindow::cleanup()
{
    m_fixture.endCase();
}

void TestMainWindow::setShifts(const QByteArray &shifts)
{
    m_platform.platform().clearFaults();
    m_platform.answerPath(QString::fromLatin1(kShiftsPath), shifts);
}

// Each log-in call is one request (the credentials go with it).
int TestMainWindow::loginAttempts() const
{
    return m_platform.requests(QStringLiteral("GET"), QStringLiteral("/prj/api/merchants/getid/")).size();
}

QList<QJsonObject> TestMainWindow::shopStatusWrites() const
{
    QList<QJsonObject> bodies;
    for (const devplatform::RecordedRequest &request :
         m_platform.requests(QStringLiteral("PUT"), QStringLiteral("/prj/api/merchants/status")))
        bodies.append(QJsonDocument::fromJson(request.body).object());
    return bodies;
}

// ---- Log-in ---------------------------------------------------------------------

void TestMainWindow::loginFillsRecordAndChoosesMode_data()
{
    QTest::addColumn<QByteArray>("shifts");
    QTest::addColumn<int>("manualMode");
    QTest::newRow("shift today: automatic") << QByteArray(kAllDayShift) << 0;
    QTest::newRow("no shift today: manual") << QByteArray("[]") << 1;
}

void TestMainWindow::loginFillsRecordAndChoosesMode()
{
    QFETCH(QByteArray, shifts);
    QFETCH(int, manualMode);
    setShifts(shifts);

    MainWindow *window = m_fixture.createStation();
    QVERIFY(m_fixture.waitUntilLoggedIn());
    QCOMPARE(window->restaurantId(), kRestaurant);

    const QJsonObject seeded = m_platform.restaurant();
    const RestaurantInfo &info = platformClient().restaurant;
    QCOMPARE(info.nome, QStringLiteral("Pizzaria Demo Zelpato"));
    QCOMPARE(info.endereco, seeded.value(QStringLiteral("endereco")).toString());
    QCOMPARE(info.bairro, seeded.value(QStringLiteral("bairro")).toString());
    QCOMPARE(info.cidade, seeded.value(QStringLiteral("cidade")).toString());
    QCOMPARE(info.fone1, seeded.value(QStringLiteral("fone1")).toString());
    QCOMPARE(info.cnpj, seeded.value(QStringLiteral("cnpj")).toString());

    // The mode chosen after the log-in goes out as a shop-status message,
    // carrying the shop's status and waiting time as the platform has them.
    const QString expected = QStringLiteral("statussite:42:%1:%2:%3")
                                 .arg(seeded.value(QStringLiteral("status")).toInt())
                                 .arg(manualMode)
                                 .arg(seeded.value(QStringLiteral("espera")).toInt());
    QVERIFY2(m_fixture.waitFor([&] { return m_fixture.peer().received().contains(expected); }, 10000),
             qPrintable(m_fixture.peer().received().join(QLatin1Char('\n'))));
    QCOMPARE(window->currentManualMode(), manualMode);
    auto *automatic = qobject_cast<QRadioButton *>(m_fixture.widget("radioButton_auto"));
    auto *manual = qobject_cast<QRadioButton *>(m_fixture.widget("radioButton_manual"));
    QVERIFY(automatic && manual);
    QCOMPARE(automatic->isEnabled(), manualMode == 0);
    QCOMPARE(automatic->isChecked(), manualMode == 0);
    QCOMPARE(manual->isChecked(), manualMode == 1);

    // The labels change at the slow cadence's repaint.
    window->task();
    QCOMPARE(m_fixture.labelText("label_nomeRest"), QStringLiteral("Pizzaria Demo Zelpato"));
    QCOMPARE(m_fixture.labelText("label_usuario"), QStringLiteral("Usuário logado!"));
    QVERIFY(m_fixture.widget("label_usuario")->styleSheet().contains(QLatin1String("green")));
    QVERIFY(m_fixture.widget("label_conexao")->styleSheet().contains(QLatin1String("green")));
    QVERIFY(!m_fixture.labelText("label_conexao").isEmpty());
    QVERIFY(m_fixture.labelText("label_conexao") != QStringLiteral("[conexão Zelpato]"));
}

void TestMainWindow::refusedLoginRetriesWithoutBox_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("loginReply"); // scripted getid answer; empty: the platform's own
    QTest::addColumn<QString>("digest"); // sent in the getid path; empty: not checked

    QTest::newRow("wrong password") << QStringLiteral("errada") << QByteArray()
                                    << QStringLiteral("a31934528e67fdbad33104edbf235584");
    // The empty password's digest and a reply without "id_pizzaria" are
    // the catalogue's and the core's tests.
}

void TestMainWindow::refusedLoginRetriesWithoutBox()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, loginReply);
    QFETCH(QString, digest);
    QVERIFY(m_fixture.writeConfig(0, password));
    if (!loginReply.isEmpty())
        m_platform.answerPath(QStringLiteral("/prj/api/merchants/getid/"), loginReply);

    QElapsedTimer clock;
    clock.start();
    MainWindow *window = m_fixture.createStation();
    ModalWatcher watcher; // answers (and records) any box that should not be there
    QVERIFY(m_fixture.waitFor([this] { return loginAttempts() >= 2; }, 9000));
    // Retried on the 3 s log-in cadence, not on every 300 ms tick.
    QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));

    if (!digest.isEmpty()) {
        const QString path
            = m_platform.requests(QStringLiteral("GET"), QStringLiteral("/prj/api/merchants/getid/")).first().path;
        QCOMPARE(path, QStringLiteral("/prj/api/merchants/getid/demo/%1").arg(digest));
    }
    QVERIFY2(watcher.seen().isEmpty(), qPrintable(watcher.report()));
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(window->isVisible());
    QVERIFY(!window->isInitialised());
    QCOMPARE(window->restaurantId(), 0);
    QCOMPARE(window->core().loginText(), QStringLiteral("Nome de usuário ou senha incorretos!!!"));
    for (const char *name : {"pushButton_espera", "pushButton_status", "pushButton_gerenciar", "pushButton_numpedido"})
        QVERIFY2(!m_fixture.widget(name)->isEnabled(), name);
    QCOMPARE(m_fixture.labelText("label_usuario"), QStringLiteral("[usuário]"));
    QCOMPARE(m_fixture.labelText("label_conexao"), QStringLiteral("[conexão Zelpato]"));
    QCOMPARE(m_fixture.labelText("label_nomeRest"), QStringLiteral("TextLabel"));
    QVERIFY(m_fixture.peer().receivedStartingWith(QStringLiteral("statussite:")).isEmpty());
}

// Without config.conf the configuration dialog comes up as the window is
// built, before anything else is shown; the file it saved is read when it
// closes, and the log-in follows.
void TestMainWindow::configurationDialogOpensFromConstructor()
{
    QVERIFY(QFile::remove(QString::fromLatin1(kConfigFileName)));
    bool openedByConstruction = false;
    ModalWatcher watcher;
    watcher.expectDialog(
        [&](QWidget *dialog) {
        // What the operator's "Salvar" leaves behind.
        QVERIFY(m_fixture.writeConfig());
        static_cast<QDialog *>(dialog)->reject();
        },
        "Configuracao");
    MainWindow *window = m_fixture.createStation();
    // Open, not waited for: it is up (modal) once the window is built.
    for (QWidget *w : QApplication::topLevelWidgets())
        openedByConstruction |= w->inherits("Configuracao") && w->isVisible();
    QVERIFY(openedByConstruction);

    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QCOMPARE(stationSettings().user, devplatform::DevPlatform::demoUser());
    // The dialog's action logs in itself; the start-up log-in follows.
    QVERIFY(m_fixture.waitFor([window] { return window->restaurantId() == kRestaurant; }, 10000));
    QVERIFY(m_fixture.waitUntilLoggedIn());
}

// A day without shifts disables automatic mode; the next log-in (after the
// configuration dialog) that finds shifts enables it again, without
// changing the mode.
void TestMainWindow::newLoginWithShiftsBringsBackAutomaticMode()
{
    setShifts("[]");
    QVERIFY(startStation());
    QVERIFY(!m_fixture.widget("radioButton_auto")->isEnabled());
    QCOMPARE(m_fixture.window()->currentManualMode(), 1);

    setShifts(kAllDayShift);
    ModalWatcher watcher;
    watcher.expectDialog([](QWidget *dialog) { static_cast<QDialog *>(dialog)->reject(); }, "Configuracao");
    auto *action = m_fixture.window()->findChild<QAction *>(QStringLiteral("actionAbrir_CFG"));
    QVERIFY(action);
    action->trigger();
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));

    QVERIFY(m_fixture.waitFor([this] { return m_fixture.widget("radioButton_auto")->isEnabled(); }, 10000));
    QCOMPARE(m_fixture.window()->currentManualMode(), 1);
}

// ---- Broker link ------------------------------------------------------------------

// The payload is the text up to its first zero byte, read as UTF-8.
void TestMainWindow::receivingChainStoresPayloadText()
{
    QVERIFY(startStation());
    const QList<QPair<QByteArray, QString>> cases {
        {QByteArray("sonda:0:antes\0depois", 20), QStringLiteral("sonda:0:antes")},
        {QByteArray("sonda:0:p\xc3\xa3o de a\xc3\xa7\xc3\xba"
                    "car"),
         QStringLiteral("sonda:0:pão de açúcar")},
    };
    for (const auto &sent : cases)
        QVERIFY(m_fixture.peer().publish(sent.first));
    for (const auto &sent : cases) {
        QVERIFY2(m_fixture.waitFor([&] { return spyHas(m_fixture.processed(), sent.second); }, 5000),
                 qPrintable(sent.second));
        QVERIFY(spyHas(m_fixture.stored(), sent.second));
    }
}

void TestMainWindow::publishingChainKeepsEveryMessageInOrder()
{
    QVERIFY(startStation());
    const QString prefix = QStringLiteral("teste:0:%1:").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QStringList sent;
    // Handed over back to back: a later message must not cancel an earlier one.
    for (int i = 1; i <= 6; ++i) {
        sent.append(prefix + QString::number(i));
        m_fixture.window()->enviarMsg(sent.last());
    }
    QVERIFY(
        m_fixture.waitFor([&] { return m_fixture.peer().receivedStartingWith(prefix).size() >= sent.size(); }, 10000));
    QCOMPARE(m_fixture.peer().receivedStartingWith(prefix), sent);
    QCOMPARE(m_fixture.window()->publisher()->pendingCount(), 0);
}

// A mode chosen at another station reaches this one through the broker and
// shows on its radio buttons, without publishing again.
void TestMainWindow::statusMessageMovesTheRadioButtons()
{
    QVERIFY(startStation());
    auto *automatic = qobject_cast<QRadioButton *>(m_fixture.widget("radioButton_auto"));
    auto *manual = qobject_cast<QRadioButton *>(m_fixture.widget("radioButton_manual"));
    QVERIFY(automatic->isChecked());
    const int sentBefore = m_fixture.sent().size();

    QVERIFY(m_fixture.sendAndProcess(QStringLiteral("statussite:42:1:1:35")));
    QVERIFY(manual->isChecked());
    QVERIFY(!automatic->isChecked());
    QCOMPARE(m_fixture.window()->currentEspera(), 35);
    QVERIFY(m_fixture.sendAndProcess(QStringLiteral("statussite:42:0:0:20")));
    QVERIFY(automatic->isChecked());
    for (int i = sentBefore; i < m_fixture.sent().size(); ++i) {
        const QString published = m_fixture.sent().at(i).value(0).toString();
        QVERIFY2(!published.startsWith(QLatin1String("statussite:")), qPrintable(published));
    }
}

void TestMainWindow::closeLojaClosesShopAndWindow()
{
    QVERIFY(startStation());
    QVERIFY(writeSucceeded(callAndWait(updateStatusCall(kRestaurant, 1)))); // the shop is open before
    m_platform.platform().clearRequests();

    // The button only publishes; the window closes when the message comes back.
    QAbstractButton *button = m_fixture.button("pushButton_fechar");
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(m_fixture.waitFor([this] { return !m_fixture.window()->isVisible(); }, 10000));
    QVERIFY(m_fixture.peer().received().contains(QStringLiteral("closeloja:42:0:4")));

    const QList<QJsonObject> bodies = shopStatusWrites();
    QCOMPARE(bodies.size(), 1);
    QCOMPARE(bodies.first().value(QStringLiteral("status")).toString(), QStringLiteral("CLOSED"));
    QCOMPARE(bodies.first().value(QStringLiteral("id_pizzaria")).toInt(), kRestaurant);
    QCOMPARE(m_platform.restaurant().value(QStringLiteral("status")).toInt(), 0);
}

void TestMainWindow::orderAnnouncementsOutliveFollowingMessages_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("announced");
    QTest::newRow("own restaurant, heartbeat right after")
        << QStringList {"status:42:57:1", "instancia:42:outro-computador:1"} << 57 << true;
    QTest::newRow("other restaurant, its traffic right after")
        << QStringList {"status:43:58:2", "statussite:43:1:0:10", "pedido_novo:43:900"} << 58 << true;
}

void TestMainWindow::orderAnnouncementsOutliveFollowingMessages()
{
    QFETCH(QStringList, messages);
    QFETCH(int, order);
    QFETCH(bool, announced);
    QVERIFY(startStation());
    for (const QString &message : messages)
        QVERIFY(m_fixture.peer().publish(message.toUtf8()));
    QVERIFY(m_fixture.waitFor([&] { return spyHas(m_fixture.processed(), messages.last()); }, 5000));
    StationCore &core = m_fixture.window()->core();
    QCOMPARE(core.takeAnnouncement(order), announced);
    // Taken out: a second dialog of the same order does not find it again.
    QVERIFY(!core.takeAnnouncement(order));
}

// The broker goes away while the window runs and comes back on the same
// port: nothing quits, the receiving connection comes back by itself, and a
// message handed over during the outage goes out once the broker is back.
void TestMainWindow::survivesBrokerOutage()
{
    TcpRelay relay(testBrokerPort());
    QVERIFY(relay.listen());
    QVERIFY(m_fixture.writeConfig(relay.port()));
    QVERIFY(startStation());
    MainWindow *window = m_fixture.window();
    BrokerPeer &peer = m_fixture.peer();
    BrokerPublisher *publisher = window->publisher();
    publisher->setRetryLimits(60000, 3000, 500);
    const QString prefix = QStringLiteral("teste:0:%1:").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Leaves an idle publishing connection for the outage to break.
    window->enviarMsg(prefix + QStringLiteral("antes"));
    QVERIFY(m_fixture.waitFor([&] { return peer.received().contains(prefix + QStringLiteral("antes")); }, 10000));

    // The station's own heartbeats go out in second 0 of every minute and
    // would be pending too: the outage keeps clear of them.
    QVERIFY(QTest::qWaitFor(
        [] {
        const int second = QTime::currentTime().second();
        return second >= 3 && second <= 40;
        },
        40000));
    relay.takeDown();
    QVERIFY(m_fixture.waitFor([window] { return !window->receiver()->isConnected(); }, 10000));
    // Handed over while the broker is away: kept, retried, and none of them
    // cancels another.
    const QStringList during {prefix + QStringLiteral("durante1"), prefix + QStringLiteral("durante2"),
                              prefix + QStringLiteral("durante3")};
    for (const QString &message : during)
        window->enviarMsg(message);
    QVERIFY(!m_fixture.waitFor([&] { return peer.receivedStartingWith(prefix + QStringLiteral("durante")).size() > 0; },
                               1500));
    QCOMPARE(publisher->pendingCount(), during.size());
    QVERIFY(window->isVisible());

    QVERIFY(relay.bringBack());
    QVERIFY2(m_fixture.waitFor(
                 [&] { return peer.receivedStartingWith(prefix + QStringLiteral("durante")).size() >= during.size(); },
                 10000),
             qPrintable(peer.received().join(QLatin1Char('\n'))));
    QCOMPARE(peer.receivedStartingWith(prefix + QStringLiteral("durante")), during);
    QTRY_COMPARE(publisher->pendingCount(), 0); // the broker's confirms may follow the deliveries

    QVERIFY(m_fixture.waitUntilBound(WindowFixture::Bound::Processed)); // the receiver consumes again
    QVERIFY(window->isVisible());
    QVERIFY(!m_fixture.quitRequested());
}

QTEST_MAIN(TestMainWindow)
// A message the publisher gives up is shown to the operator in a balloon
// that says what the other stations missed; a lost heartbeat is not.
void TestMainWindow::droppedMessagesAreShown()
{
    TcpRelay relay(testBrokerPort());
    QVERIFY(relay.listen());
    QVERIFY(m_fixture.writeConfig(relay.port()));
    QVERIFY(startStation());
    MainWindow *window = m_fixture.window();
    window->publisher()->setRetryLimits(2000, 1000, 200);
    QSignalSpy balloons(window, &MainWindow::balloonShown);
    QSignalSpy dropped(window->publisher(), &BrokerPublisher::messageDropped);
    relay.takeDown();

    window->enviarMsg(instanciaMessage(42, QStringLiteral("outra"), 1));
    window->enviarMsg(closeLojaMessage(42));
    QTRY_VERIFY_WITH_TIMEOUT(dropped.size() >= 2, 10000);
    const QList<QVariant> expected {
        QStringLiteral("Broker"),
        QStringLiteral("O fechamento da loja não chegou às outras estações (broker inacessível)")};
    QVERIFY2(balloons.contains(expected), qPrintable(QString::number(balloons.size())));
    for (const QList<QVariant> &balloon : qAsConst(balloons))
        QVERIFY(balloon == expected || balloon.at(0).toString() != QLatin1String("Broker"));
}

#include "tst_mainwindow.moc"
