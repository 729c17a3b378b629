#include "app/mainwindow.h"

#include <utility>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QUrl>

#include "amqp/amqpclient.h"
#include "amqp/amqpexchange.h"
#include "amqp/amqpqueue.h"
#include "app/alarmsound.h"
#include "app/brokerlink.h"
#include "app/connectivity.h"
#include "app/shiftlogic.h"
#include "app/stationmessages.h"
#include "app/stationstate.h"
#include "menu/gerenciar.h"
#include "menu/keypad.h"
#include "orders/pedido.h"
#include "platform/catalogue.h"
#include "platform/notificacao.h"
#include "platform/requestcore.h"
#include "settings/configfile.h"
#include "settings/configuracao.h"
#include "settings/stationsettings.h"

#include "ui_mainwindow.h"

namespace {

constexpr int kPriorityIntervalMs = 300;
constexpr int kLoginRetryMs = 3000;
constexpr int kTaskIntervalMs = 5000;
constexpr int kOrderPollSeconds = 300;
constexpr int kBalloonMs = 10000;

const char kReleaseText[] = "231124";
const char kPlatformDomain[] = "zelpato.com.br";

const char kGreenLabel[] = "QLabel{ background-color: green }";
const char kRedLabel[] = "QLabel{ background-color: red }";
const char kYellowLabel[] = "QLabel{ background-color: yellow }";
const char kClearLabel[] = "QLabel{ background-color: transparent }";

// A message box without buttons that stays on screen while its owner lives:
// the "please wait" notices of construction and of closing the shop.
class WaitNotice
{
public:
    WaitNotice(const QString &title, const QString &text)
        : m_box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton)
    {
        m_box.setWindowModality(Qt::ApplicationModal);
        m_box.setStandardButtons(QMessageBox::NoButton);
        m_box.show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    QMessageBox m_box;
};

// Sets a widget's style sheet only when it changes. Every new style sheet
// gives the widget a new palette, and the style caches what it draws under
// the palette's key: repainting the same colours every tick would fill the
// pixmap cache with entries that are never used again.
void applyStyleSheet(QWidget *widget, const QString &styleSheet)
{
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , tickTime(QDateTime::currentDateTime())
    , startStampMs(QDateTime::currentMSecsSinceEpoch())
    , nextOrderCheck(QDateTime::currentDateTime().addSecs(kOrderPollSeconds))
    , hostName(QHostInfo::localHostName())
{
    ui->setupUi(this);
    m_publisher = new BrokerPublisher(this);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    WaitNotice starting(QStringLiteral("Iniciando"),
                        QStringLiteral("Acessando Zelpato\nConectando Servidores\nAguarde..."));

    ui->label_release->setText(QString::fromLatin1(kReleaseText));
    enableButtons(false);
    createAlarmPlayer();

    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral("images/zp_pq.png")), this);
    trayIcon->setVisible(true);

    tickTime = QDateTime::currentDateTime();
    imagesDir = QStringLiteral("%1/images/").arg(QDir::currentPath());
    ui->label_pic->setPixmap(QPixmap(QStringLiteral("%1%2").arg(imagesDir, QStringLiteral("selo_zelpato.png"))));
    shopStatus = 0;

    connect(ui->tableView_pedidos->horizontalHeader(), &QHeaderView::sectionResized,
            ui->tableView_pedidos, &QTableView::resizeRowsToContents);

    if (!LerConf())
        on_actionAbrir_CFG_triggered();

    connect(&taskTimer, &QTimer::timeout, this, &MainWindow::task);
    taskTimer.start(kTaskIntervalMs);
    connect(&priorityTimer, &QTimer::timeout, this, &MainWindow::taskPrior);
    priorityTimer.start(kPriorityIntervalMs);

    receiveClient = new AmqpClient(this);
}

MainWindow::~MainWindow()
{
    delete ui;
}

// ---- Broker link: receiving chain -------------------------------------------

void MainWindow::startReceiver()
{
    configureBrokerClient(*receiveClient, stationSettings());
    receiveClient->setAutoReconnect(true, 0);
    connect(receiveClient, &AmqpClient::connected, this, &MainWindow::clientConnected);
    receiveClient->connectToHost();
}

