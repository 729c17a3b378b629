#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "app/notificacao.h"
#include "menu/editaritem.h"
#include "menu/gerenciar.h"
#include "menu/promocao.h"
#include "decoy.h"
#include "menudriver.h"
#include "modaldialogs.h"
#include "orderdialog.h"
#include "orders/pedido.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/requestcore.h"
#include "platformfixture.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "station/brokerpublisher.h"
#include "widgetdriver.h"

// What the platform requests of every dialog have in common, against the
// development platform with the demo restaurant (42) and its orders, each
// case with the platform holding the answer back: the dialog's code returns
// as soon as it has asked, and timers run while the answer is out without
// the dialog's code after the request having run; an action whose answer is
// out does not start again; and a dialog closed while its answer is out is
// left alone by that answer, which changes nothing more.
namespace {

const QString kStatus = QStringLiteral("/api/itens/statusbyid");
const QString kCheck = QStringLiteral("/api/itens/checksku/");
const QString kEdit = QStringLiteral("/api/itens/edititem");
const QString kTypes = QStringLiteral("/api/itens/lertipo/");
const QString kHappyHour = QStringLiteral("/api/itens/happyhourbyidpreco/");
const QString kHoliday = QStringLiteral("/api/itens/feriado/");
const QString kPush = QStringLiteral("/api/v1/notifications");
const QString kAuth = QStringLiteral("/api/apps/lernotifauth/");
const QString kOrderHeader = QStringLiteral("/api/orders/userorder/");
const QString kOrderItems = QStringLiteral("/api/orders/readorder/");
const QString kOrderStatus = QStringLiteral("/api/orders/orderstatus");

constexpr int kHoldMs = 500;

void settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!apiBusy(), 15000);
}

// Waits for a dialog being opened to be ready; a warning (and a failing case
// later) when it does not become ready.
void waitUntil(const std::function<bool()> &ready, const char *what)
{
    if (!QTest::qWaitFor(ready, 10000))
        qWarning("not ready: %s", what);
}

// One dialog and one thing it asks the platform.
struct Scenario
{
    std::function<QDialog *()> open; // the dialog, ready for `act`
    QString held; // the request the platform holds back
    std::function<void(QDialog *)> act; // what the operator (or the caller) does
    std::function<bool(QDialog *)> done; // the dialog has handled the answer
    int sent = 1; // requests the act sends before the first answer
    QStringList notices; // texts of the notices (boxes without buttons) the act shows
};

PlatformFixture *g_fixture = nullptr;

std::unique_ptr<Decoy> g_decoy;
// The station's side of the order dialogs: the internet answers.
DialogStation g_station;

// Answers "Sim" to every question titled `title` while it lives.
class SayYes
{
public:
    explicit SayYes(const QString &title)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [title] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->windowTitle() != title)
                return;
            for (QAbstractButton *button : box->buttons()) {
                if (button->text().remove(QLatin1Char('&')) == QLatin1String("Sim")) {
                    button->click();
                    return;
                }
            }
        });
        m_timer.start(5);
    }

private:
    QTimer m_timer;
};

int g_order = 0;

// A new order of the demo restaurant (not announced) for the next act.
int newOrder(const QJsonObject &fields = QJsonObject())
{
    // No receipt is printed: two empty printer names.
    stationSettings().impressoras = QStringList {QString(), QString()};
    g_order = g_fixture->createSilentOrder(fields);
    return g_order;
}

// The order dialog as the main window runs it, showing `order`, its status
// messages going to the decoy.
Pedido *openOrderDialog(int order)
{
    auto *dialog = new Pedido(stationSettings(), platformClient(), brokerOptions());
    g_station.attach(*dialog);
    if (!showOrder(*dialog, order))
        qWarning("not ready: the order");
    dialog->configurarBroker(QStringLiteral("127.0.0.1"), QStringLiteral("/"), g_decoy->port(), QStringLiteral("guest"),
                             QStringLiteral("guest"));
    dialog->publisher()->setRetryLimits(1000, 500, 200);
    dialog->show();
    return dialog;
}

