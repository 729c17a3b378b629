#pragma once

#include <functional>

#include <QDateTime>
#include <QJsonDocument>
#include <QObject>
#include <QString>

#include "station/messagebacklog.h"
#include "station/orderage.h"
#include "station/shiftlogic.h"

class StationBroker;
class StationPlatform;

// The station itself, without a window: its state and every decision it
// takes on its own. Two cadences drive it: fastTick() every 300 ms (log-in
// until it succeeds, then the clock, the heartbeat, the new-order banner,
// alarm and poll, and the received broker messages) and slowStep() every
// 5 s (internet and broker watch, order-list reload, shop-status step). The
// operator's actions come in through the methods below; what the station
// wants shown or heard goes out through its state and its signals. The main
// window is a view on it and owns the timers.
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
    // instance stamp and the first poll come from it.
    StationCore(StationPlatform &platform, StationBroker &broker, Clock clock = Clock(), QObject *parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const;
    // The computer's name in the heartbeat (the system's host name by default).
    void setHostName(const QString &hostName) { m_hostName = hostName; }

    // ---- Cadences -----------------------------------------------------------
    // One 300 ms tick. Before the log-in succeeded it only tries the log-in
    // and returns false (the next tick comes after the retry delay).
    bool fastTick();
    // One 5 s step; nothing happens before the log-in.
    void slowStep();

    // ---- Broker messages ----------------------------------------------------
    void receivePayload(const QByteArray &payload);
    void enviarMsg(const QString &msg);

    // ---- Log-in and settings ----------------------------------------------------
    bool LerConf();
    int LerIDZelpatoApi(const QString &user, const QString &pass);
    bool startAPI();
    bool initZelpato();

    // ---- Shop status and shifts --------------------------------------------------
    void VerificaPeriodoAbertura();
    bool checkShift(const QJsonDocument &diario);
    void defineTurnoZPjson(const QJsonDocument &diario);
    QJsonDocument LerZPDiarioApi(int id, int dia);
    bool AtualizaStatus(int id, int status);
    bool AtualizaEspera(int id, int tempo);
    bool AtualizaTakeOff(int id, int tempo);
    QString LerTokenTelegram(int id);
    // The mode radio buttons; `publish` sends the shop-status message.
    void chooseAutomaticMode(bool publish);
    void chooseManualMode(bool publish);
    // The status button: toggles the shop in manual mode and publishes;
    // false (nothing done) in automatic mode.
    bool toggleShopStatus();
    // The Delivery / Retirar keypad's value: write it, read the record back
    // and publish the shop status.
    void changeTime(bool takeAway, int minutes);
    // "Fechar Site": every station of the restaurant closes.
    void requestCloseAll();
    // The shop closed on the platform (FecharLoja).
    void closeShop();

    // ---- Orders and alarm -----------------------------------------------------------
    QJsonDocument LerUltimosPedidos(int id);
    bool checkNewOrder(int id);
    void atualizarlista();
    bool checkInternet();
    void requestListReload() { m_refreshPending = true; }
    // The order dialog closed; its copy of the new-order flag wins.
    void orderDialogClosed(bool newOrders) { m_newOrders = newOrders; }
    void setAlarmTest(bool running) { m_alarmTest = running; }
    // A printing trouble the operator has not acknowledged: the alarm rings
    // in the new-order rhythm while it holds.
    void setPrintAlarm(bool wanted) { m_printAlarm = wanted; }

    // ---- State ---------------------------------------------------------------------------
    int restaurantId() const { return m_idPizzaria; }
    bool isInitialised() const { return m_initialised; }
    bool isLoggedIn() const { return m_loggedIn; }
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
    void orderListReloaded();
    // The first order-list load is done: the main buttons may be used.
    void buttonsReleased();
    // The window is to close: "closeloja" or a duplicate's heartbeat.
    void closeRequested();
    // A broker message was taken off the queue (kept or not) / processed.
    void messageStored(const QString &text);
    void messageProcessed(const QString &text);

private:
    // Applies one received message; false when it closed the station.
    bool processMessage(const QString &text);
    void newOrderStep();
    void waitingOrderStep();
    void connectivityStep();
    void publishShopStatus();
    // Reads the shifts of now's date (and the day before) into m_shiftDays.
    void readShifts(const QDateTime &now);
    // The log-in's mode choice, published with the shop's status and waiting
    // time once the status record and today's shifts are read; false (and
    // nothing published) while a read fails.
    bool publishModeChoice(const QDateTime &now);
    bool isDue(int everySeconds) const;

    StationPlatform &m_platform;
    StationBroker &m_broker;
    Clock m_clock;
    QString m_hostName;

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
    QJsonDocument m_diario;          // today's shifts (m_shiftDays.today)
    ShiftDays m_shiftDays;
    QJsonDocument m_shopState;
    QJsonDocument m_openOrders;
    MessageBacklog m_received;
    Reception m_reception = Reception::Unknown;
    Internet m_internet = Internet::Unknown;
    bool m_alarmTest = false;
    bool m_printAlarm = false;
    QHash<QString, QDateTime> m_firstSeenNew;   // new orders and when the station first saw them new
    WaitingOrder m_waiting;
    QString m_lateAnnounced;                   // the late order already announced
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
};
