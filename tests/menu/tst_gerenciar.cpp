#include <algorithm>
#include <memory>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "menu/gerenciar.h"
#include "menu/iconedelegate.h"
#include "menu/weekdaydelegate.h"
#include "menudriver.h"
#include "modaldialogs.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/requestcore.h"
#include "platformfixture.h"
#include "widgetdriver.h"

// The item manager against the development platform with the demo restaurant
// (42): filling and filtering, the tables, pause and resume with a failure
// half-way, the price change through the keypad, the editor and the tab rule.
// The dialog's own one-second timer runs; where a test must know that a tick
// has passed it calls tick(), which runs task() (what the timer calls) and
// waits for the answers it asked for. No request of the dialog is waited for
// inside its slots, so after an action the tests wait for the platform's
// answers (settle()) before they look.
namespace {

const QString kSelecao = QStringLiteral("Seleção");
const QString kList = QStringLiteral("/api/itens/leritensmenubystatus/");
const QString kStatus = QStringLiteral("/api/itens/statusbyid");
const QString kPrice = QStringLiteral("/api/itens/pricebyid");

enum Menu { NoMenu = 0, Pizzas = 1, Bebidas = 2, Sobremesas = 3, Bordas = 4 };

// Every request out (the dialog's, and those chained on their answers) has
// been answered.
void settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!apiBusy(), 15000);
}

// Every window the watcher expects was met and answered, and none is up any
// more: the manager opens its keypad, editor and boxes without waiting, so
// their outcome comes after the click has returned.
bool allAnswered(ModalWatcher &watcher)
{
    return watcher.waitUntilSeen() && QTest::qWaitFor([] { return !QApplication::activeModalWidget(); });
}

// The editor opens at once and fills its type and size boxes when their
// lists come.
bool editorListsIn(QWidget *editor)
{
    return QTest::qWaitFor([editor] {
        return editor->findChild<QComboBox *>(QStringLiteral("comboBox_tipo"))->count() > 1
            && editor->findChild<QComboBox *>(QStringLiteral("comboBox_tamanho"))->count() > 1;
    });
}

void tick(Gerenciar &g)
{
    g.task();
    settle();
}

int idCardapio(const QModelIndex &index)
{
    return index.sibling(index.row(), 7).data().toInt();
}

// Chooses an entry with the keyboard, as the operator may: each arrow key
// moves one entry and emits "activated", which reaches the dialog's slot by
// its name.
void choose(Gerenciar &g, const char *box, int index)
{
    chooseWithKeys(child<QComboBox>(g, box), index);
}

// Clicks the tab in the tab bar, which reports tabBarClicked and then
// makes the tab current.
void clickTab(Gerenciar &g, int index)
{
    auto *tabs = child<QTabWidget>(g, "tabWidget");
    ::clickTab(tabs, index);
    QCOMPARE(tabs->currentIndex(), index);
}

} // namespace

class TestGerenciar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noMenuKeepsTablesEmpty();
    void tablesAndFilters();
    void pauseFailureOnThirdRequest();
    void pauseCountsCellsAndResume();
    void pauseRefusals_data();
    void pauseRefusals();
    void pauseWaitsForRequestInFlight_data();
    void pauseWaitsForRequestInFlight();
    void failedListIsAskedAgain();
    void priceByDoubleClick_data();
    void priceByDoubleClick();
    void currentTabDoesNotReload();
    void editAndDuplicate();
    void promocoesOpensModally();
    void windowsGoWithManager_data();
    void windowsGoWithManager();

private:
    // A manager with its combo boxes filled (first tick passed).
    void openManager(Gerenciar &g);
    // Chooses the menu and waits for the active table to show it.
    void showMenu(Gerenciar &g, int menu);

    PlatformFixture m_fixture;
};

void TestGerenciar::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
}

void TestGerenciar::init()
{
    m_fixture.clear();
}

// No request a test held open reaches into the next test.
void TestGerenciar::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(!apiBusy(), 15000);
}

