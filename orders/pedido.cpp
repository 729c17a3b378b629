#include "orders/pedido.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QTableWidgetItem>

#include "orders/frase.h"
#include "orders/orderdetails.h"
#include "orders/printing.h"
#include "orders/receipt.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/replysummary.h"
#include "platform/rowvalues.h"
#include "settings/stationsettings.h"
#include "station/brokerpublisher.h"
#include "station/orderactions.h"
#include "station/stationmessages.h"
#include "widgets/paint.h"
#include "widgets/confirmar.h"
#include "widgets/internetwarning.h"
#include "widgets/modalbox.h"
#include "widgets/pressguard.h"

#include "ui_pedido.h"

Pedido::Pedido(const StationSettings &settings, const PlatformClient &client, const BrokerOptions &brokerOptions,
               QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::Pedido)
    , m_settings(settings)
    , m_client(client)
    , m_brokerOptions(brokerOptions)
    , m_publisher(makeSharedPublisher())
    , itensHeader(orderItemsHeader())
{
    // Until the station gives its owner of actions: one of the dialog's own.
    m_ownActions = new OrderActions(this);
    m_ownActions->setPrint([](const QString &receipt, int order) { imprimir(receipt, true, order); });
    setStationView(nullptr, nullptr, m_ownActions);
    m_publisher->followSettings(settings, brokerOptions);
    m_ui->setupUi(this);
    showPlainText(this);
    setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    connect(m_ui->tableWidget_pedido->horizontalHeader(), &QHeaderView::sectionResized, m_ui->tableWidget_pedido,
            &QTableWidget::resizeRowsToContents);
    connect(&spoolerTimer, &QTimer::timeout, this, &Pedido::spoolerTimeout);
    spoolerTimer.start(5000);
    // Its own announcement settled, confirmed by the broker or given up:
    // the dialog's work is done even if the broker never echoes it back.
    auto settled = [this](const QString &message) {
        if (!mensagem.isEmpty() && message == mensagem)
            m_announcementSettled = true;
    };
    connect(m_publisher.get(), &BrokerPublisher::messageSent, this, settled);
    connect(m_publisher.get(), &BrokerPublisher::messageDropped, this, settled);
}

Pedido::~Pedido()
{
    // A status message still waiting for the broker does not die with the
    // window: the shared publisher lives on until it has sent or dropped it.
    delete m_ui;
}

void Pedido::mostrarPedido(int order, int restaurant, bool newOrders, std::function<void(bool shown)> done)
{
    numpedido = order;
    id_pizzaria = restaurant;
    m_newOrders = newOrders;

    LerCliente(order, restaurant, [this, order, restaurant, done](const QJsonDocument &reply) {
        pedidoDoc = reply;
        if (!pedidoDoc.isObject() || pedidoDoc.object().isEmpty()) {
            if (done)
                done(false);
            return;
        }

        m_lendo = std::make_unique<QMessageBox>(QMessageBox::NoIcon, QStringLiteral("Pedido"),
                                                QStringLiteral("Lendo detalhes do pedido..."), QMessageBox::NoButton);
        m_lendo->setWindowModality(Qt::ApplicationModal);
        // A box shown rather than run adds an Ok button of its own unless told
        // not to; the operator must not dismiss the notice while the order
        // loads.
        m_lendo->setStandardButtons(QMessageBox::NoButton);
        m_lendo->show();

        mostrarCabecalho(pedidoDoc.object());
        LerPedido(order, restaurant, [this, done](const QJsonDocument &itens) {
            mostrarItens(itens);
            m_lendo->close();
            m_lendo.reset();
            if (done)
                done(true);
        });
    });
}

