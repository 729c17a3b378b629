#include "orders/printing.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

#include "orders/orderdetails.h"
#include "settings/stationsettings.h"

namespace {

// Millimetres in one typographic point (25.4 / 72): the document margin is
// set in points.
constexpr double kMillimetresPerPoint = 0.35277777777777775;
constexpr double kPointsPerInch = 72;

} // namespace

void setUpReceiptPrinter(QPrinter &printer)
{
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void layOutReceipt(QTextDocument &document, const QPrinter &printer, const QString &text, bool html,
                   int margemMm)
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
}

int imprimir(const QString &text, bool html)
{
    QPrinter printer(QPrinter::ScreenResolution);
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        qCDebug(lcOrders) << "sem impressora instalada";
        return 0;
    }
    setUpReceiptPrinter(printer);

    const StationSettings &settings = stationSettings();
    const bool choose = settings.impressoras.isEmpty();
    if (choose) {
        QPrintDialog dialog(&printer);
        dialog.setWindowTitle(QStringLiteral("Imprimir Pedido"));
        if (dialog.exec() != QDialog::Accepted)
            return 0;
    }

    QTextDocument document;
    layOutReceipt(document, printer, text, html, settings.margem);

    if (choose) {
        document.print(&printer);
        return 1;
    }
    int copies = 0;
    for (const QString &name : settings.impressoras) {
        if (name.isEmpty())
            continue;
        printer.setPrinterName(name);
        document.print(&printer);
        qCDebug(lcOrders) << "impresso em" << name;
        ++copies;
    }
    return copies;
}