void MainWindow::clientConnected()
{
    m_receiveExchange = receiveClient->createExchange(QString::fromLatin1(kStationExchange));
    connect(m_receiveExchange, &AmqpExchange::declared, this, &MainWindow::exchangeDeclared);
    m_receiveExchange->declare(QStringLiteral("fanout"));
}

void MainWindow::exchangeDeclared()
{
    m_receiveQueue = receiveClient->createQueue();
    connect(m_receiveQueue, &AmqpQueue::declared, this, &MainWindow::queueDeclared);
    connect(m_receiveQueue, &AmqpQueue::bound, this, &MainWindow::queueBound);
    connect(m_receiveQueue, &AmqpQueue::messageReceived, this, &MainWindow::messageReceived);
    m_receiveQueue->declare(AmqpQueue::Exclusive);
}

void MainWindow::queueDeclared()
{
    auto *queue = qobject_cast<AmqpQueue *>(sender());
    if (!queue)
        return;
    queue->bind(QString::fromLatin1(kStationExchange), queue->name());
}

void MainWindow::queueBound()
{
    auto *queue = qobject_cast<AmqpQueue *>(sender());
    if (!queue)
        return;
    qCDebug(lcBroker) << " [*] Waiting for logs. To exit press CTRL+C";
    queue->consume(true);
}

void MainWindow::messageReceived()
{
    auto *queue = qobject_cast<AmqpQueue *>(sender());
    if (!queue)
        return;
    // Every message is kept, in arrival order, for the next tick.
    while (!queue->isEmpty()) {
        const QByteArray payload = queue->dequeue().payload();
        const int end = payload.indexOf('\0');
        const QString text = QString::fromUtf8(end < 0 ? payload : payload.left(end));
        qCDebug(lcBroker) << " [x] recebida " << text;
        receivedMessages.add(text);
        emit messageStored(text);
    }
}

void MainWindow::enviarMsg(const QString &msg)
{
    m_publisher->enviarMsg(msg);
}

// ---- Cadence -------------------------------------------------------------------

void MainWindow::taskPrior()
{
    if (!initialised) {
        if (const int dropped = receivedMessages.takeDroppedBeforeLogin())
            qCDebug(lcBroker) << "mensagens ignoradas antes do log-in:" << dropped;
        // Kept from the start of a log-in attempt on: what arrives while its
        // requests wait is newer than what they read. A failed attempt drops
        // it again.
        receivedMessages.setAccepting(true);
        initialised = initZelpato();
        receivedMessages.setAccepting(initialised);
        priorityTimer.start(kLoginRetryMs);
        return;
    }
    if (const int dropped = receivedMessages.takeDroppedOverCapacity())
        qCWarning(lcBroker) << "fila de mensagens cheia; descartadas as mais antigas:" << dropped;

    tickTime = now();
    ui->label_relogio->setText(tickTime.toString(QStringLiteral("hh:mm:ss")));

    if (stationState().apiBusy) {
        ui->label_api->setText(QStringLiteral("Atualizando informações no site..."));
        applyStyleSheet(ui->label_api, QString::fromLatin1(kYellowLabel));
    } else {
        ui->label_api->setText(QString());
        applyStyleSheet(ui->label_api, QString::fromLatin1(kClearLabel));
    }

    if (tickTime.time().second() % 60 == 0)
        enviarMsg(instanciaMessage(idPizzaria, hostName, startStampMs));

    newOrderAlarmStep();

    // Everything that arrived since the last tick, oldest first. A message
    // may close the window; the rest are then of no interest.
    const QStringList messages = receivedMessages.takeAll();
    for (const QString &message : messages) {
        if (!processMessage(message))
            break;
    }

    priorityTimer.start(kPriorityIntervalMs);
}

void MainWindow::task()
{
    if (initialised) {
        connectivityStep();
        if (refreshPending && !stationState().apiBusy) {
            atualizarlista();
            if (!buttonsReleased) {
                enableButtons(true);
                buttonsReleased = true;
            }
        }
        VerificaPeriodoAbertura();
        AtualizaTela();
    }
    taskTimer.start(kTaskIntervalMs);
}

