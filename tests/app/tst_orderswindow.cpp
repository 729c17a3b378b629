#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <unistd.h>

#include "amqp/amqpclient.h"
#include "app/alarmsound.h"
#include "app/mainwindow.h"
#include "modaldialogs.h"
#include "orders/printing.h"
#include "printers.h"
#include "settings/stationsettings.h"
#include "station/orderage.h"
#include "platform/jsontablemodel.h"
#include "tcprelay.h"
#include "widgetdriver.h"
#include "windowfixture.h"

namespace {

const char kOrderListPath[] = "/prj/api/orders/orderlist/";
const char kNewOrderText[] = "PEDIDO NOVO";
const char kBanner[] = "*** NOVOS PEDIDOS ***";
const char kReceptionUp[] = "*** RECEPÇÃO NOVOS PEDIDOS ***";
const char kReceptionDown[] = "RECEPÇÃO NOVOS PEDIDOS";

// An order list as the platform sends it, one row per status text.
QByteArray orderList(const QList<QPair<QJsonValue, QString>> &rows)
{
    QJsonArray list;
    for (const auto &row : rows) {
        list.append(QJsonObject {{QStringLiteral("id_pedido"), row.first},
                                 {QStringLiteral("hora"), QStringLiteral("01/01 12:00")},
                                 {QStringLiteral("limite"), QStringLiteral("12:45")},
                                 {QStringLiteral("val"), QStringLiteral("49.90")},
                                 {QStringLiteral("discount"), QStringLiteral("0.00")},
                                 {QStringLiteral("sts"), row.second}});
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

} // namespace

// The main window's order list, new-order alarm and connectivity watch, with
// a real broker and the development platform. The platform runs in-process;
// the orders it creates announce themselves as "pedido_novo" on the shared
// node through a publisher of the test, as the real platform does. Every
// case runs a fresh window in a fresh working directory, after the seed's
// new orders were settled so that only the case's own orders ring.
class TestOrdersWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void pedidoNovoRingsAndApprovalSilences();
    void reloadReplacesTheModel();

    void clickPutsTheRowsOrderNumber_data();
    void clickPutsTheRowsOrderNumber();
    void typedNumberWithSpacesOpensThatOrder();
    void doubleClick_data();
    void doubleClick();
    void secondOpenWhileReadingOpensNothing();
    void orderChangeOutlivesItsDialog_data();
    void orderChangeOutlivesItsDialog();
    void alarmTestButtons();
    void waitingOrderTurnsYellowThenRed();
    void failedReceiptRingsUntilCienteAndReprintsOnce();

    void platformOutageTurnsInternetRedThenGreen();
    void brokerOutageRebuildsReception();

private:
    // A logged-in station whose queue hears the shared exchange and whose
    // first list reload is done.
    bool startStation();
    bool waitFor(const std::function<bool()> &condition, int timeoutMs)
    {
        return m_fixture.waitFor(condition, timeoutMs);
    }
    // One list read that goes out now, answered and shown. A read already out
    // may predate what the test just changed, so it is let finish first.
    bool reloadList()
    {
        if (!waitFor([&] { return !m_window->core().isListReadInFlight(); }, 15000))
            return false;
        QSignalSpy reloaded(&m_window->core(), &StationCore::orderListReloaded);
        m_window->atualizarlista();
        return reloaded.count() > 0 || reloaded.wait(15000);
    }
    int listReloads() const
    {
        return m_platform.requests(QStringLiteral("GET"), QString::fromLatin1(kOrderListPath)).size();
    }
    int probeRequests() const;
    // One slow step whose internet probe goes where it is answered (or to a
    // closed port), waited for until the core has the probe's answer and the
    // step's reads are done.
    bool probeInternet(bool reachable);
    QTableView *view() const;
    int rowOf(const QString &orderNumber) const;
    QLabel *label(const char *name) const { return m_fixture.label(name); }
    QLineEdit *orderEdit() const;
    // Opens an order the way `open` does and gives the order label of the
    // dialog that came up once its order was read (closed again at once;
    // empty when none came up within 15 s); the loading notice the dialog
    // shows meanwhile is let be, anything else fails the watcher.
    QString openedOrder(const std::function<void()> &open, ModalWatcher &watcher);

    WindowFixture m_fixture;
    PlatformFixture &m_platform = m_fixture.platform();
    MainWindow *m_window = nullptr;
};

void TestOrdersWindow::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error, true), qPrintable(error));
}

