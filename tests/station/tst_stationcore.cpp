#include <memory>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "settings/stationsettings.h"
#include "station/orderage.h"
#include "station/stationcore.h"

#include "stationfakes.h"

namespace {

// Monday 9 March 2026; the days after it are Tuesday (2), Wednesday (3)...
const QDate kMonday(2026, 3, 9);
const QString kLunch = QStringLiteral("Automático (Abertura: 11:00 Fechamento: 15:00)");

QString automaticText(const char *open, const char *close)
{
    return QStringLiteral("Automático (Abertura: %1 Fechamento: %2)").arg(QLatin1String(open), QLatin1String(close));
}

// One station against a fake platform and broker, on the test's clock.
struct CoreRig
{
    explicit CoreRig(const QDateTime &start = QDateTime(kMonday, QTime(12, 0, 7)))
        : now(start)
        , core(platform, broker, settings, client, [this] { return now; })
    {
        settings.user = QStringLiteral("demo");
        settings.pass = QStringLiteral("demo");
        core.setHostName(QStringLiteral("caixa1"));
        // Automatic mode at the log-in, the shop closed at noon.
        platform.shifts.insert(1, shiftList({{"18:00", "23:00"}}));
    }
    // No shift on Monday: the log-in chooses manual mode.
    void withoutShifts() { platform.shifts.insert(1, QJsonDocument(QJsonArray())); }

    // The first tick logs in; true when it succeeded.
    bool logIn()
    {
        core.fastTick();
        return core.isInitialised();
    }
    void at(int day, const QTime &time) { now = QDateTime(kMonday.addDays(day), time); }
    // Ticks once after the message arrives.
    void receive(const QString &text)
    {
        core.receivePayload(text.toUtf8());
        core.fastTick();
    }

    FakePlatform platform;
    FakeBroker broker;
    StationSettings settings;
    PlatformClient client;
    QDateTime now;
    StationCore core;
};

} // namespace

// The station's decisions without a window: log-in and mode choice, the
// broker messages, the shop-status step across shifts and midnight, the
// times, the order poll and the alarm, the heartbeat and the connectivity
// watch. A fake platform and broker stand in for the real ones and the
// clock is the test's.
class TestStationCore : public QObject
{
    Q_OBJECT

private slots:

    void loginChoosesMode_data();
    void loginChoosesMode();
    void refusedLoginRetries();
    void failedReadAtLoginWaits_data();
    void failedReadAtLoginWaits();

    void messageEffects_data();
    void messageEffects();
    void announcementsFollowTheClock_data();
    void announcementsFollowTheClock();
    void announcementsUsedUpByTheDialog_data();
    void announcementsUsedUpByTheDialog();
    void messagesOfOneTickAreAllProcessed();
    void floodIsAppliedInTurns_data();
    void floodIsAppliedInTurns();
    void closeLojaWritesClosedAndStops();
    void messagesBeforeLoginAreDropped();
    void singleInstance_data();
    void singleInstance();

    void automaticModeFollowsShifts_data();
    void automaticModeFollowsShifts();
    void newDayWithShiftsBringsBackAutomaticMode();
    void statusButton_data();
    void statusButton();
    void platformAnswerWins_data();
    void platformAnswerWins();
    void failedReadBackKeepsValuesAndRetries();
    void changeTime_data();
    void changeTime();

    void reloadScansForNewOrders_data();
    void reloadScansForNewOrders();
    void failedReloadKeepsTheListAndRetries_data();
    void failedReloadKeepsTheListAndRetries();
    void alarmDueAndStop_data();
    void alarmDueAndStop();
    void pollWhenDue_data();
    void pollWhenDue();
    void printAlarmRingsWithoutTheBanner();
    void orderPlacedAt_data();
    void orderPlacedAt();
    void orderNumberOf_data();
    void orderNumberOf();
    void waitingOrderAge_data();
    void waitingOrderAge();
    void heartbeatInSecondZero_data();
    void heartbeatInSecondZero();
    void unheardHeartbeatRebuildsReception_data();
    void unheardHeartbeatRebuildsReception();
    void buttonsReleasedAfterFirstLoad();

    void internetWatch();
    void brokerWatch();
    void receptionResumedOnItsConnectionReadsTheList();

    void eventsDuringCalls_data();
    void eventsDuringCalls();
    void closeWaitsForThePlatform_data();
    void closeWaitsForThePlatform();
    void failedNewLoginKeepsTheOneInForce_data();
    void failedNewLoginKeepsTheOneInForce();
    void newLoginOfAnotherRestaurant();
    void failedShiftReadKeepsTheShopOpen_data();
    void failedShiftReadKeepsTheShopOpen();
    void alarmFollowsTheListAfterTheDialog_data();
    void alarmFollowsTheListAfterTheDialog();
    void nothingWrittenBeforeTheLogin();
};

// ---- Log-in --------------------------------------------------------------------------

void TestStationCore::loginChoosesMode_data()
{
    QTest::addColumn<QJsonDocument>("shifts");
    QTest::addColumn<int>("manualMode");
    QTest::addColumn<bool>("automaticAvailable");

    QTest::newRow("shifts today: automatic") << shiftList({{"11:00", "15:00"}}) << 0 << true;
    QTest::newRow("no shift today: manual, automatic disabled") << QJsonDocument(QJsonArray()) << 1 << false;
}

// The log-in reads the record and today's shifts, and publishes the mode it
// chose with the shop's status and waiting time as the platform has them.
void TestStationCore::loginChoosesMode()
{
    QFETCH(QJsonDocument, shifts);
    QFETCH(int, manualMode);
    QFETCH(bool, automaticAvailable);
    CoreRig s;
    s.platform.shifts.insert(1, shifts);
    s.platform.status = 1;
    s.platform.espera = 35;
    QSignalSpy attempts(&s.core, &StationCore::loginAttempted);

    QVERIFY(!s.core.fastTick()); // a log-in attempt is no tick
    QVERIFY(s.core.isInitialised());
    QCOMPARE(s.core.restaurantId(), 42);
    QCOMPARE(s.client.restaurant.nome, QStringLiteral("Pizzaria Teste"));
    QCOMPARE(s.platform.calls.first(),
             QStringLiteral("getMerchantId demo %1").arg(passwordDigest(QStringLiteral("demo"))));
    QVERIFY(s.platform.calls.contains(QStringLiteral("readDailyShifts 42 1")));
    QCOMPARE(s.core.loginText(), QStringLiteral("Usuário logado!"));
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(attempts.first(), (QList<QVariant> {true, true}));

    QCOMPARE(s.broker.published, QStringList {QStringLiteral("statussite:42:1:%1:35").arg(manualMode)});
    QCOMPARE(s.core.manualMode(), manualMode);
    QCOMPARE(s.core.isAutomaticModeAvailable(), automaticAvailable);
    QCOMPARE(s.core.shopStatus(), 1);
    QCOMPARE(s.core.espera(), 35);
    QCOMPARE(s.core.publishedStatus(), -1); // the first status step writes
}

void TestStationCore::refusedLoginRetries()
{
    CoreRig s;
    s.platform.loginReply = QJsonDocument(QJsonObject {{QStringLiteral("nome_da_pizzaria"), QStringLiteral("Outra")}});
    QSignalSpy attempts(&s.core, &StationCore::loginAttempted);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!s.core.fastTick());
    QVERIFY(!s.core.isInitialised());
    QCOMPARE(s.platform.count(QStringLiteral("getMerchantId")), 3);
    QCOMPARE(attempts.size(), 3);
    QCOMPARE(attempts.last(), (QList<QVariant> {false, true}));
    QCOMPARE(s.core.loginText(), QStringLiteral("Nome de usuário ou senha incorretos!!!"));
    QVERIFY(s.broker.published.isEmpty());
    s.core.slowStep(); // nothing before the log-in
    QCOMPARE(s.platform.count(QStringLiteral("probeInternet")), 0);
}

void TestStationCore::failedReadAtLoginWaits_data()
{
    QTest::addColumn<bool>("statusFails");
    QTest::newRow("status record") << true;
    QTest::newRow("today's shifts") << false;
}

// While the shop's status or today's shifts cannot be read, nothing goes
// out and nothing is written; the status step reads again until it works.
void TestStationCore::failedReadAtLoginWaits()
{
    QFETCH(bool, statusFails);
    CoreRig s;
    s.platform.status = 1;
    s.platform.shifts.insert(1, shiftList({{"00:00", "23:59"}}));
    if (statusFails)
        s.platform.failingStatusReads = 3;
    else
        s.platform.failingShiftDays = {1};

    QVERIFY(s.logIn());
    QVERIFY(s.core.isModeChoicePending());
    for (int step = 0; step < 2; ++step)
        s.core.slowStep();
    QVERIFY(s.broker.published.isEmpty());
    QVERIFY(s.platform.statusWrites.isEmpty());

    s.platform.failingStatusReads = 0;
    s.platform.failingShiftDays.clear();
    s.core.slowStep();
    QVERIFY(!s.core.isModeChoicePending());
    QCOMPARE(s.broker.published, QStringList {QStringLiteral("statussite:42:1:0:40")});
    s.receive(s.broker.published.last()); // the choice comes back
    s.core.slowStep();
    s.core.slowStep();
    QCOMPARE(s.platform.statusWrites, (QList<int> {1}));
    QCOMPARE(s.core.shopStatus(), 1);
}

