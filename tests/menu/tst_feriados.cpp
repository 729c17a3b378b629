/*
 * Tests the holiday tab of Promocao against the development platform with restaurant 42. abrir
 * opens the dialog and clicks tab 2, which requests the list. settle waits until apiBusy() clears,
 * so each check reads answered requests. The tests compare what the platform stored in "holidays"
 * with the table's rows, after inserts by description and removals by double click.
 */
#include <QApplication>
#include <QCalendarWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <memory>

#include "platform/platformclient.h"
#include "menu/promocao.h"
#include "modaldialogs.h"
#include "platform/requestcore.h"
#include "platformfixture.h"
#include "widgetdriver.h"

namespace {

const int kRestaurante = 42;
// A path prefix after "/prj": GET loads the list, POST inserts and PUT removes, each with the
// restaurant id appended.
const QString kFeriado = QStringLiteral("/api/itens/feriado/");

QTableView *view(Promocao *dialog)
{
    return child<QTableView>(dialog, QStringLiteral("tableView_feriado"));
}

// Every request out (the dialog's, and those chained on their answers) has
// been answered.
void settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!apiBusy(), 15000);
}

// Every box the watcher expects was met and answered, and none is up any
// more: the dialog's boxes open without waiting, after the click has
// returned.
bool allAnswered(ModalWatcher &watcher)
{
    return watcher.waitUntilSeen() && QTest::qWaitFor([] { return !QApplication::activeModalWidget(); });
}

// Clicks the tab and waits for the list it asks for.
void clickHolidayTab(Promocao *dialog, int index)
{
    // The wait comes after the click so the table holds the answered list before the test reads
    // it.
    clickTab(child<QTabWidget>(dialog, QStringLiteral("tabWidget")), index);
    settle();
}

// Presses Inserir and waits for the insert's answer and the reload after it.
void insert(Promocao *dialog)
{
    clickButton(dialog, QStringLiteral("pushButton_inserir"));
    settle();
}

// The "dd/MM" dates the platform holds, used to check the table's row count and which days remain.
QStringList datasNoEstado(const QJsonObject &state)
{
    QStringList datas;
    for (const QJsonValue &v : state.value(QStringLiteral("holidays")).toArray())
        datas << v.toObject().value(QStringLiteral("data")).toString();
    return datas;
}

} // namespace

// The holiday tab of the promotions dialog against the development platform.
class TestFeriados : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void loadedOnlyFromItsTab();
    void insertSendsDayAndMonth();
    void insertWithoutDescriptionSendsNothing_data();
    void insertWithoutDescriptionSendsNothing();
    void failedInsertKeepsTextAndReloads();
    void doubleClickRemoves();
    void failedRemovalIsShown();

private:
    std::unique_ptr<Promocao> abrir();
    int linhaDe(Promocao *dialog, const QString &data);

    PlatformFixture m_fixture;
};

void TestFeriados::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
}

void TestFeriados::init()
{
    m_fixture.clear();
}

std::unique_ptr<Promocao> TestFeriados::abrir()
{
    auto dialog = std::make_unique<Promocao>(platformClient());
    dialog->setIdPizzaria(kRestaurante);
    dialog->show();
    // Tab 2 is the holiday tab, so the list is already loaded when a test gets the dialog.
    clickHolidayTab(dialog.get(), 2);
    return dialog;
}

int TestFeriados::linhaDe(Promocao *dialog, const QString &data)
{
    // An index that findRow could not find gives row() -1, which doubleClickRemoves uses to
    // confirm the removal.
    return findRow(view(dialog), data, 2, 2).row();
}

void TestFeriados::loadedOnlyFromItsTab()
{
    Promocao dialog(platformClient());
    dialog.setIdPizzaria(kRestaurante);
    dialog.show();
    // Neither task() nor tab 1 may make a holiday request, as the check below shows.
    dialog.task();
    settle();
    clickHolidayTab(&dialog, 1);
    QVERIFY(m_fixture.calls(QStringLiteral("GET"), kFeriado).isEmpty());
    QTableView *table = view(&dialog);
    QCOMPARE(table->model()->rowCount(), 0);

    clickHolidayTab(&dialog, 2);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kFeriado).size(), 1);
    const int n = datasNoEstado(m_fixture.platform().state()).size();
    QCOMPARE(table->model()->rowCount(), n);
    // Columns 0 and 1 stay hidden, column 2 shows the date and column 3 is headed "Descrição".
    QVERIFY(table->isColumnHidden(0));
    QVERIFY(table->isColumnHidden(1));
    QVERIFY(!table->isColumnHidden(2));
    QCOMPARE(table->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Descrição"));

    // Every click on the tab asks again.
    clickHolidayTab(&dialog, 2);
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kFeriado).size(), 2);
}

