#pragma once

#include <QString>

class QPrinter;
class QTextDocument;

// Puts a text (the order receipt) on the configured receipt printers: one
// copy on each name of stationSettings().impressoras, in order, with the
// document margin taken from `margem` in millimetres. Without configured
// printers the operator chooses one in the print dialog "Imprimir Pedido".
// An empty printer name prints nothing there, so a station with both printer
// boxes left empty prints nothing and asks nothing. When the system has no
// printer at all nothing happens.
//
// Returns the number of copies handed to the printing system.
int imprimir(const QString &text, bool html);

// The layout every receipt gets, whatever the printer, in two steps that
// imprimir takes and tests repeat on a PDF printer:
// the printer prints the whole page with no page margins of its own ...
void setUpReceiptPrinter(QPrinter &printer);
// ... and the document is laid out on the printer's page rectangle, with a
// document margin of `margemMm` millimetres on paper, holding the text as
// HTML or as plain text.
void layOutReceipt(QTextDocument &document, const QPrinter &printer, const QString &text, bool html,
                   int margemMm);
