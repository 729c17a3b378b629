#include "app/mainwindow.h"

#include <memory>

#include <QDir>
#include <QHeaderView>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "amqp/receivingchain.h"
#include "app/alarmsound.h"
#include "app/assets.h"
#include "app/applog.h"
#include "app/configuracao.h"
#include "app/notificacao.h"
#include "app/printingpanel.h"
#include "menu/gerenciar.h"
#include "menu/keypad.h"
#include "orders/pedido.h"
#include "orders/printing.h"
#include "platform/platformclient.h"
#include "platform/rowvalues.h"
#include "settings/stationsettings.h"
#include "station/brokerpublisher.h"
#include "station/orderactions.h"
#include "station/stationmessages.h"
#include "widgets/doubletap.h"
#include "widgets/internetwarning.h"
#include "widgets/modalbox.h"
#include "widgets/paint.h"
#include "widgets/waitnotice.h"

#include "ui_mainwindow.h"

namespace {

constexpr int kBalloonMs = 10000;

const char kReleaseText[] = "231124";

} // namespace

MainWindow::MainWindow(Station &station, QWidget *parent)
    : QMainWindow(parent)
    , m_ui(new Ui::MainWindow)
    , m_station(station)
    , m_core(station.core())
    , m_broker(station.broker())
{
    m_ui->setupUi(this);
    showPlainText(this);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    WaitNotice starting(QStringLiteral("Iniciando"),
                        QStringLiteral("Acessando Zelpato\nConectando Servidores\nAguarde..."));

    m_ui->label_release->setText(QString::fromLatin1(kReleaseText));
    enableButtons(false);
    createAlarmPlayer();

    trayIcon = new QSystemTrayIcon(QIcon(assetPath(QStringLiteral("images/zp_pq.png"))), this);
    trayIcon->setVisible(true);

    m_ui->label_pic->setPixmap(QPixmap(assetPath(QStringLiteral("images/selo_zelpato.png"))));

    connect(m_ui->tableView_pedidos->horizontalHeader(), &QHeaderView::sectionResized, m_ui->tableView_pedidos,
            &QTableView::resizeRowsToContents);
    connect(new DoubleTap(m_ui->tableView_pedidos), &DoubleTap::doubleTapped, this,
            &MainWindow::on_tableView_pedidos_doubleClicked);
    // Each cadence's turn: what the core is to know before it, what is shown
    // after it.
    connect(&m_station, &Station::tickStarting, this, [this] { m_core.setPrintAlarm(m_printing->wantsAlarm()); });
    connect(&m_station, &Station::ticked, this, &MainWindow::showTick);
    connect(&m_station, &Station::stepStarting, this, [this] { m_printing->poll(m_station.settings().impressoras); });
    connect(&m_station, &Station::stepped, this, [this] {
        showTick();
        AtualizaTela();
    });
    connect(&m_core, &StationCore::messageStored, this, &MainWindow::messageStored);
    connect(&m_core, &StationCore::messageProcessed, this, &MainWindow::messageProcessed);
    connect(&m_core, &StationCore::ringAlarm, this, [this] {
        alarmPlayer->start();
        emit alarmStarted();
    });
    connect(&m_core, &StationCore::silenceAlarm, this, [this] { alarmPlayer->stop(); });
    connect(&m_core, &StationCore::balloon, this, &MainWindow::showBalloon);
    tellDroppedMessages(m_broker.publisher());
    connect(&m_core, &StationCore::orderListReloaded, this, &MainWindow::showOrderList);
    connect(&m_core, &StationCore::buttonsReleased, this, [this] { enableButtons(true); });
    connect(&m_core, &StationCore::loginAttempted, this, &MainWindow::loginAttempted);
    connect(&m_core, &StationCore::closeRequested, this, [this] {
        showClosing(false);
        close();
    });
    connect(&m_core, &StationCore::closingStarted, this, [this] { showClosing(true); });
    connect(&m_core, &StationCore::closeFailed, this, [this] {
        showClosing(false);
        showTick();
    });
    // The probe answers after the step that sent it: its label follows then.
    connect(&m_core, &StationCore::connectivityKnown, this, &MainWindow::showTick);
    connect(&m_core, &StationCore::timeChanged, this, [this] {
        botoes(true);
        AtualizaTela();
    });

    if (!LerConf())
        on_actionAbrir_CFG_triggered();

    // Every receipt is followed until it is printed; the record of those not
    // yet confirmed lives beside config.conf.
    m_printing
        = new PrintingPanel(QDir::current().absoluteFilePath(QStringLiteral("impressoes.json")), m_ui->widget_impressao,
                            m_ui->label_impressao, m_ui->pushButton_ciente, m_ui->pushButton_reimprimir, this);
    connect(m_printing, &PrintingPanel::balloon, this, &MainWindow::showBalloon);
    m_printing->poll(m_station.settings().impressoras);

    // An approval's receipt is printed by the station's order actions, also
    // when its dialog was closed while the write was out; a write the
    // platform refused is told here when no dialog of the order is there to.
    OrderActions &actions = m_station.orderActions();
    actions.setPrint([](const QString &receipt, int order) { imprimir(receipt, true, order); });
    connect(&actions, &OrderActions::written, this, [this](int order, int status, bool ok) {
        m_core.requestListReload();
        if (ok || (m_orderDialog && m_orderDialog->order() == order && m_orderDialog->isVisible()))
            return;
        const QString text = orderActionFailedText(order, status);
        showBalloon(QStringLiteral("Pedido"), text);
        m_printing->addOrderTrouble(text);
    });
}

