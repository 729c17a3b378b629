#pragma once

#include <QDateTime>
#include <QJsonDocument>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>

#include "platform/jsontablemodel.h"
#include "station/station.h"

class AlarmSound;
class AmqpClient;
class PrintingPanel;
class BrokerPublisher;
class Pedido;
class QSystemTrayIcon;
class WaitNotice;

namespace Ui {
class MainWindow;
}

// The station's one window, open for the whole run: a view on the station
// (station/station.h), which the program entry makes and hands over. The
// station's two cadences, every 300 ms and every 5 s, run its core (taskPrior
// and task run one turn of each at once); after each the window shows the
// core's state. The operator's clicks go to the core; the window plays the
// alarm, shows the tray balloons and opens every dialog of the station.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(Station &station, QWidget *parent = nullptr);
    ~MainWindow() override;

    Station &station() { return m_station; }
    StationCore &core() { return m_core; }
    const StationCore &core() const { return m_core; }
    // Read-only views for tests and the test hook.
    int restaurantId() const { return m_core.restaurantId(); }
    bool isInitialised() const { return m_core.isInitialised(); }
    bool hasNewOrders() const { return m_core.hasNewOrders(); }
    bool isRefreshPending() const { return m_core.isRefreshPending(); }
    int currentShopStatus() const { return m_core.shopStatus(); }
    int currentPublishedStatus() const { return m_core.publishedStatus(); }
    int currentManualMode() const { return m_core.manualMode(); }
    int currentEspera() const { return m_core.espera(); }
    qint64 instanceStamp() const { return m_core.instanceStamp(); }
    QDateTime nextOrderPoll() const { return m_core.nextOrderPoll(); }
    BrokerPublisher *publisher() const { return m_broker.publisher(); }
    AmqpClient *receiver() const;
    // How many times reception has started, and whether it consumes now.
    int receptionCount() const { return m_broker.receptionCount(); }
    bool isReceiving() const { return m_broker.isReceiving(); }
    AlarmSound *alarm() const { return alarmPlayer; }
    PrintingPanel *printing() const { return m_printing; }
    // Seam for tests: the clock of every tick and step (the system clock
    // when unset).
    void setClock(StationCore::Clock clock) { m_core.setClock(std::move(clock)); }

signals:
    // Seams: every tray balloon, every start and stop of the alarm sound.
    void balloonShown(const QString &title, const QString &text);
    void alarmStarted();
    void alarmStopped();
    // A broker message was taken off the queue (kept or not) / processed by
    // a tick.
    void messageStored(const QString &text);
    void messageProcessed(const QString &text);

public slots:
    // Opens the receiving broker connection; its chain (clientConnected,
    // exchangeDeclared, queueDeclared, queueBound, messageReceived) runs in
    // the receiving chain of the broker link.
    void startReceiver();
    void taskPrior();
    void AtualizaTela();
    void VerificaPeriodoAbertura();
    void enableButtons(bool enable);
    bool checkShift(const QJsonDocument &diario);
    void defineTurnoZPjson(const QJsonDocument &diario);
    void startAPI();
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
    void initZelpato();
    void on_actionEnviar_triggered();

private:
    void showTick();
    void showOrderList();
    void showModes();
    void loginAttempted(bool succeeded, bool startUp);
    // The order number of a row of the list, from its JSON value.
    QString orderNumberAt(const QModelIndex &index) const;
    // Reads the order and, once it is shown, runs its dialog modally; the
    // list is reloaded when the dialog is finished (or the order could not
    // be read).
    void openOrder(int order);
    // The Delivery and Retirar buttons: keypad, then the core writes, reads
    // back and publishes.
    void changeTime(bool takeAway);
    void showBalloon(const QString &title, const QString &text);
    // Shows a balloon for each message `publisher` gives up.
    void tellDroppedMessages(BrokerPublisher *publisher);
    void createAlarmPlayer();
    // The "Encerrar Programa" notice while the shop is being closed.
    void showClosing(bool closing);

    Ui::MainWindow *m_ui;
    Station &m_station;
    StationCore &m_core;
    BrokerLink &m_broker;
    AlarmSound *alarmPlayer = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    JsonTableModel *orderModel = nullptr;
    PrintingPanel *m_printing = nullptr;
    WaitNotice *m_closingNotice = nullptr;
    // The order dialog from the read of its order until it is finished.
    QPointer<Pedido> m_orderDialog;
};