void TestGerenciar::openManager(Gerenciar &g)
{
    g.setIdPizzaria(42);
    g.show();
    QTRY_COMPARE(child<QComboBox>(g, "comboBox_menu")->count(), 5);
    QTRY_COMPARE(child<QComboBox>(g, "comboBox_tipo")->count(), 9);
    QTRY_COMPARE(child<QComboBox>(g, "comboBox_tamanho")->count(), 9);
}

void TestGerenciar::showMenu(Gerenciar &g, int menu)
{
    choose(g, "comboBox_menu", menu);
    QTRY_VERIFY(rowCount(activeItems(g)) > 0);
}

void TestGerenciar::noMenuKeepsTablesEmpty()
{
    Gerenciar g(platformClient());
    openManager(g);
    auto *combo = child<QComboBox>(g, "comboBox_menu");
    QCOMPARE(combo->itemText(0), QStringLiteral("Escolha Menu..."));
    QCOMPARE(combo->itemText(2), QStringLiteral("Bebidas"));
    QCOMPARE(combo->itemData(2).toInt(), 2);
    auto *duplicar = child<QPushButton>(g, "pushButton_item");
    QVERIFY(!duplicar->isEnabled());

    // Type and size alone ask for nothing.
    choose(g, "comboBox_tipo", 4);
    choose(g, "comboBox_tamanho", 4);
    tick(g);
    QCOMPARE(rowCount(activeItems(g)), 0);
    QCOMPARE(rowCount(pausedItems(g)), 0);
    QVERIFY(m_fixture.calls(QStringLiteral("GET"), kList).isEmpty());
    // The combo boxes were filled once.
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), QStringLiteral("/api/itens/menu/")).size(), 1);

    // Back to the prompt after a menu: both tables empty, Duplicar off again.
    showMenu(g, Bebidas);
    QVERIFY(duplicar->isEnabled());
    choose(g, "comboBox_menu", NoMenu);
    QVERIFY(!duplicar->isEnabled());
    m_fixture.clear();
    tick(g);
    QCOMPARE(rowCount(activeItems(g)), 0);
    QVERIFY(m_fixture.calls(QStringLiteral("GET"), kList).isEmpty());
}

void TestGerenciar::tablesAndFilters()
{
    Gerenciar g(platformClient());
    openManager(g);
    showMenu(g, Pizzas);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kList).last().target,
             QStringLiteral("/prj/api/itens/leritensmenubystatus/1/0/0/1/"));

    QTableView *table = activeItems(g);
    for (int column = 0; column < 14; ++column)
        QCOMPARE(table->isColumnHidden(column), column >= 7 && column <= 12);
    QCOMPARE(table->model()->headerData(13, Qt::Horizontal).toString(), QStringLiteral("Ícones"));
    QVERIFY(qobject_cast<WeekDayDelegate *>(table->itemDelegateForColumn(4)));
    auto *icones = qobject_cast<IconeDelegate *>(table->itemDelegateForColumn(13));
    QVERIFY(icones);
    const QModelIndex parma = findRow(table, QStringLiteral("PAR-G"), 13);
    QVERIFY(parma.isValid());
    QCOMPARE(icones->displayText(parma.data(), QLocale()), QStringLiteral("Premium, Sel.Especial"));

    // Type, size and text filter go into the path; the code with "/" is
    // found and shown.
    choose(g, "comboBox_tipo", 2); // Pizzas Especiais
    choose(g, "comboBox_tamanho", 3); // Grande
    child<QLineEdit>(g, "lineEdit_filtro")->setText(QStringLiteral("Especial"));
    clickButton(g, "pushButton_filtro");
    m_fixture.clear();
    tick(g);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kList).last().target,
             QStringLiteral("/prj/api/itens/leritensmenubystatus/1/2/3/1/Especial"));
    QCOMPARE(rowCount(table), 1);
    QCOMPARE(table->model()->index(0, 0).data().toString(), QStringLiteral("MAR/ESP"));

    // The paused tab: status 0, the flags as a number.
    child<QLineEdit>(g, "lineEdit_filtro")->clear();
    clickTab(g, 1);
    m_fixture.clear();
    tick(g);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kList).last().target,
             QStringLiteral("/prj/api/itens/leritensmenubystatus/1/2/3/0/"));
    QCOMPARE(rowCount(pausedItems(g)), 1);
    QCOMPARE(findRow(pausedItems(g), QStringLiteral("TRU-G"), 13).data().toString(), QStringLiteral("12"));
    QVERIFY(!pausedItems(g)->itemDelegateForColumn(13));
    QVERIFY(pausedItems(g)->isColumnHidden(7));
    QCOMPARE(rowCount(activeItems(g)), 0);
}

