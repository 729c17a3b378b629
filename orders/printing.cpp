#include "orders/printing.h"

#include <memory>

#include <QMarginsF>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUuid>

#include "orders/orderdetails.h"
#include "orders/printmonitor.h"
#include "settings/stationsettings.h"
#include "widgets/modalbox.h"

namespace {

// Millimetres in one typographic point (25.4 / 72): the document margin is
// set in points.
constexpr double kMillimetresPerPoint = 0.35277777777777775;
constexpr double kPointsPerInch = 72;

// Gives every line of the document a fixed height: the font's line spacing
// rounded to whole pixels, for the largest font of its paragraph. Left to
// itself the layout rounds that spacing on Qt 5 and rounds it up on Qt 6, so
// a receipt came out a quarter of a millimetre longer per line on Qt 6 (about
// a centimetre on a long one). A fixed height also places the baseline at
// the same depth of the line on both.
void fixLineHeights(QTextDocument &document)
{
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        qreal spacing = QFontMetricsF(block.charFormat().font()).lineSpacing();
        for (auto it = block.begin(); !it.atEnd(); ++it)
            spacing = qMax(spacing, QFontMetricsF(it.fragment().charFormat().font()).lineSpacing());
        QTextBlockFormat format = block.blockFormat();
        format.setLineHeight(qRound(spacing), QTextBlockFormat::FixedHeight);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
}

} // namespace

void setUpReceiptPrinter(QPrinter &printer)
{
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void layOutReceipt(QTextDocument &document, const QPrinter &printer, const QString &text, bool html, int margemMm)
{
    document.setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    // The document counts in the printer's device pixels, as its page size
    // does, not in points: at the usual 96 dpi a margin set in points
    // unconverted came out at three quarters of margem on paper.
    const double points = margemMm / kMillimetresPerPoint;
    document.setDocumentMargin(points * printer.resolution() / kPointsPerInch);
    if (html)
        document.setHtml(text);
    else
        document.setPlainText(text);
    fixLineHeights(document);
}

QString receiptJobName(int pedido, const QString &printer)
{
    return QStringLiteral("zelpato-pedido-%1-%2-%3")
        .arg(pedido)
        .arg(printer, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

namespace {

// Prints the laid-out document on the printer as it is set up, as one job
// with a title of its own (receiptJobName). An HTML receipt's job is handed
// to the print monitor with the receipt, so that it can be followed and
// printed again.
void printFollowed(QTextDocument &document, QPrinter &printer, int pedido, const QString &receipt, bool isHtml)
{
    const QString jobName = receiptJobName(pedido, printer.printerName());
    printer.setDocName(jobName);
    document.print(&printer);
    // Only a job that went to a queue of the printing system can be
    // followed (not the dialog's "print to file").
    if (isHtml && printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty()) {
        if (PrintMonitor *monitor = PrintMonitor::current())
            monitor->follow(pedido, printer.printerName(), jobName, receipt);
    }
}

} // namespace

namespace {

bool isInstalled(const QString &printerName)
{
    return QPrinterInfo::availablePrinterNames().contains(printerName);
}

// A printer set up for `printerName` with the page that printer uses by
// default (a receipt printer's roll, an office printer's sheet): Qt keeps
// the page of the printer it chose first, so the page is asked for.
void selectPrinter(QPrinter &printer, const QString &printerName)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    printer.setPrinterName(printerName);
    if (info.defaultPageSize().isValid())
        printer.setPageSize(info.defaultPageSize());
    setUpReceiptPrinter(printer);
}

} // namespace

int imprimir(const QString &text, bool html, int pedido)
{
    const StationSettings &settings = stationSettings();
    const bool choose = settings.impressoras.isEmpty();
    if (choose) {
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            qCDebug(lcOrders) << "sem impressora instalada";
            return 0;
        }
        // The operator's choice comes later: the copy is printed when the
        // dialog is accepted, and the printer lives as long as the dialog.
        auto printer = std::make_shared<QPrinter>(QPrinter::ScreenResolution);
        setUpReceiptPrinter(*printer);
        auto *dialog = new QPrintDialog(printer.get());
        dialog->setWindowTitle(QStringLiteral("Imprimir Pedido"));
        const int margem = settings.margem;
        QObject::connect(dialog, &QDialog::accepted, dialog, [printer, text, html, pedido, margem] {
            QTextDocument document;
            layOutReceipt(document, *printer, text, html, margem);
            printFollowed(document, *printer, pedido, text, html);
        });
        showModal(dialog);
        return 0;
    }

    int copies = 0;
    for (const QString &name : settings.impressoras) {
        if (name.isEmpty())
            continue;
        // An unknown name would leave the printer chosen before in place and
        // give it this copy too: the copy is recorded as not printed instead.
        if (!isInstalled(name)) {
            qCWarning(lcOrders) << "impressora" << name << "não encontrada; pedido" << pedido << "não impresso";
            if (PrintMonitor *monitor = PrintMonitor::current(); monitor && html)
                monitor->recordUnprinted(pedido, name, text, QStringLiteral("impressora não encontrada"));
            continue;
        }
        // Each printer lays the receipt out on its own page.
        QPrinter printer(QPrinter::ScreenResolution);
        selectPrinter(printer, name);
        QTextDocument document;
        layOutReceipt(document, printer, text, html, settings.margem);
        printFollowed(document, printer, pedido, text, html);
        qCDebug(lcOrders) << "impresso em" << name;
        ++copies;
    }
    return copies;
}

bool reprintReceipt(const QString &printerName, const QString &html, const QString &jobName)
{
    if (!isInstalled(printerName)) {
        qCWarning(lcOrders) << "impressora" << printerName << "desconhecida; recibo não reimpresso";
        return false;
    }
    QPrinter printer(QPrinter::ScreenResolution);
    selectPrinter(printer, printerName);
    QTextDocument document;
    layOutReceipt(document, printer, html, true, stationSettings().margem);
    printer.setDocName(jobName);
    document.print(&printer);
    qCDebug(lcOrders) << "reimpresso em" << printerName;
    return true;
}