void Pedido::mostrarCabecalho(const QJsonObject &header)
{
    const QString street = orderStreetLine(header);
    m_ui->label_numpedido->setText(QStringLiteral("Pedido: ") + QString::number(numpedido));
    m_ui->label_nome->setText(orderText(header, QStringLiteral("nome_user")));
    m_ui->label_fone->setText(orderText(header, QStringLiteral("userfone")));
    m_ui->label_rua->setText(street);
    m_ui->label_bairro->setText(orderText(header, QStringLiteral("bairro")));
    m_ui->label_cidade->setText(orderText(header, QStringLiteral("cidade")));
    m_ui->label_referencia->setText(orderText(header, QStringLiteral("referencia")));
    m_ui->label_complemento->setText(orderText(header, QStringLiteral("complemento")));
    m_ui->label_obsfinal->setText(QStringLiteral("Obs. final:") + infoFinal());

    m_ui->label_valor->setText(QStringLiteral("Valor: R$%1").arg(orderAmountText(header, QStringLiteral("valor"))));
    m_ui->label_desconto->setText(
        QStringLiteral("Desconto: R$%1").arg(orderAmountText(header, QStringLiteral("desconto"))));
    m_ui->label_entrega->setText(
        QStringLiteral("Taxa de Entrega: R$%1").arg(orderAmountText(header, QStringLiteral("taxa_entrega"))));
    m_ui->label_total->setText(QStringLiteral("Total: R$%1").arg(formatAmount(orderTotal(header))));
    m_ui->label_pagamento->setText(orderText(header, QStringLiteral("modopag")).toUpper());
    m_ui->label_cpf->setText(QStringLiteral("CPF:") + orderText(header, QStringLiteral("cpf")));

    QTableWidget *table = m_ui->tableWidget_pedido;
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(6);
    table->setHorizontalHeaderLabels({QStringLiteral("Qtde"), QStringLiteral("Menu"), QStringLiteral("Tamanho"),
                                      QStringLiteral("Item"), QStringLiteral("Obs."), QStringLiteral("Categoria")});
}