void TestOrdersWindow::cleanupTestCase()
{
    m_fixture.stop();
}

void TestOrdersWindow::init()
{
    QString error;
    QVERIFY2(m_fixture.beginCase(&error), qPrintable(error));
    // A fixed all-day shift keeps the station in automatic mode on any day.
    m_platform.answerPath(QString::fromLatin1(kShiftsPath), kAllDayShift);
    m_window = nullptr;
}

void TestOrdersWindow::cleanup()
{
    m_fixture.endCase();
}

bool TestOrdersWindow::startStation()
{
    if (!m_fixture.startStation())
        return false;
    m_window = m_fixture.window();
    // The first slow step now rather than in up to 5 s: it also releases the buttons.
    m_window->task();
    return waitFor([this] { return !m_window->isRefreshPending(); }, 10000);
}

// The internet probe of development mode: a plain GET of the platform's root.
bool TestOrdersWindow::probeInternet(bool reachable)
{
    if (reachable)
        qunsetenv("ZELPATO_PROBE_URL");
    else
        qputenv("ZELPATO_PROBE_URL", "http://127.0.0.1:1/");
    const StationCore::Internet expected
        = reachable ? StationCore::Internet::Reachable : StationCore::Internet::Unreachable;
    QSignalSpy known(&m_window->core(), &StationCore::connectivityKnown);
    m_window->task();
    const bool answered = waitFor([&] { return known.count() > 0 && m_window->core().internet() == expected; }, 15000)
        && waitFor([&] { return !m_window->core().isListReadInFlight() && !m_window->core().isStatusStepInFlight(); },
                   15000);
    qunsetenv("ZELPATO_PROBE_URL");
    return answered;
}

int TestOrdersWindow::probeRequests() const
{
    int count = 0;
    for (const devplatform::RecordedRequest &request : m_platform.requests(QStringLiteral("GET")))
        count += request.path == QLatin1String("/prj/");
    return count;
}

QTableView *TestOrdersWindow::view() const
{
    return m_window->findChild<QTableView *>(QStringLiteral("tableView_pedidos"));
}

QLineEdit *TestOrdersWindow::orderEdit() const
{
    return m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_numpedido"));
}

int TestOrdersWindow::rowOf(const QString &orderNumber) const
{
    return findRow(view(), orderNumber).row();
}

QString TestOrdersWindow::openedOrder(const std::function<void()> &open, ModalWatcher &watcher)
{
    // Shared with the watcher's handler, which may come after a wait that
    // gave up.
    auto shown = std::make_shared<QString>();
    watcher.rejectUnexpectedDialogs();
    watcher.expectDialog(
        [shown](QWidget *dialog) {
        *shown = child<QLabel>(dialog, QStringLiteral("label_numpedido"))->text();
        static_cast<QDialog *>(dialog)->reject();
        },
        "Pedido");
    open();
    if (!QTest::qWaitFor([shown] { return !shown->isEmpty(); }, 15000))
        qWarning("no order dialog came up");
    return *shown;
}

// ---- List and alarm ----------------------------------------------------------------