// ---- Messages ---------------------------------------------------------------------------

struct Effect
{
    int shopStatus;
    int manualMode;
    int espera;
    int publishedStatus;
    bool newOrders;
    bool refreshPending;
    int lastMessageOrder;
};
Q_DECLARE_METATYPE(Effect)

void TestStationCore::messageEffects_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("newOrdersBefore");
    QTest::addColumn<Effect>("effect");

    // Before each message: logged in, automatic, shop closed, espera 40,
    // the status written (published 0) and the list loaded. Only messages
    // of four or more fields announce an order.
    QTest::newRow("statussite adopts status, mode and espera")
        << "statussite:42:1:1:55" << false << Effect {1, 1, 55, -1, false, false, 1};
    QTest::newRow("statussite back to automatic")
        << "statussite:42:0:0:30" << false << Effect {0, 0, 30, -1, false, false, 0};
    QTest::newRow("statussite too short only announces")
        << "statussite:42:1:1" << false << Effect {0, 0, 40, 0, false, false, 1};
    QTest::newRow("statussite of another restaurant")
        << "statussite:7:1:1:55" << false << Effect {0, 0, 40, 0, false, false, 1};
    // A new order's list is read at once (answered at once here), not at
    // the next step.
    QTest::newRow("pedido_novo") << "pedido_novo:42:1001" << false << Effect {0, 0, 40, 0, true, false, 0};
    QTest::newRow("aprovado") << "aprovado:42:1001" << true << Effect {0, 0, 40, 0, false, true, 0};
    QTest::newRow("cancelado") << "cancelado:42:1001" << true << Effect {0, 0, 40, 0, false, true, 0};
    QTest::newRow("aprovado of another restaurant")
        << "aprovado:7:1001" << true << Effect {0, 0, 40, 0, true, false, 0};
    QTest::newRow("status of any restaurant announces the order")
        << "status:7:57:1" << false << Effect {0, 0, 40, 0, false, false, 57};
    QTest::newRow("words are case-sensitive")
        << "Pedido_novo:42:1001" << false << Effect {0, 0, 40, 0, false, false, 0};
    QTest::newRow("a number that is no number reads 0")
        << "statussite:42:x:1:y" << false << Effect {0, 1, 0, -1, false, false, 0};
}

void TestStationCore::messageEffects()
{
    QFETCH(QString, message);
    QFETCH(bool, newOrdersBefore);
    QFETCH(Effect, effect);
    CoreRig s;
    QVERIFY(s.logIn());
    s.core.slowStep();
    QCOMPARE(s.core.publishedStatus(), 0);
    QVERIFY(!s.core.isRefreshPending());
    s.core.orderDialogClosed(QString(), newOrdersBefore);
    QSignalSpy processed(&s.core, &StationCore::messageProcessed);
    const int publishedBefore = s.broker.published.size();
    const int listReadsBefore = s.platform.count(QStringLiteral("readOrderList"));

    s.receive(message);
    QCOMPARE(processed.size(), 1);
    QCOMPARE(s.core.shopStatus(), effect.shopStatus);
    QCOMPARE(s.core.manualMode(), effect.manualMode);
    QCOMPARE(s.core.espera(), effect.espera);
    QCOMPARE(s.core.publishedStatus(), effect.publishedStatus);
    QCOMPARE(s.core.hasNewOrders(), effect.newOrders);
    QCOMPARE(s.core.isRefreshPending(), effect.refreshPending);
    QCOMPARE(s.core.lastMessageOrder(), effect.lastMessageOrder);
    // No message makes the station publish by itself; a shop state heard
    // replaces what the station still holds to send of it.
    QCOMPARE(s.broker.published.size(), publishedBefore);
    QCOMPARE(s.broker.superseded,
             message.startsWith(QLatin1String("statussite:")) ? QStringList {message} : QStringList());
    if (message.startsWith(QLatin1String("pedido_novo:42"))) {
        QCOMPARE(s.core.nextOrderPoll(), s.now.addSecs(300));
        QCOMPARE(s.platform.count(QStringLiteral("readOrderList")), listReadsBefore + 1);
    }
}

void TestStationCore::announcementsFollowTheClock_data()
{
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<bool>("found");
    QTest::newRow("asked 10 s later: found") << 10 << true;
    QTest::newRow("asked 16 s later: gone") << 16 << false;
}

// An order dialog asks the core whether its order was announced; the
// announcement is kept for 15 s of the core's clock, which here is years
// away from the wall clock.
void TestStationCore::announcementsFollowTheClock()
{
    QFETCH(int, secondsLater);
    QFETCH(bool, found);
    CoreRig s;
    QVERIFY(s.logIn());
    s.receive(QStringLiteral("status:42:57:1"));
    s.now = s.now.addSecs(secondsLater);
    QCOMPARE(s.core.takeAnnouncement(57), found);
    QVERIFY(!s.core.takeAnnouncement(57)); // taken, or gone
    QVERIFY(!s.core.takeAnnouncement(58)); // never announced
}

// An announcement a dialog did not take (it closed on its own message's
// confirmation before the echo came) is used up when the dialog closes, and
// one heard before a dialog reads the order is in what it reads: neither
// closes the next dialog of the order.
void TestStationCore::announcementsUsedUpByTheDialog_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("echo left when the dialog closed") << "closed";
    QTest::newRow("heard before the next dialog reads") << "opening";
}

void TestStationCore::announcementsUsedUpByTheDialog()
{
    QFETCH(QString, when);
    CoreRig s;
    QVERIFY(s.logIn());
    s.receive(QStringLiteral("status:42:57:1"));
    s.receive(QStringLiteral("status:42:58:1"));
    QCOMPARE(s.core.lastMessageOrder(), 58);
    if (when == QLatin1String("closed"))
        s.core.orderDialogClosed(QStringLiteral("58"), false);
    else
        s.core.forgetAnnouncement(58);
    QCOMPARE(s.core.lastMessageOrder(), 0);
    QVERIFY(!s.core.takeAnnouncement(58));
    QVERIFY(s.core.takeAnnouncement(57)); // another order's stays
}

// Everything that arrived between two ticks is applied at the next, in
// arrival order.
void TestStationCore::messagesOfOneTickAreAllProcessed()
{
    CoreRig s;
    QVERIFY(s.logIn());
    QSignalSpy processed(&s.core, &StationCore::messageProcessed);
    s.core.receivePayload("statussite:42:1:1:15");
    s.core.receivePayload("pedido_novo:42:5");
    QVERIFY(s.core.fastTick());
    QCOMPARE(processed.size(), 2);
    QCOMPARE(processed.at(0).value(0).toString(), QStringLiteral("statussite:42:1:1:15"));
    QCOMPARE(processed.at(1).value(0).toString(), QStringLiteral("pedido_novo:42:5"));
    QCOMPARE(s.core.shopStatus(), 1);
    QCOMPARE(s.core.manualMode(), 1);
    QCOMPARE(s.core.espera(), 15);
    QVERIFY(s.core.hasNewOrders());
}

void TestStationCore::floodIsAppliedInTurns_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("closeAt"); // index of a "closeloja" for this station; -1 for none

    const int turn = StationCore::kMessagesPerTurn;
    QTest::newRow("one turn") << turn << -1;
    QTest::newRow("turn and a bit") << turn + 1 << -1;
    QTest::newRow("several turns") << 3 * turn + 7 << -1;
    QTest::newRow("close in the first turn") << 2 * turn << 10;
    QTest::newRow("close in a later turn") << 3 * turn << turn + 10;
}

