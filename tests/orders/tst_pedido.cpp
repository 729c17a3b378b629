/*
 * Drives the order dialog Pedido against the development platform and a test broker. Each test
 * creates an order through the fixture, builds a dialog from the station's settings, platform
 * client and broker options, and attaches it to the shared DialogStation. It then shows the order
 * and presses buttons or calls slots, while a modal watcher answers the questions the dialog asks.
 * The checks cover three things: the dialog's labels and buttons, the requests the platform
 * recorded (paths and status writes), and the messages its publisher sends or drops and the broker
 * peer hears. initTestCase starts the fixture and the peer once, and init resets the settings, the
 * recorded requests and faults, and the station before every test.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include "decoy.h"
#include "brokerpeer.h"
#include "modaldialogs.h"
#include "orderdialog.h"
#include "orders/frase.h"
#include "orders/pedido.h"
#include "platformfixture.h"
#include "platform/platformclient.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "station/brokerpublisher.h"
#include "tcprelay.h"
#include "widgetdriver.h"

// The order dialog against the development platform and the private broker:
// what it shows, what each button writes and announces, and when it closes.
// Printing is switched off here (two empty printer names); tst_printing
// prints on the real queues.
class TestPedido : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void load_data();
    void load();
    void amountsAsNumbers();
    void markupShowsAsText();
    void loadingNoticeWhileReading();
    void unknownOrderShowsNothing();
    void buttonsByStatus_data();
    void buttonsByStatus();

    void approve_data();
    void approve();
    void cancel_data();
    void cancel();
    void delivered_data();
    void delivered();
    void withoutInternet_data();
    void withoutInternet();
    void statusActionsWaitForTheWriteOut_data();
    void statusActionsWaitForTheWriteOut();

    void actionCarriedThroughAnInterruption_data();
    void actionCarriedThroughAnInterruption();
    void announcedWhileReadingClosesOnceShown();

    void reasonWindowInsistsOnAReason();
    void closesWhenItsOrderIsAnnounced();
    void closesOnceItsAnnouncementIsSettled_data();
    void closesOnceItsAnnouncementIsSettled();

    void publishesToItsOwnBroker_data();
    void publishesToItsOwnBroker();
    void messageOutlivesTheDialog();

private:
    PlatformFixture m_fixture;
    StationSettings m_settings; // as the fixture set them up
    DialogStation m_station; // the internet and announcements every dialog here sees
    std::unique_ptr<BrokerPeer> m_peer; // hears the "logs" exchange
};

namespace {

// The broker part of the station's settings. The host stays: it is also the
// platform's, which the dialog needs.
void setBrokerSettings(const BrokerLogin &login)
{
    // Only the broker's virtual host, port, user and password are overwritten; the server name
    // stays as the fixture set it.
    StationSettings &settings = stationSettings();
    settings.virtualhost = login.virtualHost;
    settings.portbroker = login.port;
    settings.userbroker = login.user;
    settings.passbroker = login.password;
}

void configureDialogBroker(Pedido &dialog, const BrokerLogin &login)
{
    // The login goes to the dialog's own publisher, not to the station settings;
    // publishesToItsOwnBroker depends on the two being kept apart.
    dialog.configurarBroker(login.host, login.virtualHost, login.port, login.user, login.password);
}

// A port on 127.0.0.1 that nothing listens on (for now).
quint16 unusedPort()
{
    // Listening with no port given lets the system pick a free one. The probe closes it again when
    // the function returns, so a test can later bind the port or use it as one that refuses
    // connections.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QString labelText(Pedido &dialog, const char *name)
{
    return child<QLabel>(dialog, name)->text();
}

struct Buttons
{
    bool aprovar, cancelar, entrega;
};

Buttons buttons(Pedido &dialog)
{
    // The enabled state of the three status buttons, read by object name, in the order aprovar,
    // cancelar, entrega.
    return {child<QPushButton>(dialog, "pushButton_aprovar")->isEnabled(),
            child<QPushButton>(dialog, "pushButton_cancelar")->isEnabled(),
            child<QPushButton>(dialog, "pushButton_entrega")->isEnabled()};
}

// Types `reason` into the reason window and presses Ok; an empty reason
// closes the window with its close button instead.
void answerReason(ModalWatcher &watcher, const QString &reason)
{
    watcher.expectDialog(
        [reason](QWidget *w) {
        if (reason.isEmpty()) {
            w->close();
            return;
        }
        // The text is filled in before pressing, because reasonWindowInsistsOnAReason shows that
        // an empty reason only brings up a warning box.
        child<QLineEdit>(w, "lineEdit_frase")->setText(reason);
        clickButton(w, "pushButton");
        },
        "frase");
}

// Watches the modal windows of one action: anything not expected is closed
// and fails the watcher.
struct Answers : ModalWatcher
{
    // Every action in these tests is wrapped in this watcher, so a question the dialog should not
    // ask fails the case instead of blocking it.
    Answers() { rejectUnexpectedDialogs(); }
};

} // namespace

void TestPedido::initTestCase()
{
    QString error;
    // A failure here stops the whole test case, since no test can run without the platform.
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
    m_fixture.takeRestaurantRecord();
    // The settings as the fixture left them, which init copies back before each test.
    m_settings = stationSettings();
    m_peer = std::make_unique<BrokerPeer>();
    // Without the peer, the checks that a message reached the "logs" exchange could not run.
    QVERIFY2(m_peer->start(), "the test broker does not answer");
}

void TestPedido::init()
{
    // Tests change the settings (broker login, printer names); restoring them here keeps each case
    // independent of the one before.
    stationSettings() = m_settings;
    m_fixture.clear();
    // A fresh station, so the internet flag, announcements and print hook left by one test do not
    // reach the next.
    m_station = DialogStation();
    stationSettings().impressoras = QStringList {QString(), QString()};
}

void TestPedido::load_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QStringList>("labels"); // name=text pairs
    QTest::addColumn<QString>("firstItem");

    // The total is valor minus desconto plus taxa_entrega: 89.80 − 5.00 + 7.00 = 91.80. The street
    // label joins rua, numero, complemento and apto_num.
    QTest::newRow("order with apartment, cash and a discount")
        << QJsonObject {{"nome_user", "Ana Souza"},
                        {"userfone", "(11) 98765-4321"},
                        {"rua", "Rua Haddock Lobo"},
                        {"numero", "595"},
                        {"apto_num", "42"},
                        {"complemento", "Bloco B"},
                        {"bairro", "Cerqueira César"},
                        {"cidade", "São Paulo"},
                        {"referencia", "Metrô"},
                        {"info_final", "Sem cebola"},
                        {"valor", "89.80"},
                        {"desconto", "5.00"},
                        {"taxa_entrega", "7.00"},
                        {"modopag", "Dinheiro"},
                        {"cpf", "123.456.789-09"}}
        << QStringList {"label_nome=Ana Souza",
                        "label_fone=(11) 98765-4321",
                        "label_rua=Rua: Rua Haddock Lobo, 595 (Bloco B-ap. 42)",
                        "label_bairro=Cerqueira César",
                        "label_cidade=São Paulo",
                        "label_referencia=Metrô",
                        "label_complemento=Bloco B",
                        "label_obsfinal=Obs. final:Sem cebola",
                        "label_valor=Valor: R$89.80",
                        "label_desconto=Desconto: R$5.00",
                        "label_entrega=Taxa de Entrega: R$7.00",
                        "label_total=Total: R$91.80",
                        "label_pagamento=DINHEIRO",
                        "label_cpf=CPF:123.456.789-09"}
        << "Margherita";
    // Here 40.00 + 5 − 50.00 = −5, and the total shows 0.00. Other amounts keep their received
    // text ("5", not "5.00"), and apto_num "0" leaves only a trailing space after the number.
    QTest::newRow("discount above the sum, texts as received")
        << QJsonObject {{"valor", "40.00"}, {"taxa_entrega", "5"}, {"desconto", "50.00"}, {"modopag", "pix"},
                        {"apto_num", "0"},  {"rua", "Rua B"},      {"numero", "5"}}
        << QStringList {"label_rua=Rua: Rua B, 5 ",
                        "label_valor=Valor: R$40.00",
                        "label_desconto=Desconto: R$50.00",
                        "label_entrega=Taxa de Entrega: R$5",
                        "label_total=Total: R$0.00",
                        "label_pagamento=PIX",
                        "label_cpf=CPF:",
                        "label_obsfinal=Obs. final:"}
        << "Margherita";
}

void TestPedido::load()
{
    QFETCH(QJsonObject, fields);
    QFETCH(QStringList, labels);
    QFETCH(QString, firstItem);

    const int number = m_fixture.createOrder(fields);
    // Recorded requests are cleared after the order is created, so the paths compared below are
    // only the dialog's own reads.
    m_fixture.clear();
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));

    // Restaurant first, order number second, for both reads.
    const QString path = QStringLiteral("/prj/api/orders/%1/42/%2");
    // Both reads are GETs that put the restaurant id 42 before the order number.
    QCOMPARE(m_fixture.paths(), (QStringList {path.arg("userorder").arg(number), path.arg("readorder").arg(number)}));

    QCOMPARE(labelText(dialog, "label_numpedido"), QStringLiteral("Pedido: %1").arg(number));
    for (const QString &pair : labels) {
        const QString name = pair.section('=', 0, 0);
        QCOMPARE(labelText(dialog, qPrintable(name)), pair.section('=', 1));
    }
    // One item row for the platform's default item; the item name is in column 3 with a leading
    // space, and column 5 is the category.
    auto *table = child<QTableWidget>(&dialog, "tableWidget_pedido");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->columnCount(), 6);
    QCOMPARE(table->horizontalHeaderItem(5)->text(), QStringLiteral("Categoria"));
    QCOMPARE(table->item(0, 3)->text(), " " + firstItem);
    QVERIFY(dialog.recibo().startsWith(QStringLiteral("<p style='font-size:13px'>Pedido: %1 ").arg(number)));
    auto *receipt = child<QTextEdit>(&dialog, "textEdit_teste");
    QVERIFY(receipt->isReadOnly());
    QVERIFY(receipt->toPlainText().contains(firstItem));
    // The order has status 0, which the dialog still counts as new.
    QVERIFY(dialog.newOrders());
}

// A platform that sends the amounts as JSON numbers: the labels, the total
// and the receipt show them as they show texts, not as zero or empty.
void TestPedido::amountsAsNumbers()
{
    const int number = m_fixture.createOrder();
    const QJsonObject header {{"id_pedido", number}, {"sts", "PEDIDO NOVO"}, {"nome_user", "Ana Souza"},
                              {"rua", "Rua B"},      {"numero", 5},          {"apto_num", 0},
                              {"valor", 89.8},       {"desconto", 5},        {"taxa_entrega", 7.5},
                              {"modopag", "PIX"}};
    // The platform's answer to the header read is replaced by this object, so the amounts arrive
    // as JSON numbers instead of strings.
    m_fixture.answerPath(QStringLiteral("/prj/api/orders/userorder/42/%1").arg(number), QJsonDocument(header).toJson());
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));

    QCOMPARE(labelText(dialog, "label_rua"), QStringLiteral("Rua: Rua B, 5 "));
    QCOMPARE(labelText(dialog, "label_valor"), QStringLiteral("Valor: R$89.80"));
    QCOMPARE(labelText(dialog, "label_desconto"), QStringLiteral("Desconto: R$5.00"));
    QCOMPARE(labelText(dialog, "label_entrega"), QStringLiteral("Taxa de Entrega: R$7.50"));
    // 89.8 − 5 + 7.5 = 92.3, shown with two decimals as for text amounts.
    QCOMPARE(labelText(dialog, "label_total"), QStringLiteral("Total: R$92.30"));
    const QString receipt = dialog.recibo();
    for (const char *line :
         {"Valor: R$89.80<br>", "Desconto: R$5.00<br>", "Taxa de Entrega: R$7.50<br>", "Total: R$92.30<br>"})
        QVERIFY2(receipt.contains(QLatin1String(line)), line);
}

// What customers type reaches the labels as the characters they typed: a
// name "<h1>PAGO</h1>" must not turn into a heading that says PAGO.
void TestPedido::markupShowsAsText()
{
    const int number = m_fixture.createOrder();
    const QJsonObject header {{"id_pedido", number},
                              {"sts", "PEDIDO NOVO"},
                              {"nome_user", "<h1>PAGO</h1>"},
                              {"rua", "<b>Rua</b>"},
                              {"numero", "1"},
                              {"bairro", "<i>Centro</i>"},
                              {"info_final", "<font color=red>urgente</font>"},
                              {"valor", "10.00"},
                              {"modopag", "PIX"}};
    m_fixture.answerPath(QStringLiteral("/prj/api/orders/userorder/42/%1").arg(number), QJsonDocument(header).toJson());
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    for (const char *name : {"label_nome", "label_rua", "label_bairro", "label_obsfinal"}) {
        const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        QVERIFY(label);
        // The "<" has to survive in the text, so the markup was neither stripped nor escaped into
        // entities.
        QVERIFY2(label->text().contains(QLatin1Char('<')), qPrintable(label->text()));
        // Either the label is plain text, or its text does not look like rich text to Qt; both
        // keep the tags from being rendered.
        QVERIFY2(label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text()), name);
    }
    QCOMPARE(labelText(dialog, "label_nome"), QStringLiteral("<h1>PAGO</h1>"));
}

void TestPedido::loadingNoticeWhileReading()
{
    const int number = m_fixture.createOrder();
    // The item read is held back 400 ms, which keeps the loading notice up long enough for the
    // watcher to see it.
    m_fixture.delayPath(QStringLiteral("/prj/api/orders/readorder"), 400);
    ModalWatcher watcher;
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number, false));
    QVERIFY(!watcher.shown().isEmpty());
    for (const ModalWatcher::Seen &notice : watcher.shown()) {
        QCOMPARE(notice.title, QStringLiteral("Pedido"));
        QCOMPARE(notice.text, QStringLiteral("Lendo detalhes do pedido..."));
        QVERIFY(notice.modal);
    }
    // Once the order is shown, the notice is gone and no modal window is left.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestPedido::unknownOrderShowsNothing()
{
    ModalWatcher watcher;
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    int answers = 0;
    bool shown = true;
    // Order 987654 was never created; the callback reports whether the dialog could show the
    // order.
    dialog.mostrarPedido(987654, 42, true, [&](bool s) {
        ++answers;
        shown = s;
    });
    // The callback has to come exactly once, with false.
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 15000);
    QVERIFY(!shown);
    QCOMPARE(watcher.shown().size(), 0);
    // When the order header is not found, the item read is never requested.
    QVERIFY(!m_fixture.paths().join(' ').contains("readorder"));
}

void TestPedido::buttonsByStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("itemsReadable");
    QTest::addColumn<bool>("aprovar");
    QTest::addColumn<bool>("cancelar");
    QTest::addColumn<bool>("entrega");
    // Status 0 allows approve and cancel; 1 allows cancel and delivery; 2 allows nothing; 3 allows
    // only cancel.
    QTest::newRow("new") << 0 << true << true << true << false;
    QTest::newRow("approved") << 1 << true << false << true << true;
    QTest::newRow("cancelled") << 2 << true << false << false << false;
    QTest::newRow("out for delivery") << 3 << true << false << true << false;
    QTest::newRow("approved, items unreadable") << 1 << false << false << true << false;
}

void TestPedido::buttonsByStatus()
{
    QFETCH(int, status);
    QFETCH(bool, itemsReadable);
    const int number = m_fixture.createOrder({{"status", status}});
    // When the item read fails, delivery stays off even for an approved order, while cancel is
    // still allowed.
    if (!itemsReadable)
        m_fixture.failPath(QStringLiteral("/prj/api/orders/readorder"));
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number, false));
    const Buttons b = buttons(dialog);
    QTEST(b.aprovar, "aprovar");
    QTEST(b.cancelar, "cancelar");
    QTEST(b.entrega, "entrega");
    QCOMPARE(child<QTableWidget>(&dialog, "tableWidget_pedido")->rowCount(), itemsReadable ? 1 : 0);
}

void TestPedido::approve_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("writeFails");
    QTest::newRow("confirmed") << "Sim" << false;
    QTest::newRow("declined") << "Não" << false;
    QTest::newRow("write refused") << "Sim" << true;
}

void TestPedido::approve()
{
    QFETCH(QString, answer);
    QFETCH(bool, writeFails);
    const int number = m_fixture.createOrder({{"info_final", "Sem cebola"}});
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    // The dialog's broker gets the station's own values here, so its status message can reach the
    // test broker.
    dialog.configurarBroker(stationSettings().servername, stationSettings().virtualhost, stationSettings().portbroker,
                            stationSettings().userbroker, stationSettings().passbroker);
    QSignalSpy sent(dialog.publisher(), &BrokerPublisher::messageSent);
    // Clearing after the load leaves only the action's status write in the recorded requests.
    m_fixture.clear();
    if (writeFails)
        m_fixture.failPath(QStringLiteral("/prj/api/orders/orderstatus"));

    Answers answers;
    answers.expectMessageBox("Aprovar Pedido", QStringLiteral("Confirma aprovar pedido %1").arg(number), answer);
    if (writeFails)
        answers.expectMessageBox("Internet", "Erro para aprovar o pedido!!!", "OK");
    clickButton(dialog, "pushButton_aprovar");
    QVERIFY2(answers.waitUntilSeen(10000), qPrintable(answers.report()));
    QVERIFY(statusWriteHandled(dialog));

    // An approval takes effect only with "Sim" and a status write the platform accepts.
    const bool approved = answer == QLatin1String("Sim") && !writeFails;
    if (answer == QLatin1String("Sim")) {
        // The approval sends the order's remark back unchanged.
        QCOMPARE(m_fixture.statusWrites(),
                 (QList<QJsonObject> {{{"id_pedido", number}, {"status", 1}, {"info_final", "Sem cebola"}}}));
    } else {
        QCOMPARE(m_fixture.statusWrites().size(), 0);
    }
    QCOMPARE(buttons(dialog).aprovar, !approved);
    // After a successful approval the order no longer counts as new.
    QCOMPARE(dialog.newOrders(), !approved);
    if (approved) {
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 15000);
        // The announcement reads status:restaurant:order:status, here ending in 1 for approved.
        QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("status:42:%1:1").arg(number));
    } else {
        // A refused or declined action queues no message at all, not even one waiting to be sent.
        QCOMPARE(dialog.publisher()->pendingCount(), 0);
        QCOMPARE(sent.size(), 0);
    }
}

void TestPedido::cancel_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("writeFails");
    QTest::newRow("with a reason") << "Cliente desistiu" << false;
    QTest::newRow("reason window closed") << "" << false;
    QTest::newRow("write refused") << "Sem entregador" << true;
}

void TestPedido::cancel()
{
    QFETCH(QString, reason);
    QFETCH(bool, writeFails);
    const int number = m_fixture.createOrder({{"info_final", "Troco para 50"}});
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    QSignalSpy sent(dialog.publisher(), &BrokerPublisher::messageSent);
    m_fixture.clear();
    if (writeFails)
        m_fixture.failPath(QStringLiteral("/prj/api/orders/orderstatus"));

    Answers answers;
    answers.expectMessageBox("Cancelar Pedido", QStringLiteral("Confirma cancelar pedido %1").arg(number), "Sim");
    answerReason(answers, reason);
    if (writeFails)
        answers.expectMessageBox("Internet", "Erro para cancelar o pedido!!!", "OK");
    clickButton(dialog, "pushButton_cancelar");
    QVERIFY2(answers.waitUntilSeen(10000), qPrintable(answers.report()));
    QVERIFY(statusWriteHandled(dialog));

    // The cancel write is made even when the reason window is closed. Its remark is "motivo:", the
    // old remark, a newline and the reason, which may be empty.
    QCOMPARE(m_fixture.statusWrites(),
             (QList<QJsonObject> {
                 {{"id_pedido", number}, {"status", 2}, {"info_final", "motivo:Troco para 50\n" + reason}}}));
    const Buttons b = buttons(dialog);
    // A refused write leaves the new order's buttons as they were, so it can be tried again.
    QCOMPARE(b.aprovar, writeFails);
    QCOMPARE(b.cancelar, writeFails);
    QCOMPARE(dialog.newOrders(), writeFails);
    if (writeFails) {
        QCOMPARE(dialog.publisher()->pendingCount(), 0);
        QCOMPARE(sent.size(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 15000);
        QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("status:42:%1:2").arg(number));
    }
}

void TestPedido::delivered_data()
{
    QTest::addColumn<bool>("writeFails");
    QTest::newRow("recorded") << false;
    QTest::newRow("write refused") << true;
}

void TestPedido::delivered()
{
    QFETCH(bool, writeFails);
    const int number = m_fixture.createOrder({{"status", 1}, {"info_final", "Interfone quebrado"}});
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    QSignalSpy sent(dialog.publisher(), &BrokerPublisher::messageSent);
    m_fixture.clear();
    if (writeFails)
        m_fixture.failPath(QStringLiteral("/prj/api/orders/orderstatus"));

    Answers answers; // no question is asked before
    if (writeFails)
        answers.expectMessageBox("Internet", "Erro para atualizar o pedido!!!", "OK");
    clickButton(dialog, "pushButton_entrega");
    QVERIFY2(answers.waitUntilSeen(10000), qPrintable(answers.report()));
    QVERIFY(statusWriteHandled(dialog));

    // The delivery write sends an empty remark, not the order's own.
    QCOMPARE(m_fixture.statusWrites(),
             (QList<QJsonObject> {{{"id_pedido", number}, {"status", 3}, {"info_final", ""}}}));
    const Buttons b = buttons(dialog);
    // An approved order: Aprovar was already off; a refused write changes nothing.
    QCOMPARE(b.aprovar, false);
    QCOMPARE(b.cancelar, writeFails);
    QCOMPARE(b.entrega, writeFails);
    // A delivered order is not counted as new; it was already approved before the action.
    QVERIFY(dialog.newOrders());
    if (writeFails) {
        QCOMPARE(dialog.publisher()->pendingCount(), 0);
        QCOMPARE(sent.size(), 0);
        // After a refused write, the platform's copy of the order is still approved (status 1).
        QCOMPARE(m_fixture.platform().state().value("orders").toArray().last().toObject().value("status").toInt(), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 15000);
        QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("status:42:%1:3").arg(number));
    }
}

void TestPedido::withoutInternet_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("approve") << "pushButton_aprovar";
    QTest::newRow("cancel") << "pushButton_cancelar";
    QTest::newRow("delivered") << "pushButton_entrega";
    QTest::newRow("print") << "pushButton_imprimir";
}

void TestPedido::withoutInternet()
{
    QFETCH(QString, button);
    const int number = m_fixture.createOrder({{"status", 1}});
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    // The print action would otherwise ask for a printer: no names configured.
    stationSettings().impressoras.clear();
    m_station.internet = false;
    m_fixture.clear();

    Answers answers;
    answers.expectMessageBox("Internet", "Erro de Internet!!!", "OK");
    // Enabled by hand: the check must hold whatever state the button is in.
    auto *pressed = child<QPushButton>(dialog, button);
    pressed->setEnabled(true);
    QTest::mouseClick(pressed, Qt::LeftButton);
    QVERIFY2(answers.waitUntilSeen(10000), qPrintable(answers.report()));
    // Without internet, no request of any kind reaches the platform.
    QCOMPARE(m_fixture.paths(), QStringList());
    QCOMPARE(dialog.publisher()->pendingCount(), 0);
    QVERIFY(dialog.newOrders());
}

// While one action's status write is out, every status action (its slot
// reached however) does nothing: it asks nothing and writes nothing, and the
// platform gets the first action's write alone.
void TestPedido::statusActionsWaitForTheWriteOut_data()
{
    QTest::addColumn<int>("orderStatus");
    QTest::addColumn<QString>("first"); // the slots pressed
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("written"); // the status the platform gets
    QTest::newRow("Aprovar, then Entrega") << 0 << "on_pushButton_aprovar_clicked"
                                           << "on_pushButton_entrega_clicked" << 1;
    QTest::newRow("Cancelar, then Aprovar") << 0 << "on_pushButton_cancelar_clicked"
                                            << "on_pushButton_aprovar_clicked" << 2;
    QTest::newRow("Entrega, then Cancelar") << 1 << "on_pushButton_entrega_clicked"
                                            << "on_pushButton_cancelar_clicked" << 3;
}

void TestPedido::statusActionsWaitForTheWriteOut()
{
    QFETCH(int, orderStatus);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, written);
    const QString statusPath = QStringLiteral("/prj/api/orders/orderstatus");
    const int number = m_fixture.createOrder({{"status", orderStatus}});
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    m_fixture.clear();
    // The status write is held back 500 ms, so the second press lands while the first write is
    // still out.
    m_fixture.delayPath(statusPath, 500, 1);

    Answers answers; // the first action's questions, nothing more
    if (first.contains(QLatin1String("aprovar")))
        answers.expectMessageBox("Aprovar Pedido", QStringLiteral("Confirma aprovar pedido %1").arg(number), "Sim");
    if (first.contains(QLatin1String("cancelar"))) {
        answers.expectMessageBox("Cancelar Pedido", QStringLiteral("Confirma cancelar pedido %1").arg(number), "Sim");
        answerReason(answers, QStringLiteral("Cliente desistiu"));
    }

    // The second press once the platform has the first write.
    bool pressed = false;
    QTimer poll;
    poll.setInterval(5);
    // Every 5 ms the timer checks whether the platform has seen an attempt at the status PUT; once
    // it has, the second slot is called by name, and only once.
    connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (m_fixture.attempts(QStringLiteral("PUT"), statusPath) == 0)
            return;
        poll.stop();
        pressed = true;
        QMetaObject::invokeMethod(&dialog, second.toLatin1().constData());
    });
    poll.start();
    // The first slot is called after the timer starts, so the timer can fire from any event loop
    // the action runs while it waits for its questions or its write.
    QMetaObject::invokeMethod(&dialog, first.toLatin1().constData());
    QTRY_VERIFY_WITH_TIMEOUT(pressed, 10000);
    // The first write has to be settled before the platform's records are compared.
    QVERIFY(statusWriteHandled(dialog));

    QVERIFY2(answers.wasSeen(), qPrintable(answers.report()));
    const QList<QJsonObject> writes = m_fixture.statusWrites();
    // Exactly one write reached the platform, and it carries the first action's status, e.g. 1
    // when Aprovar came first.
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().value(QStringLiteral("status")).toInt(), written);
}

namespace {

// The modal window up now when it has this title (a box, the reason window
// or the print dialog), else null.
QWidget *modalTitled(const QString &title)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return nullptr;
    // A box matches by its title or by the start of its text.
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        return box->windowTitle() == title || box->text().startsWith(title) ? modal : nullptr;
    // Any other window matches by title or by class name, so "frase" finds the reason window and
    // "Imprimir Pedido" finds the print dialog.
    return modal->windowTitle() == title || QByteArray(modal->metaObject()->className()) == title.toLatin1() ? modal
                                                                                                             : nullptr;
}

} // namespace

// An order action against what the operator or a message does to the window
// meanwhile, on a dialog deleted when it is finished, as the main window
// deletes it. A write that has left is carried through once: the platform
// records it, every station hears of it, an approval is printed once. An
// action whose questions were still open when the dialog went writes nothing,
// and nothing touches the dialog after it is gone.
void TestPedido::actionCarriedThroughAnInterruption_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("status"); // the status the action writes
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<bool>("written");

    QTest::newRow("approve, closed during the write") << "pushButton_aprovar" << 1 << "close during write" << true;
    QTest::newRow("cancel, closed during the write") << "pushButton_cancelar" << 2 << "close during write" << true;
    QTest::newRow("deliver, closed during the write") << "pushButton_entrega" << 3 << "close during write" << true;
    QTest::newRow("approve, announced during the question") << "pushButton_aprovar" << 1 << "Aprovar Pedido" << false;
    QTest::newRow("cancel, announced during the question") << "pushButton_cancelar" << 2 << "Cancelar Pedido" << false;
    QTest::newRow("cancel, announced during the reason window") << "pushButton_cancelar" << 2 << "frase" << false;
    QTest::newRow("print, announced during the print dialog")
        << "pushButton_imprimir" << 0 << "Imprimir Pedido" << false;
}

void TestPedido::actionCarriedThroughAnInterruption()
{
    QFETCH(QString, button);
    QFETCH(int, status);
    QFETCH(QString, interruption);
    QFETCH(bool, written);
    const bool closeDuringWrite = interruption == QLatin1String("close during write");
    const QString statusPath = QStringLiteral("/prj/api/orders/orderstatus");

    // Delivery needs an approved order (status 1); the other actions start from a new one (status
    // 0).
    const int number = m_fixture.createOrder({{"status", status == 3 ? 1 : 0}, {"info_final", "Sem cebola"}});
    int printed = 0;
    // Printing is replaced by a counter that also checks the receipt names the right order.
    m_station.actions->setPrint([&printed, number](const QString &receipt, int order) {
        QCOMPARE(order, number);
        QVERIFY(receipt.contains(QStringLiteral("Pedido: %1").arg(number)));
        ++printed;
    });
    if (button == QLatin1String("pushButton_imprimir"))
        stationSettings().impressoras.clear(); // the print dialog asks for a printer

    // The dialog is created on the heap and watched with a QPointer, because it deletes itself
    // when finished.
    QPointer<Pedido> dialog = new Pedido(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(*dialog);
    QVERIFY(showOrder(*dialog, number));
    configureDialogBroker(*dialog, testBrokerLogin());
    // deleteLater on finished reproduces how the main window disposes of the dialog.
    connect(dialog.data(), &QDialog::finished, dialog.data(), &QObject::deleteLater);
    dialog->setModal(true);
    dialog->show();
    m_fixture.clear();
    // Only in the close cases is the status write held 1500 ms, long enough to close the dialog
    // while it is out.
    if (closeDuringWrite)
        m_fixture.holdPath(statusPath, 1500, 1);
    const QString message = QStringLiteral("status:42:%1:%2").arg(number).arg(status);

    // The questions are answered, except the one the interruption comes in.
    QTimer answers;
    answers.setInterval(20);
    // Presses "Sim" on every box except the dialog itself and the box whose title names the
    // interruption, which is left open so the announcement arrives during it.
    connect(&answers, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || modal == dialog.data() || box->windowTitle() == interruption)
            return;
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == QLatin1String("Sim"))
                b->click();
        }
    });
    // Fills in and confirms the reason window, unless the interruption is that window.
    connect(&answers, &QTimer::timeout, this, [&] {
        auto *reason = qobject_cast<frase *>(QApplication::activeModalWidget());
        if (!reason || interruption == QLatin1String("frase"))
            return;
        child<QLineEdit>(reason, "lineEdit_frase")->setText(QStringLiteral("Cliente desistiu"));
        clickButton(reason, "pushButton");
    });
    answers.start();
    clickButton(*dialog, qPrintable(button));

    if (closeDuringWrite) {
        // The close comes only after the platform has one attempt at the status PUT, while the
        // dialog still reports its write as out.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.attempts(QStringLiteral("PUT"), statusPath), 1, 10000);
        QVERIFY(dialog->isWritingStatus());
        dialog->close();
        // The dialog has to be deleted through its finished signal, not just hidden.
        QTRY_VERIFY(dialog.isNull());
    } else {
        QPointer<QWidget> asking;
        // The assignment inside the macro keeps the window that was found, so the test can later
        // check that it goes away.
        QTRY_VERIFY_WITH_TIMEOUT((asking = modalTitled(interruption)), 10000);
        // The order is announced as settled elsewhere while its question is still open.
        m_station.announcements.announce(number, QDateTime::currentMSecsSinceEpoch());
        // The dialog's 5 s check closes it, and what it asked goes with it.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 8000);
        if (interruption == QLatin1String("Imprimir Pedido")) {
            // The print dialog is the printing's own: it stays until answered.
            QVERIFY(asking);
            qobject_cast<QDialog *>(asking.data())->reject();
        }
        // After that, every window the action had open is gone.
        QTRY_VERIFY(asking.isNull());
    }
    answers.stop();

    if (written) {
        // A write that left is carried through to the end: the peer hears exactly one matching
        // message, and the platform records one write with the action's status.
        QTRY_COMPARE_WITH_TIMEOUT(m_peer->receivedStartingWith(message), QStringList {message}, 15000);
        QCOMPARE(m_fixture.statusWrites().size(), 1);
        QCOMPARE(m_fixture.statusWrites().first().value(QStringLiteral("status")).toInt(), status);
    } else {
        // The 300 ms leave room for a late write to show up before its absence is checked.
        QTest::qWait(300);
        QCOMPARE(m_fixture.statusWrites().size(), 0);
    }
    // The receipt is printed once, and only for an approval that was written.
    QCOMPARE(printed, written && status == 1 ? 1 : 0);
    // The shared actions must not keep the order marked busy after the dialog is gone.
    QVERIFY(!m_station.actions->isBusy(number));
}

// An order settled elsewhere while its dialog still reads it: the dialog is
// shown, then closes itself within the 5 s check, with finished() as for any
// close, so the main window takes it away.
void TestPedido::announcedWhileReadingClosesOnceShown()
{
    const int number = m_fixture.createOrder();
    // The item read is held 1500 ms, and the announcement is sent only after it has been
    // requested, so it falls inside the read.
    m_fixture.delayPath(QStringLiteral("/prj/api/orders/readorder"), 1500, 1);
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QSignalSpy finished(&dialog, &QDialog::finished);
    bool shown = false;
    dialog.mostrarPedido(number, 42, true, [&](bool s) {
        shown = s;
        // The dialog is shown from the callback, as the main window would show it.
        dialog.show();
    });
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture.paths().join(' ').contains("readorder"), 10000);
    m_station.announcements.announce(number, QDateTime::currentMSecsSinceEpoch());
    QTRY_VERIFY_WITH_TIMEOUT(shown, 10000);
    // finished is emitted exactly once, as for any other close.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 8000);
    QVERIFY(!dialog.isVisible());
}

void TestPedido::reasonWindowInsistsOnAReason()
{
    frase reason;
    ModalWatcher answers; // the reason window is the test's own
    answers.expectMessageBox("Cancelamento", "Favor digitar um motivo!", "OK");
    // The steps are queued so they run inside reason.exec(). The second step is queued only after
    // the first click returns, that is, after the warning box was answered.
    QTimer::singleShot(0, &reason, [&reason] {
        clickButton(&reason, "pushButton"); // empty: the box, window stays
        QTimer::singleShot(0, &reason, [&reason] {
            QVERIFY(reason.isVisible());
            child<QLineEdit>(&reason, "lineEdit_frase")->setText("Endereço fora da área");
            clickButton(&reason, "pushButton");
        });
    });
    reason.exec();
    QVERIFY2(answers.waitUntilSeen(10000), qPrintable(answers.report()));
    QCOMPARE(reason.getMotivo(), QStringLiteral("Endereço fora da área"));
    // The reason window keeps the default title "Dialog".
    QCOMPARE(reason.windowTitle(), QStringLiteral("Dialog"));
}

void TestPedido::closesWhenItsOrderIsAnnounced()
{
    const int number = m_fixture.createOrder();
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    dialog.show();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    OrderAnnouncements &announcements = m_station.announcements;
    // Another order is announced first; only the dialog's own number may close it.
    announcements.announce(number + 1, now);
    announcements.announce(number, now);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 8000);
    // Only its own number was taken.
    QVERIFY(!announcements.take(number, QDateTime::currentMSecsSinceEpoch()));
    QVERIFY(announcements.take(number + 1, QDateTime::currentMSecsSinceEpoch()));
}

// Nothing echoes the dialog's announcement back here (no station core
// runs): the dialog closes on its own publisher's word, whether the broker
// confirmed the message or the publisher gave it up.
void TestPedido::closesOnceItsAnnouncementIsSettled_data()
{
    QTest::addColumn<bool>("brokerThere");
    QTest::newRow("confirmed") << true;
    QTest::newRow("dropped") << false;
}

void TestPedido::closesOnceItsAnnouncementIsSettled()
{
    QFETCH(bool, brokerThere);
    const int number = m_fixture.createOrder();
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    BrokerLogin login = testBrokerLogin();
    if (!brokerThere)
        login.port = QString::number(unusedPort());
    configureDialogBroker(dialog, login);
    // Shorter retry limits make the drop come within the wait below.
    dialog.publisher()->setRetryLimits(3000, 2000, 200);
    QSignalSpy settled(dialog.publisher(),
                       brokerThere ? &BrokerPublisher::messageSent : &BrokerPublisher::messageDropped);
    dialog.show();

    Answers answers;
    answers.expectMessageBox("Aprovar Pedido", QStringLiteral("Confirma aprovar pedido %1").arg(number), "Sim");
    clickButton(dialog, "pushButton_aprovar");
    QVERIFY2(answers.waitUntilSeen(10000), qPrintable(answers.report()));
    // The dialog is still up after the question is answered; it closes only once its message is
    // settled.
    QVERIFY(dialog.isVisible());
    QVERIFY(settled.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 8000);
}

// The dialog's status messages go to the broker given to configurarBroker,
// not to the one of the station's settings: one of the two is wrong in one
// value, and the message reaches a queue bound to "logs" exactly when the
// dialog's broker is the right one.
void TestPedido::publishesToItsOwnBroker_data()
{
    QTest::addColumn<QString>("wrongValue");
    QTest::addColumn<bool>("dialogRight");
    // Eight rows, one per value and side, plus one row where only the dialog's host is wrong.
    for (const char *value : {"port", "virtual host", "user", "password"}) {
        QTest::addRow("dialog right, settings wrong %s", value) << value << true;
        QTest::addRow("settings right, dialog wrong %s", value) << value << false;
    }
    // The settings' host must stay right: the platform is on it too.
    QTest::newRow("settings right, dialog wrong host") << "host" << false;
}

void TestPedido::publishesToItsOwnBroker()
{
    QFETCH(QString, wrongValue);
    QFETCH(bool, dialogRight);

    Decoy decoy;
    BrokerLogin wrong = testBrokerLogin();
    if (wrongValue == QLatin1String("port"))
        wrong.port = decoy.port();
    else if (wrongValue == QLatin1String("host"))
        wrong.host = QStringLiteral("127.0.0.2"); // loopback too, but the broker listens on .1 only
    else if (wrongValue == QLatin1String("virtual host"))
        wrong.virtualHost = QStringLiteral("/zelpato-nowhere");
    else if (wrongValue == QLatin1String("user"))
        wrong.user = QStringLiteral("zelpato-nobody");
    else
        wrong.password = QStringLiteral("not-guest");
    // The settings get the opposite login from the dialog, so only one of the two could reach the
    // broker.
    setBrokerSettings(dialogRight ? wrong : testBrokerLogin());

    const int number = m_fixture.createOrder();
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    configureDialogBroker(dialog, dialogRight ? testBrokerLogin() : wrong);
    // A wrong broker gives up soon, so that "never arrives" has an end.
    if (!dialogRight)
        dialog.publisher()->setRetryLimits(3000, 2000, 200);
    QSignalSpy sent(dialog.publisher(), &BrokerPublisher::messageSent);
    QSignalSpy dropped(dialog.publisher(), &BrokerPublisher::messageDropped);
    const QString message = QStringLiteral("status:42:%1:1").arg(number);

    Answers answers;
    answers.expectMessageBox("Aprovar Pedido", QStringLiteral("Confirma aprovar pedido %1").arg(number), "Sim");
    clickButton(dialog, "pushButton_aprovar");
    QVERIFY2(answers.waitUntilSeen(10000), qPrintable(answers.report()));

    if (dialogRight) {
        QTRY_COMPARE_WITH_TIMEOUT(m_peer->receivedStartingWith(message), QStringList {message}, 15000);
        QTRY_COMPARE(sent.size(), 1);
        // With the right dialog broker, the decoy on the settings' wrong port is never contacted.
        QCOMPARE(decoy.calls(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, 15000);
        // The dropped signal carries the message that was given up.
        QCOMPARE(dropped.at(0).at(0).toString(), message);
        QCOMPARE(sent.size(), 0);
        QCOMPARE(m_peer->receivedStartingWith(message), QStringList());
        // A wrong port sends the dialog to the decoy, which shows it used its own login rather
        // than the settings'.
        if (wrongValue == QLatin1String("port"))
            QVERIFY(decoy.calls() > 0);
    }
}

// Closing the dialog does not cancel its status message: the dialog's broker
// only starts to answer (through a relay to the test broker) once the dialog
// is gone, and the message still arrives, after which the publisher that
// carried it is released.
void TestPedido::messageOutlivesTheDialog()
{
    // Nothing listens on this port until the relay below opens it.
    const quint16 laterPort = unusedPort();
    BrokerLogin later = testBrokerLogin();
    later.port = QString::number(laterPort);

    const int number = m_fixture.createOrder();
    auto *dialog = new Pedido(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(*dialog);
    QVERIFY(showOrder(*dialog, number));
    configureDialogBroker(*dialog, later);
    // Long retry limits keep the publisher trying while the dialog is deleted and the relay is
    // started.
    dialog->publisher()->setRetryLimits(60000, 5000, 200);
    // The QPointer shows whether the publisher outlives the dialog and whether it is deleted once
    // its message is sent.
    QPointer<BrokerPublisher> publisher = dialog->publisher();
    QSignalSpy sent(publisher.data(), &BrokerPublisher::messageSent);
    const QString message = QStringLiteral("status:42:%1:1").arg(number);

    Answers answers;
    answers.expectMessageBox("Aprovar Pedido", QStringLiteral("Confirma aprovar pedido %1").arg(number), "Sim");
    clickButton(*dialog, "pushButton_aprovar");
    QVERIFY2(answers.waitUntilSeen(10000), qPrintable(answers.report()));
    QVERIFY(statusWriteHandled(*dialog));
    // After the write, the message waits in the publisher because nothing answers on the port yet.
    QCOMPARE(publisher->pendingCount(), 1);

    delete dialog;
    QVERIFY(publisher);
    // Deleting the dialog leaves the publisher and its one pending message alive, and nothing has
    // reached the peer yet.
    QCOMPARE(publisher->pendingCount(), 1);
    QCOMPARE(m_peer->receivedStartingWith(message), QStringList());

    // The relay opens the port the dialog was given and forwards it to the test broker, so the
    // broker starts to answer only now.
    TcpRelay relay(testBrokerPort());
    QVERIFY(relay.listen(laterPort));
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->receivedStartingWith(message), QStringList {message}, 15000);
    // A connection through the relay shows the message took the dialog's port.
    QVERIFY(relay.connectionCount() > 0);
    // Sent once the broker has confirmed it, which may come just after the
    // delivery.
    QTRY_COMPARE(sent.size(), 1);
    // Once it has sent its message, the orphaned publisher deletes itself.
    QTRY_VERIFY(publisher.isNull());
}

QTEST_MAIN(TestPedido)
#include "tst_pedido.moc"
