#pragma once

#include <functional>

#include <QDateTime>
#include <QJsonDocument>
#include <QObject>
#include <QString>

#include "station/messagebacklog.h"
#include "station/orderage.h"
#include "station/orderannouncements.h"
#include "station/shiftlogic.h"

class StationBroker;
class StationPlatform;
struct PlatformClient;
struct StationSettings;

// The station itself, without a window: its state and every decision it
// takes on its own. Two cadences drive it: fastTick() every 300 ms (log-in
// until it succeeds, then the clock, the heartbeat, the new-order banner,
// alarm and poll, and the received broker messages) and slowStep() every
// 5 s (internet and broker watch, order-list reload, shop-status step). The
// operator's actions come in through the methods below; what the station
// wants shown or heard goes out through its state and its signals. The
// station (station.h) owns it and its timers; the main window is a view on
// it.
//
// It never waits for the platform: each operation sends its request and
// goes on when the answer arrives, so ticks, messages and clicks are never
// handled in the middle of another operation. Whatever they change while a
// request is out wins over its answer: a list read that started before an
// order message is read again, a status read-back does not undo a newer
// wish.
//
// `now` comes from an injectable clock, and the platform and the broker from
// two small interfaces (stationports.h), so every rule here is tested
// without a window, a network or a wall clock.
class StationCore : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // The broker label: the connectivity step's state, or the banner.
    enum class Reception { Unknown, Receiving, Lost, NewOrders };
    enum class Internet { Unknown, Reachable, Unreachable };

    // `clock` gives `now` from the start (the system clock when empty); the
    // instance stamp and the first poll come from it. The log-in reads
    // `settings` (LerConf fills them in) and fills in `client`'s restaurant.
    StationCore(StationPlatform &platform, StationBroker &broker, StationSettings &settings, PlatformClient &client,
                Clock clock = Clock(), QObject *parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const;
    // The computer's name in the heartbeat (the system's host name by default).
    void setHostName(const QString &hostName) { m_hostName = hostName; }

    // ---- Cadences -----------------------------------------------------------
    // One 300 ms tick. Before the log-in succeeded it only tries the log-in
    // and returns false (the next tick comes after the retry delay).
    bool fastTick();
    // A tick applies at most this many received messages at once; the rest
    // of its share follows in turns queued on the event loop.
    static constexpr int kMessagesPerTurn = 5000;
    // One 5 s step; nothing happens before the log-in.
    void slowStep();

    // ---- Broker messages ----------------------------------------------------
    void receivePayload(const QByteArray &payload);
    void enviarMsg(const QString &msg);

    // ---- Log-in and settings ----------------------------------------------------
    bool LerConf();
    // Starts the start-up log-in (the first tick does, and every retry).
    void initZelpato();
    // The settings changed: log in again with them. The current log-in
    // (restaurant, record, shifts) stays in force until the new one
    // succeeds, and a failed attempt is retried as at start-up.
    void startAPI();
    bool isLoginPending() const { return m_loginInFlight || m_reloginWanted; }

    // ---- Shop status and shifts --------------------------------------------------
    void VerificaPeriodoAbertura();
    bool checkShift(const QJsonDocument &diario);
    void defineTurnoZPjson(const QJsonDocument &diario);
    // The mode radio buttons; `publish` sends the shop-status message.
    void chooseAutomaticMode(bool publish);
    void chooseManualMode(bool publish);
    // The status button: toggles the shop in manual mode and publishes;
    // false (nothing done) in automatic mode.
    bool toggleShopStatus();
    // The Delivery / Retirar keypad's value: write it, read the record back
    // and publish the shop status; timeChanged() follows.
    void changeTime(bool takeAway, int minutes);
    // "Fechar Site": every station of the restaurant closes.
    void requestCloseAll();
    // The shop closed on the platform (FecharLoja).
    void closeShop();
    // Close the shop on the platform, then end the station (closeloja,
    // FecharPrograma). The write is retried for kCloseRetryLimitSeconds; if
    // the platform never takes it the station stays open (closeFailed()).
    void closeShopAndEnd();
    bool isClosing() const { return m_closing; }
    bool hasCloseFailed() const { return m_closeFailed; }

    // ---- Orders and alarm -----------------------------------------------------------
    // Reads the order list (unless a read is already out); the table
    // follows when the answer comes (orderListReloaded).
    void atualizarlista();
    void requestListReload();
    bool isListReadInFlight() const { return m_listReadsOut > 0; }
    // A status step's reads and writes are out.
    bool isStatusStepInFlight() const { return m_statusInFlight; }
    // The order dialog of `order` opened / closed. At the close the alarm
    // follows the orders: on while the dialog still reports new orders, an
    // order other than this one is new in the list, or one was announced
    // while the dialog was open.
    void orderDialogOpened() { m_announcedDuringDialog = false; }
    void orderDialogClosed(const QString &order, bool newOrders);
    void setAlarmTest(bool running) { m_alarmTest = running; }
    // A printing trouble the operator has not acknowledged: the alarm rings
    // in the new-order rhythm while it holds.
    void setPrintAlarm(bool wanted) { m_printAlarm = wanted; }

    // ---- State ---------------------------------------------------------------------------
    int restaurantId() const { return m_idPizzaria; }
    bool isInitialised() const { return m_initialised; }
    bool isLoggedIn() const { return m_loggedIn; }
    // The platform refused the last log-in (loginText says so), also when an
    // earlier one stays in force: the log-in labels show it in red.
    bool isLoginRefused() const { return m_loginRefused; }
    bool hasNewOrders() const { return m_newOrders; }
    bool isRefreshPending() const { return m_refreshPending; }
    bool isAlarmTest() const { return m_alarmTest; }
    int shopStatus() const { return m_shopStatus; }
    int publishedStatus() const { return m_publishedStatus; }
    int manualMode() const { return m_manualMode; }
    bool isAutomaticModeAvailable() const { return m_automaticAvailable; }
    bool isModeChoicePending() const { return m_modeChoicePending; }
    int espera() const { return m_espera; }
    int takeoff() const { return m_takeoff; }
    QString shiftText() const { return m_shiftText; }
    QDateTime tickTime() const { return m_tickTime; }
    QDateTime shiftOpen() const { return m_shiftOpen; }
    QDateTime shiftClose() const { return m_shiftClose; }
    qint64 instanceStamp() const { return m_startStampMs; }
    QDateTime nextOrderPoll() const { return m_nextOrderCheck; }
    QJsonDocument openOrders() const { return m_openOrders; }
    // The new order that has waited longest (no number: none waits), and
    // whether it is late.
    WaitingOrder waitingOrder() const { return m_waiting; }
    // The orders the station shows as new, with when it first saw each new.
    const QHash<QString, QDateTime> &newOrdersSeen() const { return m_firstSeenNew; }
    bool isWaitingOrderLate() const;
    Reception reception() const { return m_reception; }
    Internet internet() const { return m_internet; }
    // The last internet probe answered (false before the first answer).
    bool isInternetReachable() const { return m_internet == Internet::Reachable; }
    // The texts of the log-in and connection labels.
    QString loginText() const { return m_loginText; }
    QString domainText() const { return m_domainText; }
    // The third field of the last broker message with four or more fields.
    int lastMessageOrder() const { return m_lastMessageOrder; }
    // True (and the announcement taken) when `order` was announced on the
    // broker within the last OrderAnnouncements::kRetentionMs: an open order
    // dialog asks it every few seconds and closes once its order is settled.
    bool takeAnnouncement(int order);
    // Drops what was heard of `order` so far: a dialog about to read the
    // order shows its state of now, and one that closed has used it up (an
    // echo of its own message left over would close the next dialog of the
    // order).
    void forgetAnnouncement(int order);
    bool isPlatformBusy() const;
    int backlogSize() const { return m_received.size(); }

signals:
    // Start the alarm sound (every tick of a due second while new orders
    // wait; a sound already playing goes on) / stop it.
    void ringAlarm();
    void silenceAlarm();
    void balloon(const QString &title, const QString &text);
    // A log-in attempt ended: at start-up (`startUp`) or a later one.
    void loginAttempted(bool succeeded, bool startUp);
    // A changeTime() has its answer.
    void timeChanged();
    // The shop is being closed before the station ends / the platform never
    // took the close, and the station stays open.
    void closingStarted();
    void closeFailed();
    void orderListReloaded();
    // The internet probe answered (internet() tells how).
    void connectivityKnown();
    // The first order-list load is done: the main buttons may be used.
    void buttonsReleased();
    // The window is to close: "closeloja" or a duplicate's heartbeat.
    void closeRequested();
    // A broker message was taken off the queue (kept or not) / processed.
    void messageStored(const QString &text);
    void messageProcessed(const QString &text);

public:
    // How long a close is retried before the station gives up and stays open.
    static constexpr int kCloseRetryLimitSeconds = 60;
    static constexpr int kCloseRetrySeconds = 3;
    static constexpr int kLoginRetrySeconds = 3;
    // How long the station's own heartbeat may take to come back.
    static constexpr int kHeartbeatEchoMs = 4000;

private:
    // Applies one received message; false when it closed the station.
    bool processMessage(const QString &text);
    // One turn of the messages due since the last tick.
    void processDueMessages();
    void newOrderStep();
    void waitingOrderStep();
    void connectivityStep();
    void heartbeatEchoStep();
    void internetAnswered(bool reachable);
    void publishShopStatus();
    // The log-in request and what follows its answer.
    void sendLogIn(bool startUp);
    void logInAnswered(const QJsonDocument &reply, bool startUp);
    // Reads the shifts of now's date (and the day before) into m_shiftDays,
    // then runs `then`. Only the lists that are unread are read, or both with
    // `again`; a failed read keeps the list the station had.
    void readShifts(const QDateTime &now, bool again, std::function<void()> then);
    void readShiftDay(int dayNumber, bool today, std::function<void()> then);
    // The log-in's mode choice, published with the shop's status and waiting
    // time once the status record and today's shifts are read; `done` gets
    // false (and nothing is published) while a read fails.
    void publishModeChoice(const QDateTime &now, std::function<void(bool)> done);
    // The rest of the status step, once the day's shifts are known.
    void statusStep();
    void writeShopStatus();
    void attemptClose();
    // Something changed the shop's wished status: a read-back sent before
    // it no longer applies.
    void statusWished() { ++m_statusGeneration; }
    void setShopStatus(int status);
    // Takes what a status read found: the waiting times, and the shop's
    // status unless `keepStatus`.
    void adoptStatusRecord(const StatusRecord &record, bool keepStatus = false);
    // The order list is older than something that happened: read it again.
    void listIsStale();
    bool isDue(int everySeconds) const;

    StationPlatform &m_platform;
    StationBroker &m_broker;
    StationSettings &m_settings;
    PlatformClient &m_client;
    Clock m_clock;
    QString m_hostName;
    QString m_loginText;
    bool m_loginRefused = false;
    QString m_domainText;
    int m_lastMessageOrder = 0;
    OrderAnnouncements m_announcements;

    int m_idPizzaria = 0;
    int m_espera = 0;
    int m_takeoff = 0;
    int m_shopStatus = 0;
    int m_publishedStatus = -1;
    int m_manualMode = 0;
    QDateTime m_tickTime;
    qint64 m_startStampMs = 0;
    QDateTime m_shiftOpen;
    QDateTime m_shiftClose;
    QDateTime m_nextOrderCheck;
    QString m_shiftText;
    QJsonDocument m_diario; // today's shifts (m_shiftDays.today)
    ShiftDays m_shiftDays;
    QJsonDocument m_shopState;
    QJsonDocument m_openOrders;
    MessageBacklog m_received;
    bool m_dueTurnQueued = false;
    Reception m_reception = Reception::Unknown;
    Internet m_internet = Internet::Unknown;
    bool m_alarmTest = false;
    bool m_printAlarm = false;
    QHash<QString, QDateTime> m_firstSeenNew; // new orders and when the station first saw them new
    WaitingOrder m_waiting;
    QString m_lateAnnounced; // the late order already announced
    int m_receptions = -1; // the broker's reception count at the last step
    QString m_echoAwaited; // this station's last heartbeat, until heard back
    QDateTime m_echoSentAt;
    bool m_brokerLost = false;
    bool m_internetLost = false;
    bool m_loggedIn = false;
    bool m_refreshPending = true;
    bool m_buttonsReleased = false;
    bool m_initialised = false;
    bool m_newOrders = false;
    bool m_automaticAvailable = true;
    // The log-in succeeded but its mode choice waits for a status or shift
    // read that failed; the status step writes nothing meanwhile.
    bool m_modeChoicePending = false;
    bool m_modeChoiceWarned = false;

    // Operations whose request is out, and what their answers are checked
    // against.
    bool m_loginInFlight = false;
    bool m_reloginWanted = false; // a new log-in after a settings change
    QDateTime m_nextLoginAttempt;
    int m_listReadsOut = 0;
    quint64 m_listGeneration = 0; // bumped by everything that makes the list stale
    quint64 m_newestListRead = 0; // the generation the newest read out was sent at
    quint64 m_appliedListGeneration = 0; // the generation of the list shown
    bool m_pollInFlight = false;
    bool m_probeInFlight = false;
    bool m_statusInFlight = false; // the status step's shift read, write and read-back
    quint64 m_statusGeneration = 0; // bumped by every new wish for the shop's status
    bool m_announcedDuringDialog = false;
    bool m_closing = false;
    bool m_closeInFlight = false;
    bool m_closeFailed = false;
    bool m_ending = false; // the close was taken: the station ends
    QDateTime m_closeDeadline;
    QDateTime m_nextCloseAttempt;
};
