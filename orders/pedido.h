#pragma once

#include <QDialog>
#include <QJsonDocument>
#include <QString>
#include <QTimer>

#include "platform/jsontablemodel.h"

namespace Ui {
class Pedido;
}
class BrokerPublisher;

// The window in which the operator looks at one order and settles it:
// approve (which prints the receipt), cancel with a typed reason, mark as
// handed to delivery, or print again. Each change is written to the platform
// and announced to every station on the broker as "status:<restaurant>:
// <order>:<status>"; the dialog closes itself once any station announces a
// change of its order, so two stations never settle the same order from
// stale screens, and once its own announcement is settled (confirmed by the
// broker, or dropped after the publisher's minute, which the main window
// tells the operator).
//
// The main window creates it without parent, calls mostrarPedido and, only
// when that returns true, configurarBroker; runs it modally and afterwards
// takes newOrders() back.
class Pedido : public QDialog
{
    Q_OBJECT

public:
    explicit Pedido(QWidget *parent = nullptr);
    ~Pedido() override;

    // Loads and shows the order; false when the order could not be read.
    bool mostrarPedido(int numpedido, int id_pizzaria, bool newOrders);
    // The caller's new-order flag as this dialog leaves it: cleared by a
    // successful approval or cancellation.
    bool newOrders() const { return m_newOrders; }
    // The receipt composed while loading (what the print action prints).
    QString recibo() const { return m_recibo; }
    // The dialog's publishing connection (tests watch what it sends).
    BrokerPublisher *publisher() const { return m_publisher; }

public slots:
    // The broker this dialog's status messages go to (the port as typed).
    // It does not connect; the first message does. Until it is called the
    // messages go to the broker of the station's settings.
    void configurarBroker(const QString &servername, const QString &virtualhost, const QString &portbroker,
                          const QString &userbroker, const QString &passbroker);
    // Publishes `mensagem` on the broker.
    void start();
    void spoolerTimeout();

    void on_pushButton_aprovar_clicked();
    void on_pushButton_cancelar_clicked();
    void on_pushButton_imprimir_clicked();
    void on_pushButton_entrega_clicked();

    bool AtualStatusPedido(int status, int numpedido, int id_pizzaria, const QString &motivo);
    QJsonDocument LerCliente(int numpedido, int id_pizzaria);
    QJsonDocument LerPedido(int numpedido, int id_pizzaria);
    QString inserirEndereco(const QString &endereco, float desconto, float total);

private:
    bool internetOrWarn();
    void publishStatus(int status);
    QString infoFinal() const;

    Ui::Pedido *ui;
    BrokerPublisher *m_publisher = nullptr;
    int numpedido = 0;
    int id_pizzaria = 0;
    int statusPedido = 0;
    QString m_recibo;
    QString mensagem;
    bool m_newOrders = false;
    bool m_announcementSettled = false;
    QTimer spoolerTimer;
    QJsonDocument pedidoDoc;
    QJsonDocument itensDoc;
    JsonTableModel::Header itensHeader;
    JsonTableModel *itensModel = nullptr;
};