bool orderShown(QDialog *dialog)
{
    return child<QTableWidget>(dialog, "tableWidget_pedido")->rowCount() == 1
        && QApplication::activeModalWidget() == nullptr;
}

// The status write was answered and handled, and the button of the action
// is off for good.
bool statusHandled(QDialog *dialog, const char *button)
{
    return !static_cast<Pedido *>(dialog)->isWritingStatus() && !child<QPushButton>(dialog, button)->isEnabled();
}

bool listsIn(QDialog *editor)
{
    return child<QComboBox>(editor, "comboBox_tipo")->count() > 1
        && child<QComboBox>(editor, "comboBox_tamanho")->count() > 1;
}

int g_codes = 0;

// The editor as the item manager opens it for Calabresa Grande (103).
EditarItem *openEditor(bool duplicate)
{
    auto *editor = new EditarItem;
    editor->preparar(42, duplicate ? 0 : 103, 1, QStringLiteral("Pizzas"), 1);
    editor->setDados(QStringLiteral("CAL-G"), QStringLiteral("Calabresa"), QStringLiteral("Calabresa fatiada"),
                     QStringLiteral("Pizzas Tradicionais"), QStringLiteral("Grande"), 42.9f, 503, 903, 127, 0);
    editor->show();
    waitUntil([editor] { return listsIn(editor); }, "the editor's lists");
    if (duplicate) {
        child<QLineEdit>(editor, "lineEdit_sku")->setText(QStringLiteral("CAL-G-R%1").arg(++g_codes));
    }
    return editor;
}

// The promotions with the list of Pizzas / Pizzas Tradicionais / Grande.
Promocao *openPromotions()
{
    auto *dialog = new Promocao(platformClient());
    dialog->setIdPizzaria(42);
    dialog->show();
    dialog->task();
    settle();
    for (const auto &choice :
         {qMakePair(QStringLiteral("comboBox_menuHH"), 1), qMakePair(QStringLiteral("comboBox_tipoHH"), 1),
          qMakePair(QStringLiteral("comboBox_tamanhoHH"), 3)}) {
        auto *box = child<QComboBox>(dialog, choice.first);
        box->setCurrentIndex(box->findData(choice.second));
        emit box->activated(box->currentIndex());
    }
    dialog->task();
    settle();
    return dialog;
}

QTableView *holidays(QDialog *dialog)
{
    return child<QTableView>(dialog, "tableView_feriado");
}

