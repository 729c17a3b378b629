#pragma once

#include <functional>

#include <QDateTime>
#include <QJsonDocument>
#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>
#include <QTimer>

#include "app/messagebacklog.h"
#include "app/shiftlogic.h"
#include "platform/jsontablemodel.h"

class AlarmSound;
class AmqpClient;
class AmqpExchange;
class AmqpQueue;
class BrokerPublisher;
class QSystemTrayIcon;

namespace Ui {
class MainWindow;
}

// The station's one window, open for the whole run. Two timers drive
// everything it does on its own: taskPrior every 300 ms (log-in until it
// succeeds, clock, heartbeat, new-order alarm, broker messages) and task
// every 5 s (connectivity, order list, shop status, repaint). It owns the
// broker connection that receives the station messages and the publisher
// that sends them, and opens every dialog of the station.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Read-only views for tests and the bench.
    int restaurantId() const { return idPizzaria; }
    bool isInitialised() const { return initialised; }
    bool hasNewOrders() const { return newOrders; }
    bool isRefreshPending() const { return refreshPending; }
    int currentShopStatus() const { return shopStatus; }
    int currentPublishedStatus() const { return publishedStatus; }
    int currentManualMode() const { return manualMode; }
    int currentEspera() const { return espera; }
    qint64 instanceStamp() const { return startStampMs; }
    QDateTime nextOrderPoll() const { return nextOrderCheck; }
    BrokerPublisher *publisher() const { return m_publisher; }
    AmqpClient *receiver() const { return receiveClient; }
    AlarmSound *alarm() const { return alarmPlayer; }
    // Seam for tests: the clock every tick, the status step and the
    // new-order poll read `now` from (the system clock when unset), so a
    // test can step across midnight, past the next poll or to the alarm's
    // next second.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
    // Seams: every tray balloon and every start of the alarm sound.
    void balloonShown(const QString &title, const QString &text);
    void alarmStarted();
    void alarmStopped();
    // A broker message was taken off the queue (kept or not) / processed by
    // a tick.
    void messageStored(const QString &text);
    void messageProcessed(const QString &text);

public slots:
    // Broker link: the receiving chain.
    void startReceiver();
    void clientConnected();
    void exchangeDeclared();
    void queueDeclared();
    void queueBound();
    void messageReceived();

    bool checkInternet();
    void taskPrior();
    void AtualizaTela();
    void VerificaPeriodoAbertura();
    void enableButtons(bool enable);
    bool checkNewOrder(int id);
    QJsonDocument LerUltimosPedidos(int id);
    QString LerTokenTelegram(int id);
    bool AtualizaEspera(int id, int tempo);
    bool AtualizaTakeOff(int id, int tempo);
    QJsonDocument LerZPDiarioApi(int id, int dia);
    int LerIDZelpatoApi(const QString &user, const QString &pass);
    bool checkShift(const QJsonDocument &diario);
    void defineTurnoZPjson(const QJsonDocument &diario);
    bool startAPI();
    bool AtualizaStatus(int id, int status);
    bool LerConf();
    void enviarMsg(const QString &msg);
    void on_actionSair_triggered();
    void atualizarlista();
    void task();
    void on_actionAbrir_CFG_triggered();
    void on_pushButton_gerenciar_clicked();
    void on_pushButton_play_clicked();
    void on_pushButton_stop_clicked();
    void on_pushButton_espera_clicked();
    void on_pushButton_status_clicked();
    void on_pushButton_numpedido_clicked();
    void on_tableView_pedidos_doubleClicked(const QModelIndex &index);
    void on_radioButton_auto_clicked(bool msg = true);
    void on_radioButton_manual_clicked(bool msg = true);
    void on_pushButton_fechar_clicked();
    void FecharPrograma();
    void FecharLoja();
    void on_tableView_pedidos_clicked(const QModelIndex &index);
    void on_pushButton_retirar_clicked();
    void botoes(bool liga);
    bool initZelpato();
    void on_actionEnviar_triggered();

private:
    // Applies one received message; false when it closed the window.
    bool processMessage(const QString &text);
    void newOrderAlarmStep();
    // The order number of a row of the list, from its JSON value.
    QString orderNumberAt(const QModelIndex &index) const;
    void openOrder(int order);
    void connectivityStep();
    void publishShopStatus();
    // Reads the shifts of now's date (and the day before) into shiftDays.
    void readShifts(const QDateTime &now);
    // The log-in's mode choice, published with the shop's status and waiting
    // time once the status record and today's shifts are read; false (and
    // nothing published) while a read fails.
    bool publishModeChoice(const QDateTime &now);
    // The Delivery and Retirar buttons: keypad, write, read back, publish.
    void changeTime(bool takeAway);
    void showBalloon(const QString &title, const QString &text);
    void startAlarm();
    void stopAlarm();
    void createAlarmPlayer();
    QDateTime now() const;

    Ui::MainWindow *ui;

    int idPizzaria = 0;
    int espera = 0;
    int takeoff = 0;
    int shopStatus = 0;
    int publishedStatus = -1;
    int manualMode = 0;
    QDateTime tickTime;
    qint64 startStampMs = 0;
    QDateTime shiftOpen;
    QDateTime shiftClose;
    QDateTime nextOrderCheck;
    std::function<QDateTime()> m_clock;
    QTimer taskTimer;
    QTimer priorityTimer;
    AlarmSound *alarmPlayer = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    BrokerPublisher *m_publisher = nullptr;
    AmqpClient *receiveClient = nullptr;
    AmqpExchange *m_receiveExchange = nullptr;
    AmqpQueue *m_receiveQueue = nullptr;
    // Every message taken off the queue and not yet processed.
    MessageBacklog receivedMessages;
    // The log-in succeeded but its mode choice waits for a status or shift
    // read that failed; the status step writes nothing meanwhile.
    bool m_modeChoicePending = false;
    bool m_modeChoiceWarned = false;
    QString imagesDir;
    QString hostName;
    QString shiftText;
    QJsonDocument diario;          // today's shifts (shiftDays.today)
    ShiftDays shiftDays;
    QJsonDocument shopState;
    QJsonDocument openOrders;
    JsonTableModel::Header orderHeader;
    JsonTableModel *orderModel = nullptr;
    bool alarmTest = false;
    bool brokerLost = false;
    bool internetLost = false;
    bool loggedIn = false;
    bool refreshPending = true;
    bool buttonsReleased = false;
    bool initialised = false;
    bool newOrders = false;
};