MainWindow::~MainWindow()
{
    // An order dialog still reading or open goes with the window; its status
    // message, if any, outlives it in its publisher.
    delete m_orderDialog;
    delete m_closingNotice;
    delete m_ui;
}

AmqpClient *MainWindow::receiver() const
{
    return m_broker.receiver()->client();
}

// ---- Cadence ---------------------------------------------------------------------

void MainWindow::startReceiver()
{
    m_station.startReceiving();
}

void MainWindow::taskPrior()
{
    m_station.fastTick();
}

void MainWindow::task()
{
    m_station.slowStep();
}

void MainWindow::showTick()
{
    m_ui->label_relogio->setText(m_core.tickTime().toString(QStringLiteral("hh:mm:ss")));
    if (m_core.hasCloseFailed())
        paint(m_ui->label_api, QStringLiteral("A loja NÃO foi fechada no site!"), kRedLabel);
    else if (m_core.isPlatformBusy())
        paint(m_ui->label_api, QStringLiteral("Atualizando informações no site..."), kYellowLabel);
    else
        paint(m_ui->label_api, QString(), kClearLabel);

    if (m_core.internet() != StationCore::Internet::Unknown) {
        const bool reachable = m_core.internet() == StationCore::Internet::Reachable;
        paint(m_ui->label_conexaoIinternet, QStringLiteral("Internet"), reachable ? kGreenLabel : kRedLabel);
    }
    if (m_core.reception() == StationCore::Reception::NewOrders)
        paint(m_ui->label_recepcao, QStringLiteral("*** NOVOS PEDIDOS ***"), kYellowLabel);
    else if (m_core.reception() == StationCore::Reception::Receiving)
        paint(m_ui->label_recepcao, QStringLiteral("*** RECEPÇÃO NOVOS PEDIDOS ***"), kGreenLabel);
    else if (m_core.reception() == StationCore::Reception::Lost)
        paint(m_ui->label_recepcao, QStringLiteral("RECEPÇÃO NOVOS PEDIDOS"), kRedLabel);
    const WaitingOrder waiting = m_core.waitingOrder();
    m_ui->label_pedidoAguardando->setVisible(!waiting.number.isEmpty());
    if (!waiting.number.isEmpty())
        paint(m_ui->label_pedidoAguardando, waitingOrderText(waiting, m_core.tickTime()),
              m_core.isWaitingOrderLate() ? kRedLabel : kYellowLabel);
    showModes();
}

