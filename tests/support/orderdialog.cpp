/*
 * Stands in for a station around an order dialog. DialogStation hands the dialog callbacks for its
 * internet flag and its announced orders, plus the shared action owner. The wait helpers spin the
 * event loop until the dialog or the request core reports back.
 */
#include "orderdialog.h"

#include <memory>

#include <QDateTime>
#include <QPair>
#include <QTest>

#include "orders/pedido.h"
#include "orders/printing.h"
#include "platform/requestcore.h"

DialogStation::DialogStation()
    : actions(std::make_shared<OrderActions>())
{
    actions->setPrint([](const QString &receipt, int order) { imprimir(receipt, true, order); });
}

void DialogStation::attach(Pedido &dialog)
{
    dialog.setStationView([this] { return internet; },
                          [this](int order) { return announcements.take(order, QDateTime::currentMSecsSinceEpoch()); },
                          actions.get());
}

bool showOrder(Pedido &dialog, int number, bool newOrders, int restaurant)
{
    // Shared with the handler, which may come after a wait that gave up.
    auto answer = std::make_shared<QPair<bool, bool>>(false, false); // answered, shown
    dialog.mostrarPedido(number, restaurant, newOrders, [answer](bool shown) { *answer = {true, shown}; });
    // True only when the callback ran within 15 s and said the order was shown.
    return QTest::qWaitFor([answer] { return answer->first; }, 15000) && answer->second;
}

bool statusWriteHandled(const Pedido &dialog)
{
    // Both the dialog's own status write and the request core must be idle.
    return QTest::qWaitFor([&dialog] { return !dialog.isWritingStatus() && !apiBusy(); }, 15000);
}
