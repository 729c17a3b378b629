/*
 * Turns each platform operation into an ApiCall value holding a verb, a path and a JSON body.
 * sendCall() alone passes those values to apiSend; the builders never send. Paths come from
 * buildPath(), which writes text parameters as one percent-encoded segment each and all other
 * parameters as decimal integers. Replies to writes and to checkSku are judged by
 * writeSucceeded(), which accepts only a status that is the JSON boolean true.
 */
#include "platform/catalogue.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QUrl>

#include "platform/platformclient.h"
#include "platform/requestcore.h"

namespace {

QString apiKey()
{
    // Read on every send, so each call uses whatever key platformClient() holds at that moment.
    return platformClient().apiKey;
}

// A write (and checkSku) succeeded only when the reply says so with the JSON value true;
// "true" as text, 1 or a missing key are failures.
bool replyStatus(const QJsonDocument &reply)
{
    // object() of a non-object document is empty, so an array or empty reply counts as failure.
    const QJsonValue status = reply.object().value(QStringLiteral("status"));
    return status.isBool() && status.toBool();
}

QString priceText(double price)
{
    // Always two decimals: 12.5 becomes "12.50" and 3.456 becomes "3.46".
    return QString::number(price, 'f', 2);
}

} // namespace

QString buildPath(const QString &fixed, const QVariantList &params)
{
    QStringList segments;
    segments.reserve(params.size());
    // Each parameter becomes one segment. A QString is UTF-8 percent-encoded, with "/" becoming
    // %2F. Anything else goes through toLongLong, so int and qint64 print in decimal and a
    // non-number gives 0. For example, ("/api/x/", {7, "a b"}) gives "/api/x/7/a%20b".
    for (const QVariant &param : params) {
        if (param.userType() == QMetaType::QString)
            segments.append(QString::fromLatin1(QUrl::toPercentEncoding(param.toString())));
        else
            segments.append(QString::number(param.toLongLong()));
    }
    // With no parameters the join is empty and the path is `fixed` unchanged.
    return fixed + segments.join(QLatin1Char('/'));
}

QString passwordDigest(const QString &password)
{
    // toHex gives lower-case digits, and MD5's 16 bytes give 32 of them.
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The operations as requests.

ApiCall getMerchantIdCall(const QString &user, const QString &digest)
{
    // Both are texts, so each is percent-encoded into its own segment.
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/merchants/getid/"), {user, digest}), QJsonObject()};
}

ApiCall updateStatusCall(int idPizzaria, int state)
{
    // Logs the requested state under lcPlatform before the call is built.
    qCDebug(lcPlatform).noquote() << QStringLiteral("atualizaStatusApi ") + QString::number(state);
    QJsonObject body;
    // Every state other than 1, including 0 and negatives, is sent as "CLOSED".
    body.insert(QStringLiteral("status"), state == 1 ? QStringLiteral("OPEN") : QStringLiteral("CLOSED"));
    body.insert(QStringLiteral("id_pizzaria"), idPizzaria);
    // No path parameters: the merchant id travels in the body.
    return {ApiVerb::Put, buildPath(QStringLiteral("/api/merchants/status")), body};
}

ApiCall getMerchantStatusCall(int idPizzaria)
{
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/merchants/getstatus2/"), {idPizzaria}), QJsonObject()};
}

ApiCall updateWaitCall(int idPizzaria, int espera)
{
    QJsonObject body;
    // These merchant writes name the merchant "id" in the body, where the status write uses
    // "id_pizzaria".
    body.insert(QStringLiteral("id"), idPizzaria);
    body.insert(QStringLiteral("espera"), espera);
    return {ApiVerb::Put, buildPath(QStringLiteral("/api/merchants/wait")), body};
}

ApiCall updateTakeOffCall(int idPizzaria, int takeoff)
{
    QJsonObject body;
    body.insert(QStringLiteral("id"), idPizzaria);
    body.insert(QStringLiteral("takeoff"), takeoff);
    return {ApiVerb::Put, buildPath(QStringLiteral("/api/merchants/takeoff")), body};
}

ApiCall readDailyShiftsCall(int idPizzaria, int dayOfWeek)
{
    // Both integers become decimal segments, merchant first, then the day.
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/merchants/getdiario/"), {idPizzaria, dayOfWeek}),
            QJsonObject()};
}