Scenario scenario(const QString &name)
{
    Scenario s;
    if (name == QLatin1String("manager pause")) {
        // Two items on sale, both selected: two writes, one after the other.
        s.open = [] {
            for (int id : {137, 139})
                callAndWait(updateStatusByIdCall(id, 1));
            auto *g = new Gerenciar(platformClient());
            g->setIdPizzaria(42);
            g->show();
            waitUntil([g] { return child<QComboBox>(g, "comboBox_menu")->count() == 5; }, "the menus");
            chooseWithKeys(child<QComboBox>(g, "comboBox_menu"), 3); // Sobremesas
            waitUntil(
                [g] {
                return findRow(activeItems(*g), QStringLiteral("PUD")).isValid()
                    && findRow(activeItems(*g), QStringLiteral("BRW")).isValid();
                },
                "the desserts");
            for (const QString &code : {QStringLiteral("PUD"), QStringLiteral("BRW")})
                activeItems(*g)->selectionModel()->select(findRow(activeItems(*g), code), QItemSelectionModel::Select);
            return g;
        };
        s.held = kStatus;
        s.act = [](QDialog *d) { QMetaObject::invokeMethod(d, "on_pushButton_pausar_clicked"); };
        s.done = [](QDialog *d) {
            return child<QProgressBar>(d, "progressBar")->isHidden()
                && child<QComboBox>(d, "comboBox_menu")->isEnabled();
        };
    } else if (name == QLatin1String("editor lists at opening")) {
        s.open = [] { return new EditarItem; };
        s.held = kTypes;
        s.act = [](QDialog *d) {
            static_cast<EditarItem *>(d)->preparar(42, 103, 1, QStringLiteral("Pizzas"), 1);
            static_cast<EditarItem *>(d)->setDados(QStringLiteral("CAL-G"), QStringLiteral("Calabresa"), QString(),
                                                   QStringLiteral("Pizzas Tradicionais"), QStringLiteral("Grande"),
                                                   42.9f, 503, 903, 127, 0);
        };
        s.done = [](QDialog *d) {
            return listsIn(d)
                && child<QComboBox>(d, "comboBox_tipo")->currentText() == QLatin1String("Pizzas Tradicionais");
        };
        s.sent = 2;
    } else if (name == QLatin1String("editor Ok, code check")) {
        s.open = [] { return openEditor(true); };
        s.held = kCheck;
        s.act = [](QDialog *d) { QMetaObject::invokeMethod(d, "on_pushButton_ok_clicked"); };
        s.done = [](QDialog *d) { return !d->isVisible() && d->result() == QDialog::Accepted; };
    } else if (name == QLatin1String("editor Ok, save")) {
        s.open = [] { return openEditor(false); };
        s.held = kEdit;
        s.act = [](QDialog *d) { QMetaObject::invokeMethod(d, "on_pushButton_ok_clicked"); };
        s.done = [](QDialog *d) { return !d->isVisible() && d->result() == QDialog::Accepted; };
    } else if (name == QLatin1String("promotions Gravar")) {
        s.open = [] {
            Promocao *d = openPromotions();
            QTableView *view = child<QTableView>(d, "tableView_hh");
            clickCell(view, findRow(view, QStringLiteral("POR-G"), 3, 2));
            return d;
        };
        s.held = kHappyHour;
        s.act = [](QDialog *d) { QMetaObject::invokeMethod(d, "on_pushButton_gravar_hh_clicked"); };
        s.done = [](QDialog *d) { return child<QLabel>(d, "label_itemHH")->text() == QLatin1String("[item selec.]"); };
    } else if (name == QLatin1String("holiday insert")) {
        s.open = [] {
            auto *d = new Promocao(platformClient());
            d->setIdPizzaria(42);
            d->show();
            child<QLineEdit>(d, "lineEdit_descricao")->setText(QStringLiteral("Festa da loja"));
            return d;
        };
        s.held = kHoliday;
        s.act = [](QDialog *d) { QMetaObject::invokeMethod(d, "on_pushButton_inserir_clicked"); };
        s.done = [](QDialog *d) { return child<QLineEdit>(d, "lineEdit_descricao")->text().isEmpty() && !apiBusy(); };
    } else if (name == QLatin1String("holiday removal")) {
        s.open = [] {
            callAndWait(insertHolidayCall(42, QStringLiteral("15/03"), QStringLiteral("Remover")));
            auto *d = new Promocao(platformClient());
            d->setIdPizzaria(42);
            d->show();
            d->showFeriado();
            waitUntil([d] { return findRow(holidays(d), QStringLiteral("15/03"), 2, 2).isValid(); }, "the holiday");
            return d;
        };
        s.held = kHoliday;
        s.act = [](QDialog *d) {
            const QModelIndex row = findRow(holidays(d), QStringLiteral("15/03"), 2, 2);
            static_cast<Promocao *>(d)->on_tableView_feriado_doubleClicked(row);
        };
        s.done = [](QDialog *d) { return !findRow(holidays(d), QStringLiteral("15/03"), 2, 2).isValid(); };
    } else if (name == QLatin1String("push credentials")) {
        s.open = [] { return new Notificacao(platformClient()); };
        s.held = kAuth;
        s.act = [](QDialog *d) { static_cast<Notificacao *>(d)->LerAutorizacao(42); };
        s.done = [](QDialog *d) { return !static_cast<Notificacao *>(d)->appId().isEmpty(); };
    } else if (name == QLatin1String("push Enviar")) {
        s.open = [] {
            auto *d = new Notificacao(platformClient());
            d->LerAutorizacao(42);
            waitUntil([d] { return !d->appId().isEmpty(); }, "the push credentials");
            d->show();
            child<QLineEdit>(d, "lineEdit")->setText(QStringLiteral("Promoção"));
            return d;
        };
        s.held = kPush;
        s.act = [](QDialog *d) { QMetaObject::invokeMethod(d, "on_pushButton_send_clicked"); };
        s.done = [](QDialog *d) { return !d->isVisible(); };
    } else if (name == QLatin1String("order read") || name == QLatin1String("order items")) {
        s.open = [] {
            newOrder();
            auto *dialog = new Pedido(stationSettings(), platformClient(), brokerOptions());
            g_station.attach(*dialog);
            return dialog;
        };
        const bool header = name == QLatin1String("order read");
        s.held = header ? kOrderHeader : kOrderItems;
        s.act = [](QDialog *d) { static_cast<Pedido *>(d)->mostrarPedido(g_order, 42, true, {}); };
        s.done = orderShown;
        // The items are read once the header is in, the notice up meanwhile.
        if (!header) {
            s.sent = 2;
            s.notices = QStringList {QStringLiteral("Lendo detalhes do pedido...")};
        }
    } else if (name == QLatin1String("order Entrega")) {
        s.open = [] { return openOrderDialog(newOrder({{"status", 1}})); };
        s.held = kOrderStatus;
        s.act = [](QDialog *d) { QMetaObject::invokeMethod(d, "on_pushButton_entrega_clicked"); };
        s.done = [](QDialog *d) { return statusHandled(d, "pushButton_entrega"); };
    } else if (name == QLatin1String("order Aprovar")) {
        s.open = [] { return openOrderDialog(newOrder()); };
        s.held = kOrderStatus;
        // The operator confirms (a second question too, should a second
        // press ask one).
        s.act = [](QDialog *d) {
            // The question opens and the press returns: the answer comes
            // from the event loop while the test waits.
            auto *yes = new SayYes(QStringLiteral("Aprovar Pedido"));
            QTimer::singleShot(5000, [yes] { delete yes; });
            QMetaObject::invokeMethod(d, "on_pushButton_aprovar_clicked");
        };
        s.done = [](QDialog *d) { return statusHandled(d, "pushButton_aprovar"); };
    }
    return s;
}

