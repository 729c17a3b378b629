#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QtTest>

#include "modaldialogs.h"
#include "orderdialog.h"
#include "orders/pedido.h"
#include "orders/printing.h"
#include "orders/receipt.h"
#include "platformfixture.h"
#include "printers.h"
#include "platform/platformclient.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "widgetdriver.h"

// Printing on the real CUPS PDF queues "Cozinha" and "Balcao" (set up by
// the test script; see printers.h), and the receipt's layout on paper.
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
    void marginsOnPaper_data();
    void marginsOnPaper();
    void eachPrinterItsOwnPage();
    void layoutMatchesTheReference();

private:
    PlatformFixture m_fixture;
    DialogStation m_station;
};

namespace {

constexpr double kMmPerPoint = 25.4 / 72;

// Where the text landed on the first page of a PDF, in millimetres from the
// page's left and top edges, as pdftotext (poppler-utils) reads it back:
// the words' boxes start at their pen position, so the leftmost box is where
// the lines begin.
struct TextBox
{
    double pageWidth = 0;
    double left = 1e9;
    double right = 0;
    double top = 1e9;
    int words = 0;
};

// The words of the first page of a PDF with their boxes, as pdftotext
// (poppler-utils) writes them in HTML.
bool readWordBoxes(const QString &pdf, QString *html, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        *error = QStringLiteral("pdftotext failed: ") + QString::fromLocal8Bit(process.readAllStandardError())
            + process.errorString();
        return false;
    }
    *html = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

bool readTextBox(const QString &pdf, TextBox *box, QString *error)
{
    QString html;
    if (!readWordBoxes(pdf, &html, error))
        return false;
    const QRegularExpressionMatch page
        = QRegularExpression(QStringLiteral(R"re(<page width="([\d.]+)")re")).match(html);
    if (!page.hasMatch()) {
        *error = QStringLiteral("no page in the PDF");
        return false;
    }
    box->pageWidth = page.captured(1).toDouble() * kMmPerPoint;
    const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        box->left = qMin(box->left, m.captured(1).toDouble() * kMmPerPoint);
        box->top = qMin(box->top, m.captured(2).toDouble() * kMmPerPoint);
        box->right = qMax(box->right, m.captured(3).toDouble() * kMmPerPoint);
        ++box->words;
    }
    if (box->words == 0) {
        *error = QStringLiteral("no text in the PDF");
        return false;
    }
    return true;
}

// A receipt whose final remark is long enough to wrap, so that its lines
// fill the width the layout allows.
QString wideReceipt(int fontSize)
{
    QJsonObject header {{"nome_user", "Cliente Largo"},
                        {"valor", "30.00"},
                        {"taxa_entrega", "5.00"},
                        {"desconto", "0"},
                        {"modopag", "PIX"},
                        {"bairro", "Centro"},
                        {"cidade", "Campinas"}};
    header.insert(QStringLiteral("info_final"), QStringLiteral("tocar a campainha duas vezes e esperar ").repeated(12));
    const QJsonArray items {QJsonObject {{"qty", "1"},
                                         {"item_menu", "Pizzas"},
                                         {"nome", "Grande"},
                                         {"nome_item", "Calabresa"},
                                         {"max_item", "1"},
                                         {"info", ""},
                                         {"tipo", "0"},
                                         {"status", "0"},
                                         {"time", "1"},
                                         {"tipocardapio", "Pizza"}}};
    RestaurantInfo restaurant;
    restaurant.nome = QStringLiteral("Pizzaria Demonstração");
    return composeReceipt(7, header, items, restaurant, fontSize, false);
}

// Prints an HTML receipt to a PDF file as imprimir lays it out, with a
// margin of `margem` millimetres.
void printReceiptPdf(const QString &pdf, const QString &receipt, int margem)
{
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    setUpReceiptPrinter(printer);
    QTextDocument document;
    layOutReceipt(document, printer, receipt, true, margem);
    document.print(&printer);
}