// Five selected items, the third request fails: the first two stay paused,
// the box is shown and no reload is requested.
void TestGerenciar::pauseFailureOnThirdRequest()
{
    Gerenciar g(platformClient());
    openManager(g);
    showMenu(g, Bebidas);
    QTableView *table = activeItems(g);
    QVERIFY(rowCount(table) >= 5);
    for (int row = 0; row < 5; ++row)
        table->selectionModel()->select(table->model()->index(row, 1), QItemSelectionModel::Select);
    QList<int> ids;
    for (const QModelIndex &index : table->selectionModel()->selectedIndexes())
        ids.append(idCardapio(index));
    QCOMPARE(ids.size(), 5);

    // After the second success the bar shows 40; from then on the platform
    // fails. Also look at the controls while the run is in progress.
    auto *bar = child<QProgressBar>(g, "progressBar");
    bool lockedDuringRun = false;
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        if (value == 40) {
            m_fixture.platform().clearRequests();
            m_fixture.failPath(kStatus);
            lockedDuringRun = !child<QComboBox>(g, "comboBox_menu")->isEnabled()
                && !child<QTabWidget>(g, "tabWidget")->isTabEnabled(1)
                && child<QTabWidget>(g, "tabWidget")->isTabEnabled(0)
                && !child<QPushButton>(g, "pushButton_pausar")->isEnabled() && bar->isVisible();
        }
    });
    m_fixture.clear();

    ModalWatcher watcher;
    watcher.expectMessageBox(kSelecao, QStringLiteral("Erro na atualização dos dados"), QMessageBox::Ok);
    clickButton(g, "pushButton_pausar");
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QCOMPARE(watcher.seen().first().icon, QMessageBox::Critical);

    QVERIFY(lockedDuringRun);
    QCOMPARE(m_fixture.item(ids.at(0)).value(QStringLiteral("ativo")).toInt(), 0);
    QCOMPARE(m_fixture.item(ids.at(1)).value(QStringLiteral("ativo")).toInt(), 0);
    for (int i = 2; i < 5; ++i)
        QCOMPARE(m_fixture.item(ids.at(i)).value(QStringLiteral("ativo")).toInt(), 1);
    // The loop stops at the failure: one refused request, nothing after it.
    QCOMPARE(m_fixture.attempts(QStringLiteral("PUT"), kStatus), 1);
    QVERIFY(!bar->isVisible());
    QVERIFY(child<QComboBox>(g, "comboBox_menu")->isEnabled());
    QVERIFY(child<QTabWidget>(g, "tabWidget")->isTabEnabled(1));

    m_fixture.clear();
    tick(g);
    QVERIFY(m_fixture.calls(QStringLiteral("GET"), kList).isEmpty());
}

