#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "platform/platformclient.h"
#include "station/brokerlink.h"
#include "app/mainwindow.h"
#include "station/stationstate.h"
#include "devplatform.h"
#include "modaldialogs.h"
#include "tcprelay.h"
#include "platform/catalogue.h"
#include "settings/configfile.h"
#include "station/stationconfig.h"
#include "app/configuracao.h"
#include "settings/stationsettings.h"

#include "brokerpeer.h"
#include "windowtestsupport.h"

// The main window as a whole: the start-up log-in against an in-process
// development platform, and the broker link against the private RabbitMQ
// node (a BrokerPeer plays the other stations). Every case runs a fresh
// window in a fresh working directory with its own config.conf; the process-
// wide settings and state are reset in between.
class TstMainWindow : public QObject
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

private:
    bool writeConfig(const QString &password, quint16 brokerPort = BrokerPeer::brokerPort());
    void createStation();
    bool startStation();
    bool waitUntilBound();
    bool sendAndProcess(const QString &text);
    bool waitFor(const std::function<bool()> &condition, int timeoutMs);
    QList<devplatform::RecordedRequest> requestsTo(const QString &method, const QString &prefix) const;
    int loginAttempts() const;
    QWidget *widget(const char *name) const;
    QString labelText(const char *name) const;
    // Opens the shop on the platform, as the test's own client.
    bool openShopOnPlatform();
    int platformShopStatus() const;
    QStringList statusWrites() const;

    std::unique_ptr<devplatform::DevPlatform> m_platform;
    std::unique_ptr<BrokerPeer> m_peer;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDir;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_stored;
    std::unique_ptr<QSignalSpy> m_processed;
    bool m_quitRequested = false;
};

void TstMainWindow::initTestCase()
{
    // Closing the last window must not end anything here; an explicit quit
    // is what survivesBrokerOutage looks for.
    QApplication::setQuitOnLastWindowClosed(false);
    m_startDir = QDir::currentPath();

    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ZELPATO_DEV_PORT", &ok);
    QVERIFY2(ok && port > 0 && port < 65536, "ZELPATO_DEV_PORT is not set to a port");
    devplatform::Options options;
    options.address = QStringLiteral("127.0.0.1");
    options.port = quint16(port);
    m_platform = std::make_unique<devplatform::DevPlatform>(options);
    QVERIFY2(m_platform->start(), qPrintable(m_platform->errorString()));

    m_peer = std::make_unique<BrokerPeer>();
    QVERIFY2(m_peer->start(), "no RabbitMQ on 127.0.0.1:ZELPATO_AMQP_PORT; run through scripts/test");
}

void TstMainWindow::cleanupTestCase()
{
    m_peer.reset();
    if (m_platform)
        m_platform->stop();
}

void TstMainWindow::init()
{
    stationSettings() = StationSettings();
    stationState() = StationState();
    platformClient() = PlatformClient();
    m_platform->clearRequests();
    m_platform->clearFaults();
    // The demo seed's shifts depend on the week day; a fixed all-day shift
    // keeps the station in automatic mode whatever day the tests run.
    m_platform->addFault({QString::fromLatin1(kShiftsPath), 0, 200, QByteArray(kAllDayShift), -1});
    m_peer->clear();
    m_quitRequested = false;

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(writeConfig(devplatform::DevPlatform::demoPassword()));
    const QString assets = QStringLiteral(ZELPATO_SOURCE_DIR "/assets");
    QVERIFY(copyFolder(assets + QStringLiteral("/sound"), m_dir->filePath(QStringLiteral("sound"))));
    QVERIFY(copyFolder(assets + QStringLiteral("/images"), m_dir->filePath(QStringLiteral("images"))));
}

void TstMainWindow::cleanup()
{
    // Every call carried the credentials on its first attempt.
    QCOMPARE(m_platform->challengedRequests(), 0);
    m_stored.reset();
    m_processed.reset();
    m_window.reset();
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

bool TstMainWindow::writeConfig(const QString &password, quint16 brokerPort)
{
    ConfigForm form;
    form.user = devplatform::DevPlatform::demoUser();
    form.password = password;
    form.hostname = QStringLiteral("localhost");
    form.brokerUser = QStringLiteral("guest");
    form.brokerPassword = QStringLiteral("guest");
    form.virtualHost = QStringLiteral("/");
    form.brokerPort = QString::number(brokerPort);
    form.apiKey = devplatform::DevPlatform::demoApiKey();
    return saveConfigFile(QString::fromLatin1(kConfigFileName), form);
}

// What the program entry does: construct, start the receiver, show.
void TstMainWindow::createStation()
{
    m_window = std::make_unique<MainWindow>();
    m_stored = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::messageStored);
    m_processed = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::messageProcessed);
    m_window->startReceiver();
    m_window->show();
}

