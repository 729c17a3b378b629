#pragma once

#include <functional>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantList>

#include "platform/requestcore.h"

// The catalogue of platform operations: one builder per endpoint use. A
// builder (the `...Call` functions) makes the request: its verb, its path and
// the JSON body of a write. sendCall() queues it and hands the answer to a
// function once it has arrived; writeSucceeded() reads a write's answer.
// Every operation sends the configured API key (platformClient().apiKey).
//
// Nothing here waits for an answer.
//
// Text path parameters are percent-encoded as one path segment each, so a
// "/", "?", "#" or "%" in a user name, item code or filter reaches the
// platform as part of that parameter instead of adding segments or cutting
// the address short.

// The path of an operation: `fixed` (ending in "/" when there are parameters)
// followed by the parameters separated by "/". Integers are written in
// decimal; texts are percent-encoded as one segment (an empty text stays
// empty, so an empty last parameter leaves the trailing "/").
QString buildPath(const QString &fixed, const QVariantList &params = QVariantList());

// The log-in digest: MD5 of the password's UTF-8 bytes, 32 lower-case hex digits.
QString passwordDigest(const QString &password);

// Body of editItem: every key is always sent.
struct ItemEdit
{
    int idItemCardapio = 0; // "id_itemcardapio"
    QString nomeItem; // "nome_item"
    QString descricaoItem; // "descricao_item"
    int idTipoCardapio = 0; // "id_tipocardapio"
    int idPrecoItem = 0; // "id_precoitem"
    int idTamanho = 0; // "id_tamanho"
    double preco = 0; // "preco", sent as a JSON number
    QString id; // "id", the item code
    int idCardapio = 0; // "id_cardapio"
    int infoCardapio = 0; // "info_cardapio"
};

// Body of insertItem: every key is always sent. `id` is also the second path
// parameter.
struct ItemInsert
{
    QString nome; // "nome"
    QString descricao; // "descricao"
    int tipo = 0; // "tipo", category id
    int tamanho = 0; // "tamanho", size id
    double preco = 0; // "preco", sent as a JSON number
    QString id; // "id", the item code
    int menu = 0; // "menu"
    int semana = 0; // "semana", week-day setting
    int maskCardapio = 0; // "mask_cardapio"
    int infoCardapio = 0; // "info_cardapio"
};

// An operation as a request: what the request core sends.
struct ApiCall
{
    ApiVerb verb = ApiVerb::Get;
    QString path;
    QJsonObject body;
};

// The operations as requests. Reads are answered with the reply document;
// writes (and checkSku, whose answer is the same boolean "status") are read
// with writeSucceeded.

// Merchant (shop) operations.
// `digest` is passwordDigest() of the configured password: the caller
// computes it, so the password itself never reaches this layer.
ApiCall getMerchantIdCall(const QString &user, const QString &digest);
// Sends "OPEN" for state 1 and "CLOSED" for every other state; its debug
// line keeps the platform's own name, "atualizaStatusApi".
ApiCall updateStatusCall(int idPizzaria, int state);
ApiCall getMerchantStatusCall(int idPizzaria);
ApiCall updateWaitCall(int idPizzaria, int espera);
ApiCall updateTakeOffCall(int idPizzaria, int takeoff);
ApiCall readDailyShiftsCall(int idPizzaria, int dayOfWeek);
ApiCall readTelegramTokenCall(int idPizzaria);
// The answer's "twitter" text; empty when there is none.
QString telegramToken(const QJsonDocument &reply);

// Order operations.
ApiCall checkOpenOrderCall(int idPizzaria);
ApiCall readOrderListCall(int idPizzaria, qint64 start, qint64 end);
ApiCall readOrderCall(int idPizzaria, int order);
ApiCall readUserOrderCall(int idPizzaria, int order);
ApiCall updateOrderStatusCall(int order, int status, const QString &infoFinal);

// Menu item operations.
ApiCall readMenusCall(int idPizzaria);
ApiCall readTypesCall(int idPizzaria);
ApiCall readSizesCall(int idPizzaria);
ApiCall readItemsByStatusCall(int menu, int category, int size, int status, const QString &filter);
ApiCall readItemsByStatus2Call(int menu, const QString &category, const QString &size, int status,
                               const QString &filter);
ApiCall readItemsByHappyHourCall(int menu, int category, int size, const QString &filter);
// Answered "status" true when the item code is already in use.
ApiCall checkSkuCall(int idPizzaria, const QString &code);
// The price goes as text with two decimals.
ApiCall updatePriceByIdCall(int idPrecoItem, double price);
// `ativo` goes as text.
ApiCall updateStatusByIdCall(int idCardapio, int ativo);
ApiCall editItemCall(const ItemEdit &item);
ApiCall insertItemCall(int idPizzaria, const ItemInsert &item);
ApiCall updateHappyHourCall(int idPizzaria, int idPreco, double price, qint64 start, qint64 end, int diaSemana);
ApiCall readHolidaysCall(int idPizzaria);
// `data` is the day as "dd/MM".
ApiCall insertHolidayCall(int idPizzaria, const QString &data, const QString &descricao);
ApiCall updateHolidayCall(int idPizzaria, const QString &data);

// App operations.
ApiCall readNotificationAuthCall(int idPizzaria);

// Queues `call` with the configured API key (apiSend): `done` runs with the
// answer on the GUI thread, unless `context` was given and is gone by then.
void sendCall(const ApiCall &call, const QObject *context, ApiReply done);
// A write's answer says it succeeded: "status" is the JSON value true.
bool writeSucceeded(const QJsonDocument &reply);

// What a caller of a write hears: whether the platform accepted it.
using WriteReply = std::function<void(bool ok)>;
