#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include "platform/platformclient.h"
#include "station/brokerlink.h"
#include "app/mainwindow.h"
#include "station/stationstate.h"
#include "devplatform.h"
#include "modaldialogs.h"
#include "platform/catalogue.h"
#include "settings/configfile.h"
#include "station/stationconfig.h"
#include "settings/stationsettings.h"

#include "brokerpeer.h"
#include "windowtestsupport.h"

namespace {

const char kStatusRead[] = "/prj/api/merchants/getstatus2/";
const char kStatusWrite[] = "/prj/api/merchants/status";

// Records every message box that is shown, however briefly: a notice that
// lives only for the duration of one call is never the active modal widget
// long enough for a polling watcher.
class ShownBoxes : public QObject
{
public:
    ShownBoxes() { qApp->installEventFilter(this); }
    ~ShownBoxes() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                texts.append(box->windowTitle() + QLatin1Char('|') + box->text());
        }
        return false;
    }
};

// Closes every modal dialog other than a message box that comes up while it
// lives and records its class and title, so a dialog the code under test
// should not have opened fails the test instead of hanging it.
class StrayDialogs : public QObject
{
public:
    StrayDialogs()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || qobject_cast<QMessageBox *>(dialog) || !dialog->isVisible())
                return;
            seen.append(QString::fromLatin1(dialog->metaObject()->className()) + QLatin1Char('|') + dialog->windowTitle());
            dialog->close();
        });
        m_timer.start(20);
    }
    QStringList seen;

private:
    QTimer m_timer;
};

} // namespace


// The shop status, the opening shifts, the two times and the menu actions as
// the operator meets them in the main window: a real window logged in to an
// in-process development platform, with its clock in the test's hands, and a
// BrokerPeer on the private RabbitMQ node hearing what the station publishes.
//
// The window's own 5 s cadence keeps running while a test waits, so the
// checks look at states and at what the platform received, never at how
// many steps ran. The test's days lie two to four days ahead of the real
// date: their week days never meet today's, whose shifts the log-in reads.
class TstShopWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void statusButtonTogglesAndWriteFollows();
    void newDayWithShiftsBringsBackAutomaticMode();

    void timeKeypad_data();
    void timeKeypad();
    void timeButtonsWaitForRequestInFlight_data();
    void timeButtonsWaitForRequestInFlight();

    void pushActionNeedsLogin_data();
    void pushActionNeedsLogin();
    void manageButtonOpensItemManager();

private:
    bool writeConfig(const QString &password);
    // Sets the platform's times before the window reads them at its first step.
    bool seedTimes(int espera, int takeoff);
    bool startStation(bool manual);
    bool waitUntilBound();
    bool waitFor(const std::function<bool()> &condition, int timeoutMs);
    void setShifts(int day, const QByteArray &shifts);
    void setClock(int day, const QTime &time);
    int weekDay(int day) const;
    // One status step after another until the shop settles on what the
    // step decided: the decision of one step is written by the next.
    void settleStatus();
    bool toggleStatus();
    QStringList authorisedBodies(const QString &method, const QString &path, const QString &key) const;
    bool requested(const QString &path) const;
    QJsonObject platformRestaurant() const;
    QString labelText(const char *name) const;
    int lcdValue(const char *name) const;
    QAbstractButton *button(const char *name) const;

    std::unique_ptr<devplatform::DevPlatform> m_platform;
    std::unique_ptr<BrokerPeer> m_peer;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDir;
    QDate m_firstDay;
    QDateTime m_now;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_sent;
    std::unique_ptr<QSignalSpy> m_stored;
    std::unique_ptr<QSignalSpy> m_processed;
};