// The whole path of one order: announced on the broker, it rings (banner at
// once, sound and balloon in the next second that is a multiple of 15), shows
// at the next reload, and its approval elsewhere silences the station at the
// next tick. The window's ticks read the test's clock.
void TestOrdersWindow::pedidoNovoRingsAndApprovalSilences()
{
    QVERIFY(startStation());
    QVERIFY(!m_window->hasNewOrders());
    // Second 07 of the current minute: the list the window reads covers the
    // day before and two hours after its clock, and the platform dates a new
    // order by the real time, so a clock far from it (noon, say, in the
    // afternoon) would not list the order at all.
    const QDateTime real = QDateTime::currentDateTime();
    QDateTime now(real.date(), QTime(real.time().hour(), real.time().minute(), 7));
    m_window->setClock([&now] { return now; });
    QSignalSpy balloons(m_window, &MainWindow::balloonShown);
    QSignalSpy alarms(m_window, &MainWindow::alarmStarted);
    QSignalSpy silenced(m_window, &MainWindow::alarmStopped);

    const int order = m_platform.createOrder();
    QVERIFY(order > 0);
    const QString announced = QStringLiteral("pedido_novo:42:%1").arg(order);
    QVERIFY2(waitFor([&] { return spyHas(m_fixture.processed(), announced); }, 5000), qPrintable(announced));
    QVERIFY(m_window->hasNewOrders());

    // The next reload of the 5 s cadence shows the row, in state new.
    QVERIFY(waitFor([&] { return rowOf(QString::number(order)) >= 0; }, 8000));
    QCOMPARE(view()->model()->index(rowOf(QString::number(order)), 5).data().toString(),
             QString::fromLatin1(kNewOrderText));
    QVERIFY(!m_window->isRefreshPending());
    QVERIFY(m_window->hasNewOrders());
    QVERIFY(waitFor([&] { return label("label_recepcao")->text() == QString::fromUtf8(kBanner); }, 1000));
    QVERIFY(label("label_recepcao")->styleSheet().contains(QLatin1String("yellow")));

    // Every tick so far fell in second 07: no sound yet.
    QVERIFY(alarms.isEmpty());
    QVERIFY(!m_window->alarm()->isRinging());
    now = now.addSecs(8); // second 15
    m_window->taskPrior();
    QVERIFY(!alarms.isEmpty());
    QVERIFY(m_window->alarm()->isRinging());
    bool balloon = false;
    for (const QList<QVariant> &arguments : balloons)
        balloon = balloon || (arguments.value(0) == "Novo Pedido" && arguments.value(1) == "Novo pedido recebido!!!");
    QVERIFY(balloon);

    // Approved at another station: the platform announces it.
    QVERIFY(m_platform.platform().setOrderStatus(order, 1));
    const QString approved = QStringLiteral("aprovado:42:%1").arg(order);
    QVERIFY2(waitFor([&] { return spyHas(m_fixture.processed(), approved); }, 5000), qPrintable(approved));
    QVERIFY(!m_window->hasNewOrders());
    QVERIFY(m_window->isRefreshPending());
    m_window->taskPrior(); // one tick
    QVERIFY(!m_window->alarm()->isRinging());
    QCOMPARE(silenced.size(), 1);
    // The broker state text replaces the banner at the next slow step, and
    // no tick writes the banner again.
    QVERIFY(waitFor([&] { return label("label_recepcao")->text() == QString::fromUtf8(kReceptionUp); }, 6000));
    m_window->taskPrior();
    QCOMPARE(label("label_recepcao")->text(), QString::fromUtf8(kReceptionUp));

    // The reload shows the approval and does not ring again.
    QVERIFY(waitFor([&] { return !m_window->isRefreshPending(); }, 8000));
    QVERIFY(rowOf(QString::number(order)) >= 0);
    QVERIFY(view()->model()->index(rowOf(QString::number(order)), 5).data().toString()
            != QString::fromLatin1(kNewOrderText));
    QVERIFY(!m_window->hasNewOrders());
}

// A reload every few seconds all day must not pile models up in the window.
void TestOrdersWindow::reloadReplacesTheModel()
{
    QVERIFY(startStation());
    QVERIFY(reloadList());
    QPointer<QAbstractItemModel> oldModel = view()->model();
    QPointer<QItemSelectionModel> oldSelection = view()->selectionModel();
    QVERIFY(oldModel);

    for (int i = 0; i < 3; ++i)
        QVERIFY(reloadList());
    QVERIFY(oldModel.isNull());
    QVERIFY(oldSelection.isNull());
    QVERIFY(view()->model());
    QCOMPARE(view()->selectionModel()->model(), view()->model());
    QCOMPARE(m_window->findChildren<JsonTableModel *>().size(), 1);
}

// ---- Opening an order --------------------------------------------------------------

