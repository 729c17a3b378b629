#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "app/mainwindow.h"
#include "menudriver.h"
#include "modaldialogs.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"
#include "station/brokerpublisher.h"
#include "station/stationconfig.h"
#include "windowfixture.h"

namespace {

const char kStatusRead[] = "/prj/api/merchants/getstatus2/";
const char kStatusWrite[] = "/prj/api/merchants/status";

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
class TestShopWindow : public QObject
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
    void timeOutOfRangeIsRefused_data();
    void timeOutOfRangeIsRefused();
    void timeButtonsWaitForRequestInFlight_data();
    void timeButtonsWaitForRequestInFlight();

    void pushActionNeedsLogin_data();
    void pushActionNeedsLogin();
    void manageButtonOpensItemManager();

private:
    // Sets the platform's times before the window reads them at its first step.
    bool seedTimes(int espera, int takeoff);
    bool startStation(bool manual);
    void setShifts(int day, const QByteArray &shifts);
    void setClock(int day, const QTime &time);
    int weekDay(int day) const;
    // One status step after another until the shop settles on what the
    // step decided: the decision of one step is written by the next.
    void settleStatus();
    void statusStep();
    bool toggleStatus();
    // The `key` values of the bodies the platform received under `path`.
    QStringList bodyValues(const QString &method, const QString &path, const QString &key) const;
    bool requested(const QString &path) const;
    int lcdValue(const char *name) const;

    WindowFixture m_fixture;
    PlatformFixture &m_platform = m_fixture.platform();
    MainWindow *m_window = nullptr;
    QDate m_firstDay;
    QDateTime m_now;
};

void TestShopWindow::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
}

void TestShopWindow::cleanupTestCase()
{
    m_fixture.stop();
}

void TestShopWindow::init()
{
    QString error;
    QVERIFY2(m_fixture.beginCase(&error), qPrintable(error));
    m_window = nullptr;
    m_firstDay = QDate::currentDate().addDays(2);
    setClock(0, QTime(12, 0));
}

void TestShopWindow::cleanup()
{
    m_fixture.endCase();
}

int TestShopWindow::weekDay(int day) const
{
    return m_firstDay.addDays(day).dayOfWeek();
}

// Shifts of the test's days go first: the platform answers with the first
// fault whose path matches, and the log-in's (today's) list is the catch-all.
void TestShopWindow::setShifts(int day, const QByteArray &shifts)
{
    m_platform.answerPath(QStringLiteral("%1%2/%3").arg(QLatin1String(kShiftsPath)).arg(kRestaurant).arg(weekDay(day)),
                          shifts);
}

// The window's ticks read this clock too: seven seconds past the given
// time is no heartbeat second (00) and no alarm second (a multiple of 15),
// and lies on the same side of every shift bound the cases use.
void TestShopWindow::setClock(int day, const QTime &time)
{
    m_now = QDateTime(m_firstDay.addDays(day), time.addSecs(7));
}

bool TestShopWindow::seedTimes(int espera, int takeoff)
{
    return loadStationSettings(QString::fromLatin1(kConfigFileName), stationSettings(), platformClient())
        && writeSucceeded(callAndWait(updateWaitCall(kRestaurant, espera)))
        && writeSucceeded(callAndWait(updateTakeOffCall(kRestaurant, takeoff)));
}

// A logged-in window in the given mode whose receiving queue is bound. The
// mode message of the log-in goes out before the window subscribes, so it
// cannot come back later and undo what a test has set up.
bool TestShopWindow::startStation(bool manual)
{
    // The log-in reads the shop's status from the platform: every case
    // starts from a closed shop, whatever the case before it left open.
    if (!loadStationSettings(QString::fromLatin1(kConfigFileName), stationSettings(), platformClient())
        || !writeSucceeded(callAndWait(updateStatusCall(kRestaurant, 0))))
        return false;
    m_platform.answerPath(QString::fromLatin1(kShiftsPath), manual ? QByteArray("[]") : QByteArray(kAllDayShift));
    m_window = m_fixture.createStation(false);
    // The log-in publishes the mode with the shop's status and waiting time
    // as the platform has them.
    const QJsonObject shop = m_platform.restaurant();
    const QString loginMode = QStringLiteral("statussite:42:%1:%2:%3")
                                  .arg(shop.value(QStringLiteral("status")).toInt())
                                  .arg(manual ? 1 : 0)
                                  .arg(shop.value(QStringLiteral("espera")).toInt());
    if (!m_fixture.waitFor([&] { return m_window->isInitialised() && spyHas(m_fixture.sent(), loginMode); }, 15000))
        return false;
    // The log-in reads today's shifts (the catch-all list); from now on the
    // window lives on the test's days.
    m_window->setClock([this] { return m_now; });
    m_window->startReceiver();
    if (!m_fixture.waitUntilBound())
        return false;
    m_window->task(); // the first slow tick releases the buttons once the list is read
    if (!m_fixture.waitFor([this] { return !m_window->isRefreshPending(); }, 10000))
        return false;
    return m_window->currentManualMode() == (manual ? 1 : 0);
}