void MainWindow::AtualizaTela()
{
    StationState &state = stationState();
    const QString loginStyle = QString::fromLatin1(loggedIn ? kGreenLabel : kRedLabel);
    ui->label_conexao->setText(state.domainText);
    applyStyleSheet(ui->label_conexao, loginStyle);
    ui->label_usuario->setText(state.loginText);
    applyStyleSheet(ui->label_usuario, loginStyle);

    if (shopStatus != 0) {
        ui->pushButton_status->setText(QStringLiteral("ABERTO"));
        applyStyleSheet(ui->pushButton_status, QStringLiteral("QPushButton{ background-color: green }"));
    } else {
        ui->pushButton_status->setText(QStringLiteral("FECHADO"));
        applyStyleSheet(ui->pushButton_status, QStringLiteral("QPushButton{ background-color: red }"));
    }
    ui->lcdNumber->display(espera);
    ui->lcdNumber_retirar->display(takeoff);
    ui->label_funcionamento->setText(shiftText);
}

void MainWindow::enableButtons(bool enable)
{
    ui->pushButton_espera->setEnabled(enable);
    ui->pushButton_status->setEnabled(enable);
    ui->pushButton_gerenciar->setEnabled(enable);
    ui->pushButton_numpedido->setEnabled(enable);
}

void MainWindow::botoes(bool liga)
{
    ui->pushButton_espera->setEnabled(liga);
    ui->pushButton_retirar->setEnabled(liga);
}

// ---- Station messages ------------------------------------------------------------

bool MainWindow::processMessage(const QString &text)
{
    bool keepOpen = true;
    qCDebug(lcBroker) << text;
    const QStringList fields = text.split(QLatin1Char(':'));
    const MessageEffects effects = interpretMessage(fields, {idPizzaria, hostName, startStampMs});

    switch (effects.command) {
    case MessageEffects::StatusSite:
        shopStatus = effects.shopStatus;
        manualMode = effects.manualMode;
        if (manualMode != 0)
            on_radioButton_manual_clicked(false);
        else
            on_radioButton_auto_clicked(false);
        publishedStatus = -1;
        espera = effects.espera;
        break;
    case MessageEffects::CloseLoja:
        AtualizaStatus(idPizzaria, 0);
        close();
        keepOpen = false;
        break;
    case MessageEffects::OrderSettled:
        refreshPending = true;
        newOrders = false;
        break;
    case MessageEffects::NewOrder:
        qCDebug(lcBroker) << "atualizarlista ";
        nextOrderCheck = now().addSecs(kOrderPollSeconds);
        newOrders = true;
        refreshPending = true;
        break;
    case MessageEffects::Instance:
        qCDebug(lcBroker) << "checando instancia do programa " << text;
        if (effects.closeDuplicate) {
            close();
            keepOpen = false;
        }
        break;
    case MessageEffects::None:
        break;
    }

    if (effects.announcesOrder) {
        StationState &state = stationState();
        state.lastMessageOrder = effects.announcedOrder;
        state.orderAnnouncements.announce(effects.announcedOrder, QDateTime::currentMSecsSinceEpoch());
        qCDebug(lcBroker) << state.lastMessageOrder;
    }
    emit messageProcessed(text);
    return keepOpen;
}

// ---- Log-in ----------------------------------------------------------------------

int MainWindow::LerIDZelpatoApi(const QString &user, const QString &pass)
{
    const QJsonObject reply = getMerchantId(user, passwordDigest(pass)).object();
    RestaurantInfo &info = stationState().restaurant;
    info.nome = reply.value(QStringLiteral("nome_da_pizzaria")).toString();
    info.endereco = reply.value(QStringLiteral("endereco")).toString();
    info.bairro = reply.value(QStringLiteral("bairro")).toString();
    info.cidade = reply.value(QStringLiteral("cidade")).toString();
    info.fone1 = reply.value(QStringLiteral("fone1")).toString();
    info.cnpj = reply.value(QStringLiteral("cnpj")).toString();
    return reply.value(QStringLiteral("id_pizzaria")).toInt();
}

