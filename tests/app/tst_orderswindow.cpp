#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include "amqp/amqpclient.h"
#include "app/alarmsound.h"
#include "app/mainwindow.h"
#include "platform/platformclient.h"
#include "station/stationstate.h"
#include "devplatform.h"
#include "devplatform/brokerpublisher.h"
#include "modaldialogs.h"
#include "tcprelay.h"
#include "orders/pedido.h"
#include "platform/jsontablemodel.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"

#include "brokerpeer.h"
#include "windowtestsupport.h"

namespace {

const char kOrderListPath[] = "/prj/api/orders/orderlist/";
const char kNewOrderText[] = "PEDIDO NOVO";
const char kBanner[] = "*** NOVOS PEDIDOS ***";
const char kReceptionUp[] = "*** RECEPÇÃO NOVOS PEDIDOS ***";
const char kReceptionDown[] = "RECEPÇÃO NOVOS PEDIDOS";

// Waits in a local event loop until the condition holds.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// An order list as the platform sends it, one row per status text.
QByteArray orderList(const QList<QPair<QJsonValue, QString>> &rows)
{
    QJsonArray list;
    for (const auto &row : rows) {
        list.append(QJsonObject{{QStringLiteral("id_pedido"), row.first},
                                {QStringLiteral("hora"), QStringLiteral("01/01 12:00")},
                                {QStringLiteral("limite"), QStringLiteral("12:45")},
                                {QStringLiteral("val"), QStringLiteral("49.90")},
                                {QStringLiteral("discount"), QStringLiteral("0.00")},
                                {QStringLiteral("sts"), row.second}});
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Runs `trigger`, which should open the order dialog modally, and closes the
// dialog once it shows. Gives the dialog's order label; any other modal
// window is closed and reported in `unexpected`. The loading notice that the
// dialog shows while it reads the order is let be.
QString openedOrder(const std::function<void()> &trigger, QStringList *unexpected)
{
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *dialog = qobject_cast<Pedido *>(modal)) {
            shown = dialog->findChild<QLabel *>(QStringLiteral("label_numpedido"))->text();
            dialog->reject();
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->text() == QLatin1String("Lendo detalhes do pedido..."))
            return;
        unexpected->append(modal->windowTitle() + (box ? QStringLiteral(": ") + box->text() : QString()));
        if (auto *other = qobject_cast<QDialog *>(modal))
            other->reject();
        else
            modal->close();
    });
    poll.start(20);
    trigger();
    return shown;
}

} // namespace

// The main window's order list, new-order alarm and connectivity watch, with
// a real broker and the development platform. The platform runs in-process;
// the orders it creates announce themselves as "pedido_novo" on the shared
// node through a publisher of the test, as the real platform does. Every
// case runs a fresh window in a fresh working directory, after the seed's
// new orders were settled so that only the case's own orders ring.
class TstOrdersWindow : public QObject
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
    void alarmTestButtons();

    void platformOutageTurnsInternetRedThenGreen();
    void brokerOutageRebuildsReception();

private:
    bool writeConfig(quint16 brokerPort);
    void createStation();
    bool startStation();
    bool waitUntilBound();
    int authorisedRequests(const QString &prefix) const;
    int probeRequests() const;
    QTableView *view() const;
    int rowOf(const QString &orderNumber) const;
    QLabel *label(const char *name) const;
    int silentOrder(const QJsonObject &fields = QJsonObject());

    std::unique_ptr<devplatform::DevPlatform> m_platform;
    std::unique_ptr<devplatform::BrokerPublisher> m_announcer;
    std::unique_ptr<BrokerPeer> m_peer;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDir;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_stored;
    std::unique_ptr<QSignalSpy> m_processed;
};

void TstOrdersWindow::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_startDir = QDir::currentPath();

    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ZELPATO_DEV_PORT", &ok);
    QVERIFY2(ok && port > 0 && port < 65536, "ZELPATO_DEV_PORT is not set to a port");
    devplatform::Options options;
    options.address = QStringLiteral("127.0.0.1");
    options.port = quint16(port);
    m_platform = std::make_unique<devplatform::DevPlatform>(options);
    QVERIFY2(m_platform->start(), qPrintable(m_platform->errorString()));

    devplatform::BrokerOptions broker;
    broker.host = QStringLiteral("127.0.0.1");
    broker.port = BrokerPeer::brokerPort();
    m_announcer = std::make_unique<devplatform::BrokerPublisher>(broker);
    m_announcer->start();
    QVERIFY2(waitFor([this] { return m_announcer->isReady(); }, 10000),
             "no RabbitMQ on 127.0.0.1:ZELPATO_AMQP_PORT; run through scripts/test");
    devplatform::BrokerPublisher *announcer = m_announcer.get();
    m_platform->setPublisher([announcer](const QByteArray &message) { announcer->post(message); });

    m_peer = std::make_unique<BrokerPeer>();
    QVERIFY(m_peer->start());
}

