/*
 * Builds random customer orders from the platform's current state and feeds them back to the
 * platform on a timer. simulatedOrder reads the state's "items" and "menus" arrays, keeps the
 * active items, picks a few distinct ones, and assembles the order fields with one row per chosen
 * item. CustomerSimulation's timer calls createOne on each tick. createOne takes a state snapshot
 * through DevPlatform::state(), hands the order to DevPlatform::createOrder and emits orderCreated
 * with the returned number. The random generator is passed in, so a seeded generator gives
 * repeatable orders.
 */
#include "customersimulation.h"

#include <algorithm>
#include <cmath>

#include <QHash>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStringList>

#include "devplatform.h"

namespace devplatform {

Q_LOGGING_CATEGORY(lcDevCustomers, "zelpato.devplatform.customers")

namespace {

    const char *const kNames[] = {"Carla Mendes",  "Rafael Lima",    "Juliana Costa",    "Pedro Henrique Alves",
                                  "Mariana Rocha", "Lucas Ferreira", "Beatriz Nogueira", "Thiago Santos"};
    const char *const kStreets[] = {"Rua Augusta",       "Avenida Paulista", "Rua Oscar Freire",
                                    "Rua da Consolação", "Alameda Santos",   "Rua Bela Cintra"};
    const char *const kDistricts[] = {"Consolação", "Bela Vista", "Jardins", "Cerqueira César"};
    const char *const kPayments[] = {"PIX", "Dinheiro", "Cartão de Crédito", "Cartão de Débito"};

    // Returns a uniformly chosen entry; N is deduced from the array, so the bound always matches
    // the list's length.
    template <size_t N> QString pickOne(const char *const (&list)[N], QRandomGenerator *random)
    {
        return QString::fromUtf8(list[random->bounded(static_cast<quint32>(N))]);
    }

    // Fixed two decimals, e.g. 12.5 becomes "12.50", the text form the order's money fields carry.
    QString money(double amount)
    {
        return QString::number(amount, 'f', 2);
    }

} // namespace

QJsonObject simulatedOrder(const QJsonObject &state, QRandomGenerator *random)
{
    QList<QJsonObject> active;
    for (const QJsonValue &v : state.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        // Only a numeric nonzero value or a fallback keeps an item: a missing or non-numeric
        // "ativo" falls back to 1, and only a numeric 0 leaves it out.
        if (item.value(QStringLiteral("ativo")).toInt(1) != 0)
            active.append(item);
    }
    if (active.isEmpty())
        return QJsonObject();

    // Menu names by id, so each row can carry its menu's "item_menu"; an id with no menu gives an
    // empty name.
    QHash<int, QString> menuNames;
    for (const QJsonValue &v : state.value(QStringLiteral("menus")).toArray()) {
        const QJsonObject menu = v.toObject();
        menuNames.insert(menu.value(QStringLiteral("id_menu")).toInt(),
                         menu.value(QStringLiteral("item_menu")).toString());
    }

    // Distinct items: a partial shuffle takes the first `count`.
    const int count = std::min(1 + static_cast<int>(random->bounded(4u)), static_cast<int>(active.size()));
    // Partial Fisher–Yates shuffle: position i swaps with a random position in i..size-1, so the
    // first count entries are distinct. E.g. with 5 active items and count 3, i=0 draws from 0..4,
    // i=1 from 1..4 and i=2 from 2..4. Count is bounded(4)+1, so 1 to 4, capped by the number of
    // active items.
    for (int i = 0; i < count; ++i)
        active.swapItemsAt(i, i + static_cast<int>(random->bounded(static_cast<quint32>(active.size() - i))));

    QJsonArray rows;
    double total = 0;
    for (int i = 0; i < count; ++i) {
        const QJsonObject &item = active.at(i);
        // bounded(2) gives 0 or 1, so each row is ordered once or twice.
        const int qty = 1 + static_cast<int>(random->bounded(2u));
        const QJsonValue price = item.value(QStringLiteral("preco"));
        // The price may be a JSON string or a number; a non-numeric string counts as 0. E.g. qty 2
        // at "15.90" adds 31.80 to the total, which excludes the delivery fee.
        total += qty * (price.isString() ? price.toString().toDouble() : price.toDouble());
        rows.append(QJsonObject {
            {QStringLiteral("qty"), qty},
            {QStringLiteral("item_menu"), menuNames.value(item.value(QStringLiteral("id_menu")).toInt())},
            {QStringLiteral("nome"), item.value(QStringLiteral("nome")).toString()},
            {QStringLiteral("nome_item"), item.value(QStringLiteral("nome_item")).toString()},
            {QStringLiteral("max_item"), 1},
            {QStringLiteral("info"), QString()},
            {QStringLiteral("tipo"), 0},
            {QStringLiteral("time"), 1},
            {QStringLiteral("tipocardapio"), item.value(QStringLiteral("tipocardapio")).toString()},
        });
    }

    // Chosen before the object is built so the change field below can test it.
    const QString payment = pickOne(kPayments, random);
    // Change is filled only for cash: the total plus the fixed fee of 6, rounded up to the next
    // multiple of 50. E.g. 38.00 + 6 = 44 gives "50.00", 94 gives "100.00"; other payments get an
    // empty string. The phone's two parts are each 1000..9999 and the house number is 1..1999.
    return QJsonObject {
        {QStringLiteral("nome_user"), pickOne(kNames, random)},
        {QStringLiteral("userfone"),
         QStringLiteral("(11) 9%1-%2").arg(random->bounded(1000u, 10000u)).arg(random->bounded(1000u, 10000u))},
        {QStringLiteral("rua"), pickOne(kStreets, random)},
        {QStringLiteral("numero"), QString::number(random->bounded(1u, 2000u))},
        {QStringLiteral("bairro"), pickOne(kDistricts, random)},
        {QStringLiteral("cidade"), QStringLiteral("São Paulo")},
        {QStringLiteral("valor"), money(total)},
        {QStringLiteral("desconto"), money(0)},
        {QStringLiteral("taxa_entrega"), money(6)},
        {QStringLiteral("modopag"), payment},
        {QStringLiteral("troco_txt"),
         payment == QLatin1String("Dinheiro") ? money(std::ceil((total + 6) / 50) * 50) : QString()},
        {QStringLiteral("items"), rows},
    };
}

CustomerSimulation::CustomerSimulation(DevPlatform *platform, int intervalSeconds, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
{
    // Intervals below one second are raised to one, e.g. 0 or -5 gives a 1000 ms tick.
    m_timer.setInterval(std::max(1, intervalSeconds) * 1000);
    connect(&m_timer, &QTimer::timeout, this, &CustomerSimulation::createOne);
}

void CustomerSimulation::start()
{
    m_timer.start();
}

void CustomerSimulation::stop()
{
    m_timer.stop();
}

void CustomerSimulation::createOne()
{
    // state() copies the state under the platform's lock; the order is built from that copy
    // outside the lock.
    const QJsonObject order = simulatedOrder(m_platform->state(), QRandomGenerator::global());
    if (order.isEmpty()) {
        qCWarning(lcDevCustomers) << "no active item to order";
        return;
    }
    // The platform returns 0 at least while it has no seed loaded, so ticks before
    // DevPlatform::start() only log this warning.
    const int number = m_platform->createOrder(order, order.value(QStringLiteral("items")).toArray());
    if (number <= 0) {
        qCWarning(lcDevCustomers) << "order not created";
        return;
    }
    qCDebug(lcDevCustomers) << "new order" << number << "from" << order.value(QStringLiteral("nome_user")).toString();
    emit orderCreated(number);
}

} // namespace devplatform
