#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "platform/platformclient.h"
#include "menu/editaritem.h"
#include "menu/gerenciar.h"
#include "menudriver.h"
#include "modaldialogs.h"
#include "platform/requestcore.h"
#include "platformfixture.h"
#include "widgetdriver.h"

// The item manager and the item editor for a restaurant whose ids have seven
// digits and whose prices pass 10,000 and arrive as JSON numbers (seed
// largeids.json). The tables show such numbers with six significant digits
// ("1.23457e+06", "12345.7"); every request must still carry them whole.
namespace {

const int kRestaurante = 4242424;
const int kMenu = 7000001;
const int kTipo = 7000002;
const int kTamanho = 7000003;
const int kMascara = 1048576;
const double kPreco = 12345.67;

const QString kList = QStringLiteral("/api/itens/leritensmenubystatus/");
const QString kStatus = QStringLiteral("/api/itens/statusbyid");
const QString kPrice = QStringLiteral("/api/itens/pricebyid");
const QString kEdit = QStringLiteral("/api/itens/edititem");
const QString kInsert = QStringLiteral("/api/itens/insitem/");

// Chooses an entry with the keyboard, which emits "activated" as the
// operator's choice does.
void choose(Gerenciar &g, const char *box, int index)
{
    chooseWithKeys(child<QComboBox>(g, box), index);
}

// Every request out (the dialog's, and those chained on their answers) has
// been answered.
void settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!apiBusy(), 15000);
}

// Every window the watcher expects was met and answered, and none is up any
// more: the manager opens its keypad and editor without waiting, so their
// outcome comes after the click has returned.
bool allAnswered(ModalWatcher &watcher)
{
    return watcher.waitUntilSeen() && QTest::qWaitFor([] { return !QApplication::activeModalWidget(); });
}

// Presses Ok once the editor's type and size lists are in, and waits for the
// save's answer. The editor deletes itself once it closes.
void clickOk(QWidget *shown)
{
    QPointer<QWidget> editor(shown);
    QVERIFY(QTest::qWaitFor([editor] {
        return editor->findChild<QComboBox *>(QStringLiteral("comboBox_tipo"))->count() > 1
            && editor->findChild<QComboBox *>(QStringLiteral("comboBox_tamanho"))->count() > 1;
    }));
    clickButton(editor, "pushButton_ok");
    QVERIFY(QTest::qWaitFor([editor] { return !editor || !editor->isVisible() || !apiBusy(); }, 15000));
    // A refused save leaves the editor open; close it so the test goes on
    // to report what was sent.
    if (editor && editor->isVisible())
        editor->close();
}

} // namespace

class TestGerenciarLargeIds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void listsKeepLargeIds();
    void pauseAndResume();
    void priceByDoubleClick_data();
    void priceByDoubleClick();
    void editSendsWholeIdsAndPrice();
    void duplicateSendsWholeMaskAndPrice();

private:
    // A manager showing the only menu, type and size of the seed.
    void openManager(Gerenciar &g);

    PlatformFixture m_fixture;
};

void TestGerenciarLargeIds::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error, QStringLiteral(ZELPATO_LARGEIDS_SEED)), qPrintable(error));
}

void TestGerenciarLargeIds::init()
{
    m_fixture.clear();
}

void TestGerenciarLargeIds::openManager(Gerenciar &g)
{
    g.setIdPizzaria(kRestaurante);
    g.show();
    QTRY_COMPARE(child<QComboBox>(g, "comboBox_menu")->count(), 2);
    QTRY_COMPARE(child<QComboBox>(g, "comboBox_tipo")->count(), 2);
    QTRY_COMPARE(child<QComboBox>(g, "comboBox_tamanho")->count(), 2);
    choose(g, "comboBox_tipo", 1);
    choose(g, "comboBox_tamanho", 1);
    choose(g, "comboBox_menu", 1);
    QTRY_VERIFY(rowCount(activeItems(g)) > 0);
}