// A tick's messages beyond one turn are applied right after it, turn by
// turn on the event loop, still all of them and in arrival order; what
// arrives meanwhile waits for the next tick, and a close drops the rest of
// the tick's messages as in a single turn.
void TestStationCore::floodIsAppliedInTurns()
{
    QFETCH(int, count);
    QFETCH(int, closeAt);
    // Two debug lines a message would flood the test's output.
    QLoggingCategory::setFilterRules(QStringLiteral("zelpato.broker.debug=false"));
    auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    CoreRig s;
    QVERIFY(s.logIn());
    QSignalSpy processed(&s.core, &StationCore::messageProcessed);
    QSignalSpy close(&s.core, &StationCore::closeRequested);
    QStringList sent;
    for (int i = 0; i < count; ++i) {
        sent.append(i == closeAt ? QStringLiteral("closeloja:42:0:4") : QStringLiteral("status:7:%1:1").arg(i));
        s.core.receivePayload(sent.last().toUtf8());
    }

    QVERIFY(s.core.fastTick());
    const int expected = closeAt >= 0 ? closeAt + 1 : count;
    QCOMPARE(processed.size(), qMin(expected, int(StationCore::kMessagesPerTurn)));
    s.core.receivePayload("pedido_novo:42:5"); // after the tick
    QTRY_COMPARE(processed.size(), expected);
    QTest::qWait(50);
    QCOMPARE(processed.size(), expected);
    for (int i = 0; i < expected; ++i)
        QCOMPARE(processed.at(i).value(0).toString(), sent.at(i));
    QCOMPARE(close.size(), closeAt >= 0 ? 1 : 0);
    QVERIFY(!s.core.hasNewOrders());
    if (closeAt < 0) {
        QVERIFY(s.core.fastTick());
        QCOMPARE(processed.size(), count + 1);
        QVERIFY(s.core.hasNewOrders());
    }
}

void TestStationCore::closeLojaWritesClosedAndStops()
{
    CoreRig s;
    QVERIFY(s.logIn());
    QSignalSpy close(&s.core, &StationCore::closeRequested);
    QSignalSpy processed(&s.core, &StationCore::messageProcessed);
    s.core.receivePayload("closeloja:42:0:4");
    s.core.receivePayload("statussite:42:1:1:99"); // after the close: never applied
    s.core.fastTick();
    QCOMPARE(close.size(), 1);
    QCOMPARE(s.platform.statusWrites, (QList<int> {0}));
    QCOMPARE(processed.size(), 1);
    QCOMPARE(s.core.manualMode(), 0);

    // Another restaurant's close does nothing here.
    CoreRig other;
    QVERIFY(other.logIn());
    QSignalSpy otherClose(&other.core, &StationCore::closeRequested);
    other.receive(QStringLiteral("closeloja:7:0:4"));
    QCOMPARE(otherClose.size(), 0);
    QVERIFY(other.platform.statusWrites.isEmpty());
}

void TestStationCore::messagesBeforeLoginAreDropped()
{
    CoreRig s;
    s.platform.loginReply = QJsonDocument();
    QSignalSpy stored(&s.core, &StationCore::messageStored);
    QSignalSpy processed(&s.core, &StationCore::messageProcessed);
    QSignalSpy close(&s.core, &StationCore::closeRequested);
    s.core.receivePayload("closeloja:42:0:4");
    s.core.fastTick(); // refused
    s.platform.loginReply = QJsonDocument(QJsonObject {{QStringLiteral("id_pizzaria"), 42}});
    QVERIFY(s.logIn());
    s.core.fastTick();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(processed.size(), 0);
    QCOMPARE(close.size(), 0);
    QVERIFY(s.platform.statusWrites.isEmpty());

    s.receive(QStringLiteral("sonda:0"));
    QCOMPARE(processed.size(), 1);
}

void TestStationCore::singleInstance_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("stampOffset"); // the heartbeat's stamp minus ours
    QTest::addColumn<int>("restaurant");
    QTest::addColumn<bool>("closes");

    QTest::newRow("earlier copy on this computer") << "caixa1" << qint64(-1000) << 42 << true;
    QTest::newRow("own heartbeat") << "caixa1" << qint64(0) << 42 << false;
    QTest::newRow("later copy on this computer") << "caixa1" << qint64(1000) << 42 << false;
    QTest::newRow("another computer") << "caixa2" << qint64(-1000) << 42 << false;
    QTest::newRow("another restaurant") << "caixa1" << qint64(-1000) << 7 << false;
}

void TestStationCore::singleInstance()
{
    QFETCH(QString, host);
    QFETCH(qint64, stampOffset);
    QFETCH(int, restaurant);
    QFETCH(bool, closes);
    CoreRig s;
    QVERIFY(s.logIn());
    QSignalSpy close(&s.core, &StationCore::closeRequested);
    s.receive(QStringLiteral("instancia:%1:%2:%3").arg(restaurant).arg(host).arg(s.core.instanceStamp() + stampOffset));
    QCOMPARE(close.size(), closes ? 1 : 0);
}

// ---- Shop status -------------------------------------------------------------------

struct ClockStep
{
    int day;
    QTime time;
    int status;
    QString label;
};
Q_DECLARE_METATYPE(ClockStep)
Q_DECLARE_METATYPE(QList<ClockStep>)

void TestStationCore::automaticModeFollowsShifts_data()
{
    QTest::addColumn<QJsonDocument>("sunday"); // the day before the first
    QTest::addColumn<QJsonDocument>("monday");
    QTest::addColumn<QJsonDocument>("tuesday");
    QTest::addColumn<QList<ClockStep>>("steps");

    const QJsonDocument none(QJsonArray {});
    const QJsonDocument lunch = shiftList({{"11:00", "15:00"}});
    const QJsonDocument two = shiftList({{"11:00", "15:00"}, {"18:00", "23:00"}});

    QTest::newRow("opens inside a shift, closes between two keeping the label")
        << none << two << none
        << QList<ClockStep> {{0, QTime(10, 0), 0, QString()},
                             {0, QTime(12, 0), 1, kLunch},
                             {0, QTime(16, 0), 0, kLunch},
                             {0, QTime(18, 30), 1, automaticText("18:00", "23:00")}};
    QTest::newRow("bounds: open from one second after the start to one before the end")
        << none << lunch << none
        << QList<ClockStep> {{0, QTime(11, 0, 0), 0, QString()},
                             {0, QTime(11, 0, 1), 1, kLunch},
                             {0, QTime(14, 59, 59), 1, kLunch},
                             {0, QTime(15, 0, 0), 0, kLunch}};
    QTest::newRow("a late shift stays open after midnight until its end")
        << none << shiftList({{"18:00", "02:00"}}) << none
        << QList<ClockStep> {{0, QTime(23, 0), 1, automaticText("18:00", "02:00")},
                             {1, QTime(1, 0), 1, automaticText("18:00", "02:00")},
                             {1, QTime(2, 30), 0, automaticText("18:00", "02:00")}};
    QTest::newRow("yesterday's late shift is open after midnight at start")
        << shiftList({{"20:00", "03:00"}}) << none << none
        << QList<ClockStep> {{0, QTime(1, 0), 1, automaticText("20:00", "03:00")},
                             {0, QTime(4, 0), 0, automaticText("20:00", "03:00")}};
    QTest::newRow("the new day's list closes a shop closed that day")
        << none << shiftList({{"11:00", "23:00"}}) << none
        << QList<ClockStep> {{0, QTime(22, 0), 1, automaticText("11:00", "23:00")},
                             {1, QTime(12, 0), 0, automaticText("11:00", "23:00")}};
    QTest::newRow("the new day's list opens a shift of that day")
        << none << none << lunch << QList<ClockStep> {{0, QTime(12, 0), 0, QString()}, {1, QTime(12, 0), 1, kLunch}};
}

// Automatic mode against a moving clock: every step decides, the next one
// writes, and the platform ends with what the shifts say.
void TestStationCore::automaticModeFollowsShifts()
{
    QFETCH(QJsonDocument, sunday);
    QFETCH(QJsonDocument, monday);
    QFETCH(QJsonDocument, tuesday);
    QFETCH(QList<ClockStep>, steps);
    CoreRig s(QDateTime(kMonday.addDays(steps.first().day), steps.first().time));
    s.platform.shifts.insert(7, sunday);
    s.platform.shifts.insert(1, monday);
    s.platform.shifts.insert(2, tuesday);
    // Automatic mode whatever today's list says.
    QVERIFY(s.logIn());
    s.core.chooseAutomaticMode(false);

    for (const ClockStep &step : steps) {
        const QString where = QStringLiteral("day %1 %2").arg(step.day).arg(step.time.toString());
        s.at(step.day, step.time);
        for (int i = 0; i < 3; ++i)
            s.core.slowStep();
        QVERIFY2(s.core.shopStatus() == step.status, qPrintable(where));
        QVERIFY2(s.core.publishedStatus() == step.status, qPrintable(where));
        QVERIFY2(s.platform.status == step.status, qPrintable(where));
        QCOMPARE(s.core.shiftText(), step.label);
    }
    QCOMPARE(s.core.manualMode(), 0);
    // The shifts were read on each date, not only at the log-in.
    if (steps.last().day == 1)
        QVERIFY(s.platform.calls.contains(QStringLiteral("readDailyShifts 42 2")));
}