void TstShopWindow::initTestCase()
{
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

void TstShopWindow::cleanupTestCase()
{
    m_peer.reset();
    if (m_platform)
        m_platform->stop();
}

void TstShopWindow::init()
{
    stationSettings() = StationSettings();
    stationState() = StationState();
    platformClient() = PlatformClient();
    m_platform->clearRequests();
    m_platform->clearFaults();
    m_peer->clear();
    m_firstDay = QDate::currentDate().addDays(2);
    setClock(0, QTime(12, 0));

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(writeConfig(devplatform::DevPlatform::demoPassword()));
    const QString assets = QStringLiteral(ZELPATO_SOURCE_DIR "/assets");
    QVERIFY(copyFolder(assets + QStringLiteral("/sound"), m_dir->filePath(QStringLiteral("sound"))));
    QVERIFY(copyFolder(assets + QStringLiteral("/images"), m_dir->filePath(QStringLiteral("images"))));
}

void TstShopWindow::cleanup()
{
    // Every call carried the credentials on its first attempt.
    QCOMPARE(m_platform->challengedRequests(), 0);
    m_sent.reset();
    m_stored.reset();
    m_processed.reset();
    m_window.reset();
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

bool TstShopWindow::writeConfig(const QString &password)
{
    ConfigForm form;
    form.user = devplatform::DevPlatform::demoUser();
    form.password = password;
    form.hostname = QStringLiteral("localhost");
    form.brokerUser = QStringLiteral("guest");
    form.brokerPassword = QStringLiteral("guest");
    form.virtualHost = QStringLiteral("/");
    form.brokerPort = QString::number(BrokerPeer::brokerPort());
    form.apiKey = devplatform::DevPlatform::demoApiKey();
    return saveConfigFile(QString::fromLatin1(kConfigFileName), form);
}

int TstShopWindow::weekDay(int day) const
{
    return m_firstDay.addDays(day).dayOfWeek();
}

// Shifts of the test's days go first: the platform answers with the first
// fault whose path matches, and the log-in's (today's) list is the catch-all.
void TstShopWindow::setShifts(int day, const QByteArray &shifts)
{
    m_platform->addFault({QStringLiteral("%1%2/%3").arg(QLatin1String(kShiftsPath)).arg(kRestaurant).arg(weekDay(day)),
                          0, 200, shifts, -1});
}

// The window's ticks read this clock too: seven seconds past the given
// time is no heartbeat second (00) and no alarm second (a multiple of 15),
// and lies on the same side of every shift bound the cases use.
void TstShopWindow::setClock(int day, const QTime &time)
{
    m_now = QDateTime(m_firstDay.addDays(day), time.addSecs(7));
}

bool TstShopWindow::seedTimes(int espera, int takeoff)
{
    return loadStationSettings(QString::fromLatin1(kConfigFileName))
        && updateWait(kRestaurant, espera) && updateTakeOff(kRestaurant, takeoff);
}

// A logged-in window in the given mode whose receiving queue is bound. The
// mode message of the log-in goes out before the window subscribes, so it
// cannot come back later and undo what a test has set up.
bool TstShopWindow::startStation(bool manual)
{
    // The log-in reads the shop's status from the platform: every case
    // starts from a closed shop, whatever the case before it left open.
    if (!loadStationSettings(QString::fromLatin1(kConfigFileName))
        || !atualizaStatusApi(kRestaurant, 0))
        return false;
    m_platform->addFault({QString::fromLatin1(kShiftsPath), 0, 200,
                          manual ? QByteArray("[]") : QByteArray(kAllDayShift), -1});
    m_window = std::make_unique<MainWindow>();
    m_sent = std::make_unique<QSignalSpy>(m_window->publisher(), &BrokerPublisher::messageSent);
    m_stored = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::messageStored);
    m_processed = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::messageProcessed);
    m_window->show();
    // The log-in publishes the mode with the shop's status and waiting time
    // as the platform has them.
    const QJsonObject shop = m_platform->state().value(QStringLiteral("restaurant")).toObject();
    const QString loginMode = QStringLiteral("statussite:42:%1:%2:%3")
                                  .arg(shop.value(QStringLiteral("status")).toInt())
                                  .arg(manual ? 1 : 0)
                                  .arg(shop.value(QStringLiteral("espera")).toInt());
    if (!waitFor([&] { return m_window->isInitialised() && spyHas(*m_sent, loginMode); }, 15000))
        return false;
    // The log-in reads today's shifts (the catch-all list); from now on the
    // window lives on the test's days.
    m_window->setClock([this] { return m_now; });
    m_window->startReceiver();
    if (!waitUntilBound())
        return false;
    m_window->task();   // the first slow tick releases the buttons
    return m_window->currentManualMode() == (manual ? 1 : 0);
}

bool TstShopWindow::waitUntilBound()
{
    const QString probe = QStringLiteral("sonda:0:%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        m_peer->publish(probe.toUtf8());
        if (waitFor([&] { return spyHas(*m_stored, probe); }, 300))
            return true;
    }
    return false;
}

bool TstShopWindow::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

void TstShopWindow::settleStatus()
{
    m_window->VerificaPeriodoAbertura();
    m_window->VerificaPeriodoAbertura();
    m_window->AtualizaTela();
}