ApiCall checkOpenOrderCall(int idPizzaria)
{
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/orders/checkopen/"), {idPizzaria}), QJsonObject()};
}

ApiCall readOrderListCall(int idPizzaria, qint64 start, qint64 end)
{
    // start and end are qint64 and go through toLongLong, so large values are written in full.
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/orders/orderlist/"), {idPizzaria, start, end}), QJsonObject()};
}

ApiCall readTelegramTokenCall(int idPizzaria)
{
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/merchants/lertokentelegram/"), {idPizzaria}), QJsonObject()};
}

QString telegramToken(const QJsonDocument &reply)
{
    // A missing key or a non-text value gives an empty string.
    return reply.object().value(QStringLiteral("twitter")).toString();
}

ApiCall readOrderCall(int idPizzaria, int order)
{
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/orders/readorder/"), {idPizzaria, order}), QJsonObject()};
}

ApiCall readUserOrderCall(int idPizzaria, int order)
{
    // Same parameters as readOrderCall; only the path differs.
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/orders/userorder/"), {idPizzaria, order}), QJsonObject()};
}

ApiCall updateOrderStatusCall(int order, int status, const QString &infoFinal)
{
    QJsonObject body;
    // status and order go as JSON numbers, info_final as text.
    body.insert(QStringLiteral("status"), status);
    body.insert(QStringLiteral("id_pedido"), order);
    body.insert(QStringLiteral("info_final"), infoFinal);
    return {ApiVerb::Put, buildPath(QStringLiteral("/api/orders/orderstatus")), body};
}

ApiCall readMenusCall(int idPizzaria)
{
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/itens/menu/"), {idPizzaria}), QJsonObject()};
}

ApiCall readTypesCall(int idPizzaria)
{
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/itens/lertipo/"), {idPizzaria}), QJsonObject()};
}

ApiCall readSizesCall(int idPizzaria)
{
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/itens/lertamanho/"), {idPizzaria}), QJsonObject()};
}

ApiCall readItemsByStatusCall(int menu, int category, int size, int status, const QString &filter)
{
    // filter is the last segment; an empty filter leaves the path ending in "/".
    return {ApiVerb::Get,
            buildPath(QStringLiteral("/api/itens/leritensmenubystatus/"), {menu, category, size, status, filter}),
            QJsonObject()};
}

ApiCall readItemsByStatus2Call(int menu, const QString &category, const QString &size, int status,
                               const QString &filter)
{
    // Category and size are texts here and get percent-encoded, unlike the integer variant.
    return {ApiVerb::Get,
            buildPath(QStringLiteral("/api/itens/leritensmenubystatus2/"), {menu, category, size, status, filter}),
            QJsonObject()};
}

ApiCall readItemsByHappyHourCall(int menu, int category, int size, const QString &filter)
{
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/itens/leritensmenubyhh/"), {menu, category, size, filter}),
            QJsonObject()};
}

ApiCall checkSkuCall(int idPizzaria, const QString &code)
{
    // The code is encoded, so a "/" in it stays inside one segment.
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/itens/checksku/"), {idPizzaria, code}), QJsonObject()};
}

ApiCall updatePriceByIdCall(int idPrecoItem, double price)
{
    QJsonObject body;
    // The price goes as two-decimal text; the id as a JSON number.
    body.insert(QStringLiteral("preco"), priceText(price));
    body.insert(QStringLiteral("id_precoitem"), idPrecoItem);
    return {ApiVerb::Put, buildPath(QStringLiteral("/api/itens/pricebyid")), body};
}

ApiCall updateStatusByIdCall(int idCardapio, int ativo)
{
    QJsonObject body;
    // ativo is sent as decimal text: 1 gives "1".
    body.insert(QStringLiteral("ativo"), QString::number(ativo));
    body.insert(QStringLiteral("id_cardapio"), idCardapio);
    return {ApiVerb::Put, buildPath(QStringLiteral("/api/itens/statusbyid")), body};
}