void TestStationCore::newDayWithShiftsBringsBackAutomaticMode()
{
    CoreRig s;
    s.withoutShifts();
    s.platform.shifts.insert(2, shiftList({{"00:00", "23:59"}}));
    QVERIFY(s.logIn());
    QVERIFY(!s.core.isAutomaticModeAvailable());
    QCOMPARE(s.core.manualMode(), 1);
    s.at(1, QTime(12, 0));
    s.core.slowStep();
    QVERIFY(s.core.isAutomaticModeAvailable());
    QCOMPARE(s.core.manualMode(), 1); // the operator chooses
}

void TestStationCore::statusButton_data()
{
    QTest::addColumn<bool>("manual");
    QTest::newRow("manual: toggles and publishes, the step writes") << true;
    QTest::newRow("automatic: nothing happens") << false;
}

void TestStationCore::statusButton()
{
    QFETCH(bool, manual);
    CoreRig s;
    s.platform.shifts.insert(1, manual ? QJsonDocument(QJsonArray()) : shiftList({{"00:00", "01:00"}}));
    QVERIFY(s.logIn());
    s.receive(s.broker.published.last());
    s.core.slowStep();
    QCOMPARE(s.core.shopStatus(), 0);
    const int published = s.broker.published.size();

    QCOMPARE(s.core.toggleShopStatus(), manual);
    if (!manual) {
        QCOMPARE(s.broker.published.size(), published);
        QCOMPARE(s.core.shopStatus(), 0);
        return;
    }
    for (const int wanted : {1, 0}) {
        if (wanted == 0)
            QVERIFY(s.core.toggleShopStatus());
        QCOMPARE(s.broker.published.last(), QStringLiteral("statussite:42:%1:1:40").arg(wanted));
        s.receive(s.broker.published.last());
        s.core.slowStep();
        QCOMPARE(s.platform.statusWrites.last(), wanted);
        QCOMPARE(s.core.publishedStatus(), wanted);
        QCOMPARE(s.core.shiftText(), QStringLiteral("Manual"));
    }
}

void TestStationCore::platformAnswerWins_data()
{
    QTest::addColumn<bool>("manual");
    QTest::newRow("manual: the platform's status stays") << true;
    QTest::newRow("automatic: the write is asked for again") << false;
}

// The platform reads back "closed" whatever is written: the station adopts
// it, and in automatic mode inside a shift asks to open again every step.
void TestStationCore::platformAnswerWins()
{
    QFETCH(bool, manual);
    CoreRig s;
    s.platform.shifts.insert(1, manual ? QJsonDocument(QJsonArray()) : shiftList({{"11:00", "15:00"}}));
    QVERIFY(s.logIn());
    s.platform.statusReply = QJsonDocument(QJsonObject {{"status", "0"}, {"espera", "7"}, {"takeoff", "9"}});
    if (manual)
        QVERIFY(s.core.toggleShopStatus());
    const int published = s.broker.published.size();
    for (int i = 0; i < 3; ++i)
        s.core.slowStep();

    QCOMPARE(s.core.publishedStatus(), 0);
    QCOMPARE(s.core.espera(), 7);
    QCOMPARE(s.core.takeoff(), 9);
    if (manual) {
        QCOMPARE(s.core.shopStatus(), 0);
        QCOMPARE(s.platform.statusWrites.count(1), 1);
    } else {
        QCOMPARE(s.core.shopStatus(), 1);
        QVERIFY(s.platform.statusWrites.count(1) >= 2);
    }
    // The status step never publishes what it read.
    QCOMPARE(s.broker.published.size(), published);
}

void TestStationCore::failedReadBackKeepsValuesAndRetries()
{
    CoreRig s;
    s.withoutShifts();
    s.platform.espera = 25;
    s.platform.takeoff = 10;
    QVERIFY(s.logIn());
    s.receive(s.broker.published.last());
    s.core.slowStep();
    QVERIFY(s.core.toggleShopStatus());
    const int published = s.broker.published.size();
    s.platform.failingStatusReads = 1;
    s.core.slowStep();

    QCOMPARE(s.platform.status, 1); // the write went through
    QCOMPARE(s.core.shopStatus(), 1);
    QCOMPARE(s.core.espera(), 25);
    QCOMPARE(s.core.takeoff(), 10);
    QCOMPARE(s.core.publishedStatus(), -1);
    QCOMPARE(s.broker.published.size(), published);

    s.core.slowStep();
    QCOMPARE(s.platform.statusWrites.count(1), 2);
    QCOMPARE(s.core.publishedStatus(), 1);
}

void TestStationCore::changeTime_data()
{
    QTest::addColumn<bool>("takeAway");
    QTest::addColumn<bool>("readBackFails");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QStringList>("published");

    QTest::newRow("Delivery: writes, reads back, publishes")
        << false << false << "updateWait 42 45" << QStringList {"statussite:42:0:1:45"};
    QTest::newRow("Retirar: writes, reads back, publishes")
        << true << false << "updateTakeOff 42 45" << QStringList {"statussite:42:0:1:25"};
    QTest::newRow("failed read-back: nothing published") << false << true << "updateWait 42 45" << QStringList();
}

void TestStationCore::changeTime()
{
    QFETCH(bool, takeAway);
    QFETCH(bool, readBackFails);
    QFETCH(QString, write);
    QFETCH(QStringList, published);
    CoreRig s;
    s.withoutShifts();
    s.platform.espera = 25;
    QVERIFY(s.logIn());
    s.broker.published.clear();
    if (readBackFails)
        s.platform.failingStatusReads = 1;
    s.core.changeTime(takeAway, 45);
    QVERIFY(s.platform.calls.contains(write));
    QCOMPARE(s.broker.published, published);
    QCOMPARE(s.core.espera(), takeAway || readBackFails ? 25 : 45);
}

// ---- Orders and alarm -----------------------------------------------------------------

void TestStationCore::reloadScansForNewOrders_data()
{
    QTest::addColumn<QJsonArray>("statuses");
    QTest::addColumn<bool>("rings");

    QTest::newRow("a new order") << QJsonArray {"Aprovado", "PEDIDO NOVO"} << true;
    QTest::newRow("none new") << QJsonArray {"Aprovado", "Cancelado"} << false;
    QTest::newRow("other case") << QJsonArray {"Pedido Novo"} << false;
    QTest::newRow("surrounding spaces") << QJsonArray {" PEDIDO NOVO"} << false;
    QTest::newRow("not a text") << QJsonArray {0} << false;
    QTest::newRow("empty list") << QJsonArray {} << false;
}

void TestStationCore::reloadScansForNewOrders()
{
    QFETCH(QJsonArray, statuses);
    QFETCH(bool, rings);
    CoreRig s;
    QJsonArray rows;
    for (const QJsonValue &status : statuses)
        rows.append(QJsonObject {{"id_pedido", 1000 + rows.size()}, {"sts", status}});
    s.platform.orderList = QJsonDocument(rows);
    QVERIFY(s.logIn());
    QSignalSpy reloaded(&s.core, &StationCore::orderListReloaded);
    s.core.slowStep();
    QCOMPARE(reloaded.size(), 1);
    QCOMPARE(s.core.openOrders(), QJsonDocument(rows));
    QCOMPARE(s.core.hasNewOrders(), rings);
    QVERIFY(!s.core.isRefreshPending());
    // A reload without a new row leaves the flag as it is.
    s.platform.orderList = QJsonDocument(QJsonArray());
    s.core.requestListReload();
    s.core.slowStep();
    QCOMPARE(s.core.hasNewOrders(), rings);
}

// A platform that fails the list read (an error document, no answer) must
// not empty the operator's list, forget when the orders were first seen new
// or silence them: the station keeps what it had and reads again.
void TestStationCore::failedReloadKeepsTheListAndRetries_data()
{
    QTest::addColumn<QJsonDocument>("failedReply");
    QTest::newRow("no answer") << QJsonDocument();
    QTest::newRow("error document") << QJsonDocument(QJsonObject {{"message", "erro interno"}});
}

void TestStationCore::failedReloadKeepsTheListAndRetries()
{
    QFETCH(QJsonDocument, failedReply);
    CoreRig s;
    const QJsonDocument list(QJsonArray {QJsonObject {{"id_pedido", 1005}, {"sts", "PEDIDO NOVO"}},
                                         QJsonObject {{"id_pedido", 1004}, {"sts", "Aprovado"}}});
    s.platform.orderList = list;
    QVERIFY(s.logIn());
    s.core.slowStep();
    QCOMPARE(s.core.openOrders(), list);
    QVERIFY(s.core.hasNewOrders());
    const QDateTime seen = s.core.newOrdersSeen().value(QStringLiteral("1005"));
    QVERIFY(seen.isValid());

    QSignalSpy reloaded(&s.core, &StationCore::orderListReloaded);
    s.platform.orderList = failedReply;
    s.core.requestListReload();
    s.now = s.now.addSecs(5);
    s.core.slowStep();
    QCOMPARE(s.core.openOrders(), list);
    QCOMPARE(reloaded.size(), 0);
    QVERIFY(s.core.hasNewOrders());
    QCOMPARE(s.core.newOrdersSeen().value(QStringLiteral("1005")), seen);
    QVERIFY(s.core.isRefreshPending());

    // The platform answers again: the next step reads the list.
    const QJsonDocument later(QJsonArray {QJsonObject {{"id_pedido", 1005}, {"sts", "Aprovado"}}});
    s.platform.orderList = later;
    s.now = s.now.addSecs(5);
    s.core.slowStep();
    QCOMPARE(s.core.openOrders(), later);
    QCOMPARE(reloaded.size(), 1);
    QVERIFY(!s.core.isRefreshPending());
}