void TestShopWindow::settleStatus()
{
    statusStep();
    statusStep();
    m_window->AtualizaTela();
}

// One status step, from start to end: its write and read-back are answered.
void TestShopWindow::statusStep()
{
    const auto idle = [this] { return !m_window->core().isStatusStepInFlight(); };
    QVERIFY(m_fixture.waitFor(idle, 10000));
    m_window->VerificaPeriodoAbertura();
    QVERIFY(m_fixture.waitFor(idle, 10000));
}

// Presses the status button and waits until the station has heard its own
// message back (which only repeats what it has).
bool TestShopWindow::toggleStatus()
{
    QSignalSpy &sent = m_fixture.sent();
    const int before = sent.size();
    QTest::mouseClick(m_fixture.button("pushButton_status"), Qt::LeftButton);
    if (!m_fixture.waitFor([&] { return sent.size() > before; }, 10000))
        return false;
    const QString message = sent.last().value(0).toString();
    return m_fixture.waitFor([&] { return spyHas(m_fixture.processed(), message); }, 10000);
}

QStringList TestShopWindow::bodyValues(const QString &method, const QString &path, const QString &key) const
{
    QStringList values;
    for (const devplatform::RecordedRequest &request : m_platform.requests(method, path))
        values.append(QJsonDocument::fromJson(request.body).object().value(key).toVariant().toString());
    return values;
}

bool TestShopWindow::requested(const QString &path) const
{
    return !m_platform.requests(QString(), path).isEmpty();
}

int TestShopWindow::lcdValue(const char *name) const
{
    auto *lcd = m_window->findChild<QLCDNumber *>(QString::fromLatin1(name));
    return lcd ? lcd->intValue() : -1;
}

// ---- Shop status ----------------------------------------------------------------

// Manual mode: the button publishes the wish at once; the platform write
// follows at the next status step, and the button shows what was read back.
void TestShopWindow::statusButtonTogglesAndWriteFollows()
{
    QVERIFY(startStation(true));
    settleStatus();
    QCOMPARE(m_window->currentPublishedStatus(), 0);
    QCOMPARE(m_platform.restaurant().value(QStringLiteral("status")).toInt(), 0);
    const int espera = m_window->currentEspera();

    const QList<QPair<int, QString>> expected {{1, QStringLiteral("OPEN")}, {0, QStringLiteral("CLOSED")}};
    for (const auto &wanted : expected) {
        const QString message = QStringLiteral("statussite:42:%1:1:%2").arg(wanted.first).arg(espera);
        QVERIFY(toggleStatus());
        QCOMPARE(m_fixture.sent().last().value(0).toString(), message);
        QVERIFY2(m_fixture.waitFor([&] { return m_fixture.peer().received().contains(message); }, 10000),
                 qPrintable(m_fixture.peer().received().join(QLatin1Char('\n'))));

        statusStep();
        QCOMPARE(bodyValues(QStringLiteral("PUT"), QString::fromLatin1(kStatusWrite), QStringLiteral("status")).last(),
                 wanted.second);
        QCOMPARE(m_platform.restaurant().value(QStringLiteral("status")).toInt(), wanted.first);
        QCOMPARE(m_window->currentPublishedStatus(), wanted.first);
        QCOMPARE(m_window->currentShopStatus(), wanted.first);
        m_window->AtualizaTela();
        QCOMPARE(m_fixture.button("pushButton_status")->text(),
                 wanted.first ? QStringLiteral("ABERTO") : QStringLiteral("FECHADO"));
        QCOMPARE(m_fixture.labelText("label_funcionamento"), QStringLiteral("Manual"));
    }
}