// A holiday repeats every year: whatever year the calendar shows, only the
// day and month go out.
void TestFeriados::insertSendsDayAndMonth()
{
    auto dialog = abrir();
    Promocao *d = dialog.get();
    auto *calendar = child<QCalendarWidget>(d, QStringLiteral("calendarWidget_feriado"));
    // A year other than the current one shows that only 25/12 reaches the label and the body.
    const QDate natal(QDate::currentDate().year() + 3, 12, 25);
    calendar->setSelectedDate(natal);
    // setSelectedDate does not emit clicked, so the signal is emitted here to run the dialog's
    // handler.
    emit calendar->clicked(natal);
    QCOMPARE(child<QLabel>(d, QStringLiteral("label_data"))->text(), QStringLiteral("25/12"));

    child<QLineEdit>(d, QStringLiteral("lineEdit_descricao"))->setText(QStringLiteral("Natal da loja"));
    m_fixture.clear();
    insert(d);

    const QJsonObject body = m_fixture.lastBody(QStringLiteral("POST"), kFeriado);
    // The restaurant id follows the prefix as one more path segment.
    QCOMPARE(m_fixture.calls(QStringLiteral("POST"), kFeriado).first().path,
             QStringLiteral("/prj/api/itens/feriado/42"));
    QCOMPARE(body.value(QStringLiteral("data")).toString(), QStringLiteral("25/12"));
    QCOMPARE(body.value(QStringLiteral("descricao")).toString(), QStringLiteral("Natal da loja"));
    // A successful insert empties the field, and one GET reloads the list, which now holds the new
    // row.
    QVERIFY(child<QLineEdit>(d, QStringLiteral("lineEdit_descricao"))->text().isEmpty());
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kFeriado).size(), 1);
    QCOMPARE(view(d)->model()->rowCount(), datasNoEstado(m_fixture.platform().state()).size());
    QVERIFY(findRow(view(d), QStringLiteral("Natal da loja"), 3, 3).isValid());
}

void TestFeriados::insertWithoutDescriptionSendsNothing_data()
{
    QTest::addColumn<QString>("descricao");
    QTest::newRow("empty") << QString();
    // Blanks are refused just like an empty description.
    QTest::newRow("blanks") << QStringLiteral("   ");
}

void TestFeriados::insertWithoutDescriptionSendsNothing()
{
    QFETCH(QString, descricao);
    auto dialog = abrir();
    child<QLineEdit>(dialog.get(), QStringLiteral("lineEdit_descricao"))->setText(descricao);
    m_fixture.clear();

    ModalWatcher watcher;
    watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Preencher descrição do feriado!!!"));
    insert(dialog.get());
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    QCOMPARE(watcher.seen().first().icon, QMessageBox::Critical);
    // The fixture was cleared just before the press, so any request at all would show up here.
    QVERIFY(m_fixture.platform().requests().isEmpty());
}

void TestFeriados::failedInsertKeepsTextAndReloads()
{
    auto dialog = abrir();
    child<QLineEdit>(dialog.get(), QStringLiteral("lineEdit_descricao"))->setText(QStringLiteral("Aniversário"));
    m_fixture.clear();
    // The insert fails; the reload that follows it still answers, as the GET count and row count
    // show.
    m_fixture.failPath(kFeriado, 1);

    ModalWatcher watcher;
    watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Erro na atualização do site online!"));
    insert(dialog.get());
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    // The typed description stays for another try.
    QCOMPARE(child<QLineEdit>(dialog.get(), QStringLiteral("lineEdit_descricao"))->text(),
             QStringLiteral("Aniversário"));
    QCOMPARE(m_fixture.calls(QStringLiteral("GET"), kFeriado).size(), 1);
    QVERIFY(!datasNoEstado(m_fixture.platform().state()).isEmpty());
    QCOMPARE(view(dialog.get())->model()->rowCount(), datasNoEstado(m_fixture.platform().state()).size());
}

// Any cell of the row removes that row's day, without a question.
void TestFeriados::doubleClickRemoves()
{
    auto dialog = abrir();
    Promocao *d = dialog.get();
    // 07/09 is one of the seeded holidays; the double click below is on column 3, the description.
    const int row = linhaDe(d, QStringLiteral("07/09"));
    QVERIFY(row >= 0);
    m_fixture.clear();

    doubleClickCell(view(d), view(d)->model()->index(row, 3));
    settle();
    // The removal goes out as PUT, with the day in "data".
    QCOMPARE(m_fixture.lastBody(QStringLiteral("PUT"), kFeriado).value(QStringLiteral("data")).toString(),
             QStringLiteral("07/09"));
    QVERIFY(!datasNoEstado(m_fixture.platform().state()).contains(QStringLiteral("07/09")));
    QCOMPARE(linhaDe(d, QStringLiteral("07/09")), -1);
    QCOMPARE(view(d)->model()->rowCount(), datasNoEstado(m_fixture.platform().state()).size());
}

void TestFeriados::failedRemovalIsShown()
{
    auto dialog = abrir();
    Promocao *d = dialog.get();
    const int row = linhaDe(d, QStringLiteral("21/04"));
    QVERIFY(row >= 0);
    m_fixture.clear();
    m_fixture.failPath(kFeriado, 1);

    ModalWatcher watcher;
    watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Erro na atualização do site online!"));
    // Column 2 this time: a double click on the date cell removes the day too.
    doubleClickCell(view(d), view(d)->model()->index(row, 2));
    settle();
    QVERIFY2(allAnswered(watcher), qPrintable(watcher.report()));
    // The day stays in the platform's state after the failed PUT.
    QVERIFY(datasNoEstado(m_fixture.platform().state()).contains(QStringLiteral("21/04")));
}

// QTEST_MAIN creates the QApplication that the dialog and its boxes need.
QTEST_MAIN(TestFeriados)
#include "tst_feriados.moc"