void Pedido::mostrarItens(const QJsonDocument &itens)
{
    itensDoc = itens;
    delete itensModel;
    itensModel = new JsonTableModel(itensHeader, this);
    itensModel->setJson(itensDoc);

    QTableWidget *table = m_ui->tableWidget_pedido;
    statusPedido = 0;
    const QVector<ReceiptItemLine> lines = receiptItemLines(*itensModel);
    for (int row = 0; row < lines.size(); ++row) {
        const QJsonObject values = itensModel->getJsonObject(itensModel->index(row, 0));
        statusPedido = rowInt(values.value(QStringLiteral("status")));
        const ReceiptItemLine &line = lines.at(row);
        table->insertRow(row);
        const QString cells[] = {line.quantity, line.menu, line.size, line.item, line.remark, line.category};
        for (int column = 0; column < 6; ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }

    const QJsonObject header = pedidoDoc.object();
    m_recibo = composeReceipt(numpedido, header, itensDoc.array(), m_client.restaurant, m_settings.tamanho,
                              m_settings.modorel);
    m_ui->textEdit_teste->setHtml(m_recibo);
    m_ui->textEdit_teste->setReadOnly(true);

    const OrderButtons buttons = orderButtons(orderText(header, QStringLiteral("sts")), statusPedido);
    m_ui->pushButton_aprovar->setEnabled(buttons.aprovar);
    m_ui->pushButton_cancelar->setEnabled(buttons.cancelar);
    m_ui->pushButton_entrega->setEnabled(buttons.entrega);

    table->resizeColumnsToContents();
}

void Pedido::configurarBroker(const QString &servername, const QString &virtualhost, const QString &portbroker,
                              const QString &userbroker, const QString &passbroker)
{
    qCDebug(lcOrders) << "broker do pedido" << servername << virtualhost << portbroker << userbroker;
    // The cluster's other nodes are the station's.
    m_publisher->setLogin({servername, virtualhost, portbroker, userbroker, passbroker, m_brokerOptions.otherNodes});
}

void Pedido::start()
{
    m_publisher->enviarMsg(mensagem);
}

void Pedido::setStationView(InternetCheck internetReachable, AnnouncementCheck takeAnnouncement, OrderActions *actions)
{
    m_internetReachable = std::move(internetReachable);
    m_takeAnnouncement = std::move(takeAnnouncement);
    if (m_actions)
        disconnect(m_actions, &OrderActions::written, this, nullptr);
    m_actions = actions ? actions : m_ownActions;
    connect(m_actions, &OrderActions::written, this, &Pedido::statusWritten);
}

void Pedido::spoolerTimeout()
{
    // Not before the order is on screen: a dialog still reading is not shown
    // yet, so closing it would finish nothing, and the announcement stays
    // for the first check once it is shown.
    if (!isVisible())
        return;
    if (!m_announcementSettled && !(m_takeAnnouncement && m_takeAnnouncement(numpedido)))
        return;
    qCDebug(lcOrders) << "fechando...";
    spoolerTimer.stop();
    close();
}

bool Pedido::internetOrWarn()
{
    if (m_internetReachable && m_internetReachable())
        return true;
    warnNoInternet();
    return false;
}

QString Pedido::infoFinal() const
{
    return orderText(pedidoDoc.object(), QStringLiteral("info_final"));
}

bool Pedido::actionOut() const
{
    return m_actions->isBusy(numpedido);
}

bool Pedido::isWritingStatus() const
{
    return m_asking || actionOut();
}

// The three status actions share one guard: an order takes one status change
// at a time, from the press until the write's answer was handled, also
// across a dialog of the same order opened again (the order actions know
// which writes are out). The guard leaves the buttons alone, since the
// answer decides their state.

void Pedido::on_pushButton_aprovar_clicked()
{
    if (isWritingStatus())
        return;
    const PressHold guard = holdPress(this, m_asking);
    if (!internetOrWarn())
        return;
    confirmar(QStringLiteral("Aprovar Pedido"), QStringLiteral("Confirma aprovar pedido %1").arg(numpedido), this,
              [this, guard](bool yes) {
        if (yes)
            AtualStatusPedido(OrderApproved, numpedido, id_pizzaria, infoFinal());
    });
}

void Pedido::on_pushButton_cancelar_clicked()
{
    if (isWritingStatus())
        return;
    const PressHold guard = holdPress(this, m_asking);
    if (!internetOrWarn())
        return;
    confirmar(QStringLiteral("Cancelar Pedido"), QStringLiteral("Confirma cancelar pedido %1").arg(numpedido), this,
              [this, guard](bool yes) {
        if (!yes)
            return;
        // Closing the reason window without Ok cancels with an
        // empty reason.
        auto *reason = new frase;
        connect(reason, &QDialog::finished, this, [this, guard, reason] {
            AtualStatusPedido(OrderCancelled, numpedido, id_pizzaria,
                              QStringLiteral("motivo:") + infoFinal() + QLatin1Char('\n') + reason->getMotivo());
        });
        showModal(reason, this);
    });
}

void Pedido::on_pushButton_entrega_clicked()
{
    if (isWritingStatus())
        return;
    const PressHold guard = holdPress(this, m_asking);
    if (!internetOrWarn())
        return;
    AtualStatusPedido(OrderDelivered, numpedido, id_pizzaria, QString());
}

void Pedido::statusWritten(int order, int status, bool ok)
{
    // Any write of this order, also one asked for by an earlier dialog of it.
    if (order != numpedido)
        return;
    if (!ok) {
        // Only a change the platform recorded is announced: the other
        // stations would otherwise show a state the order does not have.
        const QString text = status == OrderApproved ? QStringLiteral("Erro para aprovar o pedido!!!")
            : status == OrderCancelled               ? QStringLiteral("Erro para cancelar o pedido!!!")
                                                     : QStringLiteral("Erro para atualizar o pedido!!!");
        showCritical(nullptr, QStringLiteral("Internet"), text);
    } else {
        mensagem = orderStatusMessage(id_pizzaria, numpedido, status);
        m_ui->pushButton_aprovar->setEnabled(false);
        if (status != OrderApproved)
            m_ui->pushButton_cancelar->setEnabled(false);
        if (status == OrderDelivered)
            m_ui->pushButton_entrega->setEnabled(false);
        if (status != OrderDelivered)
            m_newOrders = false;
    }
}

void Pedido::on_pushButton_imprimir_clicked()
{
    if (!internetOrWarn())
        return;
    imprimir(m_recibo, true, numpedido);
}

bool Pedido::AtualStatusPedido(int status, int order, int restaurant, const QString &motivo)
{
    OrderActions::Request request;
    request.order = order;
    request.restaurant = restaurant;
    request.status = status;
    request.remark = motivo;
    // An approved order is printed at once.
    if (status == OrderApproved)
        request.receipt = m_recibo;
    request.publisher = m_publisher;
    return m_actions->start(request);
}

void Pedido::LerCliente(int order, int restaurant, Reply done)
{
    sendCall(readUserOrderCall(restaurant, order), this, std::move(done));
}

void Pedido::LerPedido(int order, int restaurant, Reply done)
{
    sendCall(readOrderCall(restaurant, order), this, [done](const QJsonDocument &reply) {
        qCDebug(lcPlatform).noquote() << "readOrder" << replySummary(reply);
        done(reply);
    });
}

QString Pedido::inserirEndereco(const QString &endereco, float desconto, float total)
{
    return receiptAddressBlock(pedidoDoc.object(), m_client.restaurant, m_settings.tamanho, endereco, desconto, total);
}