bool MainWindow::startAPI()
{
    qCDebug(lcPlatform) << "Zelpato API init";
    const StationSettings &settings = stationSettings();
    idPizzaria = LerIDZelpatoApi(settings.user, settings.pass);
    if (idPizzaria != 0) {
        stationState().loginText = QStringLiteral("Usuário logado!");
        // A new log-in may be another restaurant: its shifts are read anew.
        shiftDays = ShiftDays();
        readShifts(now());
        defineTurnoZPjson(diario);
        loggedIn = true;
        return true;
    }
    stationState().loginText = QStringLiteral("Nome de usuário ou senha incorretos!!!");
    loggedIn = false;
    return false;
}

bool MainWindow::initZelpato()
{
    stationState().domainText = QString::fromLatin1(kPlatformDomain);
    if (!startAPI()) {
        ui->pushButton_gerenciar->setEnabled(false);
        qCDebug(lcPlatform) << "initZelpato nok";
        return false;
    }
    ui->label_nomeRest->setText(stationState().restaurant.nome);
    qCDebug(lcPlatform) << diario;
    m_modeChoiceWarned = false;
    m_modeChoicePending = !publishModeChoice(now());
    qCDebug(lcPlatform) << "initZelpato ok";
    return true;
}

bool MainWindow::publishModeChoice(const QDateTime &current)
{
    // The choice goes to every station of the restaurant with the shop's
    // status and waiting time, and each of them adopts it: zeros from a
    // failed status read would close the shop everywhere, and an empty list
    // from a failed shift read would put every station in manual mode.
    if (shiftsNeedRead(shiftDays, current))
        readShifts(current);
    StatusRecord record;
    const bool known = shiftDays.todayRead && readStatusRecord(getMerchantStatus(idPizzaria), &record);
    if (!known) {
        if (!m_modeChoiceWarned)
            qCWarning(lcShop) << "status da loja ou turnos de hoje não lidos; nada publicado até a leitura funcionar";
        m_modeChoiceWarned = true;
        return false;
    }
    defineTurnoZPjson(diario);
    espera = record.espera;
    takeoff = record.takeoff;
    shopStatus = record.status;
    if (diario.array().isEmpty()) {
        ui->radioButton_auto->setEnabled(false);
        ui->radioButton_manual->setChecked(true);
        on_radioButton_manual_clicked(true);
    } else {
        ui->radioButton_auto->setChecked(true);
        on_radioButton_auto_clicked(true);
    }
    return true;
}

bool MainWindow::LerConf()
{
    return readStationConfig(QString::fromLatin1(kConfigFileName), stationSettings());
}

// ---- Shop status -------------------------------------------------------------------

QJsonDocument MainWindow::LerZPDiarioApi(int id, int dia)
{
    return readDailyShifts(id, dia);
}

bool MainWindow::AtualizaStatus(int id, int status)
{
    return atualizaStatusApi(id, status);
}

bool MainWindow::AtualizaEspera(int id, int tempo)
{
    return updateWait(id, tempo);
}

bool MainWindow::AtualizaTakeOff(int id, int tempo)
{
    return updateTakeOff(id, tempo);
}

QString MainWindow::LerTokenTelegram(int id)
{
    return readTelegramToken(id);
}

void MainWindow::publishShopStatus()
{
    enviarMsg(statusSiteMessage(idPizzaria, shopStatus, manualMode, espera));
}

void MainWindow::on_radioButton_auto_clicked(bool msg)
{
    manualMode = 0;
    ui->radioButton_auto->setChecked(true);
    if (msg)
        publishShopStatus();
}

void MainWindow::on_radioButton_manual_clicked(bool msg)
{
    manualMode = 1;
    ui->radioButton_manual->setChecked(true);
    if (msg)
        publishShopStatus();
}

void MainWindow::readShifts(const QDateTime &now)
{
    refreshShiftDays(&shiftDays, now, [this](int dia) { return LerZPDiarioApi(idPizzaria, dia); });
    diario = shiftDays.today;
    // A day without shifts disabled automatic mode; a later read (the next
    // day's, or a new log-in's) that finds shifts brings it back.
    if (shiftDays.todayRead && !diario.array().isEmpty())
        ui->radioButton_auto->setEnabled(true);
}