// The combo boxes of both dialogs carry the whole ids, and the list request
// names them, although the cells round what they show.
void TestGerenciarLargeIds::listsKeepLargeIds()
{
    Gerenciar g(platformClient());
    openManager(g);
    QCOMPARE(child<QComboBox>(g, "comboBox_menu")->itemData(1).toInt(), kMenu);
    QCOMPARE(child<QComboBox>(g, "comboBox_tipo")->itemData(1).toInt(), kTipo);
    QCOMPARE(child<QComboBox>(g, "comboBox_tamanho")->itemData(1).toInt(), kTamanho);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kList).last().target,
             QStringLiteral("/prj/api/itens/leritensmenubystatus/7000001/7000002/7000003/1/"));
    // What makes the cells useless as a source of ids and prices.
    QCOMPARE(findRow(activeItems(g), QStringLiteral("CMB-PAU"), 7).data().toString(), QStringLiteral("1.23456e+06"));
    QCOMPARE(findRow(activeItems(g), QStringLiteral("CMB-PAU"), 3).data().toString(), QStringLiteral("12345.7"));

    EditarItem editor;
    editor.preparar(kRestaurante, 1234564, kMenu, QStringLiteral("Combos"), kMascara);
    QTRY_COMPARE(child<QComboBox>(editor, "comboBox_tamanho")->count(), 2);
    QCOMPARE(child<QComboBox>(editor, "comboBox_tipo")->itemText(1), QStringLiteral("Combos Família"));
    QCOMPARE(child<QComboBox>(editor, "comboBox_tipo")->itemData(1).toInt(), kTipo);
    QCOMPARE(child<QComboBox>(editor, "comboBox_tamanho")->itemData(1).toInt(), kTamanho);
}

void TestGerenciarLargeIds::pauseAndResume()
{
    Gerenciar g(platformClient());
    openManager(g);
    const QModelIndex ativo = findRow(activeItems(g), QStringLiteral("CMB-PAU"), 1);
    QVERIFY(ativo.isValid());
    activeItems(g)->selectionModel()->select(ativo, QItemSelectionModel::Select);
    m_fixture.clear();

    ModalWatcher watcher;
    clickButton(g, "pushButton_pausar");
    settle();
    QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
    QCOMPARE(m_fixture.lastBody(QStringLiteral("PUT"), kStatus).value(QStringLiteral("id_cardapio")).toInt(), 1234561);
    QCOMPARE(m_fixture.item(1234561).value(QStringLiteral("ativo")).toInt(), 0);

    g.task();
    settle();
    QVERIFY(!findRow(activeItems(g), QStringLiteral("CMB-PAU"), 1).isValid());
    clickTab(child<QTabWidget>(g, "tabWidget"), 1);
    g.task();
    settle();
    const QModelIndex pausado = findRow(pausedItems(g), QStringLiteral("CMB-PAU"), 1);
    QVERIFY(pausado.isValid());
    pausedItems(g)->selectionModel()->select(pausado, QItemSelectionModel::Select);
    m_fixture.clear();

    clickButton(g, "pushButton_venda");
    settle();
    QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
    const QJsonObject body = m_fixture.lastBody(QStringLiteral("PUT"), kStatus);
    QCOMPARE(body.value(QStringLiteral("id_cardapio")).toInt(), 1234561);
    QCOMPARE(body.value(QStringLiteral("ativo")).toString(), QStringLiteral("1"));
    QCOMPARE(m_fixture.item(1234561).value(QStringLiteral("ativo")).toInt(), 1);
}

void TestGerenciarLargeIds::priceByDoubleClick_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("idPrecoItem");
    QTest::addColumn<int>("idCardapio");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("sent"); // empty: no write at all

    QTest::newRow("closed without Enter")
        << QStringLiteral("CMB-PR1") << 2345672 << 1234562 << QStringList {"5"} << QString();
    QTest::newRow("Enter on the opening price")
        << QStringLiteral("CMB-PR1") << 2345672 << 1234562 << QStringList {"Enter"} << QString();
    // The keypad opens on the whole price, not on the cell's 12345.7.
    QTest::newRow("last digit of the opening price changed")
        << QStringLiteral("CMB-PR1") << 2345672 << 1234562 << QStringList {"Back", "8", "Enter"}
        << QStringLiteral("12345.68");
    QTest::newRow("typed and Enter") << QStringLiteral("CMB-PR2") << 2345673 << 1234563
                                     << QStringList {"AC", "2", "0", "0", "0", "0", "Dot", "5", "Enter"}
                                     << QStringLiteral("20000.50");
}

void TestGerenciarLargeIds::priceByDoubleClick()
{
    QFETCH(QString, code);
    QFETCH(int, idPrecoItem);
    QFETCH(int, idCardapio);
    QFETCH(QStringList, keys);
    QFETCH(QString, sent);

    Gerenciar g(platformClient());
    openManager(g);
    const QModelIndex index = findRow(activeItems(g), code, 2);
    QVERIFY(index.isValid());
    const double before = m_fixture.item(idCardapio).value(QStringLiteral("preco")).toDouble();
    m_fixture.clear();

    ModalWatcher watcher;
    expectKeypad(watcher, keys);
    doubleClickCell(activeItems(g), index);
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    settle();

    if (sent.isEmpty()) {
        QCOMPARE(m_fixture.attempts(QStringLiteral("PUT"), kPrice), 0);
        QCOMPARE(m_fixture.item(idCardapio).value(QStringLiteral("preco")).toDouble(), before);
        return;
    }
    const QJsonObject body = m_fixture.lastBody(QStringLiteral("PUT"), kPrice);
    QCOMPARE(body.value(QStringLiteral("id_precoitem")).toInt(), idPrecoItem);
    QCOMPARE(body.value(QStringLiteral("preco")).toString(), sent);
    QCOMPARE(m_fixture.item(idCardapio).value(QStringLiteral("preco")).toDouble(), sent.toDouble());
}