void MainWindow::showModes()
{
    if (!m_core.isLoggedIn() || m_core.isModeChoicePending())
        return;
    m_ui->radioButton_manual->setEnabled(true);
    m_ui->radioButton_auto->setEnabled(m_core.isAutomaticModeAvailable());
    if (m_core.manualMode() != 0)
        m_ui->radioButton_manual->setChecked(true);
    else
        m_ui->radioButton_auto->setChecked(true);
}

void MainWindow::AtualizaTela()
{
    const char *loginStyle = m_core.isLoggedIn() && !m_core.isLoginRefused() ? kGreenLabel : kRedLabel;
    paint(m_ui->label_conexao, m_core.domainText(), loginStyle);
    paint(m_ui->label_usuario, m_core.loginText(), loginStyle);
    if (m_core.shopStatus() != 0)
        paint(m_ui->pushButton_status, QStringLiteral("ABERTO"), kGreenButton);
    else
        paint(m_ui->pushButton_status, QStringLiteral("FECHADO"), kRedButton);
    m_ui->lcdNumber->display(m_core.espera());
    m_ui->lcdNumber_retirar->display(m_core.takeoff());
    m_ui->label_funcionamento->setText(m_core.shiftText());
}

void MainWindow::enableButtons(bool enable)
{
    // Nothing that writes for the restaurant works before the log-in knows
    // which restaurant it is.
    if (!enable) {
        m_ui->radioButton_auto->setEnabled(false);
        m_ui->radioButton_manual->setEnabled(false);
    }
    m_ui->pushButton_retirar->setEnabled(enable);
    m_ui->pushButton_espera->setEnabled(enable);
    m_ui->pushButton_status->setEnabled(enable);
    m_ui->pushButton_gerenciar->setEnabled(enable);
    m_ui->pushButton_numpedido->setEnabled(enable);
}

void MainWindow::botoes(bool liga)
{
    m_ui->pushButton_espera->setEnabled(liga);
    m_ui->pushButton_retirar->setEnabled(liga);
}

// ---- The core's operations, under the names the station gives them ---------

void MainWindow::VerificaPeriodoAbertura()
{
    m_core.VerificaPeriodoAbertura();
}
bool MainWindow::checkShift(const QJsonDocument &diario)
{
    return m_core.checkShift(diario);
}
void MainWindow::defineTurnoZPjson(const QJsonDocument &diario)
{
    m_core.defineTurnoZPjson(diario);
}
void MainWindow::startAPI()
{
    m_core.startAPI();
}
void MainWindow::initZelpato()
{
    m_core.initZelpato();
}
bool MainWindow::LerConf()
{
    return m_core.LerConf();
}
void MainWindow::enviarMsg(const QString &msg)
{
    m_core.enviarMsg(msg);
}
void MainWindow::atualizarlista()
{
    m_core.atualizarlista();
}

void MainWindow::loginAttempted(bool succeeded, bool startUp)
{
    // A failed new log-in keeps the one before it in force.
    if (!succeeded) {
        if (!m_core.isLoggedIn())
            m_ui->pushButton_gerenciar->setEnabled(false);
        return;
    }
    if (startUp)
        m_ui->label_nomeRest->setText(m_station.client().restaurant.nome);
    else
        m_ui->pushButton_gerenciar->setEnabled(true);
    showModes();
    AtualizaTela();
}

// ---- Shop status ----------------------------------------------------------------------

void MainWindow::on_radioButton_auto_clicked(bool msg)
{
    m_core.chooseAutomaticMode(msg);
    m_ui->radioButton_auto->setChecked(true);
}

void MainWindow::on_radioButton_manual_clicked(bool msg)
{
    m_core.chooseManualMode(msg);
    m_ui->radioButton_manual->setChecked(true);
}

void MainWindow::on_pushButton_status_clicked()
{
    m_core.toggleShopStatus();
}

void MainWindow::on_pushButton_espera_clicked()
{
    changeTime(false);
}

void MainWindow::on_pushButton_retirar_clicked()
{
    changeTime(true);
}

