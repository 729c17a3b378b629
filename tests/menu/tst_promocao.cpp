#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QSet>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "devplatform/devplatform.h"
#include "menu/promocao.h"
#include "menudriver.h"
#include "modaldialogs.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/requestcore.h"
#include "platformfixture.h"
#include "secondpress.h"
#include "widgetdriver.h"

namespace {

const int kRestaurante = 42;
const QString kHappyHour = QStringLiteral("/api/itens/happyhourbyidpreco/");
const QString kLista = QStringLiteral("/api/itens/leritensmenubyhh/");
const QStringList kDias
    = {QStringLiteral("checkBox_seg_hh"), QStringLiteral("checkBox_ter_hh"), QStringLiteral("checkBox_qua_hh"),
       QStringLiteral("checkBox_qui_hh"), QStringLiteral("checkBox_sex_hh"), QStringLiteral("checkBox_sab_hh"),
       QStringLiteral("checkBox_dom_hh")};

int diasMarcados(QWidget *dialog)
{
    int mask = 0;
    for (int i = 0; i < kDias.size(); ++i) {
        if (child<QCheckBox>(dialog, kDias.at(i))->isChecked())
            mask |= 1 << i;
    }
    return mask;
}

QTableView *view(Promocao *dialog)
{
    return child<QTableView>(dialog, QStringLiteral("tableView_hh"));
}

// The question every paste asks first, answered with `answer`.
void expectPasteQuestion(ModalWatcher &watcher, const QString &answer)
{
    watcher.expectMessageBox(QStringLiteral("Confirme"), QStringLiteral("Colar nos itens selecionados?"), answer);
}

// A read of the station's own, sent before a click and held open by the
// platform for a while: a request in flight when the operator acts.
const QString kHeld = QStringLiteral("/api/itens/lertipo/");

void holdRequest(PlatformFixture &fixture, bool *answered)
{
    fixture.delayPath(kHeld, 300, 1);
    apiSend(ApiVerb::Get, QJsonObject(), kHeld + QString::number(kRestaurante), platformClient().apiKey, nullptr,
            [answered](const QJsonDocument &) { *answered = true; });
    QVERIFY(apiBusy());
}

// Every window the watcher expects was met and answered, and none is up any
// more: the dialog's calendars, keypad and boxes open without waiting, so
// their outcome comes after the click has returned.
bool allAnswered(ModalWatcher &watcher)
{
    return watcher.waitUntilSeen() && QTest::qWaitFor([] { return !QApplication::activeModalWidget(); });
}

// Every request out (the dialog's, and those chained on their answers) has
// been answered.
void settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!apiBusy(), 15000);
}

// One tick of the dialog (what its timer runs) and the answers it asked for.
void tick(Promocao *dialog)
{
    dialog->task();
    settle();
}

// Presses the button captioned `caption` of the message box `box`.
void pressCaption(QWidget *box, const QString &caption)
{
    for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
        if (button->text().remove(QLatin1Char('&')) == caption) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button %1").arg(caption)));
}

// Clicks `dia` in the date dialog that is up.
void escolherData(ModalWatcher &watcher, const QDate &dia, QDate *aberto = nullptr)
{
    watcher.expectDialog(
        [=](QWidget *w) {
        auto *calendar = w->findChild<QCalendarWidget *>(QStringLiteral("calendarWidget"));
        if (aberto)
            *aberto = calendar->selectedDate();
        calendar->setSelectedDate(dia);
        emit calendar->clicked(dia);
        },
        "Calendario");
}

} // namespace

// The happy-hour tab of the promotions dialog against the development
// platform: what the operator sees after a row click, and what Gravar,
// Copiar and Colar send.
class TestPromocao : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void comboBoxesFilledOnce();
    void itemsNeedAllThreeFilters_data();
    void itemsNeedAllThreeFilters();
    void filterChangedWhileListWaits();
    void rowClickLoadsWindow_data();
    void rowClickLoadsWindow();
    void gravarWithoutItem();
    void gravarSendsWindowAndResets();
    void gravarFailureKeepsItem();
    void gravarAndColarWaitForRequestInFlight_data();
    void gravarAndColarWaitForRequestInFlight();
    void colarRefusals();
    void colarThreeCellsWritesThreeTimes();
    void colarFailureKeepsBuffer();
    void colarAnsweredNoSendsNothing();
    void dateOrderIsChecked();
    void secondPressWritesOnce_data();
    void secondPressWritesOnce();
    void gravarDuringPaste_data();
    void gravarDuringPaste();
    void gravarAnswerKeepsRowClickedMeanwhile_data();
    void gravarAnswerKeepsRowClickedMeanwhile();
    void windowsGoWithDialog_data();
    void windowsGoWithDialog();
    void colarReadsSelectionAfterQuestion_data();
    void colarReadsSelectionAfterQuestion();
    void failedListIsAskedAgain();

private:
    // A dialog with its combo boxes filled and, when asked, the list of
    // "Pizzas / Pizzas Tradicionais / Grande" (six items, MAR-G with a
    // promotion, the others without).
    std::unique_ptr<Promocao> abrir(bool comItens = true);
    QModelIndex linha(Promocao *dialog, const QString &codigo, int coluna = 3);
    void escolher(Promocao *dialog, const QString &combo, int id);

    PlatformFixture m_fixture;
};

void TestPromocao::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
}

void TestPromocao::init()
{
    m_fixture.clear();
}

// No request a test held open reaches into the next test.
void TestPromocao::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(!apiBusy(), 15000);
}