void TestOrdersWindow::clickPutsTheRowsOrderNumber_data()
{
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");

    QTest::newRow("small number") << QJsonValue(1042) << 0 << QStringLiteral("1042");
    QTest::newRow("seven digits stay whole") << QJsonValue(1234567) << 0 << QStringLiteral("1234567");
    QTest::newRow("ten digits stay whole") << QJsonValue(2147483000.0) << 0 << QStringLiteral("2147483000");
    QTest::newRow("number as text") << QJsonValue(QStringLiteral("7654321")) << 0 << QStringLiteral("7654321");
    QTest::newRow("click on the status column") << QJsonValue(1234568) << 5 << QStringLiteral("1234568");
}

void TestOrdersWindow::clickPutsTheRowsOrderNumber()
{
    QFETCH(QJsonValue, id);
    QFETCH(int, column);
    QFETCH(QString, expected);
    m_platform.answerPath(
        QString::fromLatin1(kOrderListPath),
        orderList({{QJsonValue(1001), QStringLiteral("Aprovado")}, {id, QStringLiteral("Aprovado")}}));
    QVERIFY(startStation());
    QVERIFY(reloadList());
    QCOMPARE(view()->model()->rowCount(), 2);

    clickCell(view(), view()->model()->index(1, column));
    QCOMPARE(orderEdit()->text(), expected);
}

void TestOrdersWindow::typedNumberWithSpacesOpensThatOrder()
{
    QVERIFY(startStation());
    const int order = m_platform.createSilentOrder();
    QLineEdit *edit = orderEdit();
    edit->setText(QStringLiteral("  %1 \t").arg(order));

    ModalWatcher watcher;
    const QString shown
        = openedOrder([this] { QTest::mouseClick(m_fixture.button("pushButton_numpedido"), Qt::LeftButton); }, watcher);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QCOMPARE(shown, QStringLiteral("Pedido: %1").arg(order));
    QCOMPARE(edit->text(), QString());
    QVERIFY(m_window->isRefreshPending());
}

void TestOrdersWindow::doubleClick_data()
{
    QTest::addColumn<bool>("internet");
    QTest::newRow("with internet: opens the row's order") << true;
    QTest::newRow("without internet: warns") << false;
}

// The first click of the pair puts the row's number into the edit, as any
// click on a row does; the double click then opens that order, or warns and
// leaves the edit as it is.
void TestOrdersWindow::doubleClick()
{
    QFETCH(bool, internet);
    QVERIFY(startStation());
    const int order = m_platform.createSilentOrder();
    QVERIFY(reloadList());
    const int row = rowOf(QString::number(order));
    QVERIFY(row >= 0);
    QLineEdit *edit = orderEdit();
    edit->setText(QStringLiteral("typed"));
    // The window asks the core, which knows what its last probe found.
    QVERIFY(probeInternet(internet));
    m_platform.platform().clearRequests();

    const QModelIndex index = view()->model()->index(row, 2);
    if (internet) {
        ModalWatcher watcher;
        const QString shown = openedOrder([&] { doubleClickCell(view(), index); }, watcher);
        QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
        QCOMPARE(shown, QStringLiteral("Pedido: %1").arg(order));
        QCOMPARE(edit->text(), QString());
    } else {
        ModalWatcher watcher;
        watcher.expectMessageBox(QStringLiteral("Internet"), QStringLiteral("Erro de Internet!!!"), QMessageBox::Ok);
        doubleClickCell(view(), index);
        QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
        QCOMPARE(watcher.seen().first().icon, QMessageBox::Critical);
        QCOMPARE(edit->text(), QString::number(order));
        QCOMPARE(m_platform.requests(QStringLiteral("GET"), QStringLiteral("/prj/api/orders/")).size(), 0);
    }
}