// Presses the status button and waits until the station has heard its own
// message back (which only repeats what it has).
bool TstShopWindow::toggleStatus()
{
    const int before = m_sent->size();
    button("pushButton_status")->click();
    if (!waitFor([&] { return m_sent->size() > before; }, 10000))
        return false;
    const QString message = m_sent->last().value(0).toString();
    return waitFor([&] { return spyHas(*m_processed, message); }, 10000);
}

// The bodies' `key` values of the calls of `method` to `path`.
QStringList TstShopWindow::authorisedBodies(const QString &method, const QString &path, const QString &key) const
{
    QStringList values;
    const QList<devplatform::RecordedRequest> all = m_platform->requests();
    for (const devplatform::RecordedRequest &request : all) {
        if (request.method == method && request.path == path)
            values.append(QJsonDocument::fromJson(request.body).object().value(key).toVariant().toString());
    }
    return values;
}

bool TstShopWindow::requested(const QString &path) const
{
    const QList<devplatform::RecordedRequest> all = m_platform->requests();
    for (const devplatform::RecordedRequest &request : all) {
        if (request.path == path)
            return true;
    }
    return false;
}

QJsonObject TstShopWindow::platformRestaurant() const
{
    return m_platform->state().value(QStringLiteral("restaurant")).toObject();
}

