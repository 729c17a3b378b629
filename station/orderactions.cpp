/*
 * Tracks operator status writes by order number. start() records the order as busy and sends the
 * write with this object as the answer's context. finish() frees the order, then on success
 * publishes and prints, and emits written() for every answer.
 */
#include "station/orderactions.h"

#include "platform/catalogue.h"
#include "station/brokerpublisher.h"
#include "station/stationlog.h"
#include "station/stationmessages.h"

OrderActions::OrderActions(QObject *parent)
    : QObject(parent)
{ }

OrderActions::~OrderActions() = default;

void OrderActions::setPrint(Print print)
{
    m_print = std::move(print);
}

bool OrderActions::start(const Request &request)
{
    if (m_busy.contains(request.order))
        return false;
    // The order stays busy until finish(); the request, shared publisher included, is copied into
    // the answer's callback and so outlives the caller's copy.
    m_busy.insert(request.order, request.status);
    // This object, not the window that asked, is the answer's context: the
    // answer is handled as long as the station lives.
    sendCall(updateOrderStatusCall(request.order, request.status, request.remark), this,
             [this, request](const QJsonDocument &reply) { finish(request, writeSucceeded(reply)); });
    return true;
}

void OrderActions::finish(const Request &request, bool ok)
{
    // Freed before written() is emitted, so a slot reacting to it can start a new action on the
    // same order.
    m_busy.remove(request.order);
    if (!ok) {
        qCWarning(lcOrders).noquote()
            << QStringLiteral("pedido %1: status %2 não gravado na plataforma").arg(request.order).arg(request.status);
    } else {
        // Only a change the platform recorded is announced and printed.
        if (request.publisher)
            request.publisher->enviarMsg(orderStatusMessage(request.restaurant, request.order, request.status));
        qCDebug(lcOrders) << "enviou mensagem";
        if (!request.receipt.isEmpty() && m_print)
            m_print(request.receipt, request.order);
    }
    emit written(request.order, request.status, ok);
}

QString orderActionFailedText(int order, int status)
{
    // Any status other than OrderApproved and OrderCancelled reads as handed to delivery.
    const QString what = status == OrderApproved ? QStringLiteral("aprovado")
        : status == OrderCancelled               ? QStringLiteral("cancelado")
                                                 : QStringLiteral("marcado como entregue");
    return QStringLiteral("Pedido %1 NÃO foi %2 no site!").arg(order).arg(what);
}