void TestPromocao::escolher(Promocao *dialog, const QString &combo, int id)
{
    auto *box = child<QComboBox>(dialog, combo);
    const int index = box->findData(id);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

std::unique_ptr<Promocao> TestPromocao::abrir(bool comItens)
{
    auto dialog = std::make_unique<Promocao>(platformClient());
    dialog->setIdPizzaria(kRestaurante);
    dialog->show();
    tick(dialog.get());
    if (comItens) {
        escolher(dialog.get(), QStringLiteral("comboBox_menuHH"), 1);
        escolher(dialog.get(), QStringLiteral("comboBox_tipoHH"), 1);
        escolher(dialog.get(), QStringLiteral("comboBox_tamanhoHH"), 3);
        tick(dialog.get());
    }
    return dialog;
}

QModelIndex TestPromocao::linha(Promocao *dialog, const QString &codigo, int coluna)
{
    return findRow(view(dialog), codigo, coluna, 2);
}

// The first tick fills the three boxes; later ticks do not ask again. A
// failed read leaves its box empty, so that the next tick retries it instead
// of keeping a box with nothing to choose.
void TestPromocao::comboBoxesFilledOnce()
{
    m_fixture.failPath(QStringLiteral("/api/itens/menu/"), 1);

    auto dialog = abrir(false);
    auto *menu = child<QComboBox>(dialog.get(), QStringLiteral("comboBox_menuHH"));
    auto *tipo = child<QComboBox>(dialog.get(), QStringLiteral("comboBox_tipoHH"));
    auto *tamanho = child<QComboBox>(dialog.get(), QStringLiteral("comboBox_tamanhoHH"));
    QCOMPARE(menu->count(), 0);
    QCOMPARE(tipo->count(), 9);
    QCOMPARE(tipo->itemText(0), QStringLiteral("Escolha Tipo..."));
    QCOMPARE(tipo->itemData(0).toInt(), 0);
    QCOMPARE(tamanho->itemText(0), QStringLiteral("Escolha Tamanho..."));
    QCOMPARE(tamanho->itemData(3).toInt(), 3);

    tick(dialog.get());
    QCOMPARE(menu->count(), 5);
    QCOMPARE(menu->itemText(0), QStringLiteral("Escolha Menu..."));
    QCOMPARE(menu->itemText(1), QStringLiteral("Pizzas"));
    QCOMPARE(menu->itemData(1).toInt(), 1);

    m_fixture.clear();
    tick(dialog.get());
    QCOMPARE(m_fixture.platform().requests().size(), 0);
}

void TestPromocao::itemsNeedAllThreeFilters_data()
{
    QTest::addColumn<int>("menu");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<int>("linhas");

    QTest::newRow("nothing chosen") << 0 << 0 << 0 << 0;
    QTest::newRow("no size") << 1 << 1 << 0 << 0;
    QTest::newRow("no menu") << 0 << 1 << 3 << 0;
    QTest::newRow("all three") << 1 << 1 << 3 << 6;
}

void TestPromocao::itemsNeedAllThreeFilters()
{
    QFETCH(int, menu);
    QFETCH(int, tipo);
    QFETCH(int, tamanho);
    QFETCH(int, linhas);

    auto dialog = abrir(false);
    escolher(dialog.get(), QStringLiteral("comboBox_menuHH"), menu);
    escolher(dialog.get(), QStringLiteral("comboBox_tipoHH"), tipo);
    escolher(dialog.get(), QStringLiteral("comboBox_tamanhoHH"), tamanho);
    tick(dialog.get());

    QTableView *tabela = view(dialog.get());
    QCOMPARE(tabela->model()->rowCount(), linhas);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kLista).size(), linhas > 0 ? 1 : 0);
    if (linhas > 0) {
        QVERIFY(tabela->isColumnHidden(8));
        QVERIFY(tabela->isColumnHidden(9));
        QVERIFY(!tabela->isColumnHidden(7));
        // MAR-G's promotion runs on Monday to Wednesday (mask 7).
        const QModelIndex dias = linha(dialog.get(), QStringLiteral("MAR-G"), 7);
        QCOMPARE(tabela->itemDelegateForColumn(dias.column())->metaObject()->className(), "WeekDayDelegate");
    }

    // The filter text goes with the next reload.
    if (linhas > 0) {
        child<QLineEdit>(dialog.get(), QStringLiteral("lineEdit_filtrarHH"))->setText(QStringLiteral("calab"));
        clickButton(dialog.get(), QStringLiteral("pushButton_filtrarHH"));
        tick(dialog.get());
        QCOMPARE(tabela->model()->rowCount(), 1);
        QVERIFY(m_fixture.calls(QStringLiteral("GET"), kLista).last().path.endsWith(QStringLiteral("/1/1/3/calab")));
    }
}

// While the list request is out the operator may change the filter; that
// change must bring a second reload instead of being taken as done by the
// reload in progress.
void TestPromocao::filterChangedWhileListWaits()
{
    auto dialog = abrir(false);
    Promocao *d = dialog.get();
    escolher(d, QStringLiteral("comboBox_menuHH"), 1);
    escolher(d, QStringLiteral("comboBox_tipoHH"), 1);
    escolher(d, QStringLiteral("comboBox_tamanhoHH"), 3);
    m_fixture.delayPath(kLista, 300, 1);

    bool emVoo = false;
    QTimer::singleShot(0, d, [d, &emVoo] {
        emVoo = apiBusy();
        child<QLineEdit>(d, QStringLiteral("lineEdit_filtrarHH"))->setText(QStringLiteral("calab"));
        clickButton(d, QStringLiteral("pushButton_filtrarHH"));
    });
    tick(d);
    QVERIFY(emVoo);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kLista).size(), 1);
    QVERIFY(m_fixture.calls(QStringLiteral("GET"), kLista).first().path.endsWith(QStringLiteral("/1/1/3/")));

    tick(d);
    const QList<devplatform::RecordedRequest> listas = m_fixture.calls(QStringLiteral("GET"), kLista);
    QCOMPARE(listas.size(), 2);
    QVERIFY(listas.last().path.endsWith(QStringLiteral("/1/1/3/calab")));
    QCOMPARE(view(d)->model()->rowCount(), 1);
}

void TestPromocao::rowClickLoadsWindow_data()
{
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("preco");
    QTest::addColumn<int>("mascara");
    QTest::addColumn<bool>("janelaVazia");

    // A row with a promotion loads its window, price and days.
    QTest::newRow("with promotion") << "MAR-G"
                                    << "R$39.90" << 7 << false;
    // Without one the promotional price is 0: the normal price is loaded,
    // and the empty window cells load the current date and time.
    QTest::newRow("without promotion") << "NAP-G"
                                       << "R$45.90" << 0 << true;
}