QString TstShopWindow::labelText(const char *name) const
{
    auto *label = m_window->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

int TstShopWindow::lcdValue(const char *name) const
{
    auto *lcd = m_window->findChild<QLCDNumber *>(QString::fromLatin1(name));
    return lcd ? lcd->intValue() : -1;
}

QAbstractButton *TstShopWindow::button(const char *name) const
{
    return m_window->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

// ---- Shop status ----------------------------------------------------------------

// Manual mode: the button publishes the wish at once; the platform write
// follows at the next status step, and the button shows what was read back.
void TstShopWindow::statusButtonTogglesAndWriteFollows()
{
    QVERIFY(startStation(true));
    settleStatus();
    QCOMPARE(m_window->currentPublishedStatus(), 0);
    QCOMPARE(platformRestaurant().value(QStringLiteral("status")).toInt(), 0);
    const int espera = m_window->currentEspera();

    const QList<QPair<int, QString>> expected{{1, QStringLiteral("OPEN")}, {0, QStringLiteral("CLOSED")}};
    for (const auto &wanted : expected) {
        const QString message = QStringLiteral("statussite:42:%1:1:%2").arg(wanted.first).arg(espera);
        QVERIFY(toggleStatus());
        QCOMPARE(m_sent->last().value(0).toString(), message);
        QVERIFY2(waitFor([&] { return m_peer->received().contains(message); }, 10000),
                 qPrintable(m_peer->received().join(QLatin1Char('\n'))));

        m_window->VerificaPeriodoAbertura();
        QCOMPARE(authorisedBodies(QStringLiteral("PUT"), QString::fromLatin1(kStatusWrite), QStringLiteral("status")).last(),
                 wanted.second);
        QCOMPARE(platformRestaurant().value(QStringLiteral("status")).toInt(), wanted.first);
        QCOMPARE(m_window->currentPublishedStatus(), wanted.first);
        QCOMPARE(m_window->currentShopStatus(), wanted.first);
        m_window->AtualizaTela();
        QCOMPARE(button("pushButton_status")->text(), wanted.first ? QStringLiteral("ABERTO") : QStringLiteral("FECHADO"));
        QCOMPARE(labelText("label_funcionamento"), QStringLiteral("Manual"));
    }
}


// A log-in on a day without shifts disables automatic mode; the first status
// step of a day that has shifts enables it again (the mode stays manual
// until the operator chooses).
void TstShopWindow::newDayWithShiftsBringsBackAutomaticMode()
{
    setShifts(0, QByteArray("[]"));
    setShifts(-1, QByteArray("[]"));
    setShifts(1, QByteArray(kAllDayShift));
    QVERIFY(startStation(true));
    m_window->task();
    QVERIFY(!button("radioButton_auto")->isEnabled());

    setClock(1, QTime(12, 0));
    m_window->task();
    QVERIFY(button("radioButton_auto")->isEnabled());
    QCOMPARE(m_window->currentManualMode(), 1);
}






// ---- Waiting and take-away times --------------------------------------------------

void TstShopWindow::timeKeypad_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QStringList>("keys");       // pressed in order; without Enter the window is closed
    QTest::addColumn<QString>("writePath");
    QTest::addColumn<QString>("writeKey");
    QTest::addColumn<int>("written");
    QTest::addColumn<bool>("readBackFails");
    QTest::addColumn<int>("espera");            // what the station holds afterwards
    QTest::addColumn<int>("takeoff");

    const QStringList enter45{"pushButtonKeyAC", "pushButtonKey4", "pushButtonKey5", "pushButtonKeyEnter"};
    QTest::newRow("Delivery: Enter writes, reads back, publishes")
        << "pushButton_espera" << enter45 << "/prj/api/merchants/wait" << "espera" << 45 << false << 45 << 10;
    QTest::newRow("Retirar: Enter writes, reads back, publishes")
        << "pushButton_retirar" << QStringList{"pushButtonKeyAC", "pushButtonKey3", "pushButtonKey0", "pushButtonKeyEnter"}
        << "/prj/api/merchants/takeoff" << "takeoff" << 30 << false << 25 << 30;
    QTest::newRow("Delivery: closed without Enter writes the same value")
        << "pushButton_espera" << QStringList{"pushButtonKeyAC", "pushButtonKey9"}
        << "/prj/api/merchants/wait" << "espera" << 25 << false << 25 << 10;
    QTest::newRow("Delivery: failed read-back keeps the times and publishes nothing")
        << "pushButton_espera" << enter45 << "/prj/api/merchants/wait" << "espera" << 45 << true << 25 << 10;
}

void TstShopWindow::timeKeypad()
{
    QFETCH(QString, buttonName);
    QFETCH(QStringList, keys);
    QFETCH(QString, writePath);
    QFETCH(QString, writeKey);
    QFETCH(int, written);
    QFETCH(bool, readBackFails);
    QFETCH(int, espera);
    QFETCH(int, takeoff);

    QVERIFY(seedTimes(25, 10));
    QVERIFY(startStation(true));
    settleStatus();
    QCOMPARE(m_window->currentEspera(), 25);
    m_platform->clearRequests();
    auto *timeButton = button(buttonName.toLatin1().constData());
    QVERIFY(timeButton && timeButton->isEnabled());
    if (readBackFails)
        m_platform->addFault({QString::fromLatin1(kStatusRead), 0, 500, QByteArray("falhou"), 1});
    const int sentBefore = m_sent->size();

    ModalWatcher watcher;
    QString opening;
    watcher.expectDialog(
        [&](QWidget *keypad) {
            if (auto *display = keypad->findChild<QLCDNumber *>(QStringLiteral("lcdNumber")))
                opening = QString::number(display->value());
            for (const QString &key : qAsConst(keys)) {
                auto *pressed = keypad->findChild<QAbstractButton *>(key);
                QVERIFY2(pressed, qPrintable(key));
                pressed->click();
            }
            if (keypad->isVisible())
                keypad->close();
        },
        "Keypad");
    timeButton->click();
    QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
    QCOMPARE(opening, buttonName == QLatin1String("pushButton_espera") ? QStringLiteral("25") : QStringLiteral("10"));

    QCOMPARE(authorisedBodies(QStringLiteral("PUT"), writePath, writeKey), QStringList{QString::number(written)});
    QCOMPARE(platformRestaurant().value(writeKey).toInt(), written);
    QVERIFY(timeButton->isEnabled());
    QVERIFY(button("pushButton_espera")->isEnabled() && button("pushButton_retirar")->isEnabled());
    m_window->AtualizaTela();
    QCOMPARE(m_window->currentEspera(), espera);
    QCOMPARE(lcdValue("lcdNumber"), espera);
    QCOMPARE(lcdValue("lcdNumber_retirar"), takeoff);

    if (readBackFails) {
        QCOMPARE(m_window->publisher()->pendingCount(), 0);
        QCOMPARE(m_sent->size(), sentBefore);
        QCOMPARE(m_window->currentShopStatus(), 0);
        return;
    }
    const QString message = QStringLiteral("statussite:42:0:1:%1").arg(espera);
    QVERIFY(waitFor([&] { return m_sent->size() > sentBefore; }, 10000));
    QCOMPARE(m_sent->at(sentBefore).value(0).toString(), message);
    QVERIFY2(waitFor([&] { return m_peer->received().contains(message); }, 10000),
             qPrintable(m_peer->received().join(QLatin1Char('\n'))));
}

void TstShopWindow::timeButtonsWaitForRequestInFlight_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::newRow("Delivery") << "pushButton_espera";
    QTest::newRow("Retirar") << "pushButton_retirar";
}