void TstOrdersWindow::cleanupTestCase()
{
    if (m_platform) {
        m_platform->setPublisher({});
        m_platform->stop();
    }
    m_peer.reset();
    m_announcer.reset();
}

void TstOrdersWindow::init()
{
    stationSettings() = StationSettings();
    stationState() = StationState();
    platformClient() = PlatformClient();
    m_platform->clearFaults();
    // A fixed all-day shift keeps the station in automatic mode on any day.
    m_platform->addFault({QString::fromLatin1(kShiftsPath), 0, 200, QByteArray(kAllDayShift), -1});

    // Settle every waiting order (the seed's and earlier cases'), silently.
    m_platform->setPublisher({});
    const QJsonArray orders = m_platform->state().value(QStringLiteral("orders")).toArray();
    for (const QJsonValue &order : orders) {
        if (order.toObject().value(QStringLiteral("status")).toInt() == 0)
            QVERIFY(m_platform->setOrderStatus(order.toObject().value(QStringLiteral("id_pedido")).toInt(), 1));
    }
    devplatform::BrokerPublisher *announcer = m_announcer.get();
    m_platform->setPublisher([announcer](const QByteArray &message) { announcer->post(message); });
    m_platform->clearRequests();
    m_peer->clear();

    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(writeConfig(BrokerPeer::brokerPort()));
    const QString assets = QStringLiteral(ZELPATO_SOURCE_DIR "/assets");
    QVERIFY(copyFolder(assets + QStringLiteral("/sound"), m_dir->filePath(QStringLiteral("sound"))));
    QVERIFY(copyFolder(assets + QStringLiteral("/images"), m_dir->filePath(QStringLiteral("images"))));
}

void TstOrdersWindow::cleanup()
{
    // Every call carried the credentials on its first attempt.
    QCOMPARE(m_platform->challengedRequests(), 0);
    m_stored.reset();
    m_processed.reset();
    m_window.reset();
    QDir::setCurrent(m_startDir);
    m_dir.reset();
    if (!m_platform->isRunning())
        QVERIFY(m_platform->start());
}

bool TstOrdersWindow::writeConfig(quint16 brokerPort)
{
    ConfigForm form;
    form.user = devplatform::DevPlatform::demoUser();
    form.password = devplatform::DevPlatform::demoPassword();
    form.hostname = QStringLiteral("localhost");
    form.brokerUser = QStringLiteral("guest");
    form.brokerPassword = QStringLiteral("guest");
    form.virtualHost = QStringLiteral("/");
    form.brokerPort = QString::number(brokerPort);
    form.apiKey = devplatform::DevPlatform::demoApiKey();
    return saveConfigFile(QString::fromLatin1(kConfigFileName), form);
}

// What the program entry does: construct, start the receiver, show.
void TstOrdersWindow::createStation()
{
    m_window = std::make_unique<MainWindow>();
    m_stored = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::messageStored);
    m_processed = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::messageProcessed);
    m_window->startReceiver();
    m_window->show();
}

// A logged-in station whose queue hears the shared exchange and whose first
// list reload is done.
bool TstOrdersWindow::startStation()
{
    createStation();
    if (!waitFor([this] { return m_window->isInitialised(); }, 10000) || !waitUntilBound())
        return false;
    // The first slow step now rather than in up to 5 s: it also releases the buttons.
    m_window->task();
    return !m_window->isRefreshPending();
}

bool TstOrdersWindow::waitUntilBound()
{
    const QString probe = QStringLiteral("sonda:0:%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        m_peer->publish(probe.toUtf8());
        if (waitFor([&] { return spyHas(*m_stored, probe); }, 300))
            return true;
    }
    return false;
}

