#pragma once

#include <QString>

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