// A second open while the first order is still being read (the button
// pressed again, the list double-clicked) opens nothing: one order is read
// and one dialog comes up. Once that dialog is finished, orders open again.
void TestOrdersWindow::secondOpenWhileReadingOpensNothing()
{
    QVERIFY(startStation());
    const int order = m_platform.createSilentOrder();
    const int other = m_platform.createSilentOrder();
    const QString headers = QStringLiteral("/prj/api/orders/userorder/");
    m_platform.delayPath(headers, 500, 1);
    m_platform.platform().clearRequests();
    QLineEdit *edit = orderEdit();
    edit->setText(QString::number(order));

    // The second press once the platform has the first read.
    bool pressed = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (m_platform.attempts(QStringLiteral("GET"), headers) == 0)
            return;
        poll.stop();
        pressed = true;
        edit->setText(QString::number(other));
        QTest::mouseClick(m_fixture.button("pushButton_numpedido"), Qt::LeftButton);
    });
    poll.start();
    {
        ModalWatcher watcher;
        const QString shown = openedOrder(
            [this] { QTest::mouseClick(m_fixture.button("pushButton_numpedido"), Qt::LeftButton); }, watcher);
        QVERIFY(pressed);
        QCOMPARE(shown, QStringLiteral("Pedido: %1").arg(order));
        // A second dialog would come up about now.
        QTest::qWait(1000);
        QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
        QCOMPARE(m_platform.attempts(QStringLiteral("GET"), headers), 1);
    }

    edit->setText(QString::number(other));
    ModalWatcher again;
    QCOMPARE(
        openedOrder([this] { QTest::mouseClick(m_fixture.button("pushButton_numpedido"), Qt::LeftButton); }, again),
        QStringLiteral("Pedido: %1").arg(other));
    QVERIFY2(again.wasSeen(), qPrintable(again.report()));
}

// "Play" rings once and marks the test; the tick leaves a test sound alone
// but stops the player again once "Stop" ended the test.
// The operator approves and closes the order dialog at once, while the
// write is out: the station carries the approval through, so the receipt
// comes out of the real printer once and every station hears of it; a write
// the platform refuses is told on the main window instead, since no dialog is
// left to tell it.
void TestOrdersWindow::orderChangeOutlivesItsDialog_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("recorded: printed and announced") << false;
    QTest::newRow("refused: the red line and a balloon") << true;
}

void TestOrdersWindow::orderChangeOutlivesItsDialog()
{
    QFETCH(bool, refused);
    QVERIFY(startStation());
    stationSettings().impressoras = QStringList {QStringLiteral("Cozinha")};
    const QSet<QString> before = pdfs(QStringLiteral("Cozinha"));
    const int order = m_platform.createSilentOrder();
    if (refused)
        m_platform.failPath(QStringLiteral("/prj/api/orders/orderstatus"), 1);
    QSignalSpy balloons(m_window, &MainWindow::balloonShown);

    orderEdit()->setText(QString::number(order));
    QTest::mouseClick(m_fixture.button("pushButton_numpedido"), Qt::LeftButton);
    QPointer<QDialog> dialog;
    QVERIFY(waitFor(
        [&] {
        auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (modal && modal->inherits("Pedido"))
            dialog = modal;
        return !dialog.isNull();
        },
        15000));
    QTest::mouseClick(child<QAbstractButton>(dialog.data(), "pushButton_aprovar"), Qt::LeftButton);
    QVERIFY(waitFor(
        [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->windowTitle() != QLatin1String("Aprovar Pedido"))
            return false;
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == QLatin1String("Sim"))
                b->click();
        }
        // Closed in the same turn as the answer: the write has left, its
        // answer cannot have come yet.
        dialog->close();
        return true;
        },
        10000));
    QVERIFY(waitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 5000));

    const QString message = QStringLiteral("status:42:%1:1").arg(order);
    const QString text = QStringLiteral("Pedido %1 NÃO foi aprovado no site!").arg(order);
    if (refused) {
        QVERIFY(waitFor([&] { return label("label_impressao")->text().contains(text); }, 10000));
        QVERIFY(m_fixture.widget("widget_impressao")->isVisible());
        bool told = false;
        for (const QList<QVariant> &arguments : balloons)
            told = told || arguments.value(1).toString() == text;
        QVERIFY(told);
        QTest::qWait(500);
        QVERIFY(!m_fixture.peer().received().contains(message));
        QVERIFY(flushQueue(QStringLiteral("Cozinha")));
        QCOMPARE(printedSince(QStringLiteral("Cozinha"), before), 0);
        // "Ciente" takes the line away.
        QTest::mouseClick(m_fixture.button("pushButton_ciente"), Qt::LeftButton);
        QVERIFY(!label("label_impressao")->text().contains(text));
    } else {
        QVERIFY2(waitFor([&] { return m_fixture.peer().received().contains(message); }, 15000), qPrintable(message));
        QCOMPARE(m_platform.platform().state().value("orders").toArray().last().toObject().value("status").toInt(), 1);
        QVERIFY(flushQueue(QStringLiteral("Cozinha")));
        QCOMPARE(printedSince(QStringLiteral("Cozinha"), before), 1);
        QVERIFY(!label("label_impressao")->text().contains(text));
    }
}