void TestPromocao::rowClickLoadsWindow()
{
    QFETCH(QString, codigo);
    QFETCH(QString, preco);
    QFETCH(int, mascara);
    QFETCH(bool, janelaVazia);

    auto dialog = abrir();
    Promocao *d = dialog.get();
    const QModelIndex index = linha(d, codigo);
    QVERIFY(index.isValid());
    const QString inicioCelula = index.sibling(index.row(), 0).data().toString();
    QCOMPARE(inicioCelula.isEmpty(), janelaVazia);

    const QDateTime antes = QDateTime::currentDateTime().addSecs(-60);
    clickCell(view(d), index);
    const QDateTime depois = QDateTime::currentDateTime().addSecs(60);

    QCOMPARE(child<QLabel>(d, QStringLiteral("label_itemHH"))->text(), index.data().toString());
    QCOMPARE(child<QPushButton>(d, QStringLiteral("pushButton_precopromo"))->text(), preco);
    QCOMPARE(diasMarcados(d), mascara);

    const QString ini = child<QPushButton>(d, QStringLiteral("pushButton_inihh"))->text();
    const QTime horaIni = child<QTimeEdit>(d, QStringLiteral("timeEdit_ini"))->time();
    QVERIFY(ini.startsWith(QStringLiteral("Data Inicial: ")));
    const QDateTime inicio(QDate::fromString(ini.mid(14), QStringLiteral("dd/MM/yyyy")), horaIni);
    if (janelaVazia) {
        QVERIFY2(inicio >= antes && inicio <= depois, qPrintable(inicio.toString()));
    } else {
        QCOMPARE(inicio.toString(QStringLiteral("dd/MM/yyyy hh:mm")), inicioCelula);
        const QString fim = child<QPushButton>(d, QStringLiteral("pushButton_fimhh"))->text();
        const QString fimCelula = index.sibling(index.row(), 1).data().toString();
        QCOMPARE(fim, QStringLiteral("Data Final: ") + fimCelula.left(10));
        QCOMPARE(child<QTimeEdit>(d, QStringLiteral("timeEdit_fim"))->time().toString(QStringLiteral("hh:mm")),
                 fimCelula.mid(11));
    }
}