void MainWindow::VerificaPeriodoAbertura()
{
    if (stationState().apiBusy)
        return;
    const QDateTime current = now();
    if (m_modeChoicePending) {
        // Nothing is written or decided while the shop's status or today's
        // shifts are unknown.
        m_modeChoicePending = !publishModeChoice(current);
        tickTime = current;
        return;
    }
    // A station running past midnight reads the new day's shifts (and keeps
    // yesterday's, whose late shift may still be open).
    if (shiftsNeedRead(shiftDays, current))
        readShifts(current);

    if (shopStatus != publishedStatus) {
        AtualizaStatus(idPizzaria, shopStatus);
        shopState = getMerchantStatus(idPizzaria);
        StatusRecord record;
        if (readStatusRecord(shopState, &record)) {
            espera = record.espera;
            takeoff = record.takeoff;
            shopStatus = record.status;
            publishedStatus = shopStatus;
        } else {
            // Nothing was read: keep what the station had and write again at
            // the next step instead of taking a failure for "closed".
            qCWarning(lcShop) << "leitura do status falhou; nova tentativa no próximo ciclo";
            publishedStatus = -1;
        }
    }

    const ShopDecision decision = decideShopStatus(manualMode != 0, shopStatus, shiftText, shiftDays, current);
    shopStatus = decision.shopStatus;
    shiftText = decision.shiftText;
    if (decision.inShift) {
        shiftOpen = decision.window.open;
        shiftClose = decision.window.close;
    }
    tickTime = current;
}

bool MainWindow::checkShift(const QJsonDocument &diario)
{
    tickTime = now();
    ShiftWindow window;
    const QJsonDocument yesterday = diario == shiftDays.today ? shiftDays.yesterday : QJsonDocument();
    if (!::checkShift(diario, yesterday, tickTime, &window))
        return false;
    shiftOpen = window.open;
    shiftClose = window.close;
    return true;
}

void MainWindow::defineTurnoZPjson(const QJsonDocument &diario)
{
    tickTime = now();
    const ShiftWindow window = ::defineTurnoZPjson(diario, tickTime);
    shiftOpen = window.open;
    shiftClose = window.close;
}

void MainWindow::on_pushButton_status_clicked()
{
    if (manualMode == 0)
        return;
    shopStatus ^= 1;
    publishShopStatus();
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
    if (stationState().apiBusy) {
        QMessageBox::information(nullptr, QStringLiteral("Aguarde"), QStringLiteral("Aguarde...aguardando resposta!!!"));
        return;
    }
    float value = float(takeAway ? takeoff : espera);
    {
        Keypad keypad;
        keypad.setValor(&value);
        keypad.exec();
    }
    botoes(false);
    if (takeAway)
        AtualizaTakeOff(idPizzaria, int(value));
    else
        AtualizaEspera(idPizzaria, int(value));
    shopState = getMerchantStatus(idPizzaria);
    StatusRecord record;
    if (readStatusRecord(shopState, &record)) {
        espera = record.espera;
        takeoff = record.takeoff;
        shopStatus = record.status;
        publishShopStatus();
    } else {
        // Values that were never read are not sent to the other stations.
        qCWarning(lcShop) << "leitura do status falhou; tempo não publicado";
    }
    botoes(true);
}

// ---- Orders ------------------------------------------------------------------------

QJsonDocument MainWindow::LerUltimosPedidos(int id)
{
    const QDateTime now = QDateTime::currentDateTime();
    return readOrderList(id, now.addSecs(-24 * 3600).toSecsSinceEpoch(), now.addSecs(2 * 3600).toSecsSinceEpoch());
}

void MainWindow::atualizarlista()
{
    openOrders = LerUltimosPedidos(idPizzaria);
    refreshPending = false;

    orderHeader = {
        {{"title", "Pedido"}, {"index", "id_pedido"}},
        {{"title", "Horário"}, {"index", "hora"}},
        {{"title", "Entrega"}, {"index", "limite"}},
        {{"title", "Valor (R$)"}, {"index", "val"}},
        {{"title", "Desconto (R$)"}, {"index", "discount"}},
        {{"title", "Status"}, {"index", "sts"}},
    };
    auto *model = new JsonTableModel(orderHeader, this);
    model->setJson(openOrders);
    // The previous model and its selection model go once the view shows the
    // new ones; a reload every few seconds must not pile them up all day.
    QItemSelectionModel *oldSelection = ui->tableView_pedidos->selectionModel();
    ui->tableView_pedidos->setModel(model);
    delete oldSelection;
    delete orderModel;
    orderModel = model;
    for (int column : {1, 2, 4})
        ui->tableView_pedidos->resizeColumnToContents(column);
    ui->tableView_pedidos->resizeRowsToContents();

    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->data(model->index(row, 5)).toString() == QLatin1String("PEDIDO NOVO")) {
            newOrders = true;
            break;
        }
    }
}