// Three cells of one row pause that item three times and reload; the item
// then shows on the paused tab, from where it is put back on sale.
void TestGerenciar::pauseCountsCellsAndResume()
{
    Gerenciar g(platformClient());
    openManager(g);
    showMenu(g, Sobremesas);
    QTableView *table = activeItems(g);
    const QModelIndex brownie = findRow(table, QStringLiteral("BRW"));
    QVERIFY(brownie.isValid());
    for (int column : {0, 1, 3})
        table->selectionModel()->select(brownie.sibling(brownie.row(), column), QItemSelectionModel::Select);
    QList<int> progress;
    connect(child<QProgressBar>(g, "progressBar"), &QProgressBar::valueChanged, this,
            [&](int value) { progress.append(value); });
    m_fixture.clear();

    clickButton(g, "pushButton_pausar");
    settle();

    const QList<devplatform::RecordedRequest> puts = m_fixture.calls(QStringLiteral("PUT"), kStatus);
    QCOMPARE(puts.size(), 3);
    for (const devplatform::RecordedRequest &put : puts) {
        const QJsonObject body = QJsonDocument::fromJson(put.body).object();
        QCOMPARE(body.value(QStringLiteral("id_cardapio")).toInt(), 139);
        QCOMPARE(body.value(QStringLiteral("ativo")).toString(), QStringLiteral("0"));
    }
    QCOMPARE(progress, QList<int>({33, 66, 100}));
    QCOMPARE(m_fixture.item(139).value(QStringLiteral("ativo")).toInt(), 0);
    tick(g);
    QVERIFY(!findRow(table, QStringLiteral("BRW")).isValid());

    clickTab(g, 1);
    tick(g);
    const QModelIndex paused = findRow(pausedItems(g), QStringLiteral("BRW"));
    QVERIFY(paused.isValid());
    pausedItems(g)->selectionModel()->select(paused, QItemSelectionModel::Select);
    m_fixture.clear();
    clickButton(g, "pushButton_venda");
    settle();
    QCOMPARE(m_fixture.lastBody(QStringLiteral("PUT"), kStatus).value(QStringLiteral("ativo")).toString(),
             QStringLiteral("1"));
    QCOMPARE(m_fixture.item(139).value(QStringLiteral("ativo")).toInt(), 1);
}

void TestGerenciar::pauseRefusals_data()
{
    QTest::addColumn<int>("situation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");

    QTest::newRow("empty table") << 1 << kSelecao << QStringLiteral("Nenhum pedido para selecionar")
                                 << int(QMessageBox::Critical);
    QTest::newRow("nothing selected") << 2 << kSelecao << QStringLiteral("Nenhum pedido Selecionado")
                                      << int(QMessageBox::Critical);
}

void TestGerenciar::pauseRefusals()
{
    QFETCH(int, situation);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, icon);

    Gerenciar g(platformClient());
    openManager(g);
    if (situation != 1)
        showMenu(g, Sobremesas);
    m_fixture.clear();

    ModalWatcher watcher;
    watcher.expectMessageBox(title, text, QMessageBox::Ok);
    clickButton(g, "pushButton_pausar");
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QCOMPARE(int(watcher.seen().first().icon), icon);
    QCOMPARE(m_fixture.attempts(QStringLiteral("PUT"), kStatus), 0);
}

// A request already in flight (the station's own, sent before the click)
// does not refuse pause or resume: the writes wait their turn behind it and
// are made, and the dialog opens no box.
void TestGerenciar::pauseWaitsForRequestInFlight_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("ativo");

    QTest::newRow("pause") << 0 << QStringLiteral("pushButton_pausar") << 0;
    QTest::newRow("resume") << 1 << QStringLiteral("pushButton_venda") << 1;
}

