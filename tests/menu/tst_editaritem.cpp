/*
 * Drives EditarItem against a PlatformFixture. Each test opens the editor through open() as the
 * item manager would, changes widgets, presses Ok and waits in settle() until apiBusy() clears. It
 * then checks the boxes a ModalWatcher met and the requests and item state the platform recorded.
 * Most tests clear the fixture again after opening, so only the requests that Ok causes are
 * counted.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "menu/editaritem.h"
#include "menudriver.h"
#include "modaldialogs.h"
#include "platform/requestcore.h"
#include "platformfixture.h"
#include "secondpress.h"
#include "widgetdriver.h"

// The item editor against the development platform with the demo restaurant
// (42): how it fills its form, the order in which Ok refuses, when it asks
// whether a code is taken, and the edit and insert requests exactly as the
// platform received them. Each test works on its own seed item, because
// saves change the platform's state for the tests after it.
namespace {

// The exact title and texts the watcher compares with the editor's message boxes.
const QString kTitle = QStringLiteral("Seleção");
const QString kNoName = QStringLiteral("Favor preencher nome do item");
const QString kNoTypeSize = QStringLiteral("Favor selecionar tipo e/ou tamanho");
const QString kCodeTaken = QStringLiteral("Código PDV já cadastrado");
const QString kSaveFailed = QStringLiteral("Erro na gravação de dados");

// Path prefixes that come after "/prj", as the fixture matches them; checksku and insitem carry
// further segments, such as insitem/42/CAL%2FG%202.
const QString kCheck = QStringLiteral("/api/itens/checksku/");
const QString kEdit = QStringLiteral("/api/itens/edititem");
const QString kInsert = QStringLiteral("/api/itens/insitem/");

// A row of the item manager's active table, as it hands it to the editor.
struct Row
{
    // The id of the item record; open() passes it to preparar, or passes 0 when duplicating.
    int idCardapio;
    int idPrecoItem;
    int idItemCardapio;
    QString sku;
    QString nome;
    QString descr;
    QString tipo;
    QString tamanho;
    // 44.9f widened to double is not exactly 44.9, which is why the body tests compare the sent
    // price with 44.9 exactly.
    float preco;
    int semana;
    int mascara;
    // The flag bits behind the four check boxes: novidade 1, oferta 2, premium 4, selespec 8;
    // open() may override them.
    int info;
};

// Seed items, one per test that saves.
const Row kMargheritaG {101,   501, 901, "MAR-G", "Margherita", "Molho de tomate", "Pizzas Tradicionais", "Grande",
                        44.9f, 127, 1,   0};
const Row kMargheritaB {102,   502, 902, "MAR-B", "Margherita", "Molho de tomate", "Pizzas Tradicionais", "Broto",
                        26.9f, 127, 1,   0};
const Row kCalabresaG {103,   503, 903, "CAL-G", "Calabresa", "Calabresa fatiada", "Pizzas Tradicionais", "Grande",
                       42.9f, 127, 1,   0};
const Row kCalabresaB {104,   504, 904, "CAL-B", "Calabresa", "Calabresa fatiada", "Pizzas Tradicionais", "Broto",
                       25.7f, 127, 1,   0};
const Row kMusB {106, 506, 906, "MUS-B", "Muçarela", "Muçarela", "Pizzas Tradicionais", "Broto", 23.9f, 127, 1, 0};
const Row kPortuguesaG {107,   507, 907, "POR-G", "Portuguesa", "Presunto", "Pizzas Tradicionais", "Grande",
                        49.9f, 127, 1,   0};
const Row kPudim {137, 537, 937, "PUD", "Pudim de Leite", "Pudim", "Sobremesas", "Porção", 12.9f, 127, 4, 0};

QLineEdit *edit(const QWidget &dialog, const char *name)
{
    return child<QLineEdit>(dialog, name);
}

// Every request out (the editor's, and those chained on their answers) has
// been answered.
void settle()
{
    // QTRY_VERIFY_WITH_TIMEOUT processes events while it polls, so replies, and any requests
    // chained on them, are delivered meanwhile; after 15 s the test fails.
    QTRY_VERIFY_WITH_TIMEOUT(!apiBusy(), 15000);
}

// Every window the watcher expects was met and answered, and none is up any
// more: the editor's keypad and boxes open without waiting, so their outcome
// comes after the click has returned.
bool allAnswered(ModalWatcher &watcher)
{
    // Both waits are needed: waitUntilSeen returns once the expected boxes were met, and the
    // second wait lets the last one close before the test reads the dialog.
    return watcher.waitUntilSeen() && QTest::qWaitFor([] { return !QApplication::activeModalWidget(); });
}

// Presses Ok and waits for the answers it brings (the code check, the save).
void clickOk(const EditarItem &editor)
{
    clickButton(editor, "pushButton_ok");
    settle();
}

// Opens the editor as the item manager does (`duplicate` passes id 0) and
// waits for its type and size lists.
void open(EditarItem &editor, const Row &row, bool duplicate, int info = -1)
{
    // An item id of 0 makes Ok insert with POST instead of editing with PUT, as codeCheck and
    // insertBody show; restaurant 42, menu 1 and the name "Pizzas" are the same for every test.
    editor.preparar(42, duplicate ? 0 : row.idCardapio, 1, QStringLiteral("Pizzas"), row.mascara);
    editor.setDados(row.sku, row.nome, row.descr, row.tipo, row.tamanho, row.preco, row.idPrecoItem, row.idItemCardapio,
                    row.semana, info < 0 ? row.info : info);
    editor.show();
    // The lists arrive by request, so this polls until both combos hold entries; after failed
    // loads the prompt alone (count 1) still satisfies it.
    QTRY_VERIFY(child<QComboBox>(editor, "comboBox_tipo")->count() > 0
                && child<QComboBox>(editor, "comboBox_tamanho")->count() > 0);
}

QStringList keys(const QJsonObject &object)
{
    // Sorting makes the key comparison independent of the order keys() returns.
    QStringList result = object.keys();
    result.sort();
    return result;
}

} // namespace

class TestEditarItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fillsForm();
    void emptyListsKeepPrompt();
    void okRefusesInOrder_data();
    void okRefusesInOrder();
    void codeCheck_data();
    void codeCheck();
    void editBody();
    void insertBody();
    void emptyDescriptionBecomesName();
    void saveFailureKeepsDialogOpen();
    void flagBoxes_data();
    void flagBoxes();
    void priceThroughKeypad_data();
    void priceThroughKeypad();
    void secondOkSavesOnce_data();
    void secondOkSavesOnce();

private:
    // A single fixture for the whole run, started in initTestCase; init clears it before each
    // test.
    PlatformFixture m_fixture;
};

void TestEditarItem::initTestCase()
{
    QString error;
    // If the platform cannot start, a failure in initTestCase stops the run, with the fixture's
    // error as the message.
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
}

void TestEditarItem::init()
{
    m_fixture.clear();
}

// No request a test held open reaches into the next test.
void TestEditarItem::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(!apiBusy(), 15000);
}

void TestEditarItem::fillsForm()
{
    EditarItem editor;
    // Another case than the list's: the match ignores case.
    open(editor,
         Row {kMargheritaG.idCardapio, 501, 901, "MAR-G", "Margherita", "Molho", "pizzas TRADICIONAIS", "grande", 44.9f,
              127, 1, 5},
         false);

    auto *tipo = child<QComboBox>(editor, "comboBox_tipo");
    auto *tamanho = child<QComboBox>(editor, "comboBox_tamanho");
    // 9 entries: the prompt at index 0 with data 0, then the platform's types; the row's lowercase
    // "pizzas TRADICIONAIS" still selects "Pizzas Tradicionais".
    QCOMPARE(tipo->count(), 9);
    QCOMPARE(tipo->itemText(0), QStringLiteral("Escolha Tipo..."));
    QCOMPARE(tipo->itemData(0).toInt(), 0);
    QCOMPARE(tipo->itemText(2), QStringLiteral("Pizzas Especiais"));
    QCOMPARE(tipo->itemData(2).toInt(), 2);
    QCOMPARE(tamanho->count(), 9);
    QCOMPARE(tamanho->itemText(0), QStringLiteral("Escolha Tamanho..."));

    QCOMPARE(tipo->currentText(), QStringLiteral("Pizzas Tradicionais"));
    QCOMPARE(tamanho->currentText(), QStringLiteral("Grande"));
    // Grande carries size id 3, the same id that insertBody sees in its insert body.
    QCOMPARE(tamanho->currentData().toInt(), 3);
    QCOMPARE(child<QLabel>(editor, "label_menu")->text(), QStringLiteral("Pizzas"));
    QCOMPARE(edit(editor, "lineEdit_sku")->text(), QStringLiteral("MAR-G"));
    // The price shows with two decimals and no space after "R$".
    QCOMPARE(child<QPushButton>(editor, "pushButton_preco")->text(), QStringLiteral("R$44.90"));
    // info 5 = 1|4 ticks only novidade and premium.
    QVERIFY(child<QCheckBox>(editor, "checkBox_novidade")->isChecked());
    QVERIFY(!child<QCheckBox>(editor, "checkBox_oferta")->isChecked());
    QVERIFY(child<QCheckBox>(editor, "checkBox_premium")->isChecked());
    QVERIFY(!child<QCheckBox>(editor, "checkBox_selespec")->isChecked());

    // A row without a menu-item record opens without a code; an unknown type
    // leaves no entry current.
    EditarItem other;
    open(other, Row {101, 501, 0, "MAR-G", "Margherita", "", "Pizzas Finas", "Grande", 1.0f, 127, 1, 0}, true);
    QCOMPARE(edit(other, "lineEdit_sku")->text(), QString());
    QCOMPARE(child<QComboBox>(other, "comboBox_tipo")->currentIndex(), -1);
}

void TestEditarItem::emptyListsKeepPrompt()
{
    // Both list loads fail, so each combo keeps only its prompt.
    m_fixture.failPath(QStringLiteral("/api/itens/lertipo"));
    m_fixture.failPath(QStringLiteral("/api/itens/lertamanho"));
    EditarItem editor;
    open(editor, kMargheritaG, false);
    auto *tipo = child<QComboBox>(editor, "comboBox_tipo");
    QCOMPARE(tipo->count(), 1);
    QCOMPARE(tipo->itemText(0), QStringLiteral("Escolha Tipo..."));
    QCOMPARE(child<QComboBox>(editor, "comboBox_tamanho")->count(), 1);

    // With nothing to choose, Ok asks for a choice.
    ModalWatcher watcher;
    watcher.expectMessageBox(kTitle, kNoTypeSize, QMessageBox::Ok);
    // The prompt at index 0 is current, and Ok treats it as no choice.
    clickOk(editor);
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
}

// Every refusal shows its box, sends no write and leaves the dialog open;
// an earlier check wins over a later one.
void TestEditarItem::okRefusesInOrder_data()
{
    QTest::addColumn<bool>("duplicate");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("tamanho");
    QTest::addColumn<QString>("sku");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("checked");

    const QString tipo = QStringLiteral("Pizzas Tradicionais");
    const QString grande = QStringLiteral("Grande");
    // Each row leaves an earlier field wrong while a later one would also fail, so the message
    // shows which check runs first. `checked` is true only in the last two rows, where name, type
    // and size pass and the code check request goes out.
    QTest::newRow("name before type and code")
        << true << QString() << QString() << grande << QStringLiteral("MAR-G") << kNoName << false;
    QTest::newRow("type before code") << true << QStringLiteral("X") << QString() << grande << QStringLiteral("MAR-G")
                                      << kNoTypeSize << false;
    QTest::newRow("size on its prompt") << true << QStringLiteral("X") << tipo << QStringLiteral("Escolha Tamanho...")
                                        << QStringLiteral("MAR-G") << kNoTypeSize << false;
    // Duplicating while keeping MAR-G, the seed item's own code, is refused once the platform
    // reports the code taken; the edit row takes Calabresa's code.
    QTest::newRow("duplicate keeping the code")
        << true << QStringLiteral("X") << tipo << grande << QStringLiteral("MAR-G") << kCodeTaken << true;
    QTest::newRow("edit taking another item's code")
        << false << QStringLiteral("X") << tipo << grande << QStringLiteral("CAL-G") << kCodeTaken << true;
}

void TestEditarItem::okRefusesInOrder()
{
    QFETCH(bool, duplicate);
    QFETCH(QString, nome);
    QFETCH(QString, tipo);
    QFETCH(QString, tamanho);
    QFETCH(QString, sku);
    QFETCH(QString, message);
    QFETCH(bool, checked);

    EditarItem editor;
    open(editor, kMargheritaG, duplicate);
    edit(editor, "lineEdit_nome")->setText(nome);
    edit(editor, "lineEdit_sku")->setText(sku);
    auto *tipoBox = child<QComboBox>(editor, "comboBox_tipo");
    // findText of an empty string gives -1, which leaves no entry current, while the prompt's text
    // selects index 0.
    tipoBox->setCurrentIndex(tipoBox->findText(tipo));
    auto *tamanhoBox = child<QComboBox>(editor, "comboBox_tamanho");
    tamanhoBox->setCurrentIndex(tamanhoBox->findText(tamanho));
    // Cleared after filling the form, so only Ok's requests are counted below.
    m_fixture.clear();

    ModalWatcher watcher;
    watcher.expectMessageBox(kTitle, message, QMessageBox::Ok);
    clickOk(editor);
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    // Every refusal uses a critical box.
    QCOMPARE(watcher.seen().first().icon, QMessageBox::Critical);

    // One check when Ok got that far, none when an earlier refusal stopped it; in no case is an
    // edit or insert sent.
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kCheck).size(), checked ? 1 : 0);
    QVERIFY(m_fixture.calls(QStringLiteral("PUT"), kEdit).isEmpty());
    QVERIFY(m_fixture.calls(QStringLiteral("POST"), kInsert).isEmpty());
    QVERIFY(editor.isVisible());
    QCOMPARE(edit(editor, "lineEdit_nome")->text(), nome);
}

// When the code check is made, and that a failed check does not stop the save.
void TestEditarItem::codeCheck_data()
{
    QTest::addColumn<int>("seed"); // index into the rows in codeCheck
    QTest::addColumn<bool>("duplicate");
    QTest::addColumn<QString>("sku");
    QTest::addColumn<bool>("checkFails");
    QTest::addColumn<bool>("asked");

    // An edit that keeps its code, and a duplicate with an empty code, skip the check. In the last
    // case the check is attempted but faulted, and the save still goes through.
    QTest::newRow("edit keeping its code: skipped") << 0 << false << QStringLiteral("MAR-B") << false << false;
    QTest::newRow("edit with a new code: asked") << 1 << false << QStringLiteral("CAL-B-2") << false << true;
    QTest::newRow("duplicate without code: skipped") << 2 << true << QString() << false << false;
    QTest::newRow("check failed: save goes on") << 3 << true << QStringLiteral("POR-G-2") << true << true;
}

void TestEditarItem::codeCheck()
{
    QFETCH(int, seed);
    QFETCH(bool, duplicate);
    QFETCH(QString, sku);
    QFETCH(bool, checkFails);
    QFETCH(bool, asked);

    // Indexed by `seed` so that each case saves a different seed item.
    const Row rows[] = {kMargheritaB, kCalabresaB, kMusB, kPortuguesaG};
    const Row &row = rows[seed];
    EditarItem editor;
    open(editor, row, duplicate);
    edit(editor, "lineEdit_sku")->setText(sku);
    m_fixture.clear();
    // The fault is set after clear(), which would otherwise forget it.
    if (checkFails)
        m_fixture.failPath(kCheck);
    const int before = m_fixture.itemCount();

    clickOk(editor);

    // attempts() also counts faulted requests, so the failed check in the last case still counts
    // as asked.
    QCOMPARE(m_fixture.attempts(QStringLiteral("GET"), kCheck) > 0, asked);
    const QString savedCode = sku;
    QVERIFY(!editor.isVisible());
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    // A duplicate adds exactly one item and sends the code as "id" in the insert body. An edit
    // keeps the count and rewrites the "id" of the stored item.
    if (duplicate) {
        QCOMPARE(m_fixture.itemCount(), before + 1);
        const QJsonObject body = m_fixture.lastBody(QStringLiteral("POST"), kInsert);
        QCOMPARE(body.value(QStringLiteral("id")).toString(), savedCode);
        QVERIFY(m_fixture.calls(QStringLiteral("PUT"), kEdit).isEmpty());
    } else {
        QCOMPARE(m_fixture.itemCount(), before);
        QCOMPARE(m_fixture.item(row.idCardapio).value(QStringLiteral("id")).toString(), savedCode);
        QVERIFY(m_fixture.calls(QStringLiteral("POST"), kInsert).isEmpty());
    }
}

void TestEditarItem::editBody()
{
    EditarItem editor;
    // Opens with info 8 (selespec); the oferta click below adds bit 2, so the body carries 8|2 =
    // 10.
    open(editor, kMargheritaG, false, 8);
    edit(editor, "lineEdit_nome")->setText(QStringLiteral("Margherita Nova"));
    edit(editor, "lineEdit_descricao")->setText(QStringLiteral("Com búfala"));
    auto *tipo = child<QComboBox>(editor, "comboBox_tipo");
    tipo->setCurrentIndex(tipo->findText(QStringLiteral("Pizzas Especiais")));
    auto *tamanho = child<QComboBox>(editor, "comboBox_tamanho");
    tamanho->setCurrentIndex(tamanho->findText(QStringLiteral("Média")));
    child<QCheckBox>(editor, "checkBox_oferta")->click();
    m_fixture.clear();

    clickOk(editor);

    QCOMPARE(m_fixture.calls(QStringLiteral("PUT"), kEdit).size(), 1);
    const QJsonObject body = m_fixture.lastBody(QStringLiteral("PUT"), kEdit);
    // Exactly these ten keys and no others, in sorted order.
    QCOMPARE(keys(body),
             QStringList({"descricao_item", "id", "id_cardapio", "id_itemcardapio", "id_precoitem", "id_tamanho",
                          "id_tipocardapio", "info_cardapio", "nome_item", "preco"}));
    QCOMPARE(body.value(QStringLiteral("id_itemcardapio")).toInt(), 901);
    QCOMPARE(body.value(QStringLiteral("nome_item")).toString(), QStringLiteral("Margherita Nova"));
    QCOMPARE(body.value(QStringLiteral("descricao_item")).toString(), QStringLiteral("Com búfala"));
    // Pizzas Especiais is type 2, as fillsForm saw in the list, and Média is size 2.
    QCOMPARE(body.value(QStringLiteral("id_tipocardapio")).toInt(), 2);
    QCOMPARE(body.value(QStringLiteral("id_precoitem")).toInt(), 501);
    QCOMPARE(body.value(QStringLiteral("id_tamanho")).toInt(), 2);
    // Whole cents, not the float's binary tail.
    QCOMPARE(body.value(QStringLiteral("preco")).toDouble(), 44.9);
    QCOMPARE(body.value(QStringLiteral("id")).toString(), QStringLiteral("MAR-G"));
    QCOMPARE(body.value(QStringLiteral("id_cardapio")).toInt(), 101);
    QCOMPARE(body.value(QStringLiteral("info_cardapio")).toInt(), 8 | 2);

    // The platform's stored item took the edit, not only the request.
    const QJsonObject item = m_fixture.item(101);
    QCOMPARE(item.value(QStringLiteral("nome_item")).toString(), QStringLiteral("Margherita Nova"));
    QCOMPARE(item.value(QStringLiteral("id_tamanho")).toInt(), 2);
    QVERIFY(!editor.isVisible());
}

void TestEditarItem::insertBody()
{
    EditarItem editor;
    // Duplicates Calabresa Grande with info 4; the code below holds a slash and a space, so the
    // path encoding is tested.
    open(editor, kCalabresaG, true, 4);
    edit(editor, "lineEdit_sku")->setText(QStringLiteral("CAL/G 2"));
    m_fixture.clear();
    const int before = m_fixture.itemCount();

    clickOk(editor);

    const QList<devplatform::RecordedRequest> inserts = m_fixture.calls(QStringLiteral("POST"), kInsert);
    QCOMPARE(inserts.size(), 1);
    // The code is one path segment, "/" included.
    QCOMPARE(inserts.first().target, QStringLiteral("/prj/api/itens/insitem/42/CAL%2FG%202"));
    const QJsonObject body = QJsonDocument::fromJson(inserts.first().body).object();
    QCOMPARE(keys(body),
             QStringList({"descricao", "id", "info_cardapio", "mask_cardapio", "menu", "nome", "preco", "semana",
                          "tamanho", "tipo"}));
    QCOMPARE(body.value(QStringLiteral("nome")).toString(), QStringLiteral("Calabresa"));
    QCOMPARE(body.value(QStringLiteral("descricao")).toString(), QStringLiteral("Calabresa fatiada"));
    // The ids of the row's own type and size: Pizzas Tradicionais 1, Grande 3.
    QCOMPARE(body.value(QStringLiteral("tipo")).toInt(), 1);
    QCOMPARE(body.value(QStringLiteral("tamanho")).toInt(), 3);
    QCOMPARE(body.value(QStringLiteral("preco")).toDouble(), 42.9);
    QCOMPARE(body.value(QStringLiteral("id")).toString(), QStringLiteral("CAL/G 2"));
    // menu, semana and mask_cardapio echo the 1 given to preparar, the 127 given to setDados and
    // the row's mascara of 1.
    QCOMPARE(body.value(QStringLiteral("menu")).toInt(), 1);
    QCOMPARE(body.value(QStringLiteral("semana")).toInt(), 127);
    QCOMPARE(body.value(QStringLiteral("mask_cardapio")).toInt(), 1);
    QCOMPARE(body.value(QStringLiteral("info_cardapio")).toInt(), 4);
    QVERIFY(m_fixture.calls(QStringLiteral("PUT"), kEdit).isEmpty());

    QCOMPARE(m_fixture.itemCount(), before + 1);
    // itemByCode finds the new item by its code, slash included.
    QCOMPARE(m_fixture.itemByCode(QStringLiteral("CAL/G 2")).value(QStringLiteral("nome_item")).toString(),
             QStringLiteral("Calabresa"));
    // The original is untouched.
    QCOMPARE(m_fixture.item(103).value(QStringLiteral("id")).toString(), QStringLiteral("CAL-G"));
}

void TestEditarItem::emptyDescriptionBecomesName()
{
    EditarItem editor;
    open(editor, kPudim, false);
    // With the description cleared, Ok fills it with the name in the field, in the body and in the
    // stored item.
    edit(editor, "lineEdit_descricao")->clear();

    clickOk(editor);

    QCOMPARE(edit(editor, "lineEdit_descricao")->text(), QStringLiteral("Pudim de Leite"));
    QCOMPARE(m_fixture.lastBody(QStringLiteral("PUT"), kEdit).value(QStringLiteral("descricao_item")).toString(),
             QStringLiteral("Pudim de Leite"));
    QCOMPARE(m_fixture.item(137).value(QStringLiteral("descricao_item")).toString(), QStringLiteral("Pudim de Leite"));
}

void TestEditarItem::saveFailureKeepsDialogOpen()
{
    EditarItem editor;
    open(editor, kPudim, false);
    edit(editor, "lineEdit_nome")->setText(QStringLiteral("Pudim Grande"));
    // The fault is set after open(), so the list loads succeed and only the edit fails.
    m_fixture.failPath(kEdit);

    ModalWatcher watcher;
    watcher.expectMessageBox(kTitle, kSaveFailed, QMessageBox::Ok);
    clickOk(editor);
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));

    QVERIFY(editor.isVisible());
    // result() is not Accepted, so no save is reported to whoever opened the dialog.
    QVERIFY(editor.result() != QDialog::Accepted);
    QCOMPARE(edit(editor, "lineEdit_nome")->text(), QStringLiteral("Pudim Grande"));
    // The failed edit left the stored name as seeded.
    QCOMPARE(m_fixture.item(137).value(QStringLiteral("nome_item")).toString(), QStringLiteral("Pudim de Leite"));

    // The operator tries again once the platform answers.
    m_fixture.clear();
    clickOk(editor);
    QVERIFY(!editor.isVisible());
    QCOMPARE(m_fixture.item(137).value(QStringLiteral("nome_item")).toString(), QStringLiteral("Pudim Grande"));
}

// Each box toggles exactly its own bit, whatever else is set.
void TestEditarItem::flagBoxes_data()
{
    QTest::addColumn<int>("opening");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("saved");

    QTest::newRow("tick novidade on 0") << 0 << QStringList {"checkBox_novidade"} << 1;
    // 15 minus premium's 4 gives 11; in the next row 5 plus oferta's 2 gives 7.
    QTest::newRow("untick premium of 15") << 15 << QStringList {"checkBox_premium"} << 11;
    QTest::newRow("tick oferta on 5") << 5 << QStringList {"checkBox_oferta"} << 7;
    QTest::newRow("untick selespec of 8") << 8 << QStringList {"checkBox_selespec"} << 0;
    // Two clicks on one box bring it back to the opening value.
    QTest::newRow("tick and untick") << 0 << QStringList {"checkBox_premium", "checkBox_premium"} << 0;
    QTest::newRow("all four on 0") << 0
                                   << QStringList {"checkBox_novidade", "checkBox_oferta", "checkBox_premium",
                                                   "checkBox_selespec"}
                                   << 15;
}

void TestEditarItem::flagBoxes()
{
    QFETCH(int, opening);
    QFETCH(QStringList, clicks);
    QFETCH(int, saved);

    EditarItem editor;
    open(editor, kPudim, false, opening);
    for (const QString &name : clicks)
        child<QCheckBox>(editor, name.toLatin1().constData())->click();
    m_fixture.clear();

    clickOk(editor);

    QCOMPARE(m_fixture.lastBody(QStringLiteral("PUT"), kEdit).value(QStringLiteral("info_cardapio")).toInt(), saved);
}

// The price typed on the keypad is what Ok saves; a negative one (the "+/-"
// key) is refused at once and the item keeps its price.
void TestEditarItem::priceThroughKeypad_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("message"); // the box the operator gets, if any
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("sent");

    // AC clears, then 1, 2, Dot, 5 and Enter give 12.50. Closing after typing 9 without Enter
    // keeps the old price of 12.90.
    QTest::newRow("typed and Enter") << QStringList {"AC", "1", "2", "Dot", "5", "Enter"} << QString()
                                     << QStringLiteral("R$12.50") << 12.5;
    QTest::newRow("closed without Enter") << QStringList {"AC", "9"} << QString() << QStringLiteral("R$12.90") << 12.9;
    // This sequence makes 8 negative, so the box comes up and the button still shows 12.90.
    QTest::newRow("negative price refused")
        << QStringList {"AC", "8", "Return", "Enter"} << QStringLiteral("O preço não pode ser negativo")
        << QStringLiteral("R$12.90") << 12.9;
}

void TestEditarItem::priceThroughKeypad()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QFETCH(double, sent);

    EditarItem editor;
    open(editor, kPudim, false);
    ModalWatcher watcher;
    // The expectations are queued before the click, because the keypad and the box open only after
    // the click returns.
    expectKeypad(watcher, keys);
    if (!message.isEmpty())
        watcher.expectMessageBox(kTitle, message, QMessageBox::Ok);
    clickButton(editor, "pushButton_preco");
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QCOMPARE(child<QPushButton>(editor, "pushButton_preco")->text(), shown);

    m_fixture.clear();
    clickOk(editor);
    // The keypad's value is what the edit body carries: 12.5 in the first case, and the kept 12.9
    // in the others.
    QCOMPARE(m_fixture.lastBody(QStringLiteral("PUT"), kEdit).value(QStringLiteral("preco")).toDouble(), sent);
}

// While Ok waits for the platform (the code check or the save), the button is
// off and a second press (a double click, or the slot reached another way)
// starts nothing: the item is written once, not edited twice or inserted as
// two items.
void TestEditarItem::secondOkSavesOnce_data()
{
    QTest::addColumn<bool>("duplicate");
    QTest::addColumn<QString>("sku");
    QTest::addColumn<QString>("held"); // the request the platform holds open

    // `held` picks the request that is open when the second press comes: the save of an edit, or
    // the check or the insert of a duplicate.
    QTest::newRow("edit, pressed during the save") << false << QStringLiteral("CAL-G") << kEdit;
    QTest::newRow("duplicate, pressed during the code check") << true << QStringLiteral("CAL-G-D1") << kCheck;
    QTest::newRow("duplicate, pressed during the insert") << true << QStringLiteral("CAL-G-D2") << kInsert;
}

void TestEditarItem::secondOkSavesOnce()
{
    QFETCH(bool, duplicate);
    QFETCH(QString, sku);
    QFETCH(QString, held);

    EditarItem editor;
    open(editor, kCalabresaG, duplicate);
    edit(editor, "lineEdit_sku")->setText(sku);
    m_fixture.clear();
    // The platform holds the request on `held`, so the second press lands while it is still open.
    m_fixture.delayPath(held, 400, 1);
    const int before = m_fixture.itemCount();

    auto *ok = child<QPushButton>(editor, "pushButton_ok");
    // pressAgainWhile calls the Ok slot directly once the held request has been attempted; `made`
    // and `buttonEnabled` record that this call happened and the button's state at that moment.
    const auto press = pressAgainWhile(ok, &editor, "on_pushButton_ok_clicked",
                                       [&] { return m_fixture.attempts(QString(), held) > 0; });
    clickOk(editor);

    QVERIFY(press->made);
    QVERIFY(!press->buttonEnabled);
    QVERIFY(!editor.isVisible());
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    if (duplicate) {
        // One insert and one check despite two presses, and the item count rises by exactly one.
        QCOMPARE(m_fixture.calls(QStringLiteral("POST"), kInsert).size(), 1);
        QCOMPARE(m_fixture.attempts(QStringLiteral("GET"), kCheck), 1);
        QCOMPARE(m_fixture.itemCount(), before + 1);
    } else {
        QCOMPARE(m_fixture.calls(QStringLiteral("PUT"), kEdit).size(), 1);
        QCOMPARE(m_fixture.itemCount(), before);
    }
    // Once the save has finished, the button is enabled again.
    QVERIFY(ok->isEnabled());
}

// QTEST_MAIN creates the QApplication that the widgets and modal boxes need.
QTEST_MAIN(TestEditarItem)
#include "tst_editaritem.moc"
