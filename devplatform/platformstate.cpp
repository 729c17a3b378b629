/*
 * PlatformState holds one restaurant's data in memory (restaurant record, shifts, menus, types,
 * sizes, items, holidays and orders) and answers the REST operations against it. loadSeed builds a
 * fresh state from a JSON seed and takes it over only when the whole seed is valid. handle()
 * matches a method and path segments against a static route table, parses non-GET bodies as JSON
 * objects, and calls one handler member per operation; each handler returns a Reply whose body is
 * compact JSON. Order creation and status changes do not publish anything themselves: they append
 * broker messages to a list that the caller sends on. Prices go out as two-decimal texts, or as
 * numbers when the restaurant sets "numeric_prices".
 */
#include "platformstate.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

namespace devplatform {

namespace {

    // Reply bodies are always compact JSON, without indentation or newlines.
    QByteArray json(const QJsonObject &object)
    {
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    QByteArray json(const QJsonArray &array)
    {
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    }

    // Builds a successful reply carrying only a body. r.status keeps Reply's default, which only
    // failure() overrides.
    Reply ok(const QJsonObject &object)
    {
        Reply r;
        r.body = json(object);
        return r;
    }

    Reply ok(const QJsonArray &array)
    {
        Reply r;
        r.body = json(array);
        return r;
    }

    // The {"status": true} body that every successful write operation answers with.
    Reply written()
    {
        return ok(QJsonObject {{QStringLiteral("status"), true}});
    }

    // Error replies share one body shape through errorBody: {"status": false, "message": ...}.
    Reply failure(int status, const QString &message)
    {
        Reply r;
        r.status = status;
        r.body = errorBody(message);
        return r;
    }

    Reply unknownMerchant()
    {
        return failure(404, QStringLiteral("estabelecimento não encontrado"));
    }

    Reply badField(const QString &key)
    {
        return failure(400, QStringLiteral("campo ausente ou inválido: %1").arg(key));
    }

    // Integer JSON number (no fraction), as the station's int and epoch keys.
    bool readInt(const QJsonObject &o, const QString &key, qint64 *out)
    {
        const QJsonValue v = o.value(key);
        if (!v.isDouble())
            return false;
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
            return false;
        *out = static_cast<qint64>(d);
        return true;
    }

    // Narrows the 64-bit reading to int. A value such as 3000000000 passes the qint64 check but is
    // refused here.
    bool readInt(const QJsonObject &o, const QString &key, int *out)
    {
        qint64 v = 0;
        if (!readInt(o, key, &v) || v < INT_MIN || v > INT_MAX)
            return false;
        *out = static_cast<int>(v);
        return true;
    }

    bool readText(const QJsonObject &o, const QString &key, QString *out)
    {
        const QJsonValue v = o.value(key);
        if (!v.isString())
            return false;
        *out = v.toString();
        return true;
    }

    // Unlike readInt, fractions are allowed; only non-numbers and non-finite values are refused.
    // For example 12.5 is read as 12.5.
    bool readNumber(const QJsonObject &o, const QString &key, double *out)
    {
        const QJsonValue v = o.value(key);
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return false;
        *out = v.toDouble();
        return true;
    }

    // A price sent as text ("12.50"): a non-negative decimal number.
    bool readPriceText(const QJsonObject &o, const QString &key, double *out)
    {
        QString text;
        if (!readText(o, key, &text))
            return false;
        static const QRegularExpression re(QStringLiteral("^\\d+(\\.\\d+)?$"));
        if (!re.match(text.trimmed()).hasMatch())
            return false;
        *out = text.trimmed().toDouble();
        return true;
    }

    // At most 18 digits with an optional leading minus, so toLongLong can never overflow. A plus
    // sign and surrounding spaces are refused, while leading zeros are allowed ("007" gives 7).
    bool parseInt(const QString &text, qint64 *out)
    {
        static const QRegularExpression re(QStringLiteral("^-?\\d{1,18}$"));
        if (!re.match(text).hasMatch())
            return false;
        *out = text.toLongLong();
        return true;
    }

    bool parseInt(const QString &text, int *out)
    {
        qint64 v = 0;
        if (!parseInt(text, &v) || v < INT_MIN || v > INT_MAX)
            return false;
        *out = static_cast<int>(v);
        return true;
    }

    // Always two decimals: 12.5 becomes "12.50" and 7 becomes "7.00".
    QString money(double value)
    {
        return QString::number(value, 'f', 2);
    }

    // Formats in the machine's local time zone, so the same epoch reads differently on hosts set
    // to different zones.
    QString localTime(qint64 epoch, const QString &format)
    {
        return QDateTime::fromSecsSinceEpoch(epoch).toString(format);
    }

    // Day and month as the holiday list keeps them; February 29 is allowed.
    bool validHolidayDate(const QString &text)
    {
        static const QRegularExpression re(QStringLiteral("^(\\d{2})/(\\d{2})$"));
        const QRegularExpressionMatch m = re.match(text);
        if (!m.hasMatch())
            return false;
        return QDate(2000, m.captured(2).toInt(), m.captured(1).toInt()).isValid();
    }

    // Every order stores exactly these keys as text; createOrder fills each one, either from the
    // given fields or from its defaults.
    const QStringList &orderTextKeys()
    {
        static const QStringList keys = {
            QStringLiteral("nome_user"),   QStringLiteral("userfone"),     QStringLiteral("cpf"),
            QStringLiteral("rua"),         QStringLiteral("numero"),       QStringLiteral("apto_num"),
            QStringLiteral("complemento"), QStringLiteral("bairro"),       QStringLiteral("cidade"),
            QStringLiteral("referencia"),  QStringLiteral("info_final"),   QStringLiteral("valor"),
            QStringLiteral("desconto"),    QStringLiteral("taxa_entrega"), QStringLiteral("modopag"),
            QStringLiteral("troco_txt"),   QStringLiteral("descricao"),
        };
        return keys;
    }

    // Turns a JSON value into stored text. Whole numbers get no decimals and fractional ones get
    // two, so 49 becomes "49" and 49.9 becomes "49.90". Booleans, null, arrays and objects become
    // an empty string.
    QString jsonText(const QJsonValue &v)
    {
        if (v.isString())
            return v.toString();
        if (v.isDouble())
            return QString::number(v.toDouble(), 'f', std::floor(v.toDouble()) == v.toDouble() ? 0 : 2);
        return QString();
    }

} // namespace

QByteArray errorBody(const QString &message)
{
    return json(QJsonObject {{QStringLiteral("status"), false}, {QStringLiteral("message"), message}});
}

// Statuses outside 0..3 give an empty word.
QString statusWord(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("PEDIDO NOVO");
    case 1:
        return QStringLiteral("Aprovado");
    case 2:
        return QStringLiteral("Cancelado");
    case 3:
        return QStringLiteral("Saiu para entrega");
    default:
        return QString();
    }
}

// All reading goes into the local `fresh`, which is assigned to *this only at the end. A seed that
// fails any check therefore returns false and leaves the current state as it was.
bool PlatformState::loadSeed(const QByteArray &data, qint64 now, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (!doc.isObject()) {
        *error = QStringLiteral("seed is not a JSON object: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject seed = doc.object();
    const QJsonObject restaurant = seed.value(QStringLiteral("restaurant")).toObject();
    // A missing or non-numeric "id_pizzaria" reads as 0, which the positive-id check below
    // refuses.
    const int id = restaurant.value(QStringLiteral("id_pizzaria")).toInt();
    for (const char *key : {"user", "password_md5", "api_key"}) {
        if (restaurant.value(QLatin1String(key)).toString().isEmpty()) {
            *error = QStringLiteral("seed restaurant lacks \"%1\"").arg(QLatin1String(key));
            return false;
        }
    }
    if (id <= 0) {
        *error = QStringLiteral("seed restaurant lacks a positive \"id_pizzaria\"");
        return false;
    }

    PlatformState fresh;
    fresh.m_restaurantId = id;
    fresh.m_restaurant = restaurant;
    fresh.m_shifts = seed.value(QStringLiteral("shifts")).toObject();
    fresh.m_menus = seed.value(QStringLiteral("menus")).toArray();
    fresh.m_types = seed.value(QStringLiteral("types")).toArray();
    fresh.m_sizes = seed.value(QStringLiteral("sizes")).toArray();

    // The local calendar date of `now`; the happy-hour rows below are placed relative to it.
    const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
    for (const QJsonValue &v : seed.value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = v.toObject();
        Item item;
        item.idCardapio = o.value(QStringLiteral("id_cardapio")).toInt();
        item.idPrecoItem = o.value(QStringLiteral("id_precoitem")).toInt();
        item.idItemCardapio = o.value(QStringLiteral("id_itemcardapio")).toInt();
        item.code = o.value(QStringLiteral("id")).toString();
        item.name = o.value(QStringLiteral("nome_item")).toString();
        item.description = o.value(QStringLiteral("descricao_item")).toString();
        item.price = o.value(QStringLiteral("preco")).toDouble();
        item.weekDays = o.value(QStringLiteral("dia_semana")).toInt();
        item.typeId = o.value(QStringLiteral("id_tipocardapio")).toInt();
        item.sizeId = o.value(QStringLiteral("id_tamanho")).toInt();
        item.menuId = o.value(QStringLiteral("id_menu")).toInt();
        item.mask = o.value(QStringLiteral("mask_cardapio")).toInt();
        item.flags = o.value(QStringLiteral("info_cardapio")).toInt();
        // An item without "ativo" is active (1). Other missing numbers read as 0 and missing texts
        // as empty.
        item.active = o.value(QStringLiteral("ativo")).toInt(1);
        // Every item needs positive id_cardapio and id_precoitem, because the price, status and
        // edit operations look items up by these.
        if (item.idCardapio <= 0 || item.idPrecoItem <= 0) {
            *error = QStringLiteral("seed item without \"id_cardapio\"/\"id_precoitem\"");
            return false;
        }
        fresh.m_items.push_back(item);
    }
    // Happy-hour rows are kept relative to today so the demo always shows
    // a running promotion.
    for (const QJsonValue &v : seed.value(QStringLiteral("happyhour")).toArray()) {
        const QJsonObject o = v.toObject();
        // The row is attached to the first item with that id_precoitem. For example, dias_inicio
        // -1 with "18:00" and dias_final 1 with "23:00" gives a promotion from yesterday 18:00 to
        // tomorrow 23:00.
        Item *item = fresh.itemBy(&Item::idPrecoItem, o.value(QStringLiteral("id_precoitem")).toInt());
        if (!item) {
            *error = QStringLiteral("seed happy-hour row for an unknown \"id_precoitem\"");
            return false;
        }
        const QTime startTime
            = QTime::fromString(o.value(QStringLiteral("hora_inicio")).toString(), QStringLiteral("hh:mm"));
        const QTime endTime
            = QTime::fromString(o.value(QStringLiteral("hora_final")).toString(), QStringLiteral("hh:mm"));
        item->happyHour = true;
        item->happyPrice = o.value(QStringLiteral("preco")).toDouble();
        item->happyStart
            = QDateTime(today.addDays(o.value(QStringLiteral("dias_inicio")).toInt()), startTime).toSecsSinceEpoch();
        item->happyEnd
            = QDateTime(today.addDays(o.value(QStringLiteral("dias_final")).toInt()), endTime).toSecsSinceEpoch();
        item->happyDays = o.value(QStringLiteral("diasemana")).toInt();
    }
    // Holiday rows are taken as they are, without the date check postHoliday applies.
    for (const QJsonValue &v : seed.value(QStringLiteral("holidays")).toArray()) {
        const QJsonObject o = v.toObject();
        Holiday h;
        h.id = o.value(QStringLiteral("id_feriado")).toInt();
        h.date = o.value(QStringLiteral("data")).toString();
        h.description = o.value(QStringLiteral("descricao")).toString();
        fresh.m_holidays.push_back(h);
    }
    // Seed orders go through createOrder, so they get the same defaults and the same renumbering
    // of a taken id_pedido. Their "pedido_novo" messages are collected into `ignored`, so loading
    // a seed announces nothing.
    for (const QJsonValue &v : seed.value(QStringLiteral("orders")).toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("id_pedido")).toInt() <= 0) {
            *error = QStringLiteral("seed order without \"id_pedido\"");
            return false;
        }
        QList<QByteArray> ignored;
        fresh.createOrder(o, o.value(QStringLiteral("items")).toArray(), now, &ignored);
    }
    *this = fresh;
    return true;
}

// ---------------------------------------------------------------- routing

const std::vector<PlatformState::Route> &PlatformState::routes()
{
    // Each row gives: method, the fixed path segments, the number of parameter segments that
    // follow, whether the last parameter may be left out, and the handler. The table is built
    // once. Routes are compared segment by segment, so "leritensmenubystatus" never matches a
    // "leritensmenubystatus2" request.
    static const std::vector<Route> table = {
        {"GET", "api/merchants/getid", 2, false, &PlatformState::getId},
        {"PUT", "api/merchants/status", 0, false, &PlatformState::putStatus},
        {"GET", "api/merchants/getstatus2", 1, false, &PlatformState::getStatus},
        {"PUT", "api/merchants/wait", 0, false, &PlatformState::putWait},
        {"PUT", "api/merchants/takeoff", 0, false, &PlatformState::putTakeOff},
        {"GET", "api/merchants/getdiario", 2, false, &PlatformState::getShifts},
        {"GET", "api/merchants/lertokentelegram", 1, false, &PlatformState::getTelegram},
        {"GET", "api/orders/checkopen", 1, false, &PlatformState::getCheckOpen},
        {"GET", "api/orders/orderlist", 3, false, &PlatformState::getOrderList},
        {"GET", "api/orders/readorder", 2, false, &PlatformState::getReadOrder},
        {"GET", "api/orders/userorder", 2, false, &PlatformState::getUserOrder},
        {"PUT", "api/orders/orderstatus", 0, false, &PlatformState::putOrderStatus},
        {"GET", "api/itens/menu", 1, false, &PlatformState::getMenus},
        {"GET", "api/itens/lertipo", 1, false, &PlatformState::getTypes},
        {"GET", "api/itens/lertamanho", 1, false, &PlatformState::getSizes},
        {"GET", "api/itens/leritensmenubystatus", 5, true, &PlatformState::getItemsByStatus},
        {"GET", "api/itens/leritensmenubystatus2", 5, true, &PlatformState::getItemsByStatus2},
        {"GET", "api/itens/leritensmenubyhh", 4, true, &PlatformState::getItemsByHappyHour},
        {"GET", "api/itens/checksku", 2, true, &PlatformState::getCheckSku},
        {"PUT", "api/itens/pricebyid", 0, false, &PlatformState::putPrice},
        {"PUT", "api/itens/statusbyid", 0, false, &PlatformState::putItemStatus},
        {"PUT", "api/itens/edititem", 0, false, &PlatformState::putEditItem},
        {"POST", "api/itens/insitem", 2, true, &PlatformState::postInsertItem},
        {"PUT", "api/itens/happyhourbyidpreco", 1, false, &PlatformState::putHappyHour},
        {"GET", "api/itens/feriado", 1, false, &PlatformState::getHolidays},
        {"POST", "api/itens/feriado", 1, false, &PlatformState::postHoliday},
        {"PUT", "api/itens/feriado", 1, false, &PlatformState::putHoliday},
        {"GET", "api/apps/lernotifauth", 1, false, &PlatformState::getNotificationAuth},
    };
    return table;
}

// `segments` is the request path already split at '/'. For example, GET
// api/orders/readorder/7/1001 matches the readorder row with parameters ["7", "1001"]. The first
// row whose path, parameter count and method all fit wins; if none fits, the answer is 404 naming
// the operation.
Reply PlatformState::handle(const QString &method, const QStringList &segments, const QByteArray &body, qint64 now)
{
    for (const Route &route : routes()) {
        const QStringList fixed = QString::fromLatin1(route.path).split(QLatin1Char('/'));
        if (segments.size() < fixed.size() || segments.mid(0, fixed.size()) != fixed)
            continue;
        QStringList params = segments.mid(fixed.size());
        // An operation without parameters tolerates one trailing slash.
        if (route.params == 0 && params == QStringList {QString()})
            params.clear();
        // Only the last parameter may be absent. For example, leritensmenubystatus with four
        // parameters gets an empty filter appended, and then selects every item.
        if (route.lastOptional && params.size() == route.params - 1)
            params.append(QString());
        if (params.size() != route.params)
            continue;
        // The method is checked after the path, so the three "feriado" rows (GET, POST, PUT) share
        // one path, and a mismatch moves on to the next row instead of failing.
        if (method != QLatin1String(route.method))
            continue;

        QJsonObject object;
        // Every non-GET operation needs a JSON object body; an empty or array body is answered
        // with 400 before any handler runs. GET bodies are ignored.
        if (method != QLatin1String("GET")) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
            if (!doc.isObject())
                return failure(400, QStringLiteral("corpo não é um objeto JSON"));
            object = doc.object();
        }
        return (this->*route.handler)(params, object, now);
    }
    return failure(404, QStringLiteral("operação desconhecida: %1 /%2").arg(method, segments.join(QLatin1Char('/'))));
}