void MainWindow::changeTime(bool takeAway)
{
    if (!m_core.isInitialised())
        return;
    auto *keypad = new Keypad;
    // The number lives with the keypad; Enter stores the typed value in it.
    auto value = std::make_shared<float>(float(takeAway ? m_core.takeoff() : m_core.espera()));
    keypad->setValor(value.get());
    // The time is written however the keypad was closed, the old value when
    // nothing was typed.
    connect(keypad, &QDialog::finished, this, [this, takeAway, value] {
        const int minutes = timeMinutesFromEntry(*value);
        if (minutes < 0) {
            showCritical(this, QStringLiteral("Tempo"),
                         QStringLiteral("Tempo inválido: de 0 a %1 minutos").arg(kMaxTimeMinutes));
            return;
        }
        // The buttons come back with the core's timeChanged(); the write
        // waits its turn behind any request already out.
        botoes(false);
        m_core.changeTime(takeAway, minutes);
    });
    showModal(keypad, this);
}

// ---- Orders ---------------------------------------------------------------------------

void MainWindow::showOrderList()
{
    const JsonTableModel::Header orderHeader {
        {{"title", "Pedido"}, {"index", "id_pedido"}},       {{"title", "Horário"}, {"index", "hora"}},
        {{"title", "Entrega"}, {"index", "limite"}},         {{"title", "Valor (R$)"}, {"index", "val"}},
        {{"title", "Desconto (R$)"}, {"index", "discount"}}, {{"title", "Status"}, {"index", "sts"}},
    };
    auto *model = new JsonTableModel(orderHeader, this);
    model->setJson(m_core.openOrders());
    // The previous model and its selection model go once the view shows the
    // new ones; a reload every few seconds must not pile them up all day.
    QItemSelectionModel *oldSelection = m_ui->tableView_pedidos->selectionModel();
    m_ui->tableView_pedidos->setModel(model);
    delete oldSelection;
    delete orderModel;
    orderModel = model;
    for (int column : {1, 2, 4})
        m_ui->tableView_pedidos->resizeColumnToContents(column);
    m_ui->tableView_pedidos->resizeRowsToContents();
}

QString MainWindow::orderNumberAt(const QModelIndex &index) const
{
    if (!orderModel || !index.isValid())
        return QString();
    // The row's JSON value, not the display text: a number of seven or more
    // digits would come back from the model in exponent notation.
    return rowText(orderModel->getJsonObject(index).value(QStringLiteral("id_pedido")));
}

void MainWindow::on_tableView_pedidos_clicked(const QModelIndex &index)
{
    m_ui->lineEdit_numpedido->setText(orderNumberAt(index));
}

void MainWindow::on_tableView_pedidos_doubleClicked(const QModelIndex &index)
{
    if (!m_core.isInternetReachable()) {
        warnNoInternet();
        return;
    }
    m_ui->lineEdit_numpedido->setText(orderNumberAt(index));
    on_pushButton_numpedido_clicked();
    m_ui->lineEdit_numpedido->setText(QString());
}

void MainWindow::on_pushButton_numpedido_clicked()
{
    const QString number = m_ui->lineEdit_numpedido->text().trimmed();
    if (number.isEmpty()) {
        m_core.requestListReload();
        return;
    }
    openOrder(number.toInt());
}

void MainWindow::openOrder(int order)
{
    // One order at a time: from the read of an order until its dialog is
    // finished, another open does nothing (the dialog is modal once shown,
    // but the read is not).
    if (m_orderDialog)
        return;
    // What was heard of the order before this read is in what it reads.
    m_core.forgetAnnouncement(order);
    auto *dialog = new Pedido(m_station.settings(), m_station.client(), m_station.brokerOptions());
    dialog->setStationView([this] { return m_core.isInternetReachable(); },
                           [this](int number) { return m_core.takeAnnouncement(number); }, &m_station.orderActions());
    m_orderDialog = dialog;
    dialog->mostrarPedido(order, m_core.restaurantId(), m_core.hasNewOrders(), [this, dialog, order](bool shown) {
        if (!shown) {
            m_orderDialog = nullptr;
            dialog->deleteLater();
            m_core.requestListReload();
            return;
        }
        const StationSettings &settings = m_station.settings();
        dialog->configurarBroker(settings.servername, settings.virtualhost, settings.portbroker, settings.userbroker,
                                 settings.passbroker);
        tellDroppedMessages(dialog->publisher());
        m_core.orderDialogOpened();
        // Modal, without a nested event loop: the
        // rest is done when the dialog is finished (closed, by the operator
        // or by itself once its order was settled).
        connect(dialog, &QDialog::finished, this, [this, dialog, order] {
            disconnect(dialog, &QDialog::finished, this, nullptr);
            m_core.orderDialogClosed(QString::number(order), dialog->newOrders());
            m_ui->lineEdit_numpedido->setText(QString());
            m_orderDialog = nullptr;
            dialog->deleteLater();
            m_core.requestListReload();
        });
        dialog->setModal(true);
        dialog->show();
    });
}