void TestStationCore::alarmDueAndStop_data()
{
    QTest::addColumn<bool>("newOrders");
    QTest::addColumn<bool>("alarmTest");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("rings");
    QTest::addColumn<int>("silences");

    QTest::newRow("new order, due second") << true << false << 15 << 1 << 0;
    QTest::newRow("new order, second 00 is due too") << true << false << 0 << 1 << 0;
    QTest::newRow("new order, not due") << true << false << 16 << 0 << 0;
    QTest::newRow("no new order: silenced") << false << false << 15 << 0 << 1;
    QTest::newRow("no new order, alarm test running") << false << true << 15 << 0 << 0;
    QTest::newRow("alarm test and a new order still rings") << true << true << 30 << 1 << 0;
}

void TestStationCore::alarmDueAndStop()
{
    QFETCH(bool, newOrders);
    QFETCH(bool, alarmTest);
    QFETCH(int, second);
    QFETCH(int, rings);
    QFETCH(int, silences);
    CoreRig s;
    QVERIFY(s.logIn());
    s.core.orderDialogClosed(QString(), newOrders);
    s.core.setAlarmTest(alarmTest);
    s.now = QDateTime(kMonday, QTime(12, 1, second, 400));
    QSignalSpy ring(&s.core, &StationCore::ringAlarm);
    QSignalSpy silence(&s.core, &StationCore::silenceAlarm);
    QSignalSpy balloons(&s.core, &StationCore::balloon);
    QVERIFY(s.core.fastTick());
    QCOMPARE(ring.size(), rings);
    QCOMPARE(silence.size(), silences);
    QCOMPARE(balloons.size(), rings);
    if (rings)
        QCOMPARE(balloons.first(), (QList<QVariant> {"Novo Pedido", "Novo pedido recebido!!!"}));
    QCOMPARE(s.core.reception() == StationCore::Reception::NewOrders, newOrders);
    // Every tick of a due second rings again; the sound plays once per start.
    s.now = s.now.addMSecs(300);
    s.core.fastTick();
    QCOMPARE(ring.size(), rings * 2);
}

void TestStationCore::pollWhenDue_data()
{
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("reload");
    QTest::addColumn<bool>("announced"); // a "pedido_novo" comes while the poll is out

    QTest::newRow("order waiting: reload") << true << false << true << false;
    QTest::newRow("nothing waiting") << false << false << false << false;
    QTest::newRow("platform slow: one poll, answered later") << true << true << true << false;
    QTest::newRow("order announced while the poll is out: the alarm stays") << true << true << true << true;
}

void TestStationCore::pollWhenDue()
{
    QFETCH(bool, waiting);
    QFETCH(bool, held);
    QFETCH(bool, reload);
    QFETCH(bool, announced);
    CoreRig s;
    QVERIFY(s.logIn());
    s.core.slowStep();
    s.platform.newOrdersWaiting = waiting;
    const QDateTime due = s.core.nextOrderPoll();
    QCOMPARE(due, QDateTime(kMonday, QTime(12, 5, 7)));

    s.now = due.addSecs(-1);
    s.core.fastTick();
    QCOMPARE(s.platform.count(QStringLiteral("checkOpenOrder")), 0);

    if (held)
        s.platform.hold();
    s.now = due;
    s.core.fastTick();
    s.core.fastTick();
    // Ticks while the poll is out send no second one.
    QCOMPARE(s.platform.count(QStringLiteral("checkOpenOrder")), 1);
    QCOMPARE(s.core.nextOrderPoll(), due.addSecs(300));
    if (held) {
        QVERIFY(!s.core.isRefreshPending());
        if (announced) {
            s.receive(QStringLiteral("pedido_novo:42:1001"));
            QVERIFY(s.core.hasNewOrders());
        }
        s.platform.release();
    }
    if (!announced)
        QCOMPARE(s.core.isRefreshPending(), reload);
    QCOMPARE(s.core.hasNewOrders(), announced);
}

// A printing trouble rings in the new-order rhythm, without the new-order
// banner and balloon; the alarm test's Stop does not silence it.
void TestStationCore::printAlarmRingsWithoutTheBanner()
{
    CoreRig s;
    QVERIFY(s.logIn());
    s.core.setPrintAlarm(true);
    s.core.setAlarmTest(false);
    QSignalSpy ring(&s.core, &StationCore::ringAlarm);
    QSignalSpy silence(&s.core, &StationCore::silenceAlarm);
    QSignalSpy balloons(&s.core, &StationCore::balloon);
    s.now = QDateTime(kMonday, QTime(12, 1, 14, 900));
    s.core.fastTick();
    s.now = QDateTime(kMonday, QTime(12, 1, 15, 200));
    s.core.fastTick();
    QCOMPARE(ring.size(), 1);
    QCOMPARE(silence.size(), 0);
    QCOMPARE(balloons.size(), 0);
    QVERIFY(s.core.reception() != StationCore::Reception::NewOrders);

    s.core.setPrintAlarm(false); // acknowledged or cleared
    s.core.fastTick();
    QCOMPARE(ring.size(), 1);
    QCOMPARE(silence.size(), 1);
}

void TestStationCore::orderPlacedAt_data()
{
    QTest::addColumn<QString>("hora");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("placed");

    const QDateTime noon(kMonday, QTime(12, 0));
    QTest::newRow("earlier today") << "09/03 11:55" << noon << QDateTime(kMonday, QTime(11, 55));
    QTest::newRow("this very minute") << "09/03 12:00" << noon << noon;
    QTest::newRow("yesterday") << "08/03 23:50" << noon << QDateTime(kMonday.addDays(-1), QTime(23, 50));
    QTest::newRow("new year's eve seen on the 1st")
        << "31/12 23:50" << QDateTime(QDate(2026, 1, 1), QTime(0, 10)) << QDateTime(QDate(2025, 12, 31), QTime(23, 50));
    QTest::newRow("later today lies ahead: last year's")
        << "09/03 13:00" << noon << QDateTime(QDate(2025, 3, 9), QTime(13, 0));
    QTest::newRow("29 February of the last leap year")
        << "29/02 10:00" << QDateTime(QDate(2026, 3, 1), QTime(9, 0)) << QDateTime(QDate(2024, 2, 29), QTime(10, 0));
    QTest::newRow("surrounding spaces") << " 09/03 11:55 " << noon << QDateTime(kMonday, QTime(11, 55));
    QTest::newRow("no day") << "11:55" << noon << QDateTime();
    QTest::newRow("not a time") << "09/03 1155" << noon << QDateTime();
    QTest::newRow("no month 13") << "09/13 11:55" << noon << QDateTime();
    QTest::newRow("empty") << "" << noon << QDateTime();
}

void TestStationCore::orderPlacedAt()
{
    QFETCH(QString, hora);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, placed);
    QCOMPARE(::orderPlacedAt(hora, now), placed);
}

// The platform's "id_pedido" as the station names the order. A number
// that names no single integer gives no order number rather than one made up
// by an out-of-range conversion.
void TestStationCore::orderNumberOf_data()
{
    QTest::addColumn<QJsonValue>("idPedido");
    QTest::addColumn<QString>("number");

    QTest::newRow("number") << QJsonValue(1003) << "1003";
    QTest::newRow("text") << QJsonValue(QStringLiteral("1003")) << "1003";
    QTest::newRow("zero") << QJsonValue(0) << "0";
    QTest::newRow("negative") << QJsonValue(-5) << "-5";
    QTest::newRow("2^53, the last exact") << QJsonValue(9007199254740992.0) << "9007199254740992";
    QTest::newRow("-2^53") << QJsonValue(-9007199254740992.0) << "-9007199254740992";
    QTest::newRow("past 2^53") << QJsonValue(9007199254740994.0) << "";
    QTest::newRow("past 2^63") << QJsonValue(1e19) << "";
    QTest::newRow("huge") << QJsonValue(1e300) << "";
    QTest::newRow("huge negative") << QJsonValue(-1e300) << "";
    QTest::newRow("fraction") << QJsonValue(1003.5) << "";
    QTest::newRow("missing") << QJsonValue() << "";
}