// A log-in on a day without shifts disables automatic mode; the first status
// step of a day that has shifts enables it again (the mode stays manual
// until the operator chooses).
void TestShopWindow::newDayWithShiftsBringsBackAutomaticMode()
{
    setShifts(0, QByteArray("[]"));
    setShifts(-1, QByteArray("[]"));
    setShifts(1, QByteArray(kAllDayShift));
    QVERIFY(startStation(true));
    m_window->task();
    QVERIFY(!m_fixture.button("radioButton_auto")->isEnabled());

    setClock(1, QTime(12, 0));
    // The new day's shifts are read by the step; the button follows once
    // they are in.
    QVERIFY(m_fixture.waitFor(
        [this] {
        m_window->task();
        return m_fixture.button("radioButton_auto")->isEnabled();
        },
        10000));
    QCOMPARE(m_window->currentManualMode(), 1);
}

// ---- Waiting and take-away times --------------------------------------------------

void TestShopWindow::timeKeypad_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QStringList>("keys"); // pressed in order; without Enter the window is closed
    QTest::addColumn<QString>("writePath");
    QTest::addColumn<QString>("writeKey");
    QTest::addColumn<int>("written");
    QTest::addColumn<bool>("readBackFails");
    QTest::addColumn<int>("espera"); // what the station holds afterwards
    QTest::addColumn<int>("takeoff");

    const QStringList enter45 {"AC", "4", "5", "Enter"};
    QTest::newRow("Delivery: Enter writes, reads back, publishes")
        << "pushButton_espera" << enter45 << "/prj/api/merchants/wait"
        << "espera" << 45 << false << 45 << 10;
    QTest::newRow("Retirar: Enter writes, reads back, publishes")
        << "pushButton_retirar" << QStringList {"AC", "3", "0", "Enter"} << "/prj/api/merchants/takeoff"
        << "takeoff" << 30 << false << 25 << 30;
    QTest::newRow("Delivery: closed without Enter writes the same value")
        << "pushButton_espera" << QStringList {"AC", "9"} << "/prj/api/merchants/wait"
        << "espera" << 25 << false << 25 << 10;
    QTest::newRow("Delivery: failed read-back keeps the times and publishes nothing")
        << "pushButton_espera" << enter45 << "/prj/api/merchants/wait"
        << "espera" << 45 << true << 25 << 10;
}

void TestShopWindow::timeKeypad()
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
    m_platform.platform().clearRequests();
    QAbstractButton *timeButton = m_fixture.button(buttonName.toLatin1().constData());
    QVERIFY(timeButton && timeButton->isEnabled());
    if (readBackFails)
        m_platform.failPath(QString::fromLatin1(kStatusRead), 1);
    QSignalSpy &sent = m_fixture.sent();
    const int sentBefore = sent.size();

    ModalWatcher watcher;
    QString opening;
    watcher.expectDialog(
        [&](QWidget *keypad) {
        if (auto *display = keypad->findChild<QLCDNumber *>(QStringLiteral("lcdNumber")))
            opening = QString::number(display->value());
        typeOnKeypad(keypad, keys);
        },
        "Keypad");
    QTest::mouseClick(timeButton, Qt::LeftButton);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    // The write and its read-back go out after the keypad; the buttons come
    // back with their answers.
    QVERIFY(m_fixture.waitFor([timeButton] { return timeButton->isEnabled(); }, 10000));
    QCOMPARE(opening, buttonName == QLatin1String("pushButton_espera") ? QStringLiteral("25") : QStringLiteral("10"));

    QCOMPARE(bodyValues(QStringLiteral("PUT"), writePath, writeKey), QStringList {QString::number(written)});
    QCOMPARE(m_platform.restaurant().value(writeKey).toInt(), written);
    QVERIFY(timeButton->isEnabled());
    QVERIFY(m_fixture.button("pushButton_espera")->isEnabled() && m_fixture.button("pushButton_retirar")->isEnabled());
    m_window->AtualizaTela();
    QCOMPARE(m_window->currentEspera(), espera);
    QCOMPARE(lcdValue("lcdNumber"), espera);
    QCOMPARE(lcdValue("lcdNumber_retirar"), takeoff);

    if (readBackFails) {
        QCOMPARE(m_window->publisher()->pendingCount(), 0);
        QCOMPARE(sent.size(), sentBefore);
        QCOMPARE(m_window->currentShopStatus(), 0);
        return;
    }
    const QString message = QStringLiteral("statussite:42:0:1:%1").arg(espera);
    QVERIFY(m_fixture.waitFor([&] { return sent.size() > sentBefore; }, 10000));
    QCOMPARE(sent.at(sentBefore).value(0).toString(), message);
    QVERIFY2(m_fixture.waitFor([&] { return m_fixture.peer().received().contains(message); }, 10000),
             qPrintable(m_fixture.peer().received().join(QLatin1Char('\n'))));
}