// A station that has logged in and whose queue is bound.
bool TstMainWindow::startStation()
{
    createStation();
    return waitFor([this] { return m_window->isInitialised(); }, 10000) && waitUntilBound();
}

// Publishes a probe until the station stores it (from then on the station's
// queue sees everything the peer publishes) and waits until it is processed.
bool TstMainWindow::waitUntilBound()
{
    const QString probe = QStringLiteral("sonda:0:%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        m_peer->publish(probe.toUtf8());
        if (waitFor([&] { return spyHas(*m_stored, probe); }, 300)) {
            // Processed too: whatever came before it (the log-in's own status
            // message) has taken effect.
            return waitFor([&] { return spyHas(*m_processed, probe); }, 5000);
        }
    }
    return false;
}

bool TstMainWindow::sendAndProcess(const QString &text)
{
    return m_peer->publish(text.toUtf8()) && waitFor([&] { return spyHas(*m_processed, text); }, 5000);
}

// Waits in a local event loop. QCoreApplication::exit() ends every running
// loop with its code (0 for quit) and makes later ones return at once, so a
// loop that did not end through this function tells that the application
// was asked to quit meanwhile.
bool TstMainWindow::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.exit(1);
    });
    poll.start(20);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, [&] { loop.exit(2); });
    deadline.start(timeoutMs);
    const int result = loop.exec();
    if (result != 1 && result != 2 && !m_quitRequested) {
        m_quitRequested = true;
        qWarning("the application was asked to quit");
    }
    return result == 1 || condition();
}

QList<devplatform::RecordedRequest> TstMainWindow::requestsTo(const QString &method, const QString &prefix) const
{
    QList<devplatform::RecordedRequest> matching;
    const QList<devplatform::RecordedRequest> all = m_platform->requests();
    for (const devplatform::RecordedRequest &request : all) {
        if (request.method == method && request.path.startsWith(prefix))
            matching.append(request);
    }
    return matching;
}

// Each log-in call is one request (the credentials go with it).
int TstMainWindow::loginAttempts() const
{
    return requestsTo(QStringLiteral("GET"), QStringLiteral("/prj/api/merchants/getid/")).size();
}

bool TstMainWindow::openShopOnPlatform()
{
    return loadStationSettings(QString::fromLatin1(kConfigFileName))
        && atualizaStatusApi(kRestaurant, 1) && platformShopStatus() == 1;
}

int TstMainWindow::platformShopStatus() const
{
    return m_platform->state().value(QStringLiteral("restaurant")).toObject().value(QStringLiteral("status")).toInt();
}

// The "status" values of the shop-status writes the platform received.
QStringList TstMainWindow::statusWrites() const
{
    QStringList written;
    for (const devplatform::RecordedRequest &request : requestsTo(QStringLiteral("PUT"), QStringLiteral("/prj/api/merchants/status")))
        written.append(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("status")).toString());
    return written;
}

QWidget *TstMainWindow::widget(const char *name) const
{
    return m_window->findChild<QWidget *>(QString::fromLatin1(name));
}