// The requests logged under `path` (the platform logs a held one when it
// arrives).
int arrived(const PlatformFixture &fixture, const QString &path)
{
    return fixture.attempts(QString(), path);
}

} // namespace

class TestDialogRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void callerReturnsBeforeTheAnswer_data();
    void callerReturnsBeforeTheAnswer();
    void secondPressWhileOutDoesNothing_data();
    void secondPressWhileOutDoesNothing();
    void closedWhileOutIsLeftAlone_data();
    void closedWhileOutIsLeftAlone();

private:
    static void everyScenario();

    PlatformFixture m_fixture;
};

void TestDialogRequests::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
    m_fixture.takeRestaurantRecord();
    g_fixture = &m_fixture;
}

void TestDialogRequests::init()
{
    g_decoy = std::make_unique<Decoy>();
    m_fixture.clear();
}

void TestDialogRequests::cleanup()
{
    // Held answers (the push's too) come before the next case starts.
    QTest::qWait(kHoldMs + 200);
    settle();
}

void TestDialogRequests::everyScenario()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"manager pause", "editor lists at opening", "editor Ok, code check", "editor Ok, save",
                             "promotions Gravar", "holiday insert", "holiday removal", "push credentials",
                             "push Enviar", "order read", "order items", "order Entrega"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestDialogRequests::callerReturnsBeforeTheAnswer_data()
{
    everyScenario();
}

