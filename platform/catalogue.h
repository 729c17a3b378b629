#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantList>

#include "platform/requestcore.h"

// The catalogue of platform operations: one function per endpoint use. Each
// builds the path, builds the JSON body of a write, calls a request function
// and turns the answer into what its callers need. Reads return the reply
// document (null on any failure); writes return the reply's "status" read as
// a JSON boolean, false on any failure. Every operation sends the configured
// API key (platformClient().apiKey).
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
    int idItemCardapio = 0;   // "id_itemcardapio"
    QString nomeItem;         // "nome_item"
    QString descricaoItem;    // "descricao_item"
    int idTipoCardapio = 0;   // "id_tipocardapio"
    int idPrecoItem = 0;      // "id_precoitem"
    int idTamanho = 0;        // "id_tamanho"
    double preco = 0;         // "preco", sent as a JSON number
    QString id;               // "id", the item code
    int idCardapio = 0;       // "id_cardapio"
    int infoCardapio = 0;     // "info_cardapio"
};

// Body of insertItem: every key is always sent. `id` is also the second path
// parameter.
struct ItemInsert
{
    QString nome;             // "nome"
    QString descricao;        // "descricao"
    int tipo = 0;             // "tipo", category id
    int tamanho = 0;          // "tamanho", size id
    double preco = 0;         // "preco", sent as a JSON number
    QString id;               // "id", the item code
    int menu = 0;             // "menu"
    int semana = 0;           // "semana", week-day setting
    int maskCardapio = 0;     // "mask_cardapio"
    int infoCardapio = 0;     // "info_cardapio"
};

// An operation as a request: what the request core sends.
struct ApiCall
{
    ApiVerb verb = ApiVerb::Get;
    QString path;
    QJsonObject body;
};

// The operations the station core sends without waiting; their answers are
// read as the waiting functions below read them (writeSucceeded for writes).
ApiCall getMerchantIdCall(const QString &user, const QString &digest);
ApiCall atualizaStatusCall(int idPizzaria, int state);
ApiCall getMerchantStatusCall(int idPizzaria);
ApiCall updateWaitCall(int idPizzaria, int espera);
ApiCall updateTakeOffCall(int idPizzaria, int takeoff);
ApiCall readDailyShiftsCall(int idPizzaria, int dayOfWeek);
ApiCall checkOpenOrderCall(int idPizzaria);
ApiCall readOrderListCall(int idPizzaria, qint64 start, qint64 end);

// Queues `call` with the configured API key (apiSend).
void sendCall(const ApiCall &call, const QObject *context, ApiReply done);
// A write's answer says it succeeded: "status" is the JSON value true.
bool writeSucceeded(const QJsonDocument &reply);

// Merchant (shop) operations.
// `digest` is passwordDigest() of the configured password: the caller
// computes it, so the password itself never reaches this layer.
QJsonDocument getMerchantId(const QString &user, const QString &digest);
// Sends "OPEN" for state 1 and "CLOSED" for every other state.
bool atualizaStatusApi(int idPizzaria, int state);
QJsonDocument getMerchantStatus(int idPizzaria);
bool updateWait(int idPizzaria, int espera);
bool updateTakeOff(int idPizzaria, int takeoff);
QJsonDocument readDailyShifts(int idPizzaria, int dayOfWeek);
// The reply's "twitter" text; empty on failure.
QString readTelegramToken(int idPizzaria);

// Order operations.
QJsonDocument checkOpenOrder(int idPizzaria);
QJsonDocument readOrderList(int idPizzaria, qint64 start, qint64 end);
QJsonDocument readOrder(int idPizzaria, int order);
QJsonDocument readUserOrder(int idPizzaria, int order);
bool updateOrderStatus(int order, int status, const QString &infoFinal);

// Menu item operations.
QJsonDocument readMenus(int idPizzaria);
QJsonDocument readTypes(int idPizzaria);
QJsonDocument readSizes(int idPizzaria);
QJsonDocument readItemsByStatus(int menu, int category, int size, int status, const QString &filter);
QJsonDocument readItemsByStatus2(int menu, const QString &category, const QString &size, int status,
                                 const QString &filter);
QJsonDocument readItemsByHappyHour(int menu, int category, int size, const QString &filter);
// True when the item code is already in use.
bool checkSku(int idPizzaria, const QString &code);
bool updatePriceById(int idPrecoItem, double price);
bool updateStatusById(int idCardapio, int ativo);
bool editItem(const ItemEdit &item);
bool insertItem(int idPizzaria, const ItemInsert &item);
bool updateHappyHour(int idPizzaria, int idPreco, double price, qint64 start, qint64 end, int diaSemana);
QJsonDocument readHolidays(int idPizzaria);
// `data` is the day as "dd/MM".
bool insertHoliday(int idPizzaria, const QString &data, const QString &descricao);
bool updateHoliday(int idPizzaria, const QString &data);

// App operations.
QJsonDocument readNotificationAuth(int idPizzaria);
