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
#include "station/stationmessages.h"
#include "widgets/confirmar.h"
#include "widgets/internetwarning.h"
#include "widgets/pressguard.h"

#include "ui_pedido.h"

Pedido::Pedido(const StationSettings &settings, const PlatformClient &client, const BrokerOptions &brokerOptions,
               QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::Pedido)
    , m_settings(settings)
    , m_client(client)
    , m_brokerOptions(brokerOptions)
    , m_publisher(new BrokerPublisher)
    , itensHeader(orderItemsHeader())
{
    m_publisher->followSettings(settings, brokerOptions);
    m_ui->setupUi(this);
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
    connect(m_publisher, &BrokerPublisher::messageSent, this, settled);
    connect(m_publisher, &BrokerPublisher::messageDropped, this, settled);
}

Pedido::~Pedido()
{
    // A status message still waiting for the broker must not die with the
    // window: the publisher lives on until it has sent or dropped it.
    BrokerPublisher *publisher = m_publisher;
    if (publisher->pendingCount() == 0) {
        delete publisher;
    } else {
        auto release = [publisher] {
            if (publisher->pendingCount() == 0)
                publisher->deleteLater();
        };
        connect(publisher, &BrokerPublisher::messageSent, publisher, release);
        connect(publisher, &BrokerPublisher::messageDropped, publisher, release);
    }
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
        // A box shown without exec() adds an Ok button of its own unless told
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

void Pedido::setStationView(InternetCheck internetReachable, AnnouncementCheck takeAnnouncement)
{
    m_internetReachable = std::move(internetReachable);
    m_takeAnnouncement = std::move(takeAnnouncement);
}

void Pedido::spoolerTimeout()
{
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

void Pedido::publishStatus(int status)
{
    mensagem = orderStatusMessage(id_pizzaria, numpedido, status);
    start();
}

// The three status actions share one guard (held from the press until the
// write's answer was handled): an order takes one status change at a time.
// The guard leaves the buttons alone, since the answer decides their state.

void Pedido::on_pushButton_aprovar_clicked()
{
    if (m_gravandoStatus)
        return;
    const PressHold guard = holdPress(this, m_gravandoStatus);
    if (!internetOrWarn())
        return;
    if (!confirmar(QStringLiteral("Aprovar Pedido"), QStringLiteral("Confirma aprovar pedido %1").arg(numpedido)))
        return;
    AtualStatusPedido(OrderApproved, numpedido, id_pizzaria, infoFinal(), [this, guard](bool ok) {
        if (!ok) {
            QMessageBox::critical(nullptr, QStringLiteral("Internet"), QStringLiteral("Erro para aprovar o pedido!!!"));
            return;
        }
        m_ui->pushButton_aprovar->setEnabled(false);
        publishStatus(OrderApproved);
        qCDebug(lcOrders) << "enviou mensagem";
        on_pushButton_imprimir_clicked();
        m_newOrders = false;
    });
}

void Pedido::on_pushButton_cancelar_clicked()
{
    if (m_gravandoStatus)
        return;
    const PressHold guard = holdPress(this, m_gravandoStatus);
    if (!internetOrWarn())
        return;
    if (!confirmar(QStringLiteral("Cancelar Pedido"), QStringLiteral("Confirma cancelar pedido %1").arg(numpedido)))
        return;
    frase reason;
    reason.exec();
    const QString motivo = QStringLiteral("motivo:") + infoFinal() + QLatin1Char('\n') + reason.getMotivo();
    AtualStatusPedido(OrderCancelled, numpedido, id_pizzaria, motivo, [this, guard](bool ok) {
        if (!ok) {
            QMessageBox::critical(nullptr, QStringLiteral("Internet"),
                                  QStringLiteral("Erro para cancelar o pedido!!!"));
            return;
        }
        m_ui->pushButton_aprovar->setEnabled(false);
        m_ui->pushButton_cancelar->setEnabled(false);
        publishStatus(OrderCancelled);
        m_newOrders = false;
    });
}

void Pedido::on_pushButton_entrega_clicked()
{
    if (m_gravandoStatus)
        return;
    const PressHold guard = holdPress(this, m_gravandoStatus);
    if (!internetOrWarn())
        return;
    // Only a change the platform recorded is announced: the other stations
    // would otherwise show an order as out for delivery that is not.
    AtualStatusPedido(OrderDelivered, numpedido, id_pizzaria, QString(), [this, guard](bool ok) {
        if (!ok) {
            QMessageBox::critical(nullptr, QStringLiteral("Internet"),
                                  QStringLiteral("Erro para atualizar o pedido!!!"));
            return;
        }
        m_ui->pushButton_aprovar->setEnabled(false);
        m_ui->pushButton_cancelar->setEnabled(false);
        publishStatus(OrderDelivered);
        m_ui->pushButton_entrega->setEnabled(false);
    });
}

void Pedido::on_pushButton_imprimir_clicked()
{
    if (!internetOrWarn())
        return;
    imprimir(m_recibo, true, numpedido);
}

void Pedido::AtualStatusPedido(int status, int order, int restaurant, const QString &motivo, Written done)
{
    Q_UNUSED(restaurant)
    sendCall(updateOrderStatusCall(order, status, motivo), this,
             [done](const QJsonDocument &reply) { done(writeSucceeded(reply)); });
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