void TestStationCore::orderNumberOf()
{
    QFETCH(QJsonValue, idPedido);
    QFETCH(QString, number);
    QCOMPARE(::orderNumberOf(idPedido), number);

    // A new order of such a number in the list: the waiting order reads
    // without a made-up number.
    const QDateTime noon(kMonday, QTime(12, 0));
    const QJsonDocument orders(QJsonArray {QJsonObject {{QStringLiteral("id_pedido"), idPedido},
                                                        {QStringLiteral("sts"), QStringLiteral("PEDIDO NOVO")},
                                                        {QStringLiteral("hora"), QStringLiteral("09/03 11:55")}}});
    QHash<QString, QDateTime> seen;
    updateFirstSeen(orders, noon, &seen);
    QCOMPARE(seen.keys(), QStringList {number});
    QCOMPARE(oldestWaitingOrder(orders, seen, noon).number, number);
}

void TestStationCore::waitingOrderAge_data()
{
    QTest::addColumn<QString>("hora");
    QTest::addColumn<int>("minutesLater"); // after the list was loaded
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("late");

    // The list is loaded at 12:00:07.
    QTest::newRow("4 min by its time: yellow") << "09/03 11:56" << 0 << "pedido 1006 aguardando há 4 min" << false;
    QTest::newRow("6 min by its time: red, announced")
        << "09/03 11:54" << 0 << "pedido 1006 aguardando há 6 min" << true;
    QTest::newRow("unreadable time: since first seen, 4 min")
        << "ontem" << 4 << "pedido 1006 aguardando há 4 min" << false;
    QTest::newRow("unreadable time: since first seen, 6 min")
        << "ontem" << 6 << "pedido 1006 aguardando há 6 min" << true;
}

// The oldest new order and its age beside the banner; past five minutes it
// is late and a balloon names it, once.
void TestStationCore::waitingOrderAge()
{
    QFETCH(QString, hora);
    QFETCH(int, minutesLater);
    QFETCH(QString, text);
    QFETCH(bool, late);
    CoreRig s;
    QJsonArray rows {QJsonObject {{"id_pedido", 1005}, {"hora", "09/03 11:40"}, {"sts", "Aprovado"}}};
    // A younger new order beside it (by its readable time).
    if (minutesLater == 0)
        rows.append(QJsonObject {{"id_pedido", 1007}, {"hora", "09/03 11:59"}, {"sts", "PEDIDO NOVO"}});
    rows.append(QJsonObject {{"id_pedido", 1006}, {"hora", hora}, {"sts", "PEDIDO NOVO"}});
    s.platform.orderList = QJsonDocument(rows);
    QVERIFY(s.logIn());
    s.core.slowStep();
    QVERIFY(s.core.hasNewOrders());
    QSignalSpy balloons(&s.core, &StationCore::balloon);
    s.now = s.now.addSecs(minutesLater * 60);
    s.core.fastTick();
    s.core.fastTick();
    QCOMPARE(s.core.waitingOrder().number, QStringLiteral("1006"));
    QCOMPARE(waitingOrderText(s.core.waitingOrder(), s.core.tickTime()), text);
    QCOMPARE(s.core.isWaitingOrderLate(), late);
    int announced = 0;
    for (const QList<QVariant> &arguments : balloons)
        announced += arguments.value(0).toString() == QLatin1String("Pedido aguardando") ? 1 : 0;
    QCOMPARE(announced, late ? 1 : 0);
    if (late)
        QVERIFY(balloons.first().value(1).toString().contains(QLatin1String("1006")));

    // Settled: nothing waits any more.
    s.receive(QStringLiteral("aprovado:42:1006"));
    s.core.fastTick();
    QVERIFY(s.core.waitingOrder().number.isEmpty());
}

void TestStationCore::heartbeatInSecondZero_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("heartbeats");
    QTest::newRow("second 00: every tick") << 0 << 4;
    QTest::newRow("second 01: none") << 1 << 0;
    QTest::newRow("second 30: none") << 30 << 0;
}

void TestStationCore::heartbeatInSecondZero()
{
    QFETCH(int, second);
    QFETCH(int, heartbeats);
    CoreRig s;
    QVERIFY(s.logIn());
    s.broker.published.clear();
    for (int tick = 0; tick < 4; ++tick) {
        s.now = QDateTime(kMonday, QTime(12, 1, second, tick * 240));
        s.core.fastTick();
    }
    const QString heartbeat = QStringLiteral("instancia:42:caixa1:%1").arg(s.core.instanceStamp());
    QCOMPARE(s.broker.published.count(heartbeat), heartbeats);
    QCOMPARE(s.broker.published.size(), heartbeats);
}

// The station's own heartbeat comes back through the exchange within 4 s;
// when it does not while the queue consumes, the receiving chain is built
// again (once), and the log says why.
void TestStationCore::unheardHeartbeatRebuildsReception_data()
{
    QTest::addColumn<QString>("echo"); // what comes back 2 s after the heartbeat
    QTest::addColumn<bool>("receiving");
    QTest::addColumn<int>("rebuilds");
    QTest::newRow("heard back") << QStringLiteral("own") << true << 0;
    QTest::newRow("not heard back") << QString() << true << 1;
    QTest::newRow("only another station's heard") << QStringLiteral("other") << true << 1;
    QTest::newRow("reception already known lost") << QString() << false << 0;
}

void TestStationCore::unheardHeartbeatRebuildsReception()
{
    QFETCH(QString, echo);
    QFETCH(bool, receiving);
    QFETCH(int, rebuilds);
    CoreRig s;
    QVERIFY(s.logIn());
    s.broker.receiving = receiving;
    const QString own = QStringLiteral("instancia:42:caixa1:%1").arg(s.core.instanceStamp());
    for (int ms = 0; ms <= 15000; ms += 300) {
        s.now = QDateTime(kMonday, QTime(12, 1, 0).addMSecs(ms));
        if (ms == 2100 && echo == QLatin1String("own"))
            s.core.receivePayload(own.toUtf8());
        if (ms == 2100 && echo == QLatin1String("other"))
            s.core.receivePayload("instancia:42:balcao:1");
        s.core.fastTick();
        if (ms == 3900)
            QCOMPARE(s.broker.rebuilds, 0); // not before its 4 s
    }
    QVERIFY(s.broker.published.contains(own));
    QCOMPARE(s.broker.rebuilds, rebuilds);
}

void TestStationCore::buttonsReleasedAfterFirstLoad()
{
    CoreRig s;
    s.platform.orderList = QJsonDocument(); // the read fails: still released
    QVERIFY(s.logIn());
    QSignalSpy released(&s.core, &StationCore::buttonsReleased);
    s.platform.hold();
    s.core.slowStep();
    QCOMPARE(released.size(), 0); // the read is out
    QVERIFY(s.core.isRefreshPending());
    s.platform.release();
    QCOMPARE(released.size(), 1);
    s.core.slowStep();
    s.core.requestListReload();
    s.core.slowStep();
    QCOMPARE(released.size(), 1);
}

// ---- Connectivity -------------------------------------------------------------------

void TestStationCore::internetWatch()
{
    CoreRig s;
    QVERIFY(s.logIn());
    s.core.slowStep();
    QCOMPARE(s.core.internet(), StationCore::Internet::Reachable);
    QVERIFY(s.core.isInternetReachable());
    QSignalSpy balloons(&s.core, &StationCore::balloon);

    s.platform.internet = false;
    s.core.slowStep(); // 12:00:07: no balloon
    QCOMPARE(s.core.internet(), StationCore::Internet::Unreachable);
    QVERIFY(!s.core.isInternetReachable());
    QCOMPARE(balloons.size(), 0);
    s.at(0, QTime(12, 0, 15));
    s.core.fastTick();
    s.core.slowStep();
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(balloons.first(), (QList<QVariant> {"Internet", "Erro de Internet"}));
    QVERIFY(!s.core.isRefreshPending());

    s.platform.internet = true;
    s.platform.hold(); // the reload is out; the request stays
    s.core.slowStep();
    QCOMPARE(s.core.internet(), StationCore::Internet::Reachable);
    QVERIFY(s.core.isRefreshPending());
}

void TestStationCore::brokerWatch()
{
    CoreRig s;
    QVERIFY(s.logIn());
    s.core.slowStep();
    QCOMPARE(s.core.reception(), StationCore::Reception::Receiving);
    QSignalSpy balloons(&s.core, &StationCore::balloon);

    s.broker.receiving = false;
    s.at(0, QTime(12, 0, 30));
    s.core.fastTick();
    s.core.slowStep();
    s.core.slowStep();
    QCOMPARE(s.core.reception(), StationCore::Reception::Lost);
    QCOMPARE(s.broker.restarts, 2); // a new connection every step
    QCOMPARE(balloons.size(), 2);
    QCOMPARE(balloons.first(), (QList<QVariant> {"Mensagem", "Erro no Broker para recepção de pedidos"}));

    s.broker.receiving = true;
    s.platform.hold();
    s.core.slowStep();
    QCOMPARE(s.core.reception(), StationCore::Reception::Receiving);
    QVERIFY(s.core.isRefreshPending());
    QCOMPARE(s.broker.restarts, 2);
}