// A time the other stations would drop (negative) or that the displays and
// an int cannot hold is refused with a box and never written.
void TestShopWindow::timeOutOfRangeIsRefused_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("Delivery: negative") << "pushButton_espera" << QStringList {"AC", "5", "Return", "Enter"};
    QTest::newRow("Retirar: above 999") << "pushButton_retirar" << QStringList {"AC", "1", "0", "0", "0", "Enter"};
}

void TestShopWindow::timeOutOfRangeIsRefused()
{
    QFETCH(QString, buttonName);
    QFETCH(QStringList, keys);
    QVERIFY(seedTimes(25, 10));
    QVERIFY(startStation(true));
    settleStatus();
    m_platform.platform().clearRequests();
    QAbstractButton *timeButton = m_fixture.button(buttonName.toLatin1().constData());
    QVERIFY(timeButton && timeButton->isEnabled());

    ModalWatcher watcher;
    watcher.expectDialog([&](QWidget *keypad) { typeOnKeypad(keypad, keys); }, "Keypad");
    watcher.expectMessageBox(QStringLiteral("Tempo"), QStringLiteral("Tempo inválido: de 0 a 999 minutos"),
                             QMessageBox::Ok);
    QTest::mouseClick(timeButton, Qt::LeftButton);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QTest::qWait(200);
    QCOMPARE(m_platform.attempts(QStringLiteral("PUT"), QStringLiteral("/prj/api/merchants/wait")), 0);
    QCOMPARE(m_platform.attempts(QStringLiteral("PUT"), QStringLiteral("/prj/api/merchants/takeoff")), 0);
    QVERIFY(timeButton->isEnabled());
    QCOMPARE(m_platform.restaurant().value(QStringLiteral("espera")).toInt(), 25);
    QCOMPARE(m_platform.restaurant().value(QStringLiteral("takeoff")).toInt(), 10);
}

void TestShopWindow::timeButtonsWaitForRequestInFlight_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::newRow("Delivery") << "pushButton_espera";
    QTest::newRow("Retirar") << "pushButton_retirar";
}