// ---- Alarm and tray -----------------------------------------------------------------

void MainWindow::on_pushButton_play_clicked()
{
    alarmPlayer->start();
    emit alarmStarted();
    paint(m_ui->label_alarme, QStringLiteral("Teste de Alarme ON"), kYellowLabel);
    m_core.setAlarmTest(true);
}

void MainWindow::on_pushButton_stop_clicked()
{
    alarmPlayer->stop();
    paint(m_ui->label_alarme, QStringLiteral("Alarme"), kClearLabel);
    m_core.setAlarmTest(false);
}

void MainWindow::createAlarmPlayer()
{
    // The player made by the configuration action replaces the old one.
    delete alarmPlayer;
    alarmPlayer = new AlarmSound(assetPath(QStringLiteral("sound/fone.mp3")), this);
    connect(alarmPlayer, &AlarmSound::stopped, this, &MainWindow::alarmStopped);
}

void MainWindow::tellDroppedMessages(BrokerPublisher *publisher)
{
    // The publisher may outlive an order dialog to finish its message; the
    // window hears of it all the same.
    connect(publisher, &BrokerPublisher::messageDropped, this, [this](const QString &message) {
        const QString notice = droppedMessageNotice(message);
        if (!notice.isEmpty())
            showBalloon(QStringLiteral("Broker"), notice);
    });
}

void MainWindow::showBalloon(const QString &title, const QString &text)
{
    trayIcon->showMessage(title, text, QSystemTrayIcon::Information, kBalloonMs);
    emit balloonShown(title, text);
}

// ---- Menu and buttons -----------------------------------------------------------------

void MainWindow::on_actionAbrir_CFG_triggered()
{
    auto *dialog = new Configuracao(m_station.settings());
    connect(dialog, &QDialog::finished, this, [this] {
        LerConf();
        // The log-in in force stays until the new one succeeds (loginAttempted).
        startAPI();
        showModes();
        createAlarmPlayer();
    });
    showModal(dialog, this);
}

void MainWindow::on_pushButton_gerenciar_clicked()
{
    auto *dialog = new Gerenciar(m_station.client());
    dialog->setIdPizzaria(m_core.restaurantId());
    showModal(dialog, this);
}

void MainWindow::on_actionEnviar_triggered()
{
    if (m_core.restaurantId() == 0) {
        WaitNotice notice(QStringLiteral("Notificações"), QStringLiteral("Aguarde inicialização do sistema..."));
        return;
    }
    auto *dialog = new Notificacao(m_station.client());
    dialog->LerAutorizacao(m_core.restaurantId());
    showModal(dialog, this);
}

void MainWindow::on_actionSair_triggered()
{
    close();
}

void MainWindow::on_pushButton_fechar_clicked()
{
    WaitNotice notice(QStringLiteral("Encerrar Programa"), QStringLiteral("Fechando Zelpato\nAguarde..."));
    m_core.requestCloseAll();
}

void MainWindow::FecharPrograma()
{
    m_core.closeShopAndEnd();
}

void MainWindow::showClosing(bool closing)
{
    delete m_closingNotice;
    m_closingNotice = nullptr;
    if (closing)
        m_closingNotice
            = new WaitNotice(QStringLiteral("Encerrar Programa"), QStringLiteral("Fechando Zelpato\nAguarde..."));
}

void MainWindow::FecharLoja()
{
    m_core.closeShop();
}