void TestOrdersWindow::alarmTestButtons()
{
    QVERIFY(startStation());
    QVERIFY(!m_window->hasNewOrders());
    QSignalSpy alarms(m_window, &MainWindow::alarmStarted);
    QLabel *alarm = label("label_alarme");

    QSignalSpy silenced(m_window, &MainWindow::alarmStopped);
    QTest::mouseClick(m_fixture.button("pushButton_play"), Qt::LeftButton);
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(alarm->text(), QStringLiteral("Teste de Alarme ON"));
    QCOMPARE(alarm->styleSheet(), QStringLiteral("QLabel{ background-color: yellow }"));
    QVERIFY(m_window->alarm()->isRinging());
    m_window->taskPrior();
    QVERIFY(m_window->alarm()->isRinging());
    QCOMPARE(silenced.size(), 0);

    QTest::mouseClick(m_fixture.button("pushButton_stop"), Qt::LeftButton);
    QCOMPARE(alarm->text(), QStringLiteral("Alarme"));
    QCOMPARE(alarm->styleSheet(), QStringLiteral("QLabel{ background-color: transparent }"));
    QVERIFY(!m_window->alarm()->isRinging());
    QCOMPARE(silenced.size(), 1);
    QCOMPARE(alarms.size(), 1);
}

// ---- Orders waiting, receipts not printed -------------------------------------------

// A new order nobody takes shows its age beside the banner: yellow while it
// is young, red (and one balloon) once it has waited more than 5 minutes.
// The window's clock is the test's, moved on from when the order was placed.
void TestOrdersWindow::waitingOrderTurnsYellowThenRed()
{
    QVERIFY(startStation());
    QLabel *waiting = label("label_pedidoAguardando");
    QVERIFY(waiting->isHidden());
    const int order = m_platform.createOrder();
    QVERIFY(order > 0);
    QVERIFY(waitFor([&] { return rowOf(QString::number(order)) >= 0; }, 8000));
    // The placing minute as the list tells it ("dd/MM hh:mm").
    const QString hora = view()->model()->index(rowOf(QString::number(order)), 1).data().toString();
    const QDateTime placed = orderPlacedAt(hora, QDateTime::currentDateTime());
    QVERIFY2(placed.isValid(), qPrintable(hora));
    QSignalSpy balloons(m_window, &MainWindow::balloonShown);

    QDateTime now = placed.addSecs(4 * 60 + 30);
    m_window->setClock([&now] { return now; });
    m_window->taskPrior();
    QVERIFY(waiting->isVisible());
    QCOMPARE(waiting->text(), QStringLiteral("pedido %1 aguardando há 4 min").arg(order));
    QVERIFY2(waiting->styleSheet().contains(QLatin1String("yellow")), qPrintable(waiting->styleSheet()));
    const auto lateBalloons = [&] {
        int n = 0;
        for (const QList<QVariant> &arguments : balloons)
            n += arguments.value(0) == "Pedido aguardando";
        return n;
    };
    QCOMPARE(lateBalloons(), 0);

    now = placed.addSecs(6 * 60 + 30);
    m_window->taskPrior();
    QCOMPARE(waiting->text(), QStringLiteral("pedido %1 aguardando há 6 min").arg(order));
    QVERIFY2(waiting->styleSheet().contains(QLatin1String("red")), qPrintable(waiting->styleSheet()));
    QCOMPARE(lateBalloons(), 1);
    m_window->taskPrior();
    QCOMPARE(lateBalloons(), 1); // announced once

    // Approved elsewhere: the line goes at the next reload.
    QVERIFY(m_platform.platform().setOrderStatus(order, 1));
    QVERIFY(waitFor([&] { return !m_window->hasNewOrders(); }, 5000));
    QVERIFY(reloadList());
    m_window->taskPrior();
    QVERIFY(waiting->isHidden());
}