QString TstMainWindow::labelText(const char *name) const
{
    auto *label = m_window->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// ---- Log-in ---------------------------------------------------------------------

void TstMainWindow::loginFillsRecordAndChoosesMode_data()
{
    QTest::addColumn<QByteArray>("shifts");
    QTest::addColumn<int>("manualMode");
    QTest::newRow("shift today: automatic") << QByteArray(kAllDayShift) << 0;
    QTest::newRow("no shift today: manual") << QByteArray("[]") << 1;
}

void TstMainWindow::loginFillsRecordAndChoosesMode()
{
    QFETCH(QByteArray, shifts);
    QFETCH(int, manualMode);
    m_platform->clearFaults();
    m_platform->addFault({QString::fromLatin1(kShiftsPath), 0, 200, shifts, -1});

    createStation();
    QVERIFY(waitFor([this] { return m_window->isInitialised(); }, 10000));
    QCOMPARE(m_window->restaurantId(), kRestaurant);

    const QJsonObject seeded = m_platform->state().value(QStringLiteral("restaurant")).toObject();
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
    QVERIFY2(waitFor([&] { return m_peer->received().contains(expected); }, 10000),
             qPrintable(m_peer->received().join(QLatin1Char('\n'))));
    QCOMPARE(m_window->currentManualMode(), manualMode);
    auto *automatic = qobject_cast<QRadioButton *>(widget("radioButton_auto"));
    auto *manual = qobject_cast<QRadioButton *>(widget("radioButton_manual"));
    QVERIFY(automatic && manual);
    QCOMPARE(automatic->isEnabled(), manualMode == 0);
    QCOMPARE(automatic->isChecked(), manualMode == 0);
    QCOMPARE(manual->isChecked(), manualMode == 1);

    // The labels change at the slow cadence's repaint.
    m_window->task();
    QCOMPARE(labelText("label_nomeRest"), QStringLiteral("Pizzaria Demo Zelpato"));
    QCOMPARE(labelText("label_usuario"), QStringLiteral("Usuário logado!"));
    QVERIFY(widget("label_usuario")->styleSheet().contains(QLatin1String("green")));
    QVERIFY(widget("label_conexao")->styleSheet().contains(QLatin1String("green")));
    QVERIFY(!labelText("label_conexao").isEmpty());
    QVERIFY(labelText("label_conexao") != QStringLiteral("[conexão Zelpato]"));
}

void TstMainWindow::refusedLoginRetriesWithoutBox_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("loginReply");   // scripted getid answer; empty: the platform's own
    QTest::addColumn<QString>("digest");          // sent in the getid path; empty: not checked

    QTest::newRow("wrong password") << QStringLiteral("errada") << QByteArray()
                                    << QStringLiteral("a31934528e67fdbad33104edbf235584");
    // The empty password's digest and a reply without "id_pizzaria" are
    // the catalogue's and the core's tests.
}

void TstMainWindow::refusedLoginRetriesWithoutBox()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, loginReply);
    QFETCH(QString, digest);
    QVERIFY(writeConfig(password));
    if (!loginReply.isEmpty())
        m_platform->addFault({QStringLiteral("/prj/api/merchants/getid/"), 0, 200, loginReply, -1});

    QElapsedTimer clock;
    clock.start();
    createStation();
    ModalWatcher watcher;   // answers (and records) any box that should not be there
    QVERIFY(waitFor([this] { return loginAttempts() >= 2; }, 9000));
    // Retried on the 3 s log-in cadence, not on every 300 ms tick.
    QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));

    if (!digest.isEmpty()) {
        const QString path = requestsTo(QStringLiteral("GET"), QStringLiteral("/prj/api/merchants/getid/")).first().path;
        QCOMPARE(path, QStringLiteral("/prj/api/merchants/getid/demo/%1").arg(digest));
    }
    QVERIFY2(watcher.seen().isEmpty(), qPrintable(watcher.report()));
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isInitialised());
    QCOMPARE(m_window->restaurantId(), 0);
    QCOMPARE(stationState().loginText, QStringLiteral("Nome de usuário ou senha incorretos!!!"));
    for (const char *name : {"pushButton_espera", "pushButton_status", "pushButton_gerenciar", "pushButton_numpedido"})
        QVERIFY2(!widget(name)->isEnabled(), name);
    QCOMPARE(labelText("label_usuario"), QStringLiteral("[usuário]"));
    QCOMPARE(labelText("label_conexao"), QStringLiteral("[conexão Zelpato]"));
    QCOMPARE(labelText("label_nomeRest"), QStringLiteral("TextLabel"));
    QVERIFY(m_peer->receivedStartingWith(QStringLiteral("statussite:")).isEmpty());
}




// Without config.conf the configuration dialog comes up while the window is
// being built, before anything else; the file it saved is read right after,
// and the log-in follows.
void TstMainWindow::configurationDialogOpensFromConstructor()
{
    QVERIFY(QFile::remove(QString::fromLatin1(kConfigFileName)));
    bool constructed = false;
    bool seenDuringConstruction = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<Configuracao *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        seenDuringConstruction = !constructed;
        // What the operator's "Salvar" leaves behind.
        QVERIFY(writeConfig(devplatform::DevPlatform::demoPassword()));
        dialog->reject();
    });
    poll.start(20);
    createStation();
    constructed = true;
    poll.stop();

    QVERIFY(seenDuringConstruction);
    QCOMPARE(stationSettings().user, devplatform::DevPlatform::demoUser());
    // The dialog's action logs in once itself; the start-up log-in follows.
    QCOMPARE(m_window->restaurantId(), kRestaurant);
    QVERIFY(waitFor([this] { return m_window->isInitialised(); }, 10000));
}