// GET calls under `prefix`.
int TstOrdersWindow::authorisedRequests(const QString &prefix) const
{
    int count = 0;
    const QList<devplatform::RecordedRequest> all = m_platform->requests();
    for (const devplatform::RecordedRequest &request : all) {
        if (request.method == QLatin1String("GET") && request.path.startsWith(prefix))
            ++count;
    }
    return count;
}


// The internet probe of development mode: a plain GET of the platform's root.
int TstOrdersWindow::probeRequests() const
{
    int count = 0;
    const QList<devplatform::RecordedRequest> all = m_platform->requests();
    for (const devplatform::RecordedRequest &request : all) {
        if (request.method == QLatin1String("GET") && request.path == QLatin1String("/prj/"))
            ++count;
    }
    return count;
}

QTableView *TstOrdersWindow::view() const
{
    return m_window->findChild<QTableView *>(QStringLiteral("tableView_pedidos"));
}

int TstOrdersWindow::rowOf(const QString &orderNumber) const
{
    const QAbstractItemModel *model = view()->model();
    for (int row = 0; model && row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == orderNumber)
            return row;
    }
    return -1;
}

QLabel *TstOrdersWindow::label(const char *name) const
{
    return m_window->findChild<QLabel *>(QString::fromLatin1(name));
}

// An order the platform holds but has not announced: only a poll or a
// reload can find it.
int TstOrdersWindow::silentOrder(const QJsonObject &fields)
{
    m_platform->setPublisher({});
    const int number = m_platform->createOrder(fields);
    devplatform::BrokerPublisher *announcer = m_announcer.get();
    m_platform->setPublisher([announcer](const QByteArray &message) { announcer->post(message); });
    return number;
}

// ---- List and alarm ----------------------------------------------------------------

// The whole path of one order: announced on the broker, it rings (banner at
// once, sound and balloon in the next second that is a multiple of 15), shows
// at the next reload, and its approval elsewhere silences the station at the
// next tick. The window's ticks read the test's clock.
void TstOrdersWindow::pedidoNovoRingsAndApprovalSilences()
{
    QVERIFY(startStation());
    QVERIFY(!m_window->hasNewOrders());
    QDateTime now(QDate::currentDate(), QTime(12, 0, 7));
    m_window->setClock([&now] { return now; });
    QSignalSpy balloons(m_window.get(), &MainWindow::balloonShown);
    QSignalSpy alarms(m_window.get(), &MainWindow::alarmStarted);
    QSignalSpy silenced(m_window.get(), &MainWindow::alarmStopped);

    const int order = m_platform->createOrder();
    QVERIFY(order > 0);
    const QString announced = QStringLiteral("pedido_novo:42:%1").arg(order);
    QVERIFY2(waitFor([&] { return spyHas(*m_processed, announced); }, 5000), qPrintable(announced));
    QVERIFY(m_window->hasNewOrders());

    // The next reload of the 5 s cadence shows the row, in state new.
    QVERIFY(waitFor([&] { return rowOf(QString::number(order)) >= 0; }, 8000));
    QCOMPARE(view()->model()->index(rowOf(QString::number(order)), 5).data().toString(), QString::fromLatin1(kNewOrderText));
    QVERIFY(!m_window->isRefreshPending());
    QVERIFY(m_window->hasNewOrders());
    QVERIFY(waitFor([&] { return label("label_recepcao")->text() == QString::fromUtf8(kBanner); }, 1000));
    QVERIFY(label("label_recepcao")->styleSheet().contains(QLatin1String("yellow")));

    // Every tick so far fell in second 07: no sound yet.
    QVERIFY(alarms.isEmpty());
    QVERIFY(!m_window->alarm()->isRinging());
    now = now.addSecs(8);   // 12:00:15
    m_window->taskPrior();
    QVERIFY(!alarms.isEmpty());
    QVERIFY(m_window->alarm()->isRinging());
    bool balloon = false;
    for (const QList<QVariant> &arguments : balloons)
        balloon = balloon || (arguments.value(0) == "Novo Pedido" && arguments.value(1) == "Novo pedido recebido!!!");
    QVERIFY(balloon);

    // Approved at another station: the platform announces it.
    QVERIFY(m_platform->setOrderStatus(order, 1));
    const QString approved = QStringLiteral("aprovado:42:%1").arg(order);
    QVERIFY2(waitFor([&] { return spyHas(*m_processed, approved); }, 5000), qPrintable(approved));
    QVERIFY(!m_window->hasNewOrders());
    QVERIFY(m_window->isRefreshPending());
    m_window->taskPrior();   // one tick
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
    QVERIFY(view()->model()->index(rowOf(QString::number(order)), 5).data().toString() != QString::fromLatin1(kNewOrderText));
    QVERIFY(!m_window->hasNewOrders());
}