// While another platform request is in flight the button only says so: no
// keypad, no write, nothing published.
void TstShopWindow::timeButtonsWaitForRequestInFlight()
{
    QFETCH(QString, buttonName);
    QVERIFY(seedTimes(25, 10));
    QVERIFY(startStation(true));
    settleStatus();
    auto *timeButton = button(buttonName.toLatin1().constData());
    QVERIFY(timeButton && timeButton->isEnabled());
    m_platform->clearRequests();
    const int sentBefore = m_sent->size();
    m_platform->addFault({QStringLiteral("/prj/api/merchants/lertokentelegram/"), 300, 0, QByteArray(), 1});

    ModalWatcher watcher;
    watcher.expectMessageBox(QStringLiteral("Aguarde"), QStringLiteral("Aguarde...aguardando resposta!!!"), QMessageBox::Ok);
    StrayDialogs stray;   // a keypad here would be a fault
    bool busyAtClick = false;
    QTimer::singleShot(0, timeButton, [&] {
        busyAtClick = platformClient().busy;
        timeButton->click();
    });
    m_window->LerTokenTelegram(kRestaurant);   // the request in flight
    QVERIFY(busyAtClick);
    QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(stray.seen, QStringList());

    for (const char *path : {"/prj/api/merchants/wait", "/prj/api/merchants/takeoff", kStatusRead})
        QVERIFY2(!requested(QString::fromLatin1(path)) && !requested(QStringLiteral("%1%2").arg(QLatin1String(path)).arg(kRestaurant)), path);
    QCOMPARE(m_window->publisher()->pendingCount(), 0);
    QCOMPARE(m_sent->size(), sentBefore);
    QCOMPARE(m_window->currentEspera(), 25);
    QVERIFY(timeButton->isEnabled());
}

// ---- Menu actions -------------------------------------------------------------------

void TstShopWindow::pushActionNeedsLogin_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("logged in: the push dialog") << true;
    QTest::newRow("not logged in: the notice only") << false;
}

void TstShopWindow::pushActionNeedsLogin()
{
    QFETCH(bool, loggedIn);
    const QString credentials = QStringLiteral("/prj/api/apps/lernotifauth/42");
    if (loggedIn) {
        QVERIFY(startStation(false));
    } else {
        QVERIFY(writeConfig(QStringLiteral("errada")));
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(waitFor([this] { return requested(QStringLiteral("/prj/api/merchants/getid/demo/a31934528e67fdbad33104edbf235584")); }, 10000));
        QVERIFY(!m_window->isInitialised());
    }
    auto *action = m_window->findChild<QAction *>(QStringLiteral("actionEnviar"));
    QVERIFY(action);

    ShownBoxes boxes;
    StrayDialogs stray;   // the push dialog, closed as the operator would
    action->trigger();
    const QStringList dialogs = stray.seen;

    if (loggedIn) {
        QCOMPARE(dialogs, QStringList{QStringLiteral("Notificacao|Enviar Notificação")});
        QVERIFY(requested(credentials));
        QVERIFY(boxes.texts.isEmpty());
    } else {
        QVERIFY(dialogs.isEmpty());
        QVERIFY(!requested(credentials));
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Notificações|Aguarde inicialização do sistema...")});
        QVERIFY(!QApplication::activeModalWidget());
    }
    // Closing the dialog sends nothing.
    QVERIFY(!requested(QStringLiteral("/api/v1/notifications")));
    QVERIFY(m_platform->pushNotifications().isEmpty());
}

void TstShopWindow::manageButtonOpensItemManager()
{
    QVERIFY(startStation(false));
    auto *manage = button("pushButton_gerenciar");
    QVERIFY(manage && manage->isEnabled());
    QCOMPARE(manage->text(), QStringLiteral("Gerenciar\nItens"));

    ModalWatcher watcher;
    bool menusRead = false;
    watcher.expectDialog(
        [&](QWidget *dialog) {
            // The manager reads the restaurant's menus on its own first tick.
            menusRead = QTest::qWaitFor([&] { return requested(QStringLiteral("/prj/api/itens/menu/42")); }, 5000);
            dialog->close();
        },
        "Gerenciar");
    manage->click();
    QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
    QVERIFY(menusRead);
}

QTEST_MAIN(TstShopWindow)
#include "tst_shopwindow.moc"