// Editar sends the row's own ids, the editor's type and size ids and the
// price to the cent.
void TestGerenciarLargeIds::editSendsWholeIdsAndPrice()
{
    Gerenciar g(platformClient());
    openManager(g);
    clickCell(activeItems(g), findRow(activeItems(g), QStringLiteral("CMB-EDT"), 1));

    QString preco;
    ModalWatcher watcher;
    watcher.expectDialog(
        [&preco](QWidget *editor) {
        preco = editor->findChild<QPushButton *>(QStringLiteral("pushButton_preco"))->text();
        editor->findChild<QLineEdit *>(QStringLiteral("lineEdit_nome"))->setText(QStringLiteral("Combo Editado"));
        clickOk(editor);
        },
        "EditarItem");
    m_fixture.clear();
    clickButton(g, "pushButton_editar");
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));

    QCOMPARE(preco, QStringLiteral("R$12345.67"));
    const QJsonObject body = m_fixture.lastBody(QStringLiteral("PUT"), kEdit);
    QCOMPARE(body.value(QStringLiteral("id_cardapio")).toInt(), 1234564);
    QCOMPARE(body.value(QStringLiteral("id_precoitem")).toInt(), 2345674);
    QCOMPARE(body.value(QStringLiteral("id_itemcardapio")).toInt(), 3456784);
    QCOMPARE(body.value(QStringLiteral("id_tipocardapio")).toInt(), kTipo);
    QCOMPARE(body.value(QStringLiteral("id_tamanho")).toInt(), kTamanho);
    QCOMPARE(body.value(QStringLiteral("preco")).toDouble(), kPreco);
    QCOMPARE(body.value(QStringLiteral("info_cardapio")).toInt(), 5);
    const QJsonObject item = m_fixture.item(1234564);
    QCOMPARE(item.value(QStringLiteral("nome_item")).toString(), QStringLiteral("Combo Editado"));
    QCOMPARE(item.value(QStringLiteral("preco")).toDouble(), kPreco);
}

// Duplicar inserts into the chosen menu with the row's menu mask, week days
// and price.
void TestGerenciarLargeIds::duplicateSendsWholeMaskAndPrice()
{
    Gerenciar g(platformClient());
    openManager(g);
    clickCell(activeItems(g), findRow(activeItems(g), QStringLiteral("CMB-DUP"), 1));

    ModalWatcher watcher;
    watcher.expectDialog(
        [](QWidget *editor) {
        editor->findChild<QLineEdit *>(QStringLiteral("lineEdit_sku"))->setText(QStringLiteral("CMB-DUP2"));
        clickOk(editor);
        },
        "EditarItem");
    m_fixture.clear();
    clickButton(g, "pushButton_item");
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));

    const QList<devplatform::RecordedRequest> inserts = m_fixture.calls(QStringLiteral("POST"), kInsert);
    QCOMPARE(inserts.size(), 1);
    QCOMPARE(inserts.first().path, QStringLiteral("/prj/api/itens/insitem/4242424/CMB-DUP2"));
    const QJsonObject body = QJsonDocument::fromJson(inserts.first().body).object();
    QCOMPARE(body.value(QStringLiteral("menu")).toInt(), kMenu);
    QCOMPARE(body.value(QStringLiteral("tipo")).toInt(), kTipo);
    QCOMPARE(body.value(QStringLiteral("tamanho")).toInt(), kTamanho);
    QCOMPARE(body.value(QStringLiteral("mask_cardapio")).toInt(), kMascara);
    QCOMPARE(body.value(QStringLiteral("semana")).toInt(), 62);
    QCOMPARE(body.value(QStringLiteral("info_cardapio")).toInt(), 2);
    QCOMPARE(body.value(QStringLiteral("preco")).toDouble(), kPreco);
    const QJsonObject copy = m_fixture.itemByCode(QStringLiteral("CMB-DUP2"));
    QCOMPARE(copy.value(QStringLiteral("id_menu")).toInt(), kMenu);
    QCOMPARE(copy.value(QStringLiteral("preco")).toDouble(), kPreco);
}

QTEST_MAIN(TestGerenciarLargeIds)
#include "tst_gerenciar_largeids.moc"