void TestGerenciar::pauseWaitsForRequestInFlight()
{
    QFETCH(int, tab);
    QFETCH(QString, button);
    QFETCH(int, ativo);

    // The pudding (137) starts on sale to be paused, or paused to be resumed.
    const int id = 137;
    QVERIFY(writeSucceeded(callAndWait(updateStatusByIdCall(id, 1 - ativo))));
    Gerenciar g(platformClient());
    openManager(g);
    showMenu(g, Sobremesas);
    if (tab == 1)
        clickTab(g, 1);
    QTableView *table = tab == 0 ? activeItems(g) : pausedItems(g);
    QTRY_VERIFY(findRow(table, QStringLiteral("PUD")).isValid());
    const QModelIndex pudim = findRow(table, QStringLiteral("PUD"));
    QCOMPARE(idCardapio(pudim), id);
    table->selectionModel()->select(pudim, QItemSelectionModel::Select);

    const QString held = QStringLiteral("/api/itens/lertipo/");
    m_fixture.clear();
    m_fixture.delayPath(held, 300, 1);
    bool heldAnswered = false;
    apiSend(ApiVerb::Get, QJsonObject(), QStringLiteral("/api/itens/lertipo/42"), platformClient().apiKey, nullptr,
            [&](const QJsonDocument &) { heldAnswered = true; });
    QVERIFY(apiBusy());

    ModalWatcher watcher;
    clickButton(g, button);
    settle();
    QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
    QVERIFY(watcher.shown().isEmpty());
    QVERIFY(heldAnswered);

    const QList<devplatform::RecordedRequest> puts = m_fixture.calls(QStringLiteral("PUT"), kStatus);
    QCOMPARE(puts.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(puts.first().body).object().value(QStringLiteral("id_cardapio")).toInt(), id);
    QCOMPARE(m_fixture.item(id).value(QStringLiteral("ativo")).toInt(), ativo);
    // In turn: the held read went first (a list reload may follow).
    QStringList paths = m_fixture.paths();
    paths.erase(std::remove_if(paths.begin(), paths.end(), [&](const QString &path) { return path.contains(kList); }),
                paths.end());
    QCOMPARE(paths.size(), 2);
    QVERIFY2(paths.at(0).contains(held) && paths.at(1).contains(kStatus), qPrintable(paths.join(QLatin1Char(' '))));
}

// A list read that fails leaves the table empty only until the next tick,
// which asks again, instead of showing an empty menu until the operator
// changes a filter.
void TestGerenciar::failedListIsAskedAgain()
{
    Gerenciar g(platformClient());
    openManager(g);
    m_fixture.failPath(kList, 1);
    choose(g, "comboBox_menu", Sobremesas);
    QTRY_COMPARE(m_fixture.attempts(QStringLiteral("GET"), kList), 1);
    QCOMPARE(rowCount(activeItems(g)), 0);
    QTRY_VERIFY(rowCount(activeItems(g)) > 0);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kList).size(), 1);
}

// A price typed on the keypad is written once it differs from the item's;
// a keypad closed without a change writes nothing, and a negative price (the
// "+/-" key) is refused before anything reaches the platform.
void TestGerenciar::priceByDoubleClick_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("message"); // the box the operator gets, if any
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("sent"); // empty: no write at all

    const QString noWrite;
    QTest::newRow("closed without Enter writes nothing") << QStringList {"5"} << QString() << false << noWrite;
    QTest::newRow("Enter on the same price writes nothing") << QStringList {"Enter"} << QString() << false << noWrite;
    QTest::newRow("typed and Enter") << QStringList {"AC", "1", "0", "Dot", "5", "Enter"} << QString() << false
                                     << QStringLiteral("10.50");
    QTest::newRow("negative price refused") << QStringList {"AC", "8", "Return", "Enter"}
                                            << QStringLiteral("O preço não pode ser negativo") << false << noWrite;
    QTest::newRow("sign typed and taken back")
        << QStringList {"AC", "8", "Return", "Return", "Enter"} << QString() << false << QStringLiteral("8.00");
    // The rows share the platform's state: this price differs from the last.
    QTest::newRow("platform fails") << QStringList {"AC", "7", "Enter"}
                                    << QStringLiteral("Erro na atualização do preço online") << true << QString();
}