bool MainWindow::checkNewOrder(int id)
{
    return checkOpenOrder(id).object().value(QStringLiteral("neworders")).toBool();
}

void MainWindow::newOrderAlarmStep()
{
    if (newOrders) {
        ui->label_recepcao->setText(QStringLiteral("*** NOVOS PEDIDOS ***"));
        applyStyleSheet(ui->label_recepcao, QString::fromLatin1(kYellowLabel));
        if (tickTime.time().second() % 15 == 0) {
            startAlarm();
            showBalloon(QStringLiteral("Novo Pedido"), QStringLiteral("Novo pedido recebido!!!"));
        }
        return;
    }
    if (!alarmTest)
        stopAlarm();
    const QDateTime current = now();
    if (current >= nextOrderCheck && !stationState().apiBusy) {
        nextOrderCheck = current.addSecs(kOrderPollSeconds);
        if (checkNewOrder(idPizzaria)) {
            refreshPending = true;
            newOrders = false;
        }
    }
}

void MainWindow::on_pushButton_play_clicked()
{
    startAlarm();
    ui->label_alarme->setText(QStringLiteral("Teste de Alarme ON"));
    applyStyleSheet(ui->label_alarme, QString::fromLatin1(kYellowLabel));
    alarmTest = true;
}

void MainWindow::on_pushButton_stop_clicked()
{
    stopAlarm();
    ui->label_alarme->setText(QStringLiteral("Alarme"));
    applyStyleSheet(ui->label_alarme, QString::fromLatin1(kClearLabel));
    alarmTest = false;
}

QString MainWindow::orderNumberAt(const QModelIndex &index) const
{
    if (!orderModel || !index.isValid())
        return QString();
    // The row's JSON value, not the display text: a number of seven or more
    // digits would come back from the model in exponent notation.
    const QJsonValue value = orderModel->getJsonObject(index).value(QStringLiteral("id_pedido"));
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return value.toString();
}

void MainWindow::on_tableView_pedidos_clicked(const QModelIndex &index)
{
    ui->lineEdit_numpedido->setText(orderNumberAt(index));
}

void MainWindow::on_tableView_pedidos_doubleClicked(const QModelIndex &index)
{
    if (!stationState().internetOk) {
        QMessageBox::critical(nullptr, QStringLiteral("Internet"), QStringLiteral("Erro de Internet!!!"),
                              QMessageBox::Ok);
        return;
    }
    ui->lineEdit_numpedido->setText(orderNumberAt(index));
    on_pushButton_numpedido_clicked();
    ui->lineEdit_numpedido->setText(QString());
}

void MainWindow::on_pushButton_numpedido_clicked()
{
    const QString number = ui->lineEdit_numpedido->text().trimmed();
    if (!number.isEmpty())
        openOrder(number.toInt());
    refreshPending = true;
}

void MainWindow::openOrder(int order)
{
    Pedido dialog;
    if (!dialog.mostrarPedido(order, idPizzaria, newOrders))
        return;
    const StationSettings &settings = stationSettings();
    dialog.configurarBroker(settings.servername, settings.virtualhost, settings.portbroker, settings.userbroker,
                            settings.passbroker);
    dialog.exec();
    newOrders = dialog.newOrders();
    ui->lineEdit_numpedido->setText(QString());
}

// ---- Connectivity -------------------------------------------------------------------

bool MainWindow::checkInternet()
{
    return probeInternet(QUrl(internetProbeAddress(stationSettings().servername)), kInternetProbeTimeoutMs);
}