void TestPromocao::gravarWithoutItem()
{
    auto dialog = abrir();
    ModalWatcher watcher;
    watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Favor Selecionar Item!"));
    clickButton(dialog.get(), QStringLiteral("pushButton_gravar_hh"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QCOMPARE(watcher.seen().first().icon, QMessageBox::Critical);
    QVERIFY(m_fixture.calls(QStringLiteral("PUT"), kHappyHour).isEmpty());
}

// Gravar writes the clicked item with the dates, the time editors, the
// keypad's price (a negative entry arrives positive) and the checked days,
// then clears the window but keeps the price.
void TestPromocao::gravarSendsWindowAndResets()
{
    auto dialog = abrir();
    Promocao *d = dialog.get();
    clickCell(view(d), linha(d, QStringLiteral("CAL-G")));

    ModalWatcher watcher;
    expectKeypad(watcher, {"AC", "3", "5", "Dot", "5", "Return", "Enter"});
    clickButton(d, QStringLiteral("pushButton_precopromo"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QCOMPARE(child<QPushButton>(d, QStringLiteral("pushButton_precopromo"))->text(), QStringLiteral("R$35.50"));

    const QDate hoje = QDate::currentDate();
    escolherData(watcher, hoje.addDays(10));
    clickButton(d, QStringLiteral("pushButton_fimhh"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    escolherData(watcher, hoje.addDays(2));
    clickButton(d, QStringLiteral("pushButton_inihh"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));

    child<QTimeEdit>(d, QStringLiteral("timeEdit_ini"))->setTime(QTime(17, 30));
    child<QTimeEdit>(d, QStringLiteral("timeEdit_fim"))->setTime(QTime(19, 0));
    child<QCheckBox>(d, QStringLiteral("checkBox_sex_hh"))->setChecked(true);
    child<QCheckBox>(d, QStringLiteral("checkBox_dom_hh"))->setChecked(true);
    clickButton(d, QStringLiteral("pushButton_gravar_hh"));
    settle();
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));

    const auto calls = m_fixture.calls(QStringLiteral("PUT"), kHappyHour);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().path, QStringLiteral("/prj/api/itens/happyhourbyidpreco/42"));
    const QJsonObject body = m_fixture.lastBody(QStringLiteral("PUT"), kHappyHour);
    QCOMPARE(body.value(QStringLiteral("id_preco")).toInt(), 503);
    QCOMPARE(body.value(QStringLiteral("preco")).toString(), QStringLiteral("35.50"));
    const qint64 start = QDateTime(hoje.addDays(2), QTime(17, 30)).toSecsSinceEpoch();
    const qint64 end = QDateTime(hoje.addDays(10), QTime(19, 0)).toSecsSinceEpoch();
    QCOMPARE(qint64(body.value(QStringLiteral("start")).toDouble()), start);
    QCOMPARE(qint64(body.value(QStringLiteral("end")).toDouble()), end);
    QCOMPARE(body.value(QStringLiteral("diasemana")).toInt(), 16 + 64);
    const QJsonObject promo = m_fixture.itemByPrice(503).value(QStringLiteral("happyhour")).toObject();
    QCOMPARE(qint64(promo.value(QStringLiteral("start")).toDouble()), start);

    QCOMPARE(child<QLabel>(d, QStringLiteral("label_itemHH"))->text(), QStringLiteral("[item selec.]"));
    QCOMPARE(diasMarcados(d), 0);
    QCOMPARE(child<QPushButton>(d, QStringLiteral("pushButton_inihh"))->text(),
             QStringLiteral("Data Inicial: ") + hoje.toString(QStringLiteral("dd/MM/yyyy")));
    QCOMPARE(child<QPushButton>(d, QStringLiteral("pushButton_fimhh"))->text(),
             QStringLiteral("Data Final: ") + hoje.toString(QStringLiteral("dd/MM/yyyy")));
    QCOMPARE(child<QTimeEdit>(d, QStringLiteral("timeEdit_ini"))->time(), QTime(0, 0));
    QCOMPARE(child<QTimeEdit>(d, QStringLiteral("timeEdit_fim"))->time(), QTime(23, 59, 59));
    QCOMPARE(child<QPushButton>(d, QStringLiteral("pushButton_precopromo"))->text(), QStringLiteral("R$35.50"));

    // The item is no longer selected, and the next tick shows the promotion.
    watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Favor Selecionar Item!"));
    clickButton(d, QStringLiteral("pushButton_gravar_hh"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    tick(d);
    QCOMPARE(linha(d, QStringLiteral("CAL-G"), 5).data().toString(), QStringLiteral("35.50"));
}

void TestPromocao::gravarFailureKeepsItem()
{
    auto dialog = abrir();
    Promocao *d = dialog.get();
    clickCell(view(d), linha(d, QStringLiteral("MAR-G")));

    m_fixture.failPath(kHappyHour, 1);

    ModalWatcher watcher;
    watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Erro na atualização do site online!"));
    clickButton(d, QStringLiteral("pushButton_gravar_hh"));
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QCOMPARE(child<QLabel>(d, QStringLiteral("label_itemHH"))->text(), QStringLiteral("Margherita"));
    QCOMPARE(diasMarcados(d), 7);

    // Still selected: a second try goes through.
    clickButton(d, QStringLiteral("pushButton_gravar_hh"));
    settle();
    QCOMPARE(m_fixture.calls(QStringLiteral("PUT"), kHappyHour).size(), 1);
    QCOMPARE(m_fixture.lastBody(QStringLiteral("PUT"), kHappyHour).value(QStringLiteral("id_preco")).toInt(), 501);
}

void TestPromocao::gravarAndColarWaitForRequestInFlight_data()
{
    QTest::addColumn<bool>("colar");

    QTest::newRow("Gravar") << false;
    QTest::newRow("Colar") << true;
}

// A request already in flight (the station's own, sent before the click) does
// not refuse Gravar or Colar: the write waits its turn behind it and is made.
void TestPromocao::gravarAndColarWaitForRequestInFlight()
{
    QFETCH(bool, colar);

    auto dialog = abrir();
    Promocao *d = dialog.get();
    const QModelIndex origem = linha(d, QStringLiteral("MAR-G"));
    const QModelIndex destino = linha(d, QStringLiteral("NAP-G"));
    // The price record written: the clicked row's for Gravar, the selected
    // row's for Colar.
    const int idPreco = (colar ? destino : origem).sibling((colar ? destino : origem).row(), 9).data().toInt();
    QVERIFY(idPreco != 0);
    clickCell(view(d), origem);
    if (colar) {
        clickButton(d, QStringLiteral("pushButton_copiarHH"));
        view(d)->clearSelection();
        view(d)->selectionModel()->select(destino, QItemSelectionModel::Select);
    }
    m_fixture.clear();
    bool heldAnswered = false;
    holdRequest(m_fixture, &heldAnswered);

    ModalWatcher watcher;
    if (colar) {
        expectPasteQuestion(watcher, QStringLiteral("Sim"));
        watcher.expectMessageBox(QStringLiteral("Gravação de Dados"), QStringLiteral("Gravação de Dados Ok!!!"));
    }
    clickButton(d, colar ? QStringLiteral("pushButton_colarHH") : QStringLiteral("pushButton_gravar_hh"));
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    settle();
    QCOMPARE(watcher.shown().size(), colar ? 2 : 0);
    QVERIFY(heldAnswered);

    const auto calls = m_fixture.calls(QStringLiteral("PUT"), kHappyHour);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(calls.first().body).object().value(QStringLiteral("id_preco")).toInt(), idPreco);
    const QStringList paths = m_fixture.paths();
    QVERIFY2(paths.size() >= 2 && paths.at(0).contains(kHeld) && paths.at(1).contains(kHappyHour),
             qPrintable(paths.join(QLatin1Char(' '))));
}

void TestPromocao::colarRefusals()
{
    auto dialog = abrir();
    Promocao *d = dialog.get();
    ModalWatcher watcher;

    // Nothing copied yet, even with a selection.
    view(d)->selectRow(0);
    watcher.expectMessageBox(QStringLiteral("ERRO"), QStringLiteral("Selecione antes de copiar!!!"));
    clickButton(d, QStringLiteral("pushButton_colarHH"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));

    // Copied, but no row selected.
    clickButton(d, QStringLiteral("pushButton_copiarHH"));
    view(d)->clearSelection();
    watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Nenhum item selecionado!"));
    clickButton(d, QStringLiteral("pushButton_colarHH"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QVERIFY(m_fixture.calls(QStringLiteral("PUT"), kHappyHour).isEmpty());
}

// Copiar takes MAR-G's window and days; three selected cells of MUS-G (no
// promotion of its own) are written three times with MUS-G's normal price,
// counting on the label, and the copy is used up.
void TestPromocao::colarThreeCellsWritesThreeTimes()
{
    auto dialog = abrir();
    Promocao *d = dialog.get();
    const QModelIndex origem = linha(d, QStringLiteral("MAR-G"));
    const QString inicio = origem.sibling(origem.row(), 0).data().toString();
    const QString fim = origem.sibling(origem.row(), 1).data().toString();
    clickCell(view(d), origem);
    // Copiar takes the days of the clicked row, not the boxes.
    child<QCheckBox>(d, QStringLiteral("checkBox_dom_hh"))->setChecked(true);
    clickButton(d, QStringLiteral("pushButton_copiarHH"));

    // The cells to paste into, and only they.
    QTableView *table = view(d);
    table->clearSelection();
    const int row = linha(d, QStringLiteral("MUS-G")).row();
    for (int column : {2, 3, 5})
        table->selectionModel()->select(table->model()->index(row, column), QItemSelectionModel::Select);

    // Each call answers late, so the label can be watched while it counts.
    m_fixture.delayPath(kHappyHour, 150);
    auto *contador = child<QLabel>(d, QStringLiteral("label_contador"));
    auto *barra = child<QProgressBar>(d, QStringLiteral("progressBar"));
    QSet<QString> textos;
    QSet<int> valores;
    QTimer sonda;
    connect(&sonda, &QTimer::timeout, this, [&] {
        if (!contador->text().isEmpty())
            textos.insert(contador->text());
        if (barra->isVisible())
            valores.insert(barra->value());
    });
    sonda.start(5);

    {
        ModalWatcher watcher;
        expectPasteQuestion(watcher, QStringLiteral("Sim"));
        watcher.expectMessageBox(QStringLiteral("Gravação de Dados"), QStringLiteral("Gravação de Dados Ok!!!"));
        clickButton(d, QStringLiteral("pushButton_colarHH"));
        QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
        sonda.stop();
        QCOMPARE(watcher.seen().at(0).icon, QMessageBox::Question);
        QCOMPARE(watcher.seen().at(1).icon, QMessageBox::Information);
    }

    const auto calls = m_fixture.calls(QStringLiteral("PUT"), kHappyHour);
    QCOMPARE(calls.size(), 3);
    const qint64 start = QDateTime::fromString(inicio, QStringLiteral("dd/MM/yyyy hh:mm")).toSecsSinceEpoch();
    const qint64 end = QDateTime::fromString(fim, QStringLiteral("dd/MM/yyyy hh:mm")).toSecsSinceEpoch();
    for (const auto &call : calls) {
        const QJsonObject body = QJsonDocument::fromJson(call.body).object();
        QCOMPARE(body.value(QStringLiteral("id_preco")).toInt(), 505);
        QCOMPARE(body.value(QStringLiteral("preco")).toString(), QStringLiteral("39.90"));
        QCOMPARE(qint64(body.value(QStringLiteral("start")).toDouble()), start);
        QCOMPARE(qint64(body.value(QStringLiteral("end")).toDouble()), end);
        QCOMPARE(body.value(QStringLiteral("diasemana")).toInt(), 7);
    }
    QVERIFY2(textos.contains(QStringLiteral("Copiando 1 de 3")), qPrintable(QStringList(textos.values()).join(',')));
    QVERIFY(textos.contains(QStringLiteral("Copiando 2 de 3")));
    QVERIFY(valores.contains(33));
    QVERIFY(valores.contains(66));
    QVERIFY(contador->text().isEmpty());
    QVERIFY(contador->styleSheet().contains(QStringLiteral("transparent")));
    QVERIFY(barra->isHidden());

    // The copy is used up.
    ModalWatcher watcher;
    watcher.expectMessageBox(QStringLiteral("ERRO"), QStringLiteral("Selecione antes de copiar!!!"));
    clickButton(d, QStringLiteral("pushButton_colarHH"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    tick(d);
    QCOMPARE(linha(d, QStringLiteral("MUS-G"), 5).data().toString(), QStringLiteral("39.90"));
    QCOMPARE(linha(d, QStringLiteral("MUS-G"), 7).data().toString(), QStringLiteral("7"));
}

// The second write of a paste fails: the first item keeps its new promotion,
// the rest are not tried, and the copy stays for another paste.
void TestPromocao::colarFailureKeepsBuffer()
{
    auto dialog = abrir();
    Promocao *d = dialog.get();
    clickCell(view(d), linha(d, QStringLiteral("MAR-G")));
    clickButton(d, QStringLiteral("pushButton_copiarHH"));

    // The rows to paste into, and only they.
    QTableView *table = view(d);
    table->clearSelection();
    for (const QString &codigo : {QStringLiteral("POR-G"), QStringLiteral("FRA-G")}) {
        table->selectionModel()->select(linha(d, codigo), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QVERIFY(table->selectionModel()->selectedIndexes().size() >= 3);
    m_fixture.platform().clearRequests();

    // The first call is slow; while it waits, the next call is set to fail.
    m_fixture.delayPath(kHappyHour, 100, 1);
    bool armado = false;
    QTimer sonda;
    connect(&sonda, &QTimer::timeout, this, [&] {
        if (!armado && !m_fixture.requests().isEmpty()) {
            m_fixture.failPath(kHappyHour, 1);
            armado = true;
        }
    });
    sonda.start(5);

    {
        ModalWatcher watcher;
        expectPasteQuestion(watcher, QStringLiteral("Sim"));
        watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Erro na gravação de dados!!!"));
        clickButton(d, QStringLiteral("pushButton_colarHH"));
        QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
        sonda.stop();
        QCOMPARE(watcher.seen().at(1).icon, QMessageBox::Critical);
    }

    const auto calls = m_fixture.calls(QStringLiteral("PUT"), kHappyHour);
    QCOMPARE(calls.size(), 1);
    const int primeiro = QJsonDocument::fromJson(calls.first().body).object().value(QStringLiteral("id_preco")).toInt();
    QVERIFY(m_fixture.itemByPrice(primeiro).contains(QStringLiteral("happyhour")));
    QVERIFY(child<QProgressBar>(d, QStringLiteral("progressBar"))->isHidden());

    // The copy is still there: the next paste asks again.
    ModalWatcher again;
    expectPasteQuestion(again, QStringLiteral("Não"));
    clickButton(d, QStringLiteral("pushButton_colarHH"));
    QVERIFY2(allAnswered(again), qPrintable(again.report()));
    QCOMPARE(again.seen().size(), 1);
}

void TestPromocao::colarAnsweredNoSendsNothing()
{
    auto dialog = abrir();
    Promocao *d = dialog.get();
    clickButton(d, QStringLiteral("pushButton_copiarHH"));
    view(d)->selectRow(0);

    ModalWatcher watcher;
    expectPasteQuestion(watcher, QStringLiteral("Não"));
    clickButton(d, QStringLiteral("pushButton_colarHH"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QCOMPARE(watcher.seen().size(), 1);
    QVERIFY(m_fixture.calls(QStringLiteral("PUT"), kHappyHour).isEmpty());
    QCOMPARE(child<QLabel>(d, QStringLiteral("label_contador"))->styleSheet(),
             QStringLiteral("QLabel{ background-color: transparent }"));
}

// A start after the end, or an end before the start, is refused with
// "Data Inválida!" and set equal to the other date. The calendar opens on the
// date the button shows.
void TestPromocao::dateOrderIsChecked()
{
    auto dialog = abrir(false);
    Promocao *d = dialog.get();
    const QDate hoje = QDate::currentDate();
    const QString formato = QStringLiteral("dd/MM/yyyy");
    ModalWatcher watcher;

    escolherData(watcher, hoje.addDays(3));
    watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Data Inválida!"));
    clickButton(d, QStringLiteral("pushButton_inihh"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QCOMPARE(child<QPushButton>(d, QStringLiteral("pushButton_inihh"))->text(),
             QStringLiteral("Data Inicial: ") + hoje.toString(formato));

    escolherData(watcher, hoje.addDays(20));
    clickButton(d, QStringLiteral("pushButton_fimhh"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    escolherData(watcher, hoje.addDays(5));
    clickButton(d, QStringLiteral("pushButton_inihh"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));

    QDate aberto;
    escolherData(watcher, hoje.addDays(4), &aberto);
    watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Data Inválida!"));
    clickButton(d, QStringLiteral("pushButton_fimhh"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QCOMPARE(aberto, hoje.addDays(20));
    QCOMPARE(watcher.seen().last().icon, QMessageBox::Critical);
    QCOMPARE(child<QPushButton>(d, QStringLiteral("pushButton_fimhh"))->text(),
             QStringLiteral("Data Final: ") + hoje.addDays(5).toString(formato));

    // Closed without a click, the calendar keeps the date the button shows.
    watcher.expectDialog([](QWidget *w) { static_cast<QDialog *>(w)->reject(); }, "Calendario");
    clickButton(d, QStringLiteral("pushButton_inihh"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QCOMPARE(child<QPushButton>(d, QStringLiteral("pushButton_inihh"))->text(),
             QStringLiteral("Data Inicial: ") + hoje.addDays(5).toString(formato));
}

void TestPromocao::secondPressWritesOnce_data()
{
    QTest::addColumn<bool>("colar");

    QTest::newRow("Gravar") << false;
    QTest::newRow("Colar") << true;
}

// While the write waits for the platform, the button is off and a second
// press (a double click, or the slot reached another way) starts nothing:
// the platform receives one write, and the button is on again afterwards.
void TestPromocao::secondPressWritesOnce()
{
    QFETCH(bool, colar);

    auto dialog = abrir();
    Promocao *d = dialog.get();
    clickCell(view(d), linha(d, QStringLiteral("POR-G")));
    if (colar) {
        clickButton(d, QStringLiteral("pushButton_copiarHH"));
        view(d)->clearSelection();
        view(d)->selectionModel()->select(linha(d, QStringLiteral("FRA-G")), QItemSelectionModel::Select);
    }
    m_fixture.clear();
    m_fixture.delayPath(kHappyHour, 400, 1);

    const QString name = colar ? QStringLiteral("pushButton_colarHH") : QStringLiteral("pushButton_gravar_hh");
    auto *button = child<QPushButton>(d, name);
    const auto press
        = pressAgainWhile(button, d, colar ? "on_pushButton_colarHH_clicked" : "on_pushButton_gravar_hh_clicked",
                          [this] { return m_fixture.attempts(QStringLiteral("PUT"), kHappyHour) > 0; });
    ModalWatcher watcher;
    if (colar) {
        expectPasteQuestion(watcher, QStringLiteral("Sim"));
        watcher.expectMessageBox(QStringLiteral("Gravação de Dados"), QStringLiteral("Gravação de Dados Ok!!!"));
    }
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    settle();

    QVERIFY(press->made);
    QVERIFY(!press->buttonEnabled);
    QCOMPARE(m_fixture.attempts(QStringLiteral("PUT"), kHappyHour), 1);
    QCOMPARE(watcher.shown().size(), colar ? 2 : 0);
    QVERIFY(button->isEnabled());
}

void TestPromocao::gravarDuringPaste_data()
{
    QTest::addColumn<int>("during"); // the paste write out when Gravar is pressed
    QTest::addColumn<QString>("clicked"); // the row clicked just before, if any

    QTest::newRow("during the first write") << 0 << QString();
    QTest::newRow("during the last write") << 1 << QString();
    QTest::newRow("on a row clicked during the paste") << 0 << QStringLiteral("CAL-G");
}

// Gravar pressed (or its slot reached another way) while a paste writes: it
// writes nothing, so every item of the paste ends with the copied window and
// days, not the form's, and the paste's "Ok" means just that. A row clicked
// during the paste stays the selected one once the paste is over.
void TestPromocao::gravarDuringPaste()
{
    QFETCH(int, during);
    QFETCH(QString, clicked);

    auto dialog = abrir();
    Promocao *d = dialog.get();
    const QModelIndex origem = linha(d, QStringLiteral("MAR-G"));
    const QString formato = QStringLiteral("dd/MM/yyyy hh:mm");
    const qint64 start
        = QDateTime::fromString(origem.sibling(origem.row(), 0).data().toString(), formato).toSecsSinceEpoch();
    const qint64 end
        = QDateTime::fromString(origem.sibling(origem.row(), 1).data().toString(), formato).toSecsSinceEpoch();
    clickCell(view(d), origem);
    clickButton(d, QStringLiteral("pushButton_copiarHH"));
    // The form now differs from the copy: a write of Gravar's would carry
    // these days and this hour.
    child<QCheckBox>(d, QStringLiteral("checkBox_sab_hh"))->setChecked(true);
    child<QTimeEdit>(d, QStringLiteral("timeEdit_ini"))->setTime(QTime(6, 15));

    QTableView *table = view(d);
    table->clearSelection();
    QList<int> alvos;
    for (const QString &codigo : {QStringLiteral("POR-G"), QStringLiteral("FRA-G")}) {
        const QModelIndex index = linha(d, codigo);
        table->selectionModel()->select(index, QItemSelectionModel::Select);
        alvos.append(index.sibling(index.row(), 9).data().toInt());
    }
    const int idClicado = clicked.isEmpty() ? 0 : linha(d, clicked, 9).data().toInt();
    QVERIFY(clicked.isEmpty() || idClicado != 0);
    m_fixture.clear();
    // Every write of the paste is answered late.
    m_fixture.holdPath(kHappyHour, 300);

    auto *gravar = child<QPushButton>(d, QStringLiteral("pushButton_gravar_hh"));
    bool pressed = false;
    bool gravarTookClicks = true;
    QTimer sonda;
    connect(&sonda, &QTimer::timeout, this, [&] {
        if (pressed || m_fixture.attempts(QStringLiteral("PUT"), kHappyHour) != during + 1)
            return;
        pressed = true;
        if (!clicked.isEmpty())
            clickCell(table, linha(d, clicked));
        gravarTookClicks = gravar->isEnabled();
        if (gravarTookClicks)
            QTest::mouseClick(gravar, Qt::LeftButton);
        d->on_pushButton_gravar_hh_clicked();
    });
    sonda.start(5);

    ModalWatcher watcher;
    expectPasteQuestion(watcher, QStringLiteral("Sim"));
    watcher.expectMessageBox(QStringLiteral("Gravação de Dados"), QStringLiteral("Gravação de Dados Ok!!!"));
    clickButton(d, QStringLiteral("pushButton_colarHH"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    settle();
    sonda.stop();
    QVERIFY(pressed);

    const auto calls = m_fixture.calls(QStringLiteral("PUT"), kHappyHour);
    QList<int> escritos;
    for (const auto &call : calls) {
        const QJsonObject body = QJsonDocument::fromJson(call.body).object();
        escritos.append(body.value(QStringLiteral("id_preco")).toInt());
        QCOMPARE(qint64(body.value(QStringLiteral("start")).toDouble()), start);
        QCOMPARE(qint64(body.value(QStringLiteral("end")).toDouble()), end);
        QCOMPARE(body.value(QStringLiteral("diasemana")).toInt(), 7);
    }
    QCOMPARE(QSet<int>(escritos.cbegin(), escritos.cend()), QSet<int>(alvos.cbegin(), alvos.cend()));
    QCOMPARE(escritos.size(), alvos.size());
    for (int idPreco : qAsConst(alvos)) {
        const QJsonObject promo = m_fixture.itemByPrice(idPreco).value(QStringLiteral("happyhour")).toObject();
        QCOMPARE(qint64(promo.value(QStringLiteral("start")).toDouble()), start);
        QCOMPARE(qint64(promo.value(QStringLiteral("end")).toDouble()), end);
        QCOMPARE(promo.value(QStringLiteral("diasemana")).toInt(), 7);
    }
    // No box of Gravar's either, and its button was off while the paste
    // wrote.
    QCOMPARE(watcher.shown().size(), 2);
    QVERIFY(!gravarTookClicks);
    QVERIFY(gravar->isEnabled());

    // Once the paste is over, Gravar works again: on the row clicked during
    // the paste, or else on the last item pasted.
    m_fixture.clear();
    clickButton(d, QStringLiteral("pushButton_gravar_hh"));
    settle();
    QCOMPARE(m_fixture.calls(QStringLiteral("PUT"), kHappyHour).size(), 1);
    QCOMPARE(m_fixture.lastBody(QStringLiteral("PUT"), kHappyHour).value(QStringLiteral("id_preco")).toInt(),
             clicked.isEmpty() ? escritos.last() : idClicado);
}

void TestPromocao::gravarAnswerKeepsRowClickedMeanwhile_data()
{
    QTest::addColumn<QString>("clicked"); // clicked while the write is out, if any

    QTest::newRow("nothing clicked meanwhile") << QString();
    QTest::newRow("another row clicked meanwhile") << QStringLiteral("POR-G");
    QTest::newRow("the written row clicked again") << QStringLiteral("CAL-G");
}

// Gravar's answer clears the form only when it still holds the row written:
// a row the operator clicked while the write was out keeps its name, days
// and selection, and the next Gravar writes that row.
void TestPromocao::gravarAnswerKeepsRowClickedMeanwhile()
{
    QFETCH(QString, clicked);

    auto dialog = abrir();
    Promocao *d = dialog.get();
    QTableView *table = view(d);
    const QModelIndex escrita = linha(d, QStringLiteral("CAL-G"));
    const int idEscrito = escrita.sibling(escrita.row(), 9).data().toInt();
    clickCell(table, escrita);
    child<QCheckBox>(d, QStringLiteral("checkBox_qua_hh"))->setChecked(true);

    QString nome;
    int mascara = 0;
    int idClicado = 0;
    if (!clicked.isEmpty()) {
        const QModelIndex index = linha(d, clicked);
        nome = index.data().toString();
        mascara = index.sibling(index.row(), 7).data().toInt();
        idClicado = index.sibling(index.row(), 9).data().toInt();
    }
    m_fixture.clear();
    m_fixture.holdPath(kHappyHour, 300, 1);
    bool clicou = false;
    QTimer sonda;
    connect(&sonda, &QTimer::timeout, this, [&] {
        if (clicou || m_fixture.attempts(QStringLiteral("PUT"), kHappyHour) != 1)
            return;
        clicou = true;
        if (!clicked.isEmpty())
            clickCell(table, linha(d, clicked));
    });
    sonda.start(5);

    clickButton(d, QStringLiteral("pushButton_gravar_hh"));
    settle();
    sonda.stop();
    QVERIFY(clicou);
    QCOMPARE(m_fixture.calls(QStringLiteral("PUT"), kHappyHour).size(), 1);
    QCOMPARE(m_fixture.lastBody(QStringLiteral("PUT"), kHappyHour).value(QStringLiteral("id_preco")).toInt(),
             idEscrito);

    auto *item = child<QLabel>(d, QStringLiteral("label_itemHH"));
    if (clicked.isEmpty()) {
        QCOMPARE(item->text(), QStringLiteral("[item selec.]"));
        QCOMPARE(diasMarcados(d), 0);
        QVERIFY(!table->selectionModel()->hasSelection());
    } else {
        QCOMPARE(item->text(), nome);
        QCOMPARE(diasMarcados(d), mascara);
        QVERIFY(table->selectionModel()->isSelected(linha(d, clicked)));
    }

    // Either way the list shows the written item anew.
    tick(d);
    QCOMPARE(linha(d, QStringLiteral("CAL-G"), 7).data().toInt() & 4, 4);

    m_fixture.clear();
    ModalWatcher watcher;
    if (clicked.isEmpty())
        watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Favor Selecionar Item!"));
    clickButton(d, QStringLiteral("pushButton_gravar_hh"));
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    settle();
    const auto calls = m_fixture.calls(QStringLiteral("PUT"), kHappyHour);
    QCOMPARE(calls.size(), clicked.isEmpty() ? 0 : 1);
    if (!clicked.isEmpty()) {
        QCOMPARE(QJsonDocument::fromJson(calls.first().body).object().value(QStringLiteral("id_preco")).toInt(),
                 idClicado);
    }
}

void TestPromocao::windowsGoWithDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("window");

    QTest::newRow("start date") << QStringLiteral("pushButton_inihh") << QByteArray("Calendario");
    QTest::newRow("end date") << QStringLiteral("pushButton_fimhh") << QByteArray("Calendario");
    QTest::newRow("promotional price") << QStringLiteral("pushButton_precopromo") << QByteArray("Keypad");
    QTest::newRow("paste question") << QStringLiteral("pushButton_colarHH") << QByteArray("QMessageBox");
}

// The dialog goes while one of its windows is up (the item manager closes,
// say): the window goes with it, and nothing it would have answered reaches
// the platform.
void TestPromocao::windowsGoWithDialog()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, window);

    auto dialog = abrir();
    clickCell(view(dialog.get()), linha(dialog.get(), QStringLiteral("MAR-G")));
    clickButton(dialog.get(), QStringLiteral("pushButton_copiarHH"));
    view(dialog.get())->selectRow(0);
    m_fixture.clear();

    clickButton(dialog.get(), button);
    QTRY_VERIFY(QApplication::activeModalWidget() && QApplication::activeModalWidget()->inherits(window.constData()));
    QPointer<QWidget> up = QApplication::activeModalWidget();

    dialog.reset();
    QTRY_VERIFY(!up);
    QVERIFY(!QApplication::activeModalWidget());
    settle();
    QCOMPARE(m_fixture.attempts(QStringLiteral("PUT"), QString()), 0);
}

void TestPromocao::colarReadsSelectionAfterQuestion_data()
{
    QTest::addColumn<bool>("stillListed");

    QTest::newRow("selected items still listed") << true;
    QTest::newRow("selected items gone") << false;
}

// The list is reloaded while the paste question is up, and comes back in
// another order (or without the selected items). The paste goes to the
// items the operator selected, wherever they are now; when none of them is
// listed any more, nothing is written and the operator is told.
void TestPromocao::colarReadsSelectionAfterQuestion()
{
    QFETCH(bool, stillListed);

    auto dialog = abrir();
    Promocao *d = dialog.get();
    clickCell(view(d), linha(d, QStringLiteral("MAR-G")));
    clickButton(d, QStringLiteral("pushButton_copiarHH"));
    QTableView *table = view(d);
    table->clearSelection();
    QSet<int> escolhidos;
    for (const QString &codigo : {QStringLiteral("MUS-G"), QStringLiteral("NAP-G")}) {
        const QModelIndex index = linha(d, codigo);
        table->selectionModel()->select(index, QItemSelectionModel::Select);
        escolhidos.insert(index.sibling(index.row(), 9).data().toInt());
    }
    QCOMPARE(escolhidos.size(), 2);

    // The next reload answers the same list reversed, or without the two.
    const QJsonArray atual = callAndWait(readItemsByHappyHourCall(1, 1, 3, QString())).array();
    QCOMPARE(atual.size(), 6);
    QJsonArray recarga;
    for (const QJsonValue &item : atual) {
        if (stillListed || !escolhidos.contains(item.toObject().value(QStringLiteral("id_precoitem")).toInt()))
            recarga.prepend(item);
    }
    m_fixture.clear();
    m_fixture.answerPath(kLista, QJsonDocument(recarga).toJson());
    clickButton(d, QStringLiteral("pushButton_filtrarHH"));

    // The dialog's own timer reloads the list while the question waits for
    // an answer; "Sim" comes once the new list is in.
    bool recarregada = false;
    ModalWatcher watcher;
    watcher.expectDialog(
        [&](QWidget *box) {
        recarregada = QTest::qWaitFor(
            [&] { return m_fixture.attempts(QStringLiteral("GET"), kLista) > 0 && !apiBusy(); }, 5000);
        pressCaption(box, QStringLiteral("Sim"));
        },
        "QMessageBox");
    if (stillListed)
        watcher.expectMessageBox(QStringLiteral("Gravação de Dados"), QStringLiteral("Gravação de Dados Ok!!!"));
    else
        watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Nenhum item selecionado!"));
    clickButton(d, QStringLiteral("pushButton_colarHH"));
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    settle();
    QVERIFY(recarregada);
    QCOMPARE(watcher.seen().first().text, QStringLiteral("Colar nos itens selecionados?"));
    QCOMPARE(table->model()->rowCount(), recarga.size());

    QSet<int> escritos;
    for (const auto &call : m_fixture.calls(QStringLiteral("PUT"), kHappyHour))
        escritos.insert(QJsonDocument::fromJson(call.body).object().value(QStringLiteral("id_preco")).toInt());
    QCOMPARE(escritos, stillListed ? escolhidos : QSet<int>());
    QCOMPARE(m_fixture.calls(QStringLiteral("PUT"), kHappyHour).size(), stillListed ? 2 : 0);
}

// A list read that fails is asked again at the next tick instead of leaving
// the table empty until a filter changes.
void TestPromocao::failedListIsAskedAgain()
{
    auto dialog = abrir(false);
    Promocao *d = dialog.get();
    escolher(d, QStringLiteral("comboBox_menuHH"), 1);
    escolher(d, QStringLiteral("comboBox_tipoHH"), 1);
    escolher(d, QStringLiteral("comboBox_tamanhoHH"), 3);
    m_fixture.failPath(kLista, 1);
    tick(d);
    QCOMPARE(m_fixture.attempts(QStringLiteral("GET"), kLista), 1);
    QCOMPARE(view(d)->model()->rowCount(), 0);
    tick(d);
    QCOMPARE(view(d)->model()->rowCount(), 6);
}

QTEST_MAIN(TestPromocao)
#include "tst_promocao.moc"