void TestGerenciar::priceByDoubleClick()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, message);
    QFETCH(bool, fails);
    QFETCH(QString, sent);

    Gerenciar g(platformClient());
    openManager(g);
    showMenu(g, Bordas);
    const QModelIndex cheddar = findRow(activeItems(g), QStringLiteral("BRD-CHE"), 2);
    QVERIFY(cheddar.isValid());
    const double before = m_fixture.item(142).value(QStringLiteral("preco")).toDouble();
    m_fixture.clear();
    if (fails)
        m_fixture.failPath(kPrice);

    ModalWatcher watcher;
    expectKeypad(watcher, keys);
    if (!message.isEmpty())
        watcher.expectMessageBox(kSelecao, message, QMessageBox::Ok);
    doubleClickCell(activeItems(g), cheddar);
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    settle();

    if (sent.isEmpty()) {
        QCOMPARE(m_fixture.attempts(QStringLiteral("PUT"), kPrice), fails ? 1 : 0);
        QCOMPARE(m_fixture.item(142).value(QStringLiteral("preco")).toDouble(), before);
        m_fixture.clear();
        tick(g);
        QVERIFY(m_fixture.calls(QStringLiteral("GET"), kList).isEmpty());
        return;
    }
    const QJsonObject body = m_fixture.lastBody(QStringLiteral("PUT"), kPrice);
    QCOMPARE(body.value(QStringLiteral("id_precoitem")).toInt(), 542);
    QCOMPARE(body.value(QStringLiteral("preco")).toString(), sent);
    QCOMPARE(m_fixture.item(142).value(QStringLiteral("preco")).toDouble(), sent.toDouble());
    tick(g);
    QCOMPARE(findRow(activeItems(g), QStringLiteral("BRD-CHE"), 3).data().toString(), sent);
}

void TestGerenciar::currentTabDoesNotReload()
{
    Gerenciar g(platformClient());
    openManager(g);
    showMenu(g, Sobremesas);

    clickTab(g, 1);
    m_fixture.clear();
    tick(g);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kList).size(), 1);

    clickTab(g, 1);
    m_fixture.clear();
    tick(g);
    QVERIFY(m_fixture.calls(QStringLiteral("GET"), kList).isEmpty());
    QVERIFY(rowCount(pausedItems(g)) > 0);

    clickTab(g, 0);
    tick(g);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kList).size(), 1);
}

// Without a clicked row both buttons refuse; with one, Editar changes the
// item and forgets the selection, Duplicar inserts a copy in the chosen menu.
void TestGerenciar::editAndDuplicate()
{
    Gerenciar g(platformClient());
    openManager(g);
    showMenu(g, Pizzas);
    for (const char *button : {"pushButton_editar", "pushButton_item"}) {
        ModalWatcher watcher;
        watcher.expectMessageBox(kSelecao, QStringLiteral("Nenhum Item Selecionado"), QMessageBox::Ok);
        clickButton(g, button);
        QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    }

    choose(g, "comboBox_tipo", 2); // Pizzas Especiais
    choose(g, "comboBox_tamanho", 3); // Grande
    tick(g);
    const QModelIndex vegetariana = findRow(activeItems(g), QStringLiteral("VEG-G"), 1);
    QVERIFY(vegetariana.isValid());
    clickCell(activeItems(g), vegetariana);

    QString opened;
    {
        ModalWatcher editWatcher;
        editWatcher.expectDialog(
            [&opened](QWidget *editor) {
            QVERIFY(editorListsIn(editor));
            opened = editor->findChild<QLineEdit *>(QStringLiteral("lineEdit_sku"))->text() + QLatin1Char('|')
                + editor->findChild<QComboBox *>(QStringLiteral("comboBox_tipo"))->currentText();
            editor->findChild<QLineEdit *>(QStringLiteral("lineEdit_nome"))->setText(QStringLiteral("Vegana"));
            clickButton(editor, "pushButton_ok");
            },
            "EditarItem");
        m_fixture.clear();
        clickButton(g, "pushButton_editar");
        QVERIFY2(allAnswered(editWatcher), qPrintable(editWatcher.report()));
    }
    QCOMPARE(opened, QStringLiteral("VEG-G|Pizzas Especiais"));
    QCOMPARE(m_fixture.item(117).value(QStringLiteral("nome_item")).toString(), QStringLiteral("Vegana"));
    tick(g);
    QCOMPARE(findRow(activeItems(g), QStringLiteral("VEG-G"), 1).data().toString(), QStringLiteral("Vegana"));
    {
        ModalWatcher watcher;
        watcher.expectMessageBox(kSelecao, QStringLiteral("Nenhum Item Selecionado"), QMessageBox::Ok);
        clickButton(g, "pushButton_editar");
        QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    }

    const int before = m_fixture.itemCount();
    clickCell(activeItems(g), findRow(activeItems(g), QStringLiteral("CAM-G"), 2));
    {
        ModalWatcher dupWatcher;
        dupWatcher.expectDialog(
            [](QWidget *editor) {
            QVERIFY(editorListsIn(editor));
            editor->findChild<QLineEdit *>(QStringLiteral("lineEdit_sku"))->setText(QStringLiteral("CAM-G2"));
            clickButton(editor, "pushButton_ok");
            },
            "EditarItem");
        clickButton(g, "pushButton_item");
        QVERIFY2(allAnswered(dupWatcher), qPrintable(dupWatcher.report()));
    }
    QCOMPARE(m_fixture.itemCount(), before + 1);
    const QJsonObject copy = m_fixture.itemByCode(QStringLiteral("CAM-G2"));
    QCOMPARE(copy.value(QStringLiteral("nome_item")).toString(), QStringLiteral("Camarão"));
    QCOMPARE(copy.value(QStringLiteral("id_menu")).toInt(), 1);
    tick(g);
    QVERIFY(findRow(activeItems(g), QStringLiteral("CAM-G2")).isValid());
    // Duplicar keeps the selection: the same row can be copied again.
    ModalWatcher again;
    again.expectDialog([](QWidget *editor) { editor->close(); }, "EditarItem");
    clickButton(g, "pushButton_item");
    QVERIFY2(allAnswered(again), qPrintable(again.report()));
}