void MainWindow::connectivityStep()
{
    StationState &state = stationState();
    state.internetOk = checkInternet();
    if (state.internetOk) {
        ui->label_conexaoIinternet->setText(QStringLiteral("Internet"));
        applyStyleSheet(ui->label_conexaoIinternet, QString::fromLatin1(kGreenLabel));
        if (internetLost) {
            internetLost = false;
            qCDebug(lcPlatform) << "vai atualizar lista de pedidos";
            refreshPending = true;
        }
    } else {
        internetLost = true;
        if (tickTime.time().second() % 15 == 0)
            showBalloon(QStringLiteral("Internet"), QStringLiteral("Erro de Internet"));
        ui->label_conexaoIinternet->setText(QStringLiteral("Internet"));
        applyStyleSheet(ui->label_conexaoIinternet, QString::fromLatin1(kRedLabel));
    }

    if (receiveClient->isConnected()) {
        ui->label_recepcao->setText(QStringLiteral("*** RECEPÇÃO NOVOS PEDIDOS ***"));
        applyStyleSheet(ui->label_recepcao, QString::fromLatin1(kGreenLabel));
        if (brokerLost) {
            refreshPending = true;
            brokerLost = false;
        }
        return;
    }
    ui->label_recepcao->setText(QStringLiteral("RECEPÇÃO NOVOS PEDIDOS"));
    applyStyleSheet(ui->label_recepcao, QString::fromLatin1(kRedLabel));
    if (tickTime.time().second() % 15 == 0)
        showBalloon(QStringLiteral("Mensagem"), QStringLiteral("Erro no Broker para recepção de pedidos"));
    receiveClient->disconnect(this);
    delete receiveClient;
    m_receiveExchange = nullptr;
    m_receiveQueue = nullptr;
    receiveClient = new AmqpClient(this);
    startReceiver();
    brokerLost = true;
}

// ---- Alarm and tray ----------------------------------------------------------------

void MainWindow::createAlarmPlayer()
{
    // The player made by the configuration action replaces the old one.
    delete alarmPlayer;
    alarmPlayer = new AlarmSound(QDir::current().absoluteFilePath(QStringLiteral("sound/fone.mp3")), this);
    connect(alarmPlayer, &AlarmSound::stopped, this, &MainWindow::alarmStopped);
}

void MainWindow::startAlarm()
{
    alarmPlayer->start();
    emit alarmStarted();
}

void MainWindow::stopAlarm()
{
    alarmPlayer->stop();
}

QDateTime MainWindow::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void MainWindow::showBalloon(const QString &title, const QString &text)
{
    trayIcon->showMessage(title, text, QSystemTrayIcon::Information, kBalloonMs);
    emit balloonShown(title, text);
}

// ---- Menu and buttons -----------------------------------------------------------

void MainWindow::on_actionAbrir_CFG_triggered()
{
    {
        Configuracao dialog;
        dialog.exec();
    }
    LerConf();
    ui->pushButton_gerenciar->setEnabled(startAPI());
    createAlarmPlayer();
}

void MainWindow::on_pushButton_gerenciar_clicked()
{
    qCDebug(lcPlatform) << "teste";
    Gerenciar dialog;
    dialog.setIdPizzaria(idPizzaria);
    dialog.setModal(true);
    dialog.exec();
}

void MainWindow::on_actionEnviar_triggered()
{
    if (idPizzaria == 0) {
        WaitNotice notice(QStringLiteral("Notificações"), QStringLiteral("Aguarde inicialização do sistema..."));
        return;
    }
    Notificacao dialog;
    dialog.setModal(true);
    dialog.LerAutorizacao(idPizzaria);
    dialog.exec();
}

void MainWindow::on_actionSair_triggered()
{
    close();
}

void MainWindow::on_pushButton_fechar_clicked()
{
    WaitNotice notice(QStringLiteral("Encerrar Programa"), QStringLiteral("Fechando Zelpato\nAguarde..."));
    enviarMsg(closeLojaMessage(idPizzaria));
}

void MainWindow::FecharPrograma()
{
    AtualizaStatus(idPizzaria, 0);
    close();
}

void MainWindow::FecharLoja()
{
    AtualizaStatus(idPizzaria, 0);
}
