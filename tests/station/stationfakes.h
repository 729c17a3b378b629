#pragma once

#include <functional>

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQueue>
#include <QStringList>

#include "station/stationports.h"

// A platform whose answers the test scripts and whose calls it reads back.
// The shop status follows the writes, as the real platform's does, unless
// `statusReply` is set (a platform that answers what it wants).
//
// Like the real client it takes one request at a time, in order: a call made
// while another is out waits its turn. Each request is served when it comes
// up (reads see the platform as it is then, writes change it then), and its
// answer is handed over right after; `during` runs between the two, so a test
// can deliver events while a given call is out. hold() keeps every request
// waiting until release().
class FakePlatform : public StationPlatform
{
public:
    bool internet = true;
    QJsonDocument loginReply = QJsonDocument(QJsonObject {
        {QStringLiteral("id_pizzaria"), 42}, {QStringLiteral("nome_da_pizzaria"), QStringLiteral("Pizzaria Teste")}});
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
    int failingStatusReads = 0; // the next N reads fail
    int failingStatusWrites = 0; // the next N status writes fail (nothing written)
    QJsonDocument orderList = QJsonDocument(QJsonArray());
    bool newOrdersWaiting = false;

    QStringList calls;
    QList<int> statusWrites;

    // Runs once, while the first request whose call starts with `prefix` is
    // out: after the platform served it, before its answer reaches the station.
    void whileCallIsOut(const QString &prefix, std::function<void()> events)
    {
        m_duringPrefix = prefix;
        m_during = std::move(events);
    }
    bool duringRan() const { return !m_during; }

    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        pump();
    }
    int waiting() const { return m_queue.size(); }

    bool isBusy() const override { return m_inFlight || !m_queue.isEmpty(); }
    void getMerchantId(const QString &user, const QString &digest, Reply done) override
    {
        request(QStringLiteral("getMerchantId %1 %2").arg(user, digest), [this, done] {
            const QJsonDocument reply = loginReply;
            return [done, reply] { done(reply); };
        });
    }
    void readDailyShifts(int id, int day, Reply done) override
    {
        request(QStringLiteral("readDailyShifts %1 %2").arg(id).arg(day), [this, day, done] {
            const QJsonDocument reply
                = failingShiftDays.contains(day) ? QJsonDocument() : shifts.value(day, QJsonDocument(QJsonArray()));
            return [done, reply] { done(reply); };
        });
    }
    void getMerchantStatus(int id, Reply done) override
    {
        request(QStringLiteral("getMerchantStatus %1").arg(id), [this, done] {
            QJsonDocument reply;
            if (failingStatusReads > 0)
                --failingStatusReads;
            else if (!statusReply.isNull())
                reply = statusReply;
            else
                reply = QJsonDocument(QJsonObject {{QStringLiteral("status"), QString::number(status)},
                                                   {QStringLiteral("espera"), QString::number(espera)},
                                                   {QStringLiteral("takeoff"), QString::number(takeoff)}});
            return [done, reply] { done(reply); };
        });
    }
    void updateStatus(int id, int value, Done done) override
    {
        request(QStringLiteral("updateStatus %1 %2").arg(id).arg(value), [this, value, done] {
            if (failingStatusWrites > 0) {
                --failingStatusWrites;
                return std::function<void()>([done] { done(false); });
            }
            statusWrites << value;
            status = value == 1 ? 1 : 0;
            return std::function<void()>([done] { done(true); });
        });
    }
    void updateWait(int id, int minutes, Done done) override
    {
        request(QStringLiteral("updateWait %1 %2").arg(id).arg(minutes), [this, minutes, done] {
            espera = minutes;
            return [done] { done(true); };
        });
    }
    void updateTakeOff(int id, int minutes, Done done) override
    {
        request(QStringLiteral("updateTakeOff %1 %2").arg(id).arg(minutes), [this, minutes, done] {
            takeoff = minutes;
            return [done] { done(true); };
        });
    }
    void readOrderList(int id, qint64, qint64, Reply done) override
    {
        request(QStringLiteral("readOrderList %1").arg(id), [this, done] {
            const QJsonDocument reply = orderList;
            return [done, reply] { done(reply); };
        });
    }
    void checkOpenOrder(int id, Reply done) override
    {
        request(QStringLiteral("checkOpenOrder %1").arg(id), [this, done] {
            const QJsonDocument reply(QJsonObject {{QStringLiteral("neworders"), newOrdersWaiting}});
            return [done, reply] { done(reply); };
        });
    }
    // The probe goes to another address than the platform: no turn to wait.
    void probeInternet(Done done) override
    {
        calls << QStringLiteral("probeInternet");
        done(internet);
    }

    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &call : calls)
            n += call.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    // Serves the request and gives back the delivery of its answer.
    using Serve = std::function<std::function<void()>()>;
    struct Pending
    {
        QString call;
        Serve serve;
    };

    void request(const QString &call, Serve serve)
    {
        calls << call;
        m_queue.enqueue({call, std::move(serve)});
        pump();
    }
    void pump()
    {
        if (m_inFlight)
            return; // the request out is answered first; the loop below takes the rest
        m_inFlight = true;
        while (!m_holding && !m_queue.isEmpty()) {
            const Pending pending = m_queue.dequeue();
            const std::function<void()> answer = pending.serve();
            if (m_during && pending.call.startsWith(m_duringPrefix)) {
                const std::function<void()> events = std::move(m_during);
                m_during = nullptr;
                events();
            }
            answer();
        }
        m_inFlight = false;
    }

    QQueue<Pending> m_queue;
    bool m_inFlight = false;
    bool m_holding = false;
    QString m_duringPrefix;
    std::function<void()> m_during;
};

// A broker that keeps what the station publishes and whose receiving
// connection the test switches on and off.
class FakeBroker : public StationBroker
{
public:
    QStringList published;
    bool receiving = true;
    int restarts = 0;
    int receptions = 1;
    int rebuilds = 0;
    int followed = 0; // the restaurant of the last log-in

    void publish(const QString &message) override { published << message; }
    void supersede(const QString &heard) override { superseded << heard; }
    bool isReceiving() const override { return receiving; }
    int receptionCount() const override { return receptions; }
    void restartReceiving() override { ++restarts; }
    void rebuildReceiving() override { ++rebuilds; }
    void followRestaurant(int idPizzaria) override { followed = idPizzaria; }
    QStringList superseded;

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
        list.append(
            QJsonObject {{QStringLiteral("hora_inicio"), shift.first}, {QStringLiteral("hora_final"), shift.second}});
    return QJsonDocument(list);
}
