#pragma once

#include <QString>

class QPrinter;
class QTextDocument;

// Puts a text (the order receipt) on the configured receipt printers: one
// copy on each name of stationSettings().impressoras, in order, laid out on
// that printer's own page with the document margin taken from `margem` in
// millimetres. Without configured printers the operator chooses one in the
// print dialog "Imprimir Pedido" (when the system has no printer at all
// nothing happens). An empty printer name prints nothing there, so a
// station with both printer boxes left empty prints nothing and asks
// nothing. A configured printer the system does not have gets no copy, and
// no other printer gets it in its place: an HTML receipt is recorded with
// the print monitor as not printed ("impressora não encontrada").
//
// Every copy is a print job with a title of its own (receiptJobName); when a
// print monitor runs, it follows each job of an HTML receipt until the
// printing system reports it printed. `pedido` names the order in what the
// operator is told when a receipt does not come out.
//
// Returns the number of copies handed to the printing system now; the copy
// of the print dialog, which opens and returns at once, is printed once the
// operator accepts it and is not counted.
int imprimir(const QString &text, bool html, int pedido = 0);

// A title no other print job has: order, printer and a random part.
QString receiptJobName(int pedido, const QString &printer);

// Prints an HTML receipt again on one printer, laid out as imprimir lays it
// out, as one job titled `jobName`. False (and nothing printed) when the
// printer is not installed.
bool reprintReceipt(const QString &printer, const QString &html, const QString &jobName);

// The layout every receipt gets, whatever the printer, in two steps that
// imprimir takes and tests repeat on a PDF printer:
// the printer prints the whole page with no page margins of its own ...
void setUpReceiptPrinter(QPrinter &printer);
// ... and the document is laid out on the printer's page rectangle, with a
// document margin of `margemMm` millimetres on paper, holding the text as
// HTML or as plain text.
void layOutReceipt(QTextDocument &document, const QPrinter &printer, const QString &text, bool html, int margemMm);
