#pragma once

#include <functional>

#include <QJsonDocument>
#include <QString>

// What the station core asks of the world outside it. The station uses the
// platform catalogue and the broker link (stationlinks.h); unit tests put
// scripted fakes in their place.

// The platform operations of the station's own cadence and actions. None of
// them waits: each sends its request and hands the answer to `done` when it
// arrives (a null document, or false, for any failure). Requests go out one
// at a time in the order they were made; `done` may also run before the call
// returns (a fake that answers at once).
class StationPlatform
{
public:
    using Reply = std::function<void(const QJsonDocument &)>;
    using Done = std::function<void(bool)>;

    virtual ~StationPlatform() = default;

    // A request is in flight or waiting its turn.
    virtual bool isBusy() const = 0;
    // getMerchantId with the password's digest.
    virtual void logIn(const QString &user, const QString &digest, Reply done) = 0;
    virtual void readShifts(int idPizzaria, int dayOfWeek, Reply done) = 0;
    virtual void readStatus(int idPizzaria, Reply done) = 0;
    virtual void writeStatus(int idPizzaria, int status, Done done) = 0;
    virtual void writeWait(int idPizzaria, int minutes, Done done) = 0;
    virtual void writeTakeOff(int idPizzaria, int minutes, Done done) = 0;
    virtual void readOrderList(int idPizzaria, qint64 start, qint64 end, Reply done) = 0;
    virtual void checkOpenOrders(int idPizzaria, Reply done) = 0;
    // The internet probe: true when the internet answered.
    virtual void probeInternet(Done done) = 0;
};

// The station's two broker connections: the one that publishes station
// messages and the one that receives them.
class StationBroker
{
public:
    virtual ~StationBroker() = default;

    virtual void publish(const QString &message) = 0;
    // The receiving connection is up and its queue is consuming.
    virtual bool isReceiving() const = 0;
    // How many times reception has started so far; a change means messages
    // may have been missed in between.
    virtual int receptionCount() const = 0;
    // Replaces the receiving connection by a new one and starts its chain
    // (a connection that is up rebuilds its chain by itself).
    virtual void restartReceiving() = 0;
    // Declares, binds and consumes again on the connection that is up: the
    // chain is broken somewhere the client cannot see (its binding gone
    // with a deleted exchange).
    virtual void rebuildReceiving() = 0;
    // The restaurant the station serves, once logged in: a lane station
    // hears that restaurant's lane (and only starts hearing then).
    virtual void followRestaurant(int idPizzaria) = 0;
};