// A receipt that does not come out, as the operator meets it: a red line of
// its own naming the printer and the order, a balloon, the alarm at the
// due seconds until "Ciente"; after the repair "Reimprimir" prints it once
// and the line goes. The printer is a CUPS queue of the test's own.
void TestOrdersWindow::failedReceiptRingsUntilCienteAndReprintsOnce()
{
    if (geteuid() != 0)
        QSKIP("creating CUPS queues needs root; scripts/test runs the suite as root");
    QTemporaryDir root;
    QVERIFY(QFile::setPermissions(root.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
    QVERIFY(TestPrinterQueue::installBackend());
    const QString name = QStringLiteral("ZelpatoJanela%1").arg(getpid());
    QVERIFY(QDir(root.path()).mkdir(name));
    TestPrinterQueue printer(name, root.filePath(name));
    QString output;
    QVERIFY2(printer.create(&output), qPrintable(output));
    printer.setFailing(true);

    QVERIFY(startStation());
    stationSettings().impressoras = QStringList {name};
    QWidget *row = m_fixture.widget("widget_impressao");
    QLabel *line = label("label_impressao");
    QAbstractButton *reimprimir = m_fixture.button("pushButton_reimprimir");
    QVERIFY(row->isHidden());
    QDateTime now(QDate::currentDate(), QTime(12, 0, 1));
    m_window->setClock([&now] { return now; });
    QSignalSpy balloons(m_window, &MainWindow::balloonShown);
    QSignalSpy alarms(m_window, &MainWindow::alarmStarted);

    // What approving order 1005 prints.
    QCOMPARE(imprimir(QStringLiteral("<p>Pedido: 1005</p>"), true, 1005), 1);
    QVERIFY2(waitFor(
                 [&] {
        m_window->task();
        return line->text().endsWith(QStringLiteral("pedido 1005 não impresso"));
                 },
                 20000),
             qPrintable(line->text()));
    QVERIFY(line->text().startsWith(QStringLiteral("Impressora %1").arg(name)));
    QVERIFY(row->isVisible());
    QVERIFY(reimprimir->isEnabled());
    bool balloon = false;
    for (const QList<QVariant> &arguments : balloons)
        balloon = balloon || (arguments.value(0) == "Impressão" && arguments.value(1).toString().contains(name));
    QVERIFY(balloon);

    // No new order, yet the alarm rings in the new-order rhythm ...
    QVERIFY(!m_window->hasNewOrders());
    m_window->taskPrior();
    QVERIFY(alarms.isEmpty());
    now = now.addSecs(14); // 12:00:15
    m_window->taskPrior();
    QCOMPARE(alarms.size(), 1);
    // ... until the operator has seen it; the line stays.
    QTest::mouseClick(m_fixture.button("pushButton_ciente"), Qt::LeftButton);
    now = now.addSecs(15); // 12:00:30
    m_window->taskPrior();
    m_window->taskPrior();
    QCOMPARE(alarms.size(), 1);
    QVERIFY(row->isVisible());

    // Repaired: one press prints it again, once, and the line goes.
    printer.setFailing(false);
    printer.setStopped(false); // the failure may have stopped the queue
    QTest::mouseClick(reimprimir, Qt::LeftButton);
    QVERIFY2(waitFor(
                 [&] {
        m_window->task();
        return row->isHidden() && printer.outputs() == 1;
                 },
                 30000),
             qPrintable(line->text()));
    QTest::qWait(2000);
    QCOMPARE(printer.outputs(), 1);
    QVERIFY(line->text().isEmpty());
    TestPrinterQueue::removeBackend();
}

// ---- Connectivity -------------------------------------------------------------------

// The development platform is the internet of development mode: stopped, the
// label turns red; started again (same port, same state), it turns green and
// the list is reloaded exactly once.
void TestOrdersWindow::platformOutageTurnsInternetRedThenGreen()
{
    QVERIFY(startStation());
    QLabel *internet = label("label_conexaoIinternet");
    QVERIFY(internet->styleSheet().contains(QLatin1String("green")));
    QCOMPARE(internet->text(), QStringLiteral("Internet"));

    // The probe goes out with the step; its answer paints the label.
    m_platform.platform().stop();
    m_window->task();
    QVERIFY(waitFor([&] { return internet->styleSheet().contains(QLatin1String("red")); }, 10000));
    QCOMPARE(internet->text(), QStringLiteral("Internet"));
    QVERIFY(!m_window->core().isInternetReachable());

    m_platform.platform().clearRequests();
    QVERIFY(m_platform.platform().start());
    m_window->task();
    QVERIFY(waitFor([&] { return internet->styleSheet().contains(QLatin1String("green")); }, 10000));
    QVERIFY(m_window->core().isInternetReachable());
    QVERIFY(waitFor([&] { return listReloads() == 1 && !m_window->core().isListReadInFlight(); }, 10000));
    // Two more steps, two more probes, no second reload.
    m_window->task();
    QVERIFY(waitFor([&] { return probeRequests() >= 2; }, 10000));
    m_window->task();
    QVERIFY(waitFor([&] { return probeRequests() >= 3; }, 10000));
    QTest::qWait(200);
    QCOMPARE(listReloads(), 1);
    QVERIFY(internet->styleSheet().contains(QLatin1String("green")));
}

// The broker that receives orders goes away: the reception label turns red
// and the receiving connection is rebuilt on the cadence; when the broker is
// back the label turns green and the list is reloaded once.
void TestOrdersWindow::brokerOutageRebuildsReception()
{
    // The broker as the station sees it goes away and comes back; the node
    // behind the relay, shared with the other tests, stays up.
    TcpRelay relay(testBrokerPort());
    QVERIFY(relay.listen());
    QVERIFY(m_fixture.writeConfig(relay.port()));

    m_window = m_fixture.createStation();
    QVERIFY(m_fixture.waitUntilLoggedIn());
    QLabel *reception = label("label_recepcao");
    // The label shows a queue that consumes, which comes a little after the
    // connection.
    QVERIFY(waitFor([&] { return m_window->isReceiving(); }, 15000));
    m_window->task();
    QCOMPARE(reception->text(), QString::fromUtf8(kReceptionUp));
    QVERIFY(reception->styleSheet().contains(QLatin1String("green")));
    QVERIFY(waitFor([&] { return !m_window->isRefreshPending(); }, 10000));

    const QPointer<AmqpClient> before = m_window->receiver();
    relay.takeDown();
    QVERIFY(waitFor([&] { return !before || !before->isConnected(); }, 10000));
    m_window->task();
    QCOMPARE(reception->text(), QString::fromUtf8(kReceptionDown));
    QVERIFY(reception->styleSheet().contains(QLatin1String("red")));
    // Rebuilt: the old connection is gone, a new one tries; again at the
    // next step while the broker stays away.
    QVERIFY(before.isNull());
    const QPointer<AmqpClient> rebuilt = m_window->receiver();
    m_window->task();
    QVERIFY(rebuilt.isNull());

    m_platform.platform().clearRequests();
    QVERIFY(relay.bringBack());
    QVERIFY(waitFor([&] { return m_window->isReceiving(); }, 15000));
    m_window->task();
    QCOMPARE(reception->text(), QString::fromUtf8(kReceptionUp));
    QVERIFY(reception->styleSheet().contains(QLatin1String("green")));
    // The list is reloaded once, at the step that found the broker back.
    QVERIFY(waitFor([&] { return listReloads() == 1 && !m_window->core().isListReadInFlight(); }, 10000));
    m_window->task();
    QTest::qWait(200);
    QCOMPARE(listReloads(), 1);
}

QTEST_MAIN(TestOrdersWindow)
#include "tst_orderswindow.moc"