// Every word on the first page of a PDF as "left top text", the word box's
// top left corner in tenths of a millimetre: the receipt's layout as paper
// shows it.
bool readWordPlaces(const QString &pdf, QStringList *places, QString *error)
{
    QString html;
    if (!readWordBoxes(pdf, &html, error))
        return false;
    const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        places->append(QStringLiteral("%1 %2 %3")
                           .arg(qRound(m.captured(1).toDouble() * kMmPerPoint * 10))
                           .arg(qRound(m.captured(2).toDouble() * kMmPerPoint * 10))
                           .arg(m.captured(3)));
    }
    return true;
}

} // namespace

void TestPrinting::initTestCase()
{
    QString error;
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
    m_fixture.takeRestaurantRecord();
    for (const QString &queue : {QStringLiteral("Cozinha"), QStringLiteral("Balcao")})
        QVERIFY2(QFileInfo(pdfFolder(queue)).isDir(), qPrintable("no PDF folder for queue " + queue));
}

void TestPrinting::approvingPrintsOnEveryConfiguredPrinter()
{
    stationSettings().impressoras = QStringList {QStringLiteral("Cozinha"), QStringLiteral("Balcao")};
    const int number = m_fixture.createOrder({{"nome_user", "Cliente da Impressora"}, {"info_final", "Capricha"}});
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    const QSet<QString> kitchen = pdfs(QStringLiteral("Cozinha"));
    const QSet<QString> counter = pdfs(QStringLiteral("Balcao"));

    ModalWatcher watcher;
    watcher.rejectUnexpectedDialogs();
    watcher.expectMessageBox(QStringLiteral("Aprovar Pedido"), QStringLiteral("Confirma aprovar pedido %1").arg(number),
                             QStringLiteral("Sim"));
    clickButton(dialog, QStringLiteral("pushButton_aprovar"));
    QVERIFY2(watcher.waitUntilSeen(10000), qPrintable(watcher.report()));
    QVERIFY(statusWriteHandled(dialog));

    // One copy on each printer.
    QVERIFY(flushQueue(QStringLiteral("Cozinha")));
    QVERIFY(flushQueue(QStringLiteral("Balcao")));
    QCOMPARE(printedSince(QStringLiteral("Cozinha"), kitchen), 1);
    QCOMPARE(printedSince(QStringLiteral("Balcao"), counter), 1);
}

void TestPrinting::cancellingPrintsNothing()
{
    stationSettings().impressoras = QStringList {QStringLiteral("Cozinha")};
    const int number = m_fixture.createOrder();
    Pedido dialog(stationSettings(), platformClient(), brokerOptions());
    m_station.attach(dialog);
    QVERIFY(showOrder(dialog, number));
    const QSet<QString> before = pdfs(QStringLiteral("Cozinha"));

    ModalWatcher watcher;
    watcher.rejectUnexpectedDialogs();
    watcher.expectMessageBox(QStringLiteral("Cancelar Pedido"),
                             QStringLiteral("Confirma cancelar pedido %1").arg(number), QStringLiteral("Sim"));
    watcher.expectDialog(
        [](QWidget *w) {
        child<QLineEdit>(w, QStringLiteral("lineEdit_frase"))->setText(QStringLiteral("Fora da área"));
        clickButton(w, QStringLiteral("pushButton"));
        },
        "frase");
    clickButton(dialog, QStringLiteral("pushButton_cancelar"));
    QVERIFY2(watcher.waitUntilSeen(10000), qPrintable(watcher.report()));
    QVERIFY(statusWriteHandled(dialog));

    QVERIFY(flushQueue(QStringLiteral("Cozinha")));
    QCOMPARE(printedSince(QStringLiteral("Cozinha"), before), 0);
}

void TestPrinting::printerNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("kitchen");
    QTest::addColumn<int>("counter");
    QTest::newRow("both names empty") << QStringList {QString(), QString()} << 0 << 0;
    QTest::newRow("first name empty") << QStringList {QString(), QStringLiteral("Balcao")} << 0 << 1;
    QTest::newRow("second name empty") << QStringList {QStringLiteral("Cozinha"), QString()} << 1 << 0;
}

