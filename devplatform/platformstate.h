#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace devplatform {

// The answer to one REST operation: HTTP status, JSON body, and the broker
// messages the operation makes the platform publish.
struct Reply
{
    int status = 200;
    QByteArray body;
    QList<QByteArray> published;
};

// The demo restaurant's data as the platform holds it, and the REST
// operations over it. Not thread-safe: DevPlatform serialises every call.
// `now` (seconds since the epoch) is always an argument, so the order times
// of the seed ("minutes_ago") and the order-list window are testable.
class PlatformState
{
public:
    // Replaces the whole state with the seed document. False with *error set
    // when the seed is not a usable restaurant description.
    bool loadSeed(const QByteArray &json, qint64 now, QString *error);

    // One operation under "/prj": method ("GET", "PUT", "POST") and the
    // percent-decoded path segments after "/prj" (starting with "api").
    Reply handle(const QString &method, const QStringList &segments, const QByteArray &body, qint64 now);

    QString apiKey() const { return m_restaurant.value(QStringLiteral("api_key")).toString(); }
    int restaurantId() const { return m_restaurantId; }
    int pushRecipients() const { return m_restaurant.value(QStringLiteral("push_recipients")).toInt(3); }

    int createOrder(const QJsonObject &fields, const QJsonArray &items, qint64 now, QList<QByteArray> *published);
    // 1 done, 0 unknown order, -1 invalid status code.
    int setOrderStatus(int orderNumber, int status, const QString &infoFinal, QList<QByteArray> *published);

    QJsonObject toJson() const;

private:
    struct Item
    {
        int idCardapio = 0;
        int idPrecoItem = 0;
        int idItemCardapio = 0;
        QString code;
        QString name;
        QString description;
        double price = 0;
        int weekDays = 0;
        int typeId = 0;
        int sizeId = 0;
        int menuId = 0;
        int mask = 0;
        int flags = 0;
        int active = 1;
        bool happyHour = false;
        double happyPrice = 0;
        qint64 happyStart = 0;
        qint64 happyEnd = 0;
        int happyDays = 0;
    };

    struct Order
    {
        int number = 0;
        qint64 created = 0; // seconds since the epoch
        int deliveryMinutes = 45;
        int status = 0;
        QJsonObject fields; // customer, address, amounts, payment: texts
        QJsonArray items; // item rows without the status and date keys
    };

    struct Holiday
    {
        int id = 0;
        QString date; // "dd/MM"
        QString description;
    };

    using Handler = Reply (PlatformState::*)(const QStringList &params, const QJsonObject &body, qint64 now);
    struct Route
    {
        const char *method;
        const char *path;
        int params;
        bool lastOptional; // a missing trailing text parameter reads as empty
        Handler handler;
    };
    static const std::vector<Route> &routes();

    Reply getId(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply putStatus(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getStatus(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply putWait(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply putTakeOff(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getShifts(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getTelegram(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getCheckOpen(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getOrderList(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getReadOrder(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getUserOrder(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply putOrderStatus(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getMenus(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getTypes(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getSizes(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getItemsByStatus(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getItemsByStatus2(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getItemsByHappyHour(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getCheckSku(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply putPrice(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply putItemStatus(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply putEditItem(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply postInsertItem(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply putHappyHour(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getHolidays(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply postHoliday(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply putHoliday(const QStringList &p, const QJsonObject &b, qint64 now);
    Reply getNotificationAuth(const QStringList &p, const QJsonObject &b, qint64 now);

    Reply putRestaurantMinutes(const QJsonObject &b, const QString &key);
    bool isOwnMerchant(const QString &param) const;
    Item *itemBy(int Item::*field, int value);
    Order *orderBy(int number);
    const Order *ownOrder(const QStringList &p, Reply *refusal);
    QJsonObject itemRecord(const Item &item) const;
    QJsonValue priceValue(double price) const;
    QJsonValue amountValue(const Order &order, const QString &key) const;
    QString typeName(int id) const;
    QString sizeName(int id) const;
    QString menuName(int id) const;
    bool hasType(int id) const;
    bool hasSize(int id) const;
    QList<QByteArray> statusMessages(int orderNumber, int oldStatus, int newStatus) const;

    int m_restaurantId = 0;
    QJsonObject m_restaurant; // record, log-in, shop status and times, tokens
    QJsonObject m_shifts; // "1".."7" -> array of shifts
    QJsonArray m_menus;
    QJsonArray m_types;
    QJsonArray m_sizes;
    std::vector<Item> m_items;
    std::vector<Order> m_orders;
    std::vector<Holiday> m_holidays;
};

// Helpers shared with the HTTP side.
QByteArray errorBody(const QString &message);
QString statusWord(int status);

} // namespace devplatform