// The dialog's code returns while the answer is held; a timer due meanwhile
// runs after that return (not inside the dialog's call), and finds the
// dialog still waiting: its code after the request has not run yet. Then the
// answer comes and is handled.
void TestDialogRequests::callerReturnsBeforeTheAnswer()
{
    QFETCH(QString, name);
    const Scenario s = scenario(name);
    std::unique_ptr<QDialog> dialog(s.open());
    settle();
    m_fixture.clear();
    m_fixture.delayPath(s.held, kHoldMs, 1);

    bool fired = false;
    bool handledWhenFired = true;
    QDialog *d = dialog.get();
    QTimer::singleShot(50, d, [&, d] {
        fired = true;
        handledWhenFired = s.done(d);
    });
    s.act(d);

    QVERIFY2(!fired, "the dialog's call ran the timer: it waited for the answer inside");
    QVERIFY(!s.done(d));
    QTRY_VERIFY(fired);
    QVERIFY(!handledWhenFired);
    QTRY_VERIFY_WITH_TIMEOUT(s.done(d), 10000);
}

void TestDialogRequests::secondPressWhileOutDoesNothing_data()
{
    // The actions without a button that stays off while they run, or whose
    // slot is also reached without the button.
    QTest::addColumn<QString>("name");
    for (const char *name : {"manager pause", "holiday insert", "holiday removal", "order Aprovar", "order Entrega"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A second press while the first one's answer is held starts nothing: the
// platform gets the writes of one press.
void TestDialogRequests::secondPressWhileOutDoesNothing()
{
    QFETCH(QString, name);
    const Scenario s = scenario(name);
    std::unique_ptr<QDialog> dialog(s.open());
    settle();
    m_fixture.clear();
    m_fixture.delayPath(s.held, kHoldMs, 1);

    QDialog *d = dialog.get();
    bool pressedAgain = false;
    QTimer::singleShot(50, d, [&, d] {
        pressedAgain = true;
        s.act(d);
    });
    s.act(d);
    QTRY_VERIFY(pressedAgain);
    QTRY_VERIFY_WITH_TIMEOUT(s.done(d), 10000);
    settle();

    const QString method = name == QLatin1String("holiday insert") ? QStringLiteral("POST") : QStringLiteral("PUT");
    // Pause writes each of the two selected items once.
    QCOMPARE(m_fixture.attempts(method, s.held), name == QLatin1String("manager pause") ? 2 : 1);
}

void TestDialogRequests::closedWhileOutIsLeftAlone_data()
{
    everyScenario();
}

// The dialog is closed and destroyed while its answer is held (once the
// platform has the request). The answer then comes to nothing: no crash, no
// box, no modal window left, nothing published, and no request chained on
// it (the next write, the reload after a write, the save after the check,
// the order's items after its header). An order's status change is the one
// exception: the station carries it through, so it is announced (here to the
// decoy broker) although its dialog is gone.
void TestDialogRequests::closedWhileOutIsLeftAlone()
{
    QFETCH(QString, name);
    const Scenario s = scenario(name);
    QPointer<QDialog> dialog(s.open());
    settle();
    m_fixture.clear();
    m_fixture.delayPath(s.held, kHoldMs, 1);

    ModalWatcher watcher;
    QTimer closing;
    closing.setInterval(5);
    connect(&closing, &QTimer::timeout, this, [&] {
        if (arrived(m_fixture, s.held) == 0)
            return;
        closing.stop();
        dialog->close();
        delete dialog.data();
    });
    closing.start();
    s.act(dialog.data());
    QTRY_VERIFY(dialog.isNull());
    // The held answer comes and is dropped.
    QTest::qWait(kHoldMs + 300);
    settle();

    for (const ModalWatcher::Seen &box : watcher.shown())
        QVERIFY2(s.notices.contains(box.text),
                 qPrintable(QStringLiteral("shown: %1 \"%2\": \"%3\"").arg(box.className, box.title, box.text)));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(arrived(m_fixture, s.held), 1);
    QCOMPARE(m_fixture.requests().size(), s.sent);
    if (name == QLatin1String("order Entrega"))
        QTRY_VERIFY(g_decoy->calls() > 0);
    else
        QCOMPARE(g_decoy->calls(), 0);
}

QTEST_MAIN(TestDialogRequests)
#include "tst_dialogrequests.moc"