void TestPrinting::printerNames()
{
    QFETCH(QStringList, names);
    QFETCH(int, kitchen);
    QFETCH(int, counter);
    stationSettings().impressoras = names;
    const QSet<QString> kitchenBefore = pdfs(QStringLiteral("Cozinha"));
    const QSet<QString> counterBefore = pdfs(QStringLiteral("Balcao"));

    ModalWatcher watcher; // no dialog may appear
    watcher.rejectUnexpectedDialogs();
    QCOMPARE(imprimir(QStringLiteral("<p>Pedido de teste</p>"), true), kitchen + counter);
    QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
    QVERIFY(flushQueue(QStringLiteral("Cozinha")));
    QVERIFY(flushQueue(QStringLiteral("Balcao")));
    QCOMPARE(printedSince(QStringLiteral("Cozinha"), kitchenBefore), kitchen);
    QCOMPARE(printedSince(QStringLiteral("Balcao"), counterBefore), counter);
}

void TestPrinting::dialogWhenNoPrinterIsConfigured()
{
    stationSettings().impressoras.clear();
    QString title;
    ModalWatcher watcher;
    watcher.rejectUnexpectedDialogs();
    watcher.expectDialog(
        [&title](QWidget *w) {
        title = w->windowTitle();
        qobject_cast<QDialog *>(w)->reject();
        },
        "QPrintDialog");
    // The dialog opens and the call returns; nothing is printed until the
    // operator accepts it.
    QCOMPARE(imprimir(QStringLiteral("<p>nada</p>"), true), 0);
    QVERIFY2(watcher.waitUntilSeen(10000), qPrintable(watcher.report()));
    QTRY_COMPARE(title, QStringLiteral("Imprimir Pedido"));
}

// The receipt's layout on paper, printed to a PDF file with the layout every
// printer gets: its text starts `margem` millimetres from the left edge and
// its lines end at least that far from the right edge, whatever the font size.
void TestPrinting::marginsOnPaper_data()
{
    QTest::addColumn<int>("margem");
    QTest::addColumn<int>("fontSize");
    for (int margem : {0, 2, 5, 10}) {
        for (int fontSize : {13, 24})
            QTest::addRow("%d mm, %d px", margem, fontSize) << margem << fontSize;
    }
}

void TestPrinting::marginsOnPaper()
{
    QFETCH(int, margem);
    QFETCH(int, fontSize);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("recibo.pdf"));
    printReceiptPdf(pdf, wideReceipt(fontSize), margem);

    TextBox box;
    QString error;
    QVERIFY2(readTextBox(pdf, &box, &error), qPrintable(error));
    const QString where = QStringLiteral("text from %1 to %2 mm on a page %3 mm wide")
                              .arg(box.left, 0, 'f', 2)
                              .arg(box.right, 0, 'f', 2)
                              .arg(box.pageWidth, 0, 'f', 2);
    // The layout rounds the margin to whole pixels (0.26 mm at 96 dpi), so a
    // quarter of a millimetre either way. A margin in the wrong unit is off by
    // more from 2 mm on: points left as screen pixels give 3/4 of it, points
    // left as millimetres 0.35 of it, millimetres taken as pixels 0.26.
    constexpr double kTolerance = 0.25;
    QVERIFY2(qAbs(box.left - margem) <= kTolerance, qPrintable(where));
    QVERIFY2(box.right <= box.pageWidth - margem + kTolerance, qPrintable(where));
    QVERIFY2(box.top >= margem - kTolerance, qPrintable(where));
    // The long remark does fill the lines, so the check of the right edge
    // is not empty.
    QVERIFY2(box.right >= 0.75 * (box.pageWidth - 2 * margem), qPrintable(where));
}

