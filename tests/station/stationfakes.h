#pragma once

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "station/stationports.h"

// A platform whose answers the test scripts and whose calls it reads back.
// The shop status follows the writes, as the real platform's does, unless
// `statusReply` is set (a platform that answers what it wants).
class FakePlatform : public StationPlatform
{
public:
    bool busy = false;
    bool internet = true;
    QJsonDocument loginReply = QJsonDocument(QJsonObject{{QStringLiteral("id_pizzaria"), 42},
                                                         {QStringLiteral("nome_da_pizzaria"), QStringLiteral("Pizzaria Teste")}});
    // Shift lists by day number (1 Monday .. 7 Sunday); a day without one
    // has no shifts. A day in `failingShiftDays` fails to read.
    QHash<int, QJsonDocument> shifts;
    QList<int> failingShiftDays;
    // The shop's record as the platform keeps it.
    int status = 0;
    int espera = 40;
    int takeoff = 20;
    // When not null: what every status read answers.
    QJsonDocument statusReply;
    int failingStatusReads = 0;   // the next N reads fail
    QJsonDocument orderList = QJsonDocument(QJsonArray());
    bool newOrdersWaiting = false;

    QStringList calls;
    QList<int> statusWrites;

    bool isBusy() const override { return busy; }
    QJsonDocument logIn(const QString &user, const QString &digest) override
    {
        calls << QStringLiteral("logIn %1 %2").arg(user, digest);
        return loginReply;
    }
    QJsonDocument readShifts(int id, int day) override
    {
        calls << QStringLiteral("readShifts %1 %2").arg(id).arg(day);
        if (failingShiftDays.contains(day))
            return QJsonDocument();
        return shifts.value(day, QJsonDocument(QJsonArray()));
    }
    QJsonDocument readStatus(int id) override
    {
        calls << QStringLiteral("readStatus %1").arg(id);
        if (failingStatusReads > 0) {
            --failingStatusReads;
            return QJsonDocument();
        }
        if (!statusReply.isNull())
            return statusReply;
        return QJsonDocument(QJsonObject{{QStringLiteral("status"), QString::number(status)},
                                         {QStringLiteral("espera"), QString::number(espera)},
                                         {QStringLiteral("takeoff"), QString::number(takeoff)}});
    }
    bool writeStatus(int id, int value) override
    {
        calls << QStringLiteral("writeStatus %1 %2").arg(id).arg(value);
        statusWrites << value;
        status = value == 1 ? 1 : 0;
        return true;
    }
    bool writeWait(int id, int minutes) override
    {
        calls << QStringLiteral("writeWait %1 %2").arg(id).arg(minutes);
        espera = minutes;
        return true;
    }
    bool writeTakeOff(int id, int minutes) override
    {
        calls << QStringLiteral("writeTakeOff %1 %2").arg(id).arg(minutes);
        takeoff = minutes;
        return true;
    }
    QJsonDocument readOrderList(int id, qint64, qint64) override
    {
        calls << QStringLiteral("readOrderList %1").arg(id);
        return orderList;
    }
    QJsonDocument checkOpenOrders(int id) override
    {
        calls << QStringLiteral("checkOpenOrders %1").arg(id);
        return QJsonDocument(QJsonObject{{QStringLiteral("neworders"), newOrdersWaiting}});
    }
    QString readTelegramToken(int id) override
    {
        calls << QStringLiteral("readTelegramToken %1").arg(id);
        return QStringLiteral("token");
    }
    bool probeInternet() override
    {
        calls << QStringLiteral("probeInternet");
        return internet;
    }

    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &call : calls)
            n += call.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// A broker that keeps what the station publishes and whose receiving
// connection the test switches on and off.
class FakeBroker : public StationBroker
{
public:
    QStringList published;
    bool receiving = true;
    int restarts = 0;

    void publish(const QString &message) override { published << message; }
    bool isReceiving() const override { return receiving; }
    void restartReceiving() override { ++restarts; }

    QStringList startingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &message : published) {
            if (message.startsWith(prefix))
                found << message;
        }
        return found;
    }
};

inline QJsonDocument shiftList(const QList<QPair<QString, QString>> &shifts)
{
    QJsonArray list;
    for (const auto &shift : shifts)
        list.append(QJsonObject{{QStringLiteral("hora_inicio"), shift.first}, {QStringLiteral("hora_final"), shift.second}});
    return QJsonDocument(list);
}