// A reload every few seconds all day must not pile models up in the window.
void TstOrdersWindow::reloadReplacesTheModel()
{
    QVERIFY(startStation());
    m_window->atualizarlista();
    QPointer<QAbstractItemModel> oldModel = view()->model();
    QPointer<QItemSelectionModel> oldSelection = view()->selectionModel();
    QVERIFY(oldModel);

    for (int i = 0; i < 3; ++i)
        m_window->atualizarlista();
    QVERIFY(oldModel.isNull());
    QVERIFY(oldSelection.isNull());
    QVERIFY(view()->model());
    QCOMPARE(view()->selectionModel()->model(), view()->model());
    QCOMPARE(m_window->findChildren<JsonTableModel *>().size(), 1);
}

// ---- Opening an order --------------------------------------------------------------

void TstOrdersWindow::clickPutsTheRowsOrderNumber_data()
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

void TstOrdersWindow::clickPutsTheRowsOrderNumber()
{
    QFETCH(QJsonValue, id);
    QFETCH(int, column);
    QFETCH(QString, expected);
    m_platform->addFault({QString::fromLatin1(kOrderListPath), 0, 200,
                          orderList({{QJsonValue(1001), QStringLiteral("Aprovado")}, {id, QStringLiteral("Aprovado")}}), -1});
    QVERIFY(startStation());
    m_window->atualizarlista();
    QCOMPARE(view()->model()->rowCount(), 2);

    const QModelIndex index = view()->model()->index(1, column);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, view()->visualRect(index).center());
    QCOMPARE(m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_numpedido"))->text(), expected);
}

void TstOrdersWindow::typedNumberWithSpacesOpensThatOrder()
{
    QVERIFY(startStation());
    const int order = silentOrder();
    auto *edit = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_numpedido"));
    edit->setText(QStringLiteral("  %1 \t").arg(order));

    QStringList unexpected;
    const QString shown = openedOrder(
        [this] { m_window->findChild<QPushButton *>(QStringLiteral("pushButton_numpedido"))->click(); }, &unexpected);
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
    QCOMPARE(shown, QStringLiteral("Pedido: %1").arg(order));
    QCOMPARE(edit->text(), QString());
    QVERIFY(m_window->isRefreshPending());
}

void TstOrdersWindow::doubleClick_data()
{
    QTest::addColumn<bool>("internet");
    QTest::newRow("with internet: opens the row's order") << true;
    QTest::newRow("without internet: warns") << false;
}

void TstOrdersWindow::doubleClick()
{
    QFETCH(bool, internet);
    QVERIFY(startStation());
    const int order = silentOrder();
    m_window->atualizarlista();
    const int row = rowOf(QString::number(order));
    QVERIFY(row >= 0);
    auto *edit = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_numpedido"));
    edit->setText(QStringLiteral("typed"));
    m_platform->clearRequests();

    const QModelIndex index = view()->model()->index(row, 2);
    if (internet) {
        QStringList unexpected;
        const QString shown = openedOrder([&] {
            stationState().internetOk = true;
            m_window->on_tableView_pedidos_doubleClicked(index);
        }, &unexpected);
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
        QCOMPARE(shown, QStringLiteral("Pedido: %1").arg(order));
        QCOMPARE(edit->text(), QString());
    } else {
        ModalWatcher watcher;
        watcher.expectMessageBox(QStringLiteral("Internet"), QStringLiteral("Erro de Internet!!!"), QMessageBox::Ok);
        stationState().internetOk = false;
        m_window->on_tableView_pedidos_doubleClicked(index);
        QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
        QCOMPARE(watcher.seen().first().icon, QMessageBox::Critical);
        QCOMPARE(edit->text(), QStringLiteral("typed"));
        QCOMPARE(authorisedRequests(QStringLiteral("/prj/api/orders/")), 0);
    }
}

