#pragma once

#include <functional>
#include <memory>

#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTimer>

#include "platform/jsontablemodel.h"

namespace Ui {
class Pedido;
}
class BrokerPublisher;
class OrderActions;
class QMessageBox;
struct BrokerOptions;
struct PlatformClient;
struct StationSettings;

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
// Nothing here waits: a read is sent and its answer handled by a function
// when it comes, with this dialog as the request's context, so an answer
// that comes after the dialog is gone does nothing; the questions (confirmar,
// the reason window) open and the action goes on when they are answered. A
// status change, once confirmed, is handed to the station's OrderActions,
// which writes it, announces it and prints the receipt of an approval even if
// this dialog is closed meanwhile; the dialog only shows how it went.
//
// The main window creates it without parent, with its station's settings,
// and calls mostrarPedido; only once that has said the order is shown does
// it call configurarBroker and show the dialog modally, and when the dialog
// is finished it takes newOrders() back.
class Pedido : public QDialog
{
    Q_OBJECT

public:
    // The receipt follows `settings` and `client`'s restaurant; the status
    // messages go to the broker of `settings` in the mode of `brokerOptions`
    // until configurarBroker names another. All three outlive the dialog.
    Pedido(const StationSettings &settings, const PlatformClient &client, const BrokerOptions &brokerOptions,
           QWidget *parent = nullptr);
    ~Pedido() override;

    // What a read hands on: the reply document, null on any failure.
    using Reply = std::function<void(const QJsonDocument &reply)>;

    // Reads the order (its header, then its items) and shows it; `done` is
    // called with true once it is shown, with false when the header could
    // not be read. Not called when the dialog is gone first.
    void mostrarPedido(int order, int restaurant, bool newOrders, std::function<void(bool shown)> done);
    // The caller's new-order flag as this dialog leaves it: cleared by a
    // successful approval or cancellation.
    bool newOrders() const { return m_newOrders; }
    // A status action is being asked for or its write is out: until its
    // answer was handled, Aprovar, Cancelar and Entrega do nothing.
    bool isWritingStatus() const;
    // The order shown (0 before mostrarPedido).
    int order() const { return numpedido; }
    // The receipt composed while loading (what the print action prints).
    QString recibo() const { return m_recibo; }
    // The dialog's publishing connection (tests watch what it sends).
    BrokerPublisher *publisher() const { return m_publisher.get(); }

    // Whether the station's last internet probe answered.
    using InternetCheck = std::function<bool()>;
    // True (and the announcement taken) when the station heard `order`
    // announced on the broker a short while ago.
    using AnnouncementCheck = std::function<bool(int order)>;
    // What the dialog asks the station while it is open, and the station's
    // owner of order actions; the main window gives its station's. Until
    // given, the internet counts as down, nothing as announced, and the
    // actions go to an owner of the dialog's own (which goes with it).
    void setStationView(InternetCheck internetReachable, AnnouncementCheck takeAnnouncement,
                        OrderActions *actions = nullptr);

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

    QString inserirEndereco(const QString &endereco, float desconto, float total);

public:
    // The platform requests, each answered through `done`.
    // Hands the write to the order actions (with the announcement, and the
    // receipt of an approval, that follow it); statusWritten() shows the
    // platform's answer while this dialog lives. False (and nothing written)
    // when an action on the order is out already.
    bool AtualStatusPedido(int status, int order, int restaurant, const QString &motivo);
    void LerCliente(int order, int restaurant, Reply done);
    void LerPedido(int order, int restaurant, Reply done);

private:
    void mostrarCabecalho(const QJsonObject &header);
    void mostrarItens(const QJsonDocument &itens);
    bool internetOrWarn();
    bool actionOut() const;
    // The platform answered a status write of this order.
    void statusWritten(int order, int status, bool ok);
    QString infoFinal() const;

    Ui::Pedido *m_ui;
    const StationSettings &m_settings;
    const PlatformClient &m_client;
    const BrokerOptions &m_brokerOptions;
    std::shared_ptr<BrokerPublisher> m_publisher;
    OrderActions *m_actions = nullptr;
    OrderActions *m_ownActions = nullptr;
    InternetCheck m_internetReachable;
    AnnouncementCheck m_takeAnnouncement;
    int numpedido = 0;
    int id_pizzaria = 0;
    int statusPedido = 0;
    QString m_recibo;
    QString mensagem;
    bool m_newOrders = false;
    bool m_announcementSettled = false;
    bool m_asking = false; // a status action's questions are open
    // The "Lendo detalhes do pedido..." notice while the items are read; it
    // goes with the dialog should the dialog go first.
    std::unique_ptr<QMessageBox> m_lendo;
    QTimer spoolerTimer;
    QJsonDocument pedidoDoc;
    QJsonDocument itensDoc;
    JsonTableModel::Header itensHeader;
    JsonTableModel *itensModel = nullptr;
};