// The receiving chain rebuilt itself on its connection between two steps
// (its queue was deleted, its consumer cancelled): orders announced while it
// was not consuming are read from the list, and the connection is kept.
void TestStationCore::receptionResumedOnItsConnectionReadsTheList()
{
    CoreRig s;
    QVERIFY(s.logIn());
    for (int i = 0; i < 3; ++i) {
        s.core.fastTick();
        s.core.slowStep();
    }
    QVERIFY(!s.core.isRefreshPending());

    s.broker.receptions = 2;
    s.platform.hold();
    s.core.slowStep();
    QCOMPARE(s.core.reception(), StationCore::Reception::Receiving);
    QVERIFY(s.core.isRefreshPending());
    QCOMPARE(s.broker.restarts, 0);
}

// ---- Whatever arrives while a call is out -----------------------------------------

namespace {

QJsonObject orderRow(int number, const char *status)
{
    return QJsonObject {{QStringLiteral("id_pedido"), number},
                        {QStringLiteral("hora"), QStringLiteral("09/03 11:58")},
                        {QStringLiteral("sts"), QLatin1String(status)}};
}

// An event of a service day, applied to the platform (as the customer or
// another station made it happen) and to the station.
void deliver(CoreRig &s, const QString &event)
{
    if (event == QLatin1String("pedido_novo")) {
        QJsonArray rows = s.platform.orderList.array();
        rows.append(orderRow(1001, "PEDIDO NOVO"));
        s.platform.orderList = QJsonDocument(rows);
        s.core.receivePayload("pedido_novo:42:1001");
        s.core.fastTick();
    } else if (event == QLatin1String("aprovado")) {
        QJsonArray rows = s.platform.orderList.array();
        rows.replace(0, orderRow(1000, "APROVADO"));
        s.platform.orderList = QJsonDocument(rows);
        s.core.receivePayload("aprovado:42:1000");
        s.core.fastTick();
    } else if (event == QLatin1String("statussite")) {
        s.core.receivePayload("statussite:42:1:1:15");
        s.core.fastTick();
    } else if (event == QLatin1String("closeloja")) {
        s.core.receivePayload("closeloja:42:0:4");
        s.core.fastTick();
    } else if (event == QLatin1String("click")) {
        s.core.chooseManualMode(true);
        s.core.toggleShopStatus();
    } else if (event == QLatin1String("tick")) {
        s.core.fastTick();
    } else if (event == QLatin1String("step")) {
        s.core.slowStep();
    }
}

// Logged in, the list read, the status written: a station at rest with
// order 1000 waiting.
void settle(CoreRig &s)
{
    for (int i = 0; i < 3; ++i) {
        s.core.fastTick();
        s.core.slowStep();
    }
}

void prepare(CoreRig &s, const QString &call)
{
    s.platform.orderList = QJsonDocument(QJsonArray {orderRow(1000, "PEDIDO NOVO")});
    s.platform.shifts.insert(2, shiftList({{"18:00", "23:00"}}));
    if (call == QLatin1String("getMerchantId"))
        return;
    QVERIFY(s.logIn());
    settle(s);
    if (call == QLatin1String("readDailyShifts"))
        s.at(1, QTime(12, 0, 7)); // a new day: its shifts are read
    else if (call == QLatin1String("updateStatus") || call == QLatin1String("getMerchantStatus"))
        s.core.receivePayload("statussite:42:1:1:40"); // the step writes OPEN and reads it back
    else if (call == QLatin1String("readOrderList"))
        s.core.requestListReload();
    if (call != QLatin1String("close"))
        s.core.fastTick();
}

// What starts the call: the log-in's tick, the close message, or the step.
void trigger(CoreRig &s, const QString &call)
{
    if (call == QLatin1String("getMerchantId")) {
        s.core.fastTick();
    } else if (call == QLatin1String("close")) {
        s.core.receivePayload("closeloja:42:0:4");
        s.core.fastTick();
    } else {
        s.core.slowStep();
    }
}

} // namespace

void TestStationCore::eventsDuringCalls_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("event");

    const QList<QPair<QString, QString>> calls {
        {QStringLiteral("getMerchantId"), QStringLiteral("getMerchantId")},
        {QStringLiteral("readDailyShifts"), QStringLiteral("readDailyShifts")},
        {QStringLiteral("updateStatus"), QStringLiteral("updateStatus")},
        {QStringLiteral("getMerchantStatus"), QStringLiteral("getMerchantStatus")},
        {QStringLiteral("readOrderList"), QStringLiteral("readOrderList")},
        {QStringLiteral("close"), QStringLiteral("updateStatus 42 0")},
    };
    const QStringList events {QStringLiteral("pedido_novo"), QStringLiteral("aprovado"), QStringLiteral("statussite"),
                              QStringLiteral("closeloja"),   QStringLiteral("click"),    QStringLiteral("tick"),
                              QStringLiteral("step")};
    for (const auto &call : calls) {
        for (const QString &event : events) {
            // Before the log-in the buttons are off and the core takes no
            // click: there is no "after" to compare with.
            if (call.first == QLatin1String("getMerchantId") && event == QLatin1String("click"))
                continue;
            QTest::newRow(qPrintable(call.first + QLatin1String(" + ") + event)) << call.first << call.second << event;
        }
    }
}

// An event handled while a call is out leaves the station as the same events
// one after the other leave it: the call answered, then the event. A list
// read from before an order message is read again, a status read-back does
// not undo a newer wish, nothing is lost or done twice.
void TestStationCore::eventsDuringCalls()
{
    QFETCH(QString, call);
    QFETCH(QString, prefix);
    QFETCH(QString, event);

    CoreRig during;
    prepare(during, call);
    QSignalSpy duringClose(&during.core, &StationCore::closeRequested);
    during.platform.whileCallIsOut(prefix, [&] { deliver(during, event); });
    trigger(during, call);
    QVERIFY2(during.platform.duringRan(), "the call was never made");
    settle(during);

    CoreRig after;
    prepare(after, call);
    QSignalSpy afterClose(&after.core, &StationCore::closeRequested);
    trigger(after, call);
    deliver(after, event);
    settle(after);

    QCOMPARE(during.core.isInitialised(), after.core.isInitialised());
    QCOMPARE(duringClose.size(), afterClose.size());
    QCOMPARE(during.platform.status, after.platform.status);
    QVERIFY(!during.platform.isBusy());
    if (!duringClose.isEmpty())
        return; // the station ends: the shop closed is all that counts
    QCOMPARE(during.core.shopStatus(), after.core.shopStatus());
    QCOMPARE(during.core.publishedStatus(), after.core.publishedStatus());
    QCOMPARE(during.core.manualMode(), after.core.manualMode());
    QCOMPARE(during.core.espera(), after.core.espera());
    QCOMPARE(during.core.openOrders(), after.core.openOrders());
    QCOMPARE(during.core.hasNewOrders(), after.core.hasNewOrders());
    QCOMPARE(during.core.isRefreshPending(), after.core.isRefreshPending());
    QVERIFY(!during.platform.isBusy());
}

void TestStationCore::closeWaitsForThePlatform_data()
{
    QTest::addColumn<int>("failingWrites");
    QTest::addColumn<bool>("ends");

    QTest::newRow("taken at once") << 0 << true;
    QTest::newRow("taken at the third try") << 2 << true;
    QTest::newRow("never taken: the station stays") << 1000 << false;
}

// "closeloja" ends the station only once the platform has the shop closed;
// the write is retried every few seconds for a minute, and a close that
// never goes through leaves the station open and saying so.
void TestStationCore::closeWaitsForThePlatform()
{
    QFETCH(int, failingWrites);
    QFETCH(bool, ends);
    CoreRig s;
    s.platform.shifts.insert(1, shiftList({{"11:00", "15:00"}})); // open at noon
    QVERIFY(s.logIn());
    settle(s);
    QCOMPARE(s.platform.status, 1);
    s.platform.statusWrites.clear();
    s.platform.calls.clear();
    s.platform.failingStatusWrites = failingWrites;
    QSignalSpy started(&s.core, &StationCore::closingStarted);
    QSignalSpy closed(&s.core, &StationCore::closeRequested);
    QSignalSpy failed(&s.core, &StationCore::closeFailed);

    s.receive(QStringLiteral("closeloja:42:0:4"));
    QCOMPARE(started.size(), 1);
    const QDateTime start = s.now;
    while (closed.isEmpty() && failed.isEmpty() && s.now < start.addSecs(120)) {
        s.now = s.now.addMSecs(300);
        s.core.fastTick();
        if (s.now.time().msec() == 0 && s.now.time().second() % 5 == 0)
            s.core.slowStep(); // the status step does not write OPEN meanwhile
        QVERIFY(!s.platform.statusWrites.contains(1));
    }
    QCOMPARE(closed.size(), ends ? 1 : 0);
    QCOMPARE(failed.size(), ends ? 0 : 1);
    QCOMPARE(s.core.hasCloseFailed(), !ends);
    QCOMPARE(s.platform.status, ends ? 0 : 1);
    const int attempts = s.platform.count(QStringLiteral("updateStatus 42 0"));
    if (ends) {
        QCOMPARE(attempts, failingWrites + 1);
    } else {
        // About one try every 3 s for 60 s, then no more.
        QVERIFY2(attempts >= 18 && attempts <= 22, qPrintable(QString::number(attempts)));
        QVERIFY(s.now.secsTo(start) <= -60 && s.now.secsTo(start) >= -65);
        s.now = s.now.addSecs(10);
        s.core.fastTick();
        QCOMPARE(s.platform.count(QStringLiteral("updateStatus 42 0")), attempts);
    }
}