// The parameter must parse as a whole number equal to the restaurant's id. For example, with id 7
// both "7" and "007" match, while "7a" does not.
bool PlatformState::isOwnMerchant(const QString &param) const
{
    int id = 0;
    return parseInt(param, &id) && id == m_restaurantId;
}

// `field` selects which integer of Item to compare (for example &Item::idPrecoItem). The first
// item whose field equals `value` is returned, or nullptr.
PlatformState::Item *PlatformState::itemBy(int Item::*field, int value)
{
    for (Item &item : m_items) {
        if (item.*field == value)
            return &item;
    }
    return nullptr;
}

// Returns the first order with that number, or nullptr. createOrder keeps numbers unique, so at
// most one can match.
PlatformState::Order *PlatformState::orderBy(int number)
{
    for (Order &order : m_orders) {
        if (order.number == number)
            return &order;
    }
    return nullptr;
}

namespace {
    // A missing id gives an empty name. hasType and hasSize rely on this, so a type or size whose
    // name is empty counts as absent.
    QString nameIn(const QJsonArray &list, const char *idKey, const char *nameKey, int id)
    {
        for (const QJsonValue &v : list) {
            if (v.toObject().value(QLatin1String(idKey)).toInt() == id)
                return v.toObject().value(QLatin1String(nameKey)).toString();
        }
        return QString();
    }
} // namespace

