#pragma once

#include <QJsonDocument>
#include <QString>

// What the station core asks of the world outside it. The station uses the
// platform catalogue and the broker link (stationlinks.h); unit tests put
// scripted fakes in their place.

// The platform operations of the station's own cadence and actions.
class StationPlatform
{
public:
    virtual ~StationPlatform() = default;

    // A request is in flight: every other one would fail at once.
    virtual bool isBusy() const = 0;
    // getMerchantId with the password's digest.
    virtual QJsonDocument logIn(const QString &user, const QString &digest) = 0;
    virtual QJsonDocument readShifts(int idPizzaria, int dayOfWeek) = 0;
    virtual QJsonDocument readStatus(int idPizzaria) = 0;
    virtual bool writeStatus(int idPizzaria, int status) = 0;
    virtual bool writeWait(int idPizzaria, int minutes) = 0;
    virtual bool writeTakeOff(int idPizzaria, int minutes) = 0;
    virtual QJsonDocument readOrderList(int idPizzaria, qint64 start, qint64 end) = 0;
    virtual QJsonDocument checkOpenOrders(int idPizzaria) = 0;
    virtual QString readTelegramToken(int idPizzaria) = 0;
    // The internet probe: true when the internet answered.
    virtual bool probeInternet() = 0;
};

// The station's two broker connections: the one that publishes station
// messages and the one that receives them.
class StationBroker
{
public:
    virtual ~StationBroker() = default;

    virtual void publish(const QString &message) = 0;
    // The receiving connection is up.
    virtual bool isReceiving() const = 0;
    // Replaces the receiving connection by a new one and starts its chain.
    virtual void restartReceiving() = 0;
};