// A new log-in after the settings changed keeps the one in force until it
// succeeds: the restaurant, its record and the messages for it, and retries
// like the start-up log-in.
void TestStationCore::failedNewLoginKeepsTheOneInForce_data()
{
    QTest::addColumn<QJsonDocument>("reply");
    QTest::addColumn<bool>("refused"); // the labels turn red
    QTest::addColumn<QString>("loginText");
    QTest::newRow("the platform does not answer: no blame on the password")
        << QJsonDocument() << false << "Usuário logado!";
    QTest::newRow("the platform refuses")
        << QJsonDocument(QJsonObject {{"id_pizzaria", 0}}) << true << "Nome de usuário ou senha incorretos!!!";
}

void TestStationCore::failedNewLoginKeepsTheOneInForce()
{
    QFETCH(QJsonDocument, reply);
    CoreRig s;
    QVERIFY(s.logIn());
    settle(s);
    QVERIFY(!s.core.isLoginRefused());
    QSignalSpy attempts(&s.core, &StationCore::loginAttempted);
    const QJsonDocument good = s.platform.loginReply;
    s.platform.loginReply = reply;

    s.core.startAPI();
    QCOMPARE(attempts.size(), 1);
    QCOMPARE(attempts.last(), (QList<QVariant> {false, false}));
    QCOMPARE(s.core.restaurantId(), 42);
    QCOMPARE(s.client.restaurant.nome, QStringLiteral("Pizzaria Teste"));
    QVERIFY(s.core.isLoggedIn());
    QTEST(s.core.loginText(), "loginText");
    QTEST(s.core.isLoginRefused(), "refused");
    QVERIFY(s.core.isLoginPending());

    // Orders of the restaurant still ring.
    s.receive(QStringLiteral("pedido_novo:42:1001"));
    QVERIFY(s.core.hasNewOrders());

    // Retried every 3 s until the platform answers.
    const int tries = s.platform.count(QStringLiteral("getMerchantId"));
    s.now = s.now.addSecs(1);
    s.core.fastTick();
    QCOMPARE(s.platform.count(QStringLiteral("getMerchantId")), tries);
    s.platform.loginReply = good;
    s.now = s.now.addSecs(3);
    s.core.fastTick();
    QCOMPARE(s.platform.count(QStringLiteral("getMerchantId")), tries + 1);
    QCOMPARE(attempts.last(), (QList<QVariant> {true, false}));
    QVERIFY(!s.core.isLoginPending());
    QVERIFY(!s.core.isLoginRefused());
    QCOMPARE(s.core.restaurantId(), 42);
}

void TestStationCore::newLoginOfAnotherRestaurant()
{
    CoreRig s;
    QVERIFY(s.logIn());
    settle(s);
    s.platform.loginReply = QJsonDocument(QJsonObject {{QStringLiteral("id_pizzaria"), 7},
                                                       {QStringLiteral("nome_da_pizzaria"), QStringLiteral("Outra")}});
    s.core.startAPI();
    QCOMPARE(s.core.restaurantId(), 7);
    QCOMPARE(s.client.restaurant.nome, QStringLiteral("Outra"));
    QVERIFY(s.platform.calls.contains(QStringLiteral("readDailyShifts 7 1")));
    s.receive(QStringLiteral("pedido_novo:7:5"));
    QVERIFY(s.core.hasNewOrders());
}

void TestStationCore::failedShiftReadKeepsTheShopOpen_data()
{
    QTest::addColumn<bool>("newDay");
    QTest::newRow("the next day's read fails") << true;
    QTest::newRow("the read after a new log-in fails") << false;
}

// In a shift the shop is open; a shift read that fails is no reason to
// close it: the station keeps what it had until a read succeeds.
void TestStationCore::failedShiftReadKeepsTheShopOpen()
{
    QFETCH(bool, newDay);
    CoreRig s(QDateTime(kMonday, QTime(23, 59, 50)));
    s.platform.status = 1;
    s.platform.shifts.insert(1, shiftList({{"18:00", "02:00"}}));
    s.platform.shifts.insert(2, shiftList({{"00:00", "23:59"}}));
    QVERIFY(s.logIn());
    settle(s);
    QCOMPARE(s.core.shopStatus(), 1);
    QCOMPARE(s.platform.status, 1);
    s.platform.statusWrites.clear();

    s.platform.failingShiftDays = {1, 2};
    if (newDay)
        s.at(1, QTime(0, 30));
    else
        s.core.startAPI();
    for (int i = 0; i < 4; ++i) {
        s.now = s.now.addSecs(5);
        s.core.fastTick();
        s.core.slowStep();
    }
    QCOMPARE(s.core.shopStatus(), 1);
    QCOMPARE(s.platform.status, 1);
    QVERIFY(!s.platform.statusWrites.contains(0));
    QCOMPARE(s.core.manualMode(), 0);

    // A read that works again decides as usual.
    s.platform.failingShiftDays.clear();
    s.platform.shifts.insert(2, shiftList({{"18:00", "23:00"}}));
    s.platform.shifts.insert(1, shiftList({{"18:00", "23:00"}}));
    s.at(1, QTime(1, 0));
    s.core.startAPI();
    settle(s);
    QCOMPARE(s.core.shopStatus(), 0);
    QCOMPARE(s.platform.status, 0);
}

void TestStationCore::alarmFollowsTheListAfterTheDialog_data()
{
    QTest::addColumn<QString>("otherStatus");
    QTest::addColumn<bool>("announcedMeanwhile");
    QTest::addColumn<bool>("alarm");

    QTest::newRow("another order still new") << "PEDIDO NOVO" << false << true;
    QTest::newRow("nothing else new") << "APROVADO" << false << false;
    QTest::newRow("an order announced while the dialog was open") << "APROVADO" << true << true;
}

// The order dialog hands back "no new orders" after an approval; the alarm
// still rings while another order waits.
void TestStationCore::alarmFollowsTheListAfterTheDialog()
{
    QFETCH(QString, otherStatus);
    QFETCH(bool, announcedMeanwhile);
    QFETCH(bool, alarm);
    CoreRig s;
    s.platform.orderList
        = QJsonDocument(QJsonArray {orderRow(1000, "PEDIDO NOVO"), orderRow(999, otherStatus.toLatin1().constData())});
    QVERIFY(s.logIn());
    settle(s);
    QVERIFY(s.core.hasNewOrders());

    s.core.orderDialogOpened();
    if (announcedMeanwhile)
        s.receive(QStringLiteral("pedido_novo:42:1002"));
    s.core.orderDialogClosed(QStringLiteral("1000"), false);
    QCOMPARE(s.core.hasNewOrders(), alarm);
    QSignalSpy ring(&s.core, &StationCore::ringAlarm);
    s.at(0, QTime(12, 0, 15));
    s.core.fastTick();
    QCOMPARE(ring.size(), alarm ? 1 : 0);
}

// Before the log-in nothing is written or sent for restaurant 0.
void TestStationCore::nothingWrittenBeforeTheLogin()
{
    CoreRig s;
    s.platform.loginReply = QJsonDocument();
    QVERIFY(!s.logIn());
    QSignalSpy timeChanged(&s.core, &StationCore::timeChanged);
    s.core.chooseManualMode(true);
    s.core.chooseAutomaticMode(true);
    QVERIFY(!s.core.toggleShopStatus());
    s.core.changeTime(true, 30);
    s.core.changeTime(false, 50);
    s.core.requestCloseAll();
    QCOMPARE(timeChanged.size(), 2); // the window's buttons come back
    QVERIFY(s.broker.published.isEmpty());
    QCOMPARE(s.platform.count(QStringLiteral("write")), 0);
}

QTEST_GUILESS_MAIN(TestStationCore)
#include "tst_stationcore.moc"