QString PlatformState::typeName(int id) const
{
    return nameIn(m_types, "id_tipocardapio", "tipocardapio", id);
}
QString PlatformState::sizeName(int id) const
{
    return nameIn(m_sizes, "id_tamanho", "nome", id);
}
QString PlatformState::menuName(int id) const
{
    return nameIn(m_menus, "id_menu", "item_menu", id);
}
bool PlatformState::hasType(int id) const
{
    return !typeName(id).isEmpty();
}
bool PlatformState::hasSize(int id) const
{
    return !sizeName(id).isEmpty();
}

// Item lists give prices as texts with two decimals ("12.50"), unless the
// seed's restaurant sets "numeric_prices": then they are JSON numbers in
// whole cents, as a platform may also send them, and the station must read
// both. The same holds for the order amounts (amountValue).
QJsonValue PlatformState::priceValue(double price) const
{
    // With "numeric_prices", the price is rounded to cents and sent as a number: 12.5 goes out as
    // 12.5 and 7.999 as 8. Without it, the price is the text money() gives, e.g. "12.50".
    if (m_restaurant.value(QStringLiteral("numeric_prices")).toBool())
        return std::round(price * 100.0) / 100.0;
    return money(price);
}

// Order amounts ("valor", "desconto", "taxa_entrega") are kept as the texts
// they were given; with "numeric_prices" the order list and the order header
// send those that hold a number as JSON numbers.
QJsonValue PlatformState::amountValue(const Order &order, const QString &key) const
{
    // Text that does not parse as a number (including an empty string) is always sent as it is.
    // With "numeric_prices", "49.90" goes out as the number 49.9.
    const QString text = order.fields.value(key).toString();
    bool ok = false;
    const double amount = text.toDouble(&ok);
    if (!ok || !m_restaurant.value(QStringLiteral("numeric_prices")).toBool())
        return text;
    return priceValue(amount);
}