// Two receipt printers with different pages (the kitchen's A4, a queue of
// the test's own on A5): each copy is laid out on its own printer's page,
// with the same margin on paper and lines that fill that page's width.
void TestPrinting::eachPrinterItsOwnPage()
{
    if (geteuid() != 0)
        QSKIP("making a CUPS queue needs root; scripts/test runs the suite as root");
    const QString small = QStringLiteral("ZelpatoA5_%1").arg(getpid());
    const QString folder = pdfFolder(small);
    const QString conf = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(small);
    QVERIFY(QDir().mkpath(folder));
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    QFile confFile(conf);
    QVERIFY(confFile.open(QIODevice::WriteOnly));
    confFile.write(QStringLiteral("Out %1\nAnonDirName %1\nLabel 0\nTitlePref 0\n").arg(folder).toUtf8());
    confFile.close();
    QString output;
    const bool made = runCommand(QStringLiteral("lpadmin"),
                                 {"-p", small, "-E", "-v", "cups-pdf:/" + small, "-P",
                                  "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd", "-o", "PageSize=A5"},
                                 &output);
    const auto removeQueue = qScopeGuard([&] {
        runCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), small});
        QFile::remove(conf);
        QDir(folder).removeRecursively();
    });
    QVERIFY2(made, qPrintable(output));

    const int margem = 5;
    stationSettings().impressoras = QStringList {QStringLiteral("Cozinha"), small};
    stationSettings().margem = margem;
    const QSet<QString> kitchenBefore = pdfs(QStringLiteral("Cozinha"));
    const QSet<QString> smallBefore = pdfs(small);
    QCOMPARE(imprimir(wideReceipt(13), true, 7), 2);
    QVERIFY(flushQueue(QStringLiteral("Cozinha")));
    QVERIFY(flushQueue(small));

    const QList<QPair<QString, double>> pages {{QStringLiteral("Cozinha"), 210.0}, {small, 148.0}};
    for (const auto &page : pages) {
        const QSet<QString> before = page.first == small ? smallBefore : kitchenBefore;
        QStringList printed;
        for (const QString &name : pdfs(page.first) - before) {
            if (!name.contains(QLatin1String("marcador-")))
                printed.append(name);
        }
        QCOMPARE(printed.size(), 1);
        TextBox box;
        QString error;
        QVERIFY2(readTextBox(QDir(pdfFolder(page.first)).filePath(printed.first()), &box, &error), qPrintable(error));
        const QString where = QStringLiteral("%1: text from %2 to %3 mm on a page %4 mm wide")
                                  .arg(page.first)
                                  .arg(box.left, 0, 'f', 2)
                                  .arg(box.right, 0, 'f', 2)
                                  .arg(box.pageWidth, 0, 'f', 2);
        QVERIFY2(qAbs(box.pageWidth - page.second) < 1, qPrintable(where));
        QVERIFY2(qAbs(box.left - margem) <= 0.25, qPrintable(where));
        QVERIFY2(box.right <= box.pageWidth - margem + 0.25, qPrintable(where));
        QVERIFY2(box.right >= 0.75 * (box.pageWidth - 2 * margem), qPrintable(where));
    }
}

// The receipt's words land where the committed reference says, to a tenth
// of a millimetre: the Qt 5 and the Qt 6 build both run this against the
// same file, so a receipt comes out the same on paper from either. The
// reference was written on Debian 12 with the fonts scripts/setup brings;
// ZELPATO_WRITE_RECEIPT_LAYOUT=1 writes it again after a deliberate change.
void TestPrinting::layoutMatchesTheReference()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("recibo.pdf"));
    printReceiptPdf(pdf, wideReceipt(13), 5);
    QStringList places;
    QString error;
    QVERIFY2(readWordPlaces(pdf, &places, &error), qPrintable(error));
    QVERIFY(places.size() > 50);

    QFile reference(QStringLiteral(ZELPATO_RECEIPT_LAYOUT));
    if (qgetenv("ZELPATO_WRITE_RECEIPT_LAYOUT") == "1") {
        QVERIFY(reference.open(QIODevice::WriteOnly | QIODevice::Truncate));
        reference.write((places.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        QSKIP("reference written");
    }
    QVERIFY2(reference.open(QIODevice::ReadOnly), ZELPATO_RECEIPT_LAYOUT);
    const QStringList expected = QString::fromUtf8(reference.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < qMin(places.size(), expected.size()); ++i)
        QVERIFY2(
            places[i] == expected[i],
            qPrintable(QStringLiteral("word %1: \"%2\", the reference has \"%3\"").arg(i).arg(places[i], expected[i])));
    QCOMPARE(places.size(), expected.size());
}

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