ApiCall editItemCall(const ItemEdit &item)
{
    QJsonObject body;
    body.insert(QStringLiteral("id_itemcardapio"), item.idItemCardapio);
    body.insert(QStringLiteral("nome_item"), item.nomeItem);
    body.insert(QStringLiteral("descricao_item"), item.descricaoItem);
    body.insert(QStringLiteral("id_tipocardapio"), item.idTipoCardapio);
    body.insert(QStringLiteral("id_precoitem"), item.idPrecoItem);
    body.insert(QStringLiteral("id_tamanho"), item.idTamanho);
    // Here preco is a JSON number, unlike the two-decimal text of the price writes.
    body.insert(QStringLiteral("preco"), item.preco);
    body.insert(QStringLiteral("id"), item.id);
    body.insert(QStringLiteral("id_cardapio"), item.idCardapio);
    body.insert(QStringLiteral("info_cardapio"), item.infoCardapio);
    return {ApiVerb::Put, buildPath(QStringLiteral("/api/itens/edititem")), body};
}

ApiCall insertItemCall(int idPizzaria, const ItemInsert &item)
{
    QJsonObject body;
    body.insert(QStringLiteral("nome"), item.nome);
    body.insert(QStringLiteral("descricao"), item.descricao);
    body.insert(QStringLiteral("tipo"), item.tipo);
    body.insert(QStringLiteral("tamanho"), item.tamanho);
    body.insert(QStringLiteral("preco"), item.preco);
    body.insert(QStringLiteral("id"), item.id);
    body.insert(QStringLiteral("menu"), item.menu);
    body.insert(QStringLiteral("semana"), item.semana);
    body.insert(QStringLiteral("mask_cardapio"), item.maskCardapio);
    body.insert(QStringLiteral("info_cardapio"), item.infoCardapio);
    // The item code appears twice: percent-encoded in the path and unchanged in the body.
    return {ApiVerb::Post, buildPath(QStringLiteral("/api/itens/insitem/"), {idPizzaria, item.id}), body};
}

ApiCall updateHappyHourCall(int idPizzaria, int idPreco, double price, qint64 start, qint64 end, int diaSemana)
{
    QJsonObject body;
    body.insert(QStringLiteral("id_preco"), idPreco);
    // The price is two-decimal text, while start, end and diasemana go as JSON numbers.
    body.insert(QStringLiteral("preco"), priceText(price));
    body.insert(QStringLiteral("start"), start);
    body.insert(QStringLiteral("end"), end);
    body.insert(QStringLiteral("diasemana"), diaSemana);
    return {ApiVerb::Put, buildPath(QStringLiteral("/api/itens/happyhourbyidpreco/"), {idPizzaria}), body};
}

ApiCall readHolidaysCall(int idPizzaria)
{
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/itens/feriado/"), {idPizzaria}), QJsonObject()};
}

ApiCall insertHolidayCall(int idPizzaria, const QString &data, const QString &descricao)
{
    QJsonObject body;
    body.insert(QStringLiteral("data"), data);
    body.insert(QStringLiteral("descricao"), descricao);
    // Insert is a POST and update a PUT on the same path.
    return {ApiVerb::Post, buildPath(QStringLiteral("/api/itens/feriado/"), {idPizzaria}), body};
}

ApiCall updateHolidayCall(int idPizzaria, const QString &data)
{
    QJsonObject body;
    body.insert(QStringLiteral("data"), data);
    // Only the date is sent for an update; no description goes with it.
    return {ApiVerb::Put, buildPath(QStringLiteral("/api/itens/feriado/"), {idPizzaria}), body};
}

ApiCall readNotificationAuthCall(int idPizzaria)
{
    return {ApiVerb::Get, buildPath(QStringLiteral("/api/apps/lernotifauth/"), {idPizzaria}), QJsonObject()};
}

void sendCall(const ApiCall &call, const QObject *context, ApiReply done)
{
    // The key is read at send time and done is moved into apiSend.
    apiSend(call.verb, call.body, call.path, apiKey(), context, std::move(done));
}

bool writeSucceeded(const QJsonDocument &reply)
{
    // The same test replyStatus applies: only a JSON true status counts.
    return replyStatus(reply);
}