// Type and size names are looked up for each record; an item whose typeId or sizeId is unknown
// gets empty names.
QJsonObject PlatformState::itemRecord(const Item &item) const
{
    return QJsonObject {
        {QStringLiteral("id"), item.code},
        {QStringLiteral("nome_item"), item.name},
        {QStringLiteral("descricao_item"), item.description},
        {QStringLiteral("preco"), priceValue(item.price)},
        {QStringLiteral("dia_semana"), item.weekDays},
        {QStringLiteral("tipocardapio"), typeName(item.typeId)},
        {QStringLiteral("nome"), sizeName(item.sizeId)},
        {QStringLiteral("id_cardapio"), item.idCardapio},
        {QStringLiteral("id_precoitem"), item.idPrecoItem},
        {QStringLiteral("id_tamanho"), item.sizeId},
        {QStringLiteral("id_tipocardapio"), item.typeId},
        {QStringLiteral("mask_cardapio"), item.mask},
        {QStringLiteral("id_itemcardapio"), item.idItemCardapio},
        {QStringLiteral("info_cardapio"), item.flags},
        {QStringLiteral("ativo"), item.active},
        {QStringLiteral("id_menu"), item.menuId},
    };
}

// A message is produced only when the status actually changes and the new status is 1 or 2. For
// example, order 1001 of restaurant 7 going from 0 to 1 gives "aprovado:7:1001", while a change to
// 3 gives nothing.
QList<QByteArray> PlatformState::statusMessages(int orderNumber, int oldStatus, int newStatus) const
{
    if (oldStatus == newStatus)
        return {};
    const char *word = newStatus == 1 ? "aprovado" : newStatus == 2 ? "cancelado" : nullptr;
    if (!word)
        return {};
    return {QByteArray(word) + ':' + QByteArray::number(m_restaurantId) + ':' + QByteArray::number(orderNumber)};
}

// ---------------------------------------------------------------- merchants

// A wrong user name or digest answers 200 with a record without
// "id_pizzaria": the station reads that as a refused log-in.
Reply PlatformState::getId(const QStringList &p, const QJsonObject &, qint64)
{
    // The user name must match exactly, while the digest is compared without regard to case, so
    // upper- and lower-case hex digests are both accepted.
    if (p.at(0) != m_restaurant.value(QStringLiteral("user")).toString()
        || p.at(1).compare(m_restaurant.value(QStringLiteral("password_md5")).toString(), Qt::CaseInsensitive) != 0) {
        return ok(QJsonObject {{QStringLiteral("status"), false},
                               {QStringLiteral("message"), QStringLiteral("usuário ou senha incorretos")}});
    }
    QJsonObject record {{QStringLiteral("id_pizzaria"), m_restaurantId}};
    // These fields are sent as texts; any that the seed lacks comes out as an empty string.
    for (const char *key : {"nome_da_pizzaria", "endereco", "bairro", "cidade", "fone1", "cnpj"})
        record.insert(QLatin1String(key), m_restaurant.value(QLatin1String(key)).toString());
    return ok(record);
}

// Only "OPEN" and "CLOSED" are accepted. They are stored as 1 or 0 in the restaurant record, which
// getStatus reads back.
Reply PlatformState::putStatus(const QStringList &, const QJsonObject &b, qint64)
{
    QString status;
    int id = 0;
    if (!readText(b, QStringLiteral("status"), &status)
        || (status != QLatin1String("OPEN") && status != QLatin1String("CLOSED")))
        return badField(QStringLiteral("status"));
    if (!readInt(b, QStringLiteral("id_pizzaria"), &id))
        return badField(QStringLiteral("id_pizzaria"));
    if (id != m_restaurantId)
        return unknownMerchant();
    m_restaurant.insert(QStringLiteral("status"), status == QLatin1String("OPEN") ? 1 : 0);
    return written();
}

// Missing status, espera or takeoff values read as 0 and are sent as "0".
Reply PlatformState::getStatus(const QStringList &p, const QJsonObject &, qint64)
{
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    // The station reads these three as texts.
    return ok(QJsonObject {
        {QStringLiteral("id_pizzaria"), m_restaurantId},
        {QStringLiteral("status"), QString::number(m_restaurant.value(QStringLiteral("status")).toInt())},
        {QStringLiteral("espera"), QString::number(m_restaurant.value(QStringLiteral("espera")).toInt())},
        {QStringLiteral("takeoff"), QString::number(m_restaurant.value(QStringLiteral("takeoff")).toInt())},
    });
}

Reply PlatformState::putWait(const QStringList &, const QJsonObject &b, qint64)
{
    return putRestaurantMinutes(b, QStringLiteral("espera"));
}

Reply PlatformState::putTakeOff(const QStringList &, const QJsonObject &b, qint64)
{
    return putRestaurantMinutes(b, QStringLiteral("takeoff"));
}

// A body {"id": <restaurant>, <key>: <minutes>} that sets one of the
// restaurant's waiting times; minutes are a whole number, never negative.
Reply PlatformState::putRestaurantMinutes(const QJsonObject &b, const QString &key)
{
    int id = 0;
    int minutes = 0;
    if (!readInt(b, QStringLiteral("id"), &id))
        return badField(QStringLiteral("id"));
    if (!readInt(b, key, &minutes) || minutes < 0)
        return badField(key);
    if (id != m_restaurantId)
        return unknownMerchant();
    m_restaurant.insert(key, minutes);
    return written();
}

// The day must be 1..7. It is used as the text key in the seed's shifts object, and a day the seed
// lacks gives an empty array.
Reply PlatformState::getShifts(const QStringList &p, const QJsonObject &, qint64)
{
    int day = 0;
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    if (!parseInt(p.at(1), &day) || day < 1 || day > 7)
        return failure(404, QStringLiteral("dia da semana inválido: %1").arg(p.at(1)));
    return ok(m_shifts.value(QString::number(day)).toArray());
}

Reply PlatformState::getTelegram(const QStringList &p, const QJsonObject &, qint64)
{
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    return ok(QJsonObject {{QStringLiteral("twitter"), m_restaurant.value(QStringLiteral("twitter")).toString()}});
}

// ---------------------------------------------------------------- orders

Reply PlatformState::getCheckOpen(const QStringList &p, const QJsonObject &, qint64)
{
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    // True while at least one order still has status 0.
    const bool any = std::any_of(m_orders.begin(), m_orders.end(), [](const Order &o) { return o.status == 0; });
    return ok(QJsonObject {{QStringLiteral("neworders"), any}});
}