// A day without shifts disables automatic mode; the next log-in (after the
// configuration dialog) that finds shifts enables it again, without
// changing the mode.
void TstMainWindow::newLoginWithShiftsBringsBackAutomaticMode()
{
    m_platform->clearFaults();
    m_platform->addFault({QString::fromLatin1(kShiftsPath), 0, 200, QByteArray("[]"), -1});
    QVERIFY(startStation());
    QVERIFY(!widget("radioButton_auto")->isEnabled());
    QCOMPARE(m_window->currentManualMode(), 1);

    m_platform->clearFaults();
    m_platform->addFault({QString::fromLatin1(kShiftsPath), 0, 200, QByteArray(kAllDayShift), -1});
    QTimer close;
    connect(&close, &QTimer::timeout, this, [] {
        if (auto *dialog = qobject_cast<Configuracao *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    close.start(20);
    auto *action = m_window->findChild<QAction *>(QStringLiteral("actionAbrir_CFG"));
    QVERIFY(action);
    action->trigger();
    close.stop();

    QVERIFY(widget("radioButton_auto")->isEnabled());
    QCOMPARE(m_window->currentManualMode(), 1);
}

// ---- Broker link ------------------------------------------------------------------

// The payload is the text up to its first zero byte, read as UTF-8.
void TstMainWindow::receivingChainStoresPayloadText()
{
    QVERIFY(startStation());
    const QList<QPair<QByteArray, QString>> cases{
        {QByteArray("sonda:0:antes\0depois", 20), QStringLiteral("sonda:0:antes")},
        {QByteArray("sonda:0:p\xc3\xa3o de a\xc3\xa7\xc3\xba" "car"), QStringLiteral("sonda:0:pão de açúcar")},
    };
    for (const auto &sent : cases)
        QVERIFY(m_peer->publish(sent.first));
    for (const auto &sent : cases) {
        QVERIFY2(waitFor([&] { return spyHas(*m_processed, sent.second); }, 5000), qPrintable(sent.second));
        QVERIFY(spyHas(*m_stored, sent.second));
    }
}

void TstMainWindow::publishingChainKeepsEveryMessageInOrder()
{
    QVERIFY(startStation());
    const QString prefix = QStringLiteral("teste:0:%1:").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QStringList sent;
    // Handed over back to back: a later message must not cancel an earlier one.
    for (int i = 1; i <= 6; ++i) {
        sent.append(prefix + QString::number(i));
        m_window->enviarMsg(sent.last());
    }
    QVERIFY(waitFor([&] { return m_peer->receivedStartingWith(prefix).size() >= sent.size(); }, 10000));
    QCOMPARE(m_peer->receivedStartingWith(prefix), sent);
    QCOMPARE(m_window->publisher()->pendingCount(), 0);
}






// A mode chosen at another station reaches this one through the broker and
// shows on its radio buttons, without publishing again.
void TstMainWindow::statusMessageMovesTheRadioButtons()
{
    QVERIFY(startStation());
    auto *automatic = qobject_cast<QRadioButton *>(widget("radioButton_auto"));
    auto *manual = qobject_cast<QRadioButton *>(widget("radioButton_manual"));
    QVERIFY(automatic->isChecked());
    QSignalSpy published(m_window->publisher(), &BrokerPublisher::messageSent);

    QVERIFY(sendAndProcess(QStringLiteral("statussite:42:1:1:35")));
    QVERIFY(manual->isChecked());
    QVERIFY(!automatic->isChecked());
    QCOMPARE(m_window->currentEspera(), 35);
    QVERIFY(sendAndProcess(QStringLiteral("statussite:42:0:0:20")));
    QVERIFY(automatic->isChecked());
    for (const QList<QVariant> &arguments : published)
        QVERIFY2(!arguments.value(0).toString().startsWith(QLatin1String("statussite:")), qPrintable(arguments.value(0).toString()));
}

void TstMainWindow::closeLojaClosesShopAndWindow()
{
    QVERIFY(startStation());
    QVERIFY(atualizaStatusApi(kRestaurant, 1));   // the shop is open before
    m_platform->clearRequests();

    // The button only publishes; the window closes when the message comes back.
    auto *button = qobject_cast<QPushButton *>(widget("pushButton_fechar"));
    QVERIFY(button && button->isEnabled());
    button->click();
    QVERIFY(waitFor([this] { return !m_window->isVisible(); }, 10000));
    QVERIFY(m_peer->received().contains(QStringLiteral("closeloja:42:0:4")));

    QList<QJsonObject> bodies;
    for (const devplatform::RecordedRequest &request : requestsTo(QStringLiteral("PUT"), QStringLiteral("/prj/api/merchants/status")))
        bodies.append(QJsonDocument::fromJson(request.body).object());
    QCOMPARE(bodies.size(), 1);
    QCOMPARE(bodies.first().value(QStringLiteral("status")).toString(), QStringLiteral("CLOSED"));
    QCOMPARE(bodies.first().value(QStringLiteral("id_pizzaria")).toInt(), kRestaurant);
    QCOMPARE(m_platform->state().value(QStringLiteral("restaurant")).toObject().value(QStringLiteral("status")).toInt(), 0);
}

void TstMainWindow::orderAnnouncementsOutliveFollowingMessages_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("announced");
    QTest::newRow("own restaurant, heartbeat right after")
        << QStringList{"status:42:57:1", "instancia:42:outro-computador:1"} << 57 << true;
    QTest::newRow("other restaurant, its traffic right after")
        << QStringList{"status:43:58:2", "statussite:43:1:0:10", "pedido_novo:43:900"} << 58 << true;
}

void TstMainWindow::orderAnnouncementsOutliveFollowingMessages()
{
    QFETCH(QStringList, messages);
    QFETCH(int, order);
    QFETCH(bool, announced);
    QVERIFY(startStation());
    for (const QString &message : messages)
        QVERIFY(m_peer->publish(message.toUtf8()));
    QVERIFY(waitFor([&] { return spyHas(*m_processed, messages.last()); }, 5000));
    OrderAnnouncements &announcements = stationState().orderAnnouncements;
    QCOMPARE(announcements.take(order, QDateTime::currentMSecsSinceEpoch()), announced);
    // Taken out: a second dialog of the same order does not find it again.
    QVERIFY(!announcements.take(order, QDateTime::currentMSecsSinceEpoch()));
}

// The broker goes away while the window runs and comes back on the same
// port: nothing quits, the receiving connection comes back by itself, and a
// message handed over during the outage goes out once the broker is back.
void TstMainWindow::survivesBrokerOutage()
{
    TcpRelay relay(BrokerPeer::brokerPort());
    QVERIFY(relay.listen());
    QVERIFY(writeConfig(devplatform::DevPlatform::demoPassword(), relay.port()));
    QVERIFY(startStation());
    BrokerPublisher *publisher = m_window->publisher();
    publisher->setRetryLimits(60000, 3000, 500);
    const QString prefix = QStringLiteral("teste:0:%1:").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Leaves an idle publishing connection for the outage to break.
    m_window->enviarMsg(prefix + QStringLiteral("antes"));
    QVERIFY(waitFor([&] { return m_peer->received().contains(prefix + QStringLiteral("antes")); }, 10000));

    relay.takeDown();
    QVERIFY(waitFor([this] { return !m_window->receiver()->isConnected(); }, 10000));
    // Handed over while the broker is away: kept, retried, and none of them
    // cancels another.
    const QStringList during{prefix + QStringLiteral("durante1"), prefix + QStringLiteral("durante2"),
                             prefix + QStringLiteral("durante3")};
    for (const QString &message : during)
        m_window->enviarMsg(message);
    QVERIFY(!waitFor([&] { return m_peer->receivedStartingWith(prefix + QStringLiteral("durante")).size() > 0; }, 1500));
    QCOMPARE(publisher->pendingCount(), during.size());
    QVERIFY(m_window->isVisible());

    QVERIFY(relay.bringBack());
    QVERIFY2(waitFor([&] { return m_peer->receivedStartingWith(prefix + QStringLiteral("durante")).size() >= during.size(); }, 10000),
             qPrintable(m_peer->received().join(QLatin1Char('\n'))));
    QCOMPARE(m_peer->receivedStartingWith(prefix + QStringLiteral("durante")), during);
    QCOMPARE(publisher->pendingCount(), 0);

    QVERIFY(waitUntilBound());   // the receiver consumes again
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_quitRequested);
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