// "Play" rings once and marks the test; the tick leaves a test sound alone
// but stops the player again once "Stop" ended the test.
void TstOrdersWindow::alarmTestButtons()
{
    QVERIFY(startStation());
    QVERIFY(!m_window->hasNewOrders());
    QSignalSpy alarms(m_window.get(), &MainWindow::alarmStarted);
    QLabel *alarm = label("label_alarme");

    QSignalSpy silenced(m_window.get(), &MainWindow::alarmStopped);
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("pushButton_play")), Qt::LeftButton);
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(alarm->text(), QStringLiteral("Teste de Alarme ON"));
    QCOMPARE(alarm->styleSheet(), QStringLiteral("QLabel{ background-color: yellow }"));
    QVERIFY(m_window->alarm()->isRinging());
    m_window->taskPrior();
    QVERIFY(m_window->alarm()->isRinging());
    QCOMPARE(silenced.size(), 0);

    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("pushButton_stop")), Qt::LeftButton);
    QCOMPARE(alarm->text(), QStringLiteral("Alarme"));
    QCOMPARE(alarm->styleSheet(), QStringLiteral("QLabel{ background-color: transparent }"));
    QVERIFY(!m_window->alarm()->isRinging());
    QCOMPARE(silenced.size(), 1);
    QCOMPARE(alarms.size(), 1);
}

// ---- Connectivity -------------------------------------------------------------------

// The development platform is the internet of development mode: stopped, the
// label turns red; started again (same port, same state), it turns green and
// the list is reloaded exactly once.
void TstOrdersWindow::platformOutageTurnsInternetRedThenGreen()
{
    QVERIFY(startStation());
    QLabel *internet = label("label_conexaoIinternet");
    QVERIFY(internet->styleSheet().contains(QLatin1String("green")));
    QCOMPARE(internet->text(), QStringLiteral("Internet"));

    m_platform->stop();
    m_window->task();
    QVERIFY(internet->styleSheet().contains(QLatin1String("red")));
    QCOMPARE(internet->text(), QStringLiteral("Internet"));
    QVERIFY(!stationState().internetOk);

    m_platform->clearRequests();
    QVERIFY(m_platform->start());
    m_window->task();
    QVERIFY(internet->styleSheet().contains(QLatin1String("green")));
    QVERIFY(stationState().internetOk);
    QCOMPARE(authorisedRequests(QString::fromLatin1(kOrderListPath)), 1);
    // Two more steps, two more probes, no second reload.
    m_window->task();
    m_window->task();
    QCOMPARE(probeRequests(), 3);
    QCOMPARE(authorisedRequests(QString::fromLatin1(kOrderListPath)), 1);
    QVERIFY(internet->styleSheet().contains(QLatin1String("green")));
}

// The broker that receives orders goes away: the reception label turns red
// and the receiving connection is rebuilt on the cadence; when the broker is
// back the label turns green and the list is reloaded once.
void TstOrdersWindow::brokerOutageRebuildsReception()
{
    // The broker as the station sees it goes away and comes back; the node
    // behind the relay, shared with the other tests, stays up.
    TcpRelay relay(BrokerPeer::brokerPort());
    QVERIFY(relay.listen());
    QVERIFY(writeConfig(relay.port()));

    createStation();
    QVERIFY(waitFor([this] { return m_window->isInitialised(); }, 10000));
    QLabel *reception = label("label_recepcao");
    QVERIFY(waitFor([&] { return m_window->receiver()->isConnected(); }, 15000));
    m_window->task();
    QCOMPARE(reception->text(), QString::fromUtf8(kReceptionUp));
    QVERIFY(reception->styleSheet().contains(QLatin1String("green")));
    QVERIFY(!m_window->isRefreshPending());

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

    m_platform->clearRequests();
    QVERIFY(relay.bringBack());
    QVERIFY(waitFor([&] { return m_window->receiver()->isConnected(); }, 15000));
    m_window->task();
    QCOMPARE(reception->text(), QString::fromUtf8(kReceptionUp));
    QVERIFY(reception->styleSheet().contains(QLatin1String("green")));
    // The list is reloaded once, at the step that found the broker back.
    QCOMPARE(authorisedRequests(QString::fromLatin1(kOrderListPath)), 1);
    m_window->task();
    QCOMPARE(authorisedRequests(QString::fromLatin1(kOrderListPath)), 1);
}

QTEST_MAIN(TstOrdersWindow)
#include "tst_orderswindow.moc"