// Selects orders whose creation epoch lies within start..end inclusive; a start after the end
// gives an empty list. The deadline is creation time plus deliveryMinutes, so an order created at
// 12:00 with 45 minutes shows limite "12:45".
Reply PlatformState::getOrderList(const QStringList &p, const QJsonObject &, qint64)
{
    qint64 start = 0;
    qint64 end = 0;
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    if (!parseInt(p.at(1), &start) || !parseInt(p.at(2), &end))
        return failure(404, QStringLiteral("período inválido"));
    std::vector<const Order *> chosen;
    for (const Order &o : m_orders) {
        if (o.created >= start && o.created <= end)
            chosen.push_back(&o);
    }
    // Newest first, as a merchant wants to see them.
    std::sort(chosen.begin(), chosen.end(), [](const Order *a, const Order *b) {
        // Orders created in the same second are ordered by number, highest first.
        return a->created != b->created ? a->created > b->created : a->number > b->number;
    });
    QJsonArray list;
    for (const Order *o : chosen) {
        list.append(QJsonObject {
            {QStringLiteral("id_pedido"), o->number},
            {QStringLiteral("hora"), localTime(o->created, QStringLiteral("dd/MM hh:mm"))},
            {QStringLiteral("limite"), localTime(o->created + o->deliveryMinutes * 60, QStringLiteral("hh:mm"))},
            {QStringLiteral("val"), amountValue(*o, QStringLiteral("valor"))},
            {QStringLiteral("discount"), amountValue(*o, QStringLiteral("desconto"))},
            {QStringLiteral("sts"), statusWord(o->status)},
        });
    }
    return ok(list);
}

// The order a read names (merchant, then order number), or nullptr with the
// refusal to answer: an unknown merchant or order.
const PlatformState::Order *PlatformState::ownOrder(const QStringList &p, Reply *refusal)
{
    int number = 0;
    if (!isOwnMerchant(p.at(0))) {
        *refusal = unknownMerchant();
        return nullptr;
    }
    const Order *order = parseInt(p.at(1), &number) ? orderBy(number) : nullptr;
    if (!order)
        *refusal = failure(404, QStringLiteral("pedido não encontrado"));
    return order;
}