void TestGerenciar::promocoesOpensModally()
{
    Gerenciar g(platformClient());
    openManager(g);
    ModalWatcher watcher;
    bool modal = false;
    watcher.expectDialog(
        [&modal](QWidget *promocao) {
        modal = promocao->isModal() && !promocao->parentWidget();
        promocao->close();
        },
        "Promocao");
    clickButton(g, "pushButton_promocoes");
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QVERIFY(modal);
}

void TestGerenciar::windowsGoWithManager_data()
{
    QTest::addColumn<QString>("opens");
    QTest::addColumn<QByteArray>("window");

    QTest::newRow("price keypad") << QString() << QByteArray("Keypad");
    QTest::newRow("item editor") << QStringLiteral("pushButton_editar") << QByteArray("EditarItem");
    QTest::newRow("promotions") << QStringLiteral("pushButton_promocoes") << QByteArray("Promocao");
}

// The manager closes while one of its windows is up (the main window goes,
// say): the window goes with it instead of staying up for a manager that is
// gone, and nothing of it reaches the platform.
void TestGerenciar::windowsGoWithManager()
{
    QFETCH(QString, opens);
    QFETCH(QByteArray, window);

    auto g = std::make_unique<Gerenciar>(platformClient());
    openManager(*g);
    showMenu(*g, Sobremesas);
    const QModelIndex pudim = findRow(activeItems(*g), QStringLiteral("PUD"), 2);
    QVERIFY(pudim.isValid());
    clickCell(activeItems(*g), pudim);
    if (opens.isEmpty())
        doubleClickCell(activeItems(*g), pudim);
    else
        clickButton(*g, opens);
    QTRY_VERIFY(QApplication::activeModalWidget() && QApplication::activeModalWidget()->inherits(window.constData()));
    QPointer<QWidget> up = QApplication::activeModalWidget();
    m_fixture.clear();

    g.reset();
    QTRY_VERIFY(!up);
    QVERIFY(!QApplication::activeModalWidget());
    settle();
    QCOMPARE(m_fixture.attempts(QStringLiteral("PUT"), QString()), 0);
}

QTEST_MAIN(TestGerenciar)
#include "tst_gerenciar.moc"