// A platform request of the station on the shop is on the wire when the
// button is pressed: the keypad opens all the same, the write waits its turn
// behind that request with the time buttons disabled, and then goes through.
void TestShopWindow::timeButtonsWaitForRequestInFlight()
{
    QFETCH(QString, buttonName);
    const bool takeAway = buttonName == QLatin1String("pushButton_retirar");
    QVERIFY(seedTimes(25, 10));
    QVERIFY(startStation(true));
    settleStatus();
    QAbstractButton *timeButton = m_fixture.button(buttonName.toLatin1().constData());
    QVERIFY(timeButton && timeButton->isEnabled());
    m_platform.platform().clearRequests();
    const QString slowPath = QStringLiteral("/prj/api/merchants/getstatus2/");
    m_platform.delayPath(slowPath, 800, 1);
    bool slowAnswered = false;
    sendCall(getMerchantStatusCall(kRestaurant), this, [&](const QJsonDocument &) { slowAnswered = true; });

    ModalWatcher watcher;
    watcher.expectDialog([&](QWidget *keypad) { typeOnKeypad(keypad, {"AC", "4", "0", "Enter"}); }, "Keypad");
    QTest::mouseClick(timeButton, Qt::LeftButton);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QVERIFY(!slowAnswered);
    QVERIFY(!m_fixture.button("pushButton_espera")->isEnabled());
    QVERIFY(!m_fixture.button("pushButton_retirar")->isEnabled());

    const QString writePath
        = takeAway ? QStringLiteral("/prj/api/merchants/takeoff") : QStringLiteral("/prj/api/merchants/wait");
    const QString writeKey = takeAway ? QStringLiteral("takeoff") : QStringLiteral("espera");
    QVERIFY(m_fixture.waitFor([&] { return timeButton->isEnabled(); }, 10000));
    QVERIFY(slowAnswered);
    QCOMPARE(bodyValues(QStringLiteral("PUT"), writePath, writeKey), QStringList {QStringLiteral("40")});
    const QStringList served = m_platform.paths();
    int slowAt = -1;
    int writeAt = -1;
    for (int i = 0; i < served.size(); ++i) {
        if (slowAt < 0 && served.at(i).startsWith(slowPath))
            slowAt = i;
        if (writeAt < 0 && served.at(i).startsWith(writePath))
            writeAt = i;
    }
    QVERIFY2(slowAt >= 0 && slowAt < writeAt, qPrintable(served.join(QLatin1Char(' '))));
    QCOMPARE(m_platform.restaurant().value(writeKey).toInt(), 40);
    m_window->AtualizaTela();
    QCOMPARE(takeAway ? lcdValue("lcdNumber_retirar") : lcdValue("lcdNumber"), 40);
}

// ---- Menu actions -------------------------------------------------------------------

void TestShopWindow::pushActionNeedsLogin_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("logged in: the push dialog") << true;
    QTest::newRow("not logged in: the notice only") << false;
}

void TestShopWindow::pushActionNeedsLogin()
{
    QFETCH(bool, loggedIn);
    const QString credentials = QStringLiteral("/prj/api/apps/lernotifauth/42");
    if (loggedIn) {
        QVERIFY(startStation(false));
    } else {
        QVERIFY(m_fixture.writeConfig(0, QStringLiteral("errada")));
        m_window = m_fixture.createStation(false);
        QVERIFY(m_fixture.waitFor(
            [this] {
            return requested(QStringLiteral("/prj/api/merchants/getid/demo/a31934528e67fdbad33104edbf235584"));
            },
            10000));
        QVERIFY(!m_window->isInitialised());
    }
    auto *action = m_window->findChild<QAction *>(QStringLiteral("actionEnviar"));
    QVERIFY(action);

    ModalWatcher watcher;
    QString dialog;
    if (loggedIn) {
        // The push dialog, closed as the operator would.
        watcher.expectDialog(
            [&dialog](QWidget *push) {
            dialog = push->windowTitle();
            push->close();
            },
            "Notificacao");
    }
    watcher.rejectUnexpectedDialogs();
    action->trigger();
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));

    QStringList boxes;
    for (const ModalWatcher::Seen &shown : watcher.shown()) {
        if (shown.className == QLatin1String("QMessageBox"))
            boxes.append(shown.title + QLatin1Char('|') + shown.text);
    }
    if (loggedIn) {
        QCOMPARE(dialog, QStringLiteral("Enviar Notificação"));
        QVERIFY(requested(credentials));
        QVERIFY(boxes.isEmpty());
    } else {
        QVERIFY(watcher.seen().isEmpty());
        QVERIFY(!requested(credentials));
        QCOMPARE(boxes, QStringList {QStringLiteral("Notificações|Aguarde inicialização do sistema...")});
        QVERIFY(!QApplication::activeModalWidget());
    }
    // Closing the dialog sends nothing.
    QVERIFY(!requested(QStringLiteral("/api/v1/notifications")));
    QVERIFY(m_platform.platform().pushNotifications().isEmpty());
}

void TestShopWindow::manageButtonOpensItemManager()
{
    QVERIFY(startStation(false));
    QAbstractButton *manage = m_fixture.button("pushButton_gerenciar");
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
    QTest::mouseClick(manage, Qt::LeftButton);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QVERIFY(menusRead);
}

QTEST_MAIN(TestShopWindow)
#include "tst_shopwindow.moc"