Reply PlatformState::getReadOrder(const QStringList &p, const QJsonObject &, qint64)
{
    Reply refusal;
    const Order *order = ownOrder(p, &refusal);
    if (!order)
        return refusal;
    QJsonArray rows;
    // createOrder strips "status" and "data" from stored rows, so the values added here always
    // reflect the order's current status and creation time.
    for (const QJsonValue &v : order->items) {
        QJsonObject row = v.toObject();
        row.insert(QStringLiteral("status"), order->status);
        row.insert(QStringLiteral("data"), localTime(order->created, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        rows.append(row);
    }
    return ok(rows);
}

Reply PlatformState::getUserOrder(const QStringList &p, const QJsonObject &, qint64)
{
    Reply refusal;
    const Order *order = ownOrder(p, &refusal);
    if (!order)
        return refusal;
    // Starts from the stored text fields. The three amounts are replaced by amountValue, and
    // id_pedido is sent as text.
    QJsonObject header = order->fields;
    for (const char *amount : {"valor", "desconto", "taxa_entrega"})
        header.insert(QLatin1String(amount), amountValue(*order, QLatin1String(amount)));
    header.insert(QStringLiteral("id_pedido"), QString::number(order->number));
    header.insert(QStringLiteral("sts"), statusWord(order->status));
    header.insert(QStringLiteral("horario"), localTime(order->created, QStringLiteral("dd/MM/yyyy hh:mm")));
    header.insert(QStringLiteral("limite"),
                  localTime(order->created + order->deliveryMinutes * 60, QStringLiteral("hh:mm")));
    return ok(header);
}

// The status must be 0..3, and "info_final" must be a string, which may be empty. Any broker
// messages go into r.published for the caller to send. The range check comes first, so
// setOrderStatus can only answer 1 or 0 here.
Reply PlatformState::putOrderStatus(const QStringList &, const QJsonObject &b, qint64)
{
    int status = 0;
    int number = 0;
    QString remark;
    if (!readInt(b, QStringLiteral("status"), &status) || status < 0 || status > 3)
        return badField(QStringLiteral("status"));
    if (!readInt(b, QStringLiteral("id_pedido"), &number))
        return badField(QStringLiteral("id_pedido"));
    if (!readText(b, QStringLiteral("info_final"), &remark))
        return badField(QStringLiteral("info_final"));
    Reply r = written();
    if (setOrderStatus(number, status, remark, &r.published) != 1)
        return failure(404, QStringLiteral("pedido não encontrado"));
    return r;
}

// A positive, unused "id_pedido" is kept. Otherwise the number becomes the highest existing number
// (at least 1000) plus one. For example, with no orders the result is 1001, and with orders 1001
// and 1005 it is 1006.
int PlatformState::createOrder(const QJsonObject &fields, const QJsonArray &items, qint64 now,
                               QList<QByteArray> *published)
{
    Order order;
    order.number = fields.value(QStringLiteral("id_pedido")).toInt();
    if (order.number <= 0 || orderBy(order.number)) {
        int highest = 1000;
        for (const Order &o : m_orders)
            highest = std::max(highest, o.number);
        order.number = highest + 1;
    }
    // "epoch" wins over "minutes_ago"; a fractional epoch is truncated. With minutes_ago 10, the
    // order is dated now - 600.
    order.created = fields.contains(QStringLiteral("epoch"))
        ? static_cast<qint64>(fields.value(QStringLiteral("epoch")).toDouble())
        : now - fields.value(QStringLiteral("minutes_ago")).toInt() * 60;
    // Without "entrega_minutos" the deadline is 45 minutes after creation. Out-of-range statuses
    // are clamped: 7 becomes 3 and -1 becomes 0.
    order.deliveryMinutes = fields.value(QStringLiteral("entrega_minutos")).toInt(45);
    order.status = std::clamp(fields.value(QStringLiteral("status")).toInt(0), 0, 3);

    static const QJsonObject defaults {
        {QStringLiteral("nome_user"), QStringLiteral("Cliente Demonstração")},
        {QStringLiteral("userfone"), QStringLiteral("(11) 98888-0000")},
        {QStringLiteral("cpf"), QString()},
        {QStringLiteral("rua"), QStringLiteral("Rua das Laranjeiras")},
        {QStringLiteral("numero"), QStringLiteral("100")},
        {QStringLiteral("apto_num"), QStringLiteral("0")},
        {QStringLiteral("complemento"), QString()},
        {QStringLiteral("bairro"), QStringLiteral("Centro")},
        {QStringLiteral("cidade"), QStringLiteral("São Paulo")},
        {QStringLiteral("referencia"), QString()},
        {QStringLiteral("info_final"), QString()},
        {QStringLiteral("valor"), QStringLiteral("49.90")},
        {QStringLiteral("desconto"), QStringLiteral("0.00")},
        {QStringLiteral("taxa_entrega"), QStringLiteral("6.00")},
        {QStringLiteral("modopag"), QStringLiteral("PIX")},
        {QStringLiteral("troco_txt"), QString()},
        {QStringLiteral("descricao"), QString()},
    };
    // Given values go through jsonText, so a numeric "valor" of 49.9 is stored as "49.90". Keys
    // outside orderTextKeys are not kept.
    for (const QString &key : orderTextKeys()) {
        order.fields.insert(key, fields.contains(key) ? jsonText(fields.value(key)) : defaults.value(key).toString());
    }

    QJsonArray rows = items;
    // An order without item rows gets one default row, so readorder never answers an empty list.
    if (rows.isEmpty()) {
        rows.append(QJsonObject {
            {QStringLiteral("qty"), 1},
            {QStringLiteral("item_menu"), QStringLiteral("Pizzas")},
            {QStringLiteral("nome"), QStringLiteral("Grande")},
            {QStringLiteral("nome_item"), QStringLiteral("Margherita")},
            {QStringLiteral("max_item"), 1},
            {QStringLiteral("info"), QString()},
            {QStringLiteral("tipo"), 0},
            {QStringLiteral("time"), 1},
            {QStringLiteral("tipocardapio"), QStringLiteral("Pizzas Tradicionais")},
        });
    }
    for (const QJsonValue &v : rows) {
        QJsonObject row = v.toObject();
        // Rows lack nothing the station reads.
        for (const char *key : {"qty", "max_item", "tipo", "time"}) {
            if (!row.contains(QLatin1String(key)))
                row.insert(QLatin1String(key), QLatin1String(key) == QLatin1String("tipo") ? 0 : 1);
        }
        for (const char *key : {"item_menu", "nome", "nome_item", "info", "tipocardapio"}) {
            if (!row.contains(QLatin1String(key)))
                row.insert(QLatin1String(key), QString());
        }
        // Removed because getReadOrder adds the current status and date when it answers.
        row.remove(QStringLiteral("status"));
        row.remove(QStringLiteral("data"));
        order.items.append(row);
    }
    m_orders.push_back(order);
    // Appended for every created order, whatever status it was created with.
    published->append("pedido_novo:" + QByteArray::number(m_restaurantId) + ':' + QByteArray::number(order.number));
    return order.number;
}

// Returns -1 for a status outside 0..3, 0 for an unknown order, and 1 when the order was updated.
// "info_final" is overwritten even when the status does not change, while messages come only from
// statusMessages.
int PlatformState::setOrderStatus(int orderNumber, int status, const QString &infoFinal, QList<QByteArray> *published)
{
    if (status < 0 || status > 3)
        return -1;
    Order *order = orderBy(orderNumber);
    if (!order)
        return 0;
    const int old = order->status;
    order->status = status;
    order->fields.insert(QStringLiteral("info_final"), infoFinal);
    published->append(statusMessages(orderNumber, old, status));
    return 1;
}

// ---------------------------------------------------------------- items

Reply PlatformState::getMenus(const QStringList &p, const QJsonObject &, qint64)
{
    return isOwnMerchant(p.at(0)) ? ok(m_menus) : unknownMerchant();
}

Reply PlatformState::getTypes(const QStringList &p, const QJsonObject &, qint64)
{
    return isOwnMerchant(p.at(0)) ? ok(m_types) : unknownMerchant();
}

Reply PlatformState::getSizes(const QStringList &p, const QJsonObject &, qint64)
{
    return isOwnMerchant(p.at(0)) ? ok(m_sizes) : unknownMerchant();
}

namespace {
    // A case-insensitive substring match on the code, name or description. For example, "marg"
    // matches an item named "Margherita".
    bool matchesFilter(const QString &filter, const QString &code, const QString &name, const QString &description)
    {
        return filter.isEmpty() || code.contains(filter, Qt::CaseInsensitive)
            || name.contains(filter, Qt::CaseInsensitive) || description.contains(filter, Qt::CaseInsensitive);
    }
} // namespace

// Type and size 0 (the station's "Escolha ..." entries) select every type
// and size; an empty filter selects every item.
Reply PlatformState::getItemsByStatus(const QStringList &p, const QJsonObject &, qint64)
{
    // Parameters are menu, type, size, active status and filter. The menu must match exactly (0 is
    // not a wildcard), and the status is compared with the item's active flag.
    int menu = 0, type = 0, size = 0, status = 0;
    if (!parseInt(p.at(0), &menu) || !parseInt(p.at(1), &type) || !parseInt(p.at(2), &size)
        || !parseInt(p.at(3), &status))
        return failure(404, QStringLiteral("parâmetro inválido"));
    QJsonArray list;
    for (const Item &item : m_items) {
        if (item.menuId == menu && (type == 0 || item.typeId == type) && (size == 0 || item.sizeId == size)
            && item.active == status && matchesFilter(p.at(4), item.code, item.name, item.description))
            list.append(itemRecord(item));
    }
    return ok(list);
}

// The same list with type and size given by name; empty names select all.
Reply PlatformState::getItemsByStatus2(const QStringList &p, const QJsonObject &, qint64)
{
    // The type and size parameters are names, compared without regard to case against the type and
    // size tables; they are never parsed as numbers.
    int menu = 0, status = 0;
    if (!parseInt(p.at(0), &menu) || !parseInt(p.at(3), &status))
        return failure(404, QStringLiteral("parâmetro inválido"));
    QJsonArray list;
    for (const Item &item : m_items) {
        if (item.menuId == menu
            && (p.at(1).isEmpty() || typeName(item.typeId).compare(p.at(1), Qt::CaseInsensitive) == 0)
            && (p.at(2).isEmpty() || sizeName(item.sizeId).compare(p.at(2), Qt::CaseInsensitive) == 0)
            && item.active == status && matchesFilter(p.at(4), item.code, item.name, item.description))
            list.append(itemRecord(item));
    }
    return ok(list);
}

// Only active items of the menu are listed, and items without a happy hour are included with empty
// times and zero prices. For example, a price of 40 with a happy price of 30 gives desconto 10,
// while a happy price of 45 gives 0.
Reply PlatformState::getItemsByHappyHour(const QStringList &p, const QJsonObject &, qint64)
{
    int menu = 0, type = 0, size = 0;
    if (!parseInt(p.at(0), &menu) || !parseInt(p.at(1), &type) || !parseInt(p.at(2), &size))
        return failure(404, QStringLiteral("parâmetro inválido"));
    const QString format = QStringLiteral("dd/MM/yyyy hh:mm");
    QJsonArray list;
    for (const Item &item : m_items) {
        if (item.menuId != menu || (type != 0 && item.typeId != type) || (size != 0 && item.sizeId != size)
            || item.active != 1 || !matchesFilter(p.at(3), item.code, item.name, item.description))
            continue;
        list.append(QJsonObject {
            {QStringLiteral("ID"), item.code},
            {QStringLiteral("Item"), item.name},
            {QStringLiteral("Início"), item.happyHour ? localTime(item.happyStart, format) : QString()},
            {QStringLiteral("Final"), item.happyHour ? localTime(item.happyEnd, format) : QString()},
            {QStringLiteral("desconto"),
             priceValue(item.happyHour ? std::max(0.0, item.price - item.happyPrice) : 0.0)},
            {QStringLiteral("precohh"), priceValue(item.happyHour ? item.happyPrice : 0.0)},
            {QStringLiteral("preconorm"), priceValue(item.price)},
            {QStringLiteral("diasemanahh"), item.happyHour ? item.happyDays : 0},
            {QStringLiteral("id_cardapio"), item.idCardapio},
            {QStringLiteral("id_precoitem"), item.idPrecoItem},
        });
    }
    return ok(list);
}

// An empty code is never "in use": items may be saved without one.
Reply PlatformState::getCheckSku(const QStringList &p, const QJsonObject &, qint64)
{
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    const QString code = p.at(1);
    // Answers {"status": true} when another item already uses the code.
    const bool used
        = !code.isEmpty() && std::any_of(m_items.begin(), m_items.end(), [&](const Item &i) { return i.code == code; });
    return ok(QJsonObject {{QStringLiteral("status"), used}});
}

Reply PlatformState::putPrice(const QStringList &, const QJsonObject &b, qint64)
{
    double price = 0;
    int id = 0;
    // Here the price must be a text such as "12.50", unlike edititem and insitem, which take a
    // JSON number.
    if (!readPriceText(b, QStringLiteral("preco"), &price))
        return badField(QStringLiteral("preco"));
    if (!readInt(b, QStringLiteral("id_precoitem"), &id))
        return badField(QStringLiteral("id_precoitem"));
    Item *item = itemBy(&Item::idPrecoItem, id);
    if (!item)
        return failure(404, QStringLiteral("preço não encontrado"));
    item->price = price;
    return written();
}

Reply PlatformState::putItemStatus(const QStringList &, const QJsonObject &b, qint64)
{
    QString activeText;
    int active = 0;
    int id = 0;
    // "ativo" must be the text "0" or "1". A JSON number, or the text "2", is refused.
    if (!readText(b, QStringLiteral("ativo"), &activeText) || !parseInt(activeText, &active) || active < 0
        || active > 1)
        return badField(QStringLiteral("ativo"));
    if (!readInt(b, QStringLiteral("id_cardapio"), &id))
        return badField(QStringLiteral("id_cardapio"));
    Item *item = itemBy(&Item::idCardapio, id);
    if (!item)
        return failure(404, QStringLiteral("item não encontrado"));
    item->active = active;
    return written();
}

// Fields are checked in a fixed order and the first bad one is named in the 400 answer. The item
// is found by id_cardapio. The code must not belong to another item (409), although an empty code
// is always allowed. Menu, weekdays, mask and active flag are left unchanged.
Reply PlatformState::putEditItem(const QStringList &, const QJsonObject &b, qint64)
{
    int idItemCardapio = 0, typeId = 0, idPrecoItem = 0, sizeId = 0, idCardapio = 0, flags = 0;
    QString name, description, code;
    double price = 0;
    if (!readInt(b, QStringLiteral("id_itemcardapio"), &idItemCardapio))
        return badField(QStringLiteral("id_itemcardapio"));
    if (!readText(b, QStringLiteral("nome_item"), &name) || name.trimmed().isEmpty())
        return badField(QStringLiteral("nome_item"));
    if (!readText(b, QStringLiteral("descricao_item"), &description))
        return badField(QStringLiteral("descricao_item"));
    if (!readInt(b, QStringLiteral("id_tipocardapio"), &typeId) || !hasType(typeId))
        return badField(QStringLiteral("id_tipocardapio"));
    if (!readInt(b, QStringLiteral("id_precoitem"), &idPrecoItem))
        return badField(QStringLiteral("id_precoitem"));
    if (!readInt(b, QStringLiteral("id_tamanho"), &sizeId) || !hasSize(sizeId))
        return badField(QStringLiteral("id_tamanho"));
    if (!readNumber(b, QStringLiteral("preco"), &price) || price < 0)
        return badField(QStringLiteral("preco"));
    if (!readText(b, QStringLiteral("id"), &code))
        return badField(QStringLiteral("id"));
    if (!readInt(b, QStringLiteral("id_cardapio"), &idCardapio))
        return badField(QStringLiteral("id_cardapio"));
    if (!readInt(b, QStringLiteral("info_cardapio"), &flags) || flags < 0 || flags > 15)
        return badField(QStringLiteral("info_cardapio"));
    Item *item = itemBy(&Item::idCardapio, idCardapio);
    if (!item)
        return failure(404, QStringLiteral("item não encontrado"));
    if (!code.isEmpty()) {
        for (const Item &other : m_items) {
            if (&other != item && other.code == code)
                return failure(409, QStringLiteral("código já cadastrado: %1").arg(code));
        }
    }
    item->idItemCardapio = idItemCardapio;
    item->name = name;
    item->description = description;
    item->typeId = typeId;
    item->idPrecoItem = idPrecoItem;
    item->sizeId = sizeId;
    item->price = price;
    item->code = code;
    item->flags = flags;
    return written();
}

// The body's "id" must equal the path's code parameter; both may be empty, since the route's last
// parameter is optional. A non-empty code already in use is answered with 409.
Reply PlatformState::postInsertItem(const QStringList &p, const QJsonObject &b, qint64)
{
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    QString name, description, code;
    int typeId = 0, sizeId = 0, menuId = 0, weekDays = 0, mask = 0, flags = 0;
    double price = 0;
    if (!readText(b, QStringLiteral("nome"), &name) || name.trimmed().isEmpty())
        return badField(QStringLiteral("nome"));
    if (!readText(b, QStringLiteral("descricao"), &description))
        return badField(QStringLiteral("descricao"));
    if (!readInt(b, QStringLiteral("tipo"), &typeId) || !hasType(typeId))
        return badField(QStringLiteral("tipo"));
    if (!readInt(b, QStringLiteral("tamanho"), &sizeId) || !hasSize(sizeId))
        return badField(QStringLiteral("tamanho"));
    if (!readNumber(b, QStringLiteral("preco"), &price) || price < 0)
        return badField(QStringLiteral("preco"));
    if (!readText(b, QStringLiteral("id"), &code) || code != p.at(1))
        return badField(QStringLiteral("id"));
    if (!readInt(b, QStringLiteral("menu"), &menuId) || menuName(menuId).isEmpty())
        return badField(QStringLiteral("menu"));
    if (!readInt(b, QStringLiteral("semana"), &weekDays) || weekDays < 0 || weekDays > 127)
        return badField(QStringLiteral("semana"));
    if (!readInt(b, QStringLiteral("mask_cardapio"), &mask))
        return badField(QStringLiteral("mask_cardapio"));
    if (!readInt(b, QStringLiteral("info_cardapio"), &flags) || flags < 0 || flags > 15)
        return badField(QStringLiteral("info_cardapio"));
    if (!code.isEmpty() && std::any_of(m_items.begin(), m_items.end(), [&](const Item &i) { return i.code == code; }))
        return failure(409, QStringLiteral("código já cadastrado: %1").arg(code));

    // Each of the three ids is taken independently as the highest over all items plus one,
    // starting from Item's defaults. For example, with highest id_cardapio 12 and highest
    // id_precoitem 30, the new item gets 13 and 31.
    Item item;
    for (const Item &i : m_items) {
        item.idCardapio = std::max(item.idCardapio, i.idCardapio);
        item.idPrecoItem = std::max(item.idPrecoItem, i.idPrecoItem);
        item.idItemCardapio = std::max(item.idItemCardapio, i.idItemCardapio);
    }
    ++item.idCardapio;
    ++item.idPrecoItem;
    ++item.idItemCardapio;
    item.code = code;
    item.name = name;
    item.description = description;
    item.price = price;
    item.weekDays = weekDays;
    item.typeId = typeId;
    item.sizeId = sizeId;
    item.menuId = menuId;
    item.mask = mask;
    item.flags = flags;
    m_items.push_back(item);
    return written();
}

// "start" and "end" are whole epoch numbers with end >= start (equal is allowed). "diasemana" must
// be 0..127 and the price must be text. The happy hour is attached to the item with that
// id_precoitem.
Reply PlatformState::putHappyHour(const QStringList &p, const QJsonObject &b, qint64)
{
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    int id = 0, days = 0;
    double price = 0;
    qint64 start = 0, end = 0;
    if (!readInt(b, QStringLiteral("id_preco"), &id))
        return badField(QStringLiteral("id_preco"));
    if (!readPriceText(b, QStringLiteral("preco"), &price))
        return badField(QStringLiteral("preco"));
    if (!readInt(b, QStringLiteral("start"), &start))
        return badField(QStringLiteral("start"));
    if (!readInt(b, QStringLiteral("end"), &end) || end < start)
        return badField(QStringLiteral("end"));
    if (!readInt(b, QStringLiteral("diasemana"), &days) || days < 0 || days > 127)
        return badField(QStringLiteral("diasemana"));
    Item *item = itemBy(&Item::idPrecoItem, id);
    if (!item)
        return failure(404, QStringLiteral("preço não encontrado"));
    item->happyHour = true;
    item->happyPrice = price;
    item->happyStart = start;
    item->happyEnd = end;
    item->happyDays = days;
    return written();
}

Reply PlatformState::getHolidays(const QStringList &p, const QJsonObject &, qint64)
{
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    QJsonArray list;
    for (const Holiday &h : m_holidays) {
        list.append(QJsonObject {{QStringLiteral("id_feriado"), h.id},
                                 {QStringLiteral("id_pizzaria"), m_restaurantId},
                                 {QStringLiteral("data"), h.date},
                                 {QStringLiteral("descricao"), h.description}});
    }
    return ok(list);
}

// The date must be "dd/MM" and the description must not be blank. The id is the highest existing
// id plus one. The same date may be added more than once.
Reply PlatformState::postHoliday(const QStringList &p, const QJsonObject &b, qint64)
{
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    Holiday h;
    if (!readText(b, QStringLiteral("data"), &h.date) || !validHolidayDate(h.date))
        return badField(QStringLiteral("data"));
    if (!readText(b, QStringLiteral("descricao"), &h.description) || h.description.trimmed().isEmpty())
        return badField(QStringLiteral("descricao"));
    for (const Holiday &other : m_holidays)
        h.id = std::max(h.id, other.id);
    ++h.id;
    m_holidays.push_back(h);
    return written();
}

// A PUT with "data" removes the holidays of that day.
Reply PlatformState::putHoliday(const QStringList &p, const QJsonObject &b, qint64)
{
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    QString date;
    if (!readText(b, QStringLiteral("data"), &date))
        return badField(QStringLiteral("data"));
    const auto removed
        = std::remove_if(m_holidays.begin(), m_holidays.end(), [&](const Holiday &h) { return h.date == date; });
    if (removed == m_holidays.end())
        return failure(404, QStringLiteral("feriado %1 não encontrado").arg(date));
    m_holidays.erase(removed, m_holidays.end());
    return ok(QJsonObject {{QStringLiteral("status"), true},
                           {QStringLiteral("message"), QStringLiteral("feriado %1 removido").arg(date)}});
}

Reply PlatformState::getNotificationAuth(const QStringList &p, const QJsonObject &, qint64)
{
    if (!isOwnMerchant(p.at(0)))
        return unknownMerchant();
    return ok(QJsonObject {
        {QStringLiteral("app_id"), m_restaurant.value(QStringLiteral("app_id")).toString()},
        {QStringLiteral("authorization"), m_restaurant.value(QStringLiteral("authorization")).toString()}});
}

// ---------------------------------------------------------------- dump

QJsonObject PlatformState::toJson() const
{
    // Unlike itemRecord, "preco" is the raw stored number here, whatever "numeric_prices" says.
    // The "happyhour" object is added only when the item has one.
    QJsonArray items;
    for (const Item &item : m_items) {
        QJsonObject o = itemRecord(item);
        o.insert(QStringLiteral("preco"), item.price);
        if (item.happyHour) {
            o.insert(QStringLiteral("happyhour"),
                     QJsonObject {{QStringLiteral("preco"), item.happyPrice},
                                  {QStringLiteral("start"), item.happyStart},
                                  {QStringLiteral("end"), item.happyEnd},
                                  {QStringLiteral("diasemana"), item.happyDays}});
        }
        items.append(o);
    }
    QJsonArray orders;
    for (const Order &order : m_orders) {
        // Order dumps combine the stored text fields with the number, creation epoch, numeric
        // status, status word and the stored rows (which have no "status" or "data").
        QJsonObject o = order.fields;
        o.insert(QStringLiteral("id_pedido"), order.number);
        o.insert(QStringLiteral("epoch"), order.created);
        o.insert(QStringLiteral("status"), order.status);
        o.insert(QStringLiteral("sts"), statusWord(order.status));
        o.insert(QStringLiteral("items"), order.items);
        orders.append(o);
    }
    QJsonArray holidays;
    for (const Holiday &h : m_holidays) {
        holidays.append(QJsonObject {{QStringLiteral("id_feriado"), h.id},
                                     {QStringLiteral("data"), h.date},
                                     {QStringLiteral("descricao"), h.description}});
    }
    return QJsonObject {
        {QStringLiteral("restaurant"), m_restaurant}, {QStringLiteral("shifts"), m_shifts},
        {QStringLiteral("menus"), m_menus},           {QStringLiteral("types"), m_types},
        {QStringLiteral("sizes"), m_sizes},           {QStringLiteral("items"), items},
        {QStringLiteral("orders"), orders},           {QStringLiteral("holidays"), holidays},
    };
}

} // namespace devplatform
