#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

#include "modalanswers.h"
#include "orderfixture.h"
#include "orders/pedido.h"
#include "orders/printing.h"
#include "settings/stationsettings.h"

// Printing on the real CUPS PDF queues "Cozinha" and "Balcao" (set up by
// the test script; their files land in $ZELPATO_PDF_DIR/<queue>/). CUPS
// works in the background: a check sends a marker job after the station's
// and counts the PDFs once the marker is out.
class TestPrinting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void approvingPrintsOnEveryConfiguredPrinter();
    void cancellingPrintsNothing();
    void printerNames_data();
    void printerNames();
    void dialogWhenNoPrinterIsConfigured();

private:
    OrderFixture m_fixture;
};

namespace {

const QString kMarkerPrefix = QStringLiteral("marcador-");

QString queueDir(const QString &queue)
{
    return qEnvironmentVariable("ZELPATO_PDF_DIR", QStringLiteral("/var/spool/zelpato-pdf")) + '/' + queue;
}

QSet<QString> pdfs(const QString &queue)
{
    const QStringList names = QDir(queueDir(queue)).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

// Sends a marker job to `queue` through CUPS' own client and waits
// until its PDF is out. A queue prints its jobs in order, so everything sent
// before it is out by then too.
bool flush(const QString &queue)
{
    // Unique, also across runs that reuse order numbers.
    static int sequence = 0;
    const QString title = kMarkerPrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + '-'
        + QString::number(++sequence);
    const QSet<QString> before = pdfs(queue);
    QTemporaryFile file;
    if (!file.open())
        return false;
    file.write("marcador\n");
    file.flush();
    if (QProcess::execute(QStringLiteral("lp"), {"-d", queue, "-t", title, file.fileName()}) != 0)
        return false;
    return QTest::qWaitFor([&] {
        for (const QString &name : pdfs(queue) - before) {
            if (name.contains(title))
                return true;
        }
        return false;
    }, 30000);
}

// The PDFs printed on `queue` since `before`, markers left out.
int printedSince(const QString &queue, const QSet<QString> &before)
{
    int count = 0;
    for (const QString &name : pdfs(queue) - before) {
        if (!name.contains(kMarkerPrefix))
            ++count;
    }
    return count;
}

} // namespace

void TestPrinting::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
    for (const QString &queue : {QStringLiteral("Cozinha"), QStringLiteral("Balcao")})
        QVERIFY2(QFileInfo(queueDir(queue)).isDir(), qPrintable("no PDF folder for queue " + queue));
}

void TestPrinting::approvingPrintsOnEveryConfiguredPrinter()
{
    stationSettings().impressoras = QStringList{QStringLiteral("Cozinha"), QStringLiteral("Balcao")};
    const int number = m_fixture.createOrder({{"nome_user", "Cliente da Impressora"}, {"info_final", "Capricha"}});
    Pedido dialog;
    QVERIFY(dialog.mostrarPedido(number, 42, true));
    const QSet<QString> kitchen = pdfs(QStringLiteral("Cozinha"));
    const QSet<QString> counter = pdfs(QStringLiteral("Balcao"));

    ModalAnswers answers;
    answers.box(QStringLiteral("Aprovar Pedido"), QStringLiteral("Confirma aprovar pedido %1").arg(number),
                QStringLiteral("Sim"));
    dialog.on_pushButton_aprovar_clicked();
    QVERIFY2(answers.done(), qPrintable(answers.report()));

    // One copy on each printer.
    QVERIFY(flush(QStringLiteral("Cozinha")));
    QVERIFY(flush(QStringLiteral("Balcao")));
    QCOMPARE(printedSince(QStringLiteral("Cozinha"), kitchen), 1);
    QCOMPARE(printedSince(QStringLiteral("Balcao"), counter), 1);
}

void TestPrinting::cancellingPrintsNothing()
{
    stationSettings().impressoras = QStringList{QStringLiteral("Cozinha")};
    const int number = m_fixture.createOrder();
    Pedido dialog;
    QVERIFY(dialog.mostrarPedido(number, 42, true));
    const QSet<QString> before = pdfs(QStringLiteral("Cozinha"));

    ModalAnswers answers;
    answers.box(QStringLiteral("Cancelar Pedido"), QStringLiteral("Confirma cancelar pedido %1").arg(number),
                QStringLiteral("Sim"));
    answers.dialog("frase", [](QWidget *w) {
        w->findChild<QLineEdit *>(QStringLiteral("lineEdit_frase"))->setText(QStringLiteral("Fora da área"));
        w->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    });
    dialog.on_pushButton_cancelar_clicked();
    QVERIFY2(answers.done(), qPrintable(answers.report()));

    QVERIFY(flush(QStringLiteral("Cozinha")));
    QCOMPARE(printedSince(QStringLiteral("Cozinha"), before), 0);
}

void TestPrinting::printerNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("kitchen");
    QTest::addColumn<int>("counter");
    QTest::newRow("both names empty") << QStringList{QString(), QString()} << 0 << 0;
    QTest::newRow("first name empty") << QStringList{QString(), QStringLiteral("Balcao")} << 0 << 1;
    QTest::newRow("second name empty") << QStringList{QStringLiteral("Cozinha"), QString()} << 1 << 0;
}

void TestPrinting::printerNames()
{
    QFETCH(QStringList, names);
    QFETCH(int, kitchen);
    QFETCH(int, counter);
    stationSettings().impressoras = names;
    const QSet<QString> kitchenBefore = pdfs(QStringLiteral("Cozinha"));
    const QSet<QString> counterBefore = pdfs(QStringLiteral("Balcao"));

    ModalAnswers answers;   // no dialog may appear
    QCOMPARE(imprimir(QStringLiteral("<p>Pedido de teste</p>"), true), kitchen + counter);
    QVERIFY2(answers.clean(), qPrintable(answers.report()));
    QVERIFY(flush(QStringLiteral("Cozinha")));
    QVERIFY(flush(QStringLiteral("Balcao")));
    QCOMPARE(printedSince(QStringLiteral("Cozinha"), kitchenBefore), kitchen);
    QCOMPARE(printedSince(QStringLiteral("Balcao"), counterBefore), counter);
}

void TestPrinting::dialogWhenNoPrinterIsConfigured()
{
    stationSettings().impressoras.clear();
    QString title;
    ModalAnswers answers;
    answers.dialog("QPrintDialog", [&title](QWidget *w) {
        title = w->windowTitle();
        qobject_cast<QDialog *>(w)->reject();
    });
    QCOMPARE(imprimir(QStringLiteral("<p>nada</p>"), true), 0);
    QVERIFY2(answers.done(), qPrintable(answers.report()));
    QCOMPARE(title, QStringLiteral("Imprimir Pedido"));
}

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
