#pragma once

#include <functional>

#include <QJsonDocument>
#include <QString>

// What the station core asks of the world outside it. The station uses the
// platform catalogue (catalogueplatform.h) and the broker link
// (brokerlink.h); unit tests put scripted fakes in their place.

// The platform operations of the station's own cadence and actions. None of
// them waits: each sends its request and hands the answer to `done` when it
// arrives (a null document, or false, for any failure). Requests go out one
// at a time in the order they were made; `done` may also run before the call
// returns (a fake that answers at once). Each operation bears the name of its
// request in the endpoint catalogue (platform/catalogue.h: getMerchantIdCall
// and so on).
class StationPlatform
{
public:
    using Reply = std::function<void(const QJsonDocument &)>;
    using Done = std::function<void(bool)>;

    virtual ~StationPlatform() = default;

    // A request is in flight or waiting its turn.
    virtual bool isBusy() const = 0;
    // The log-in, with the password's digest.
    virtual void getMerchantId(const QString &user, const QString &digest, Reply done) = 0;
    virtual void readDailyShifts(int idPizzaria, int dayOfWeek, Reply done) = 0;
    virtual void getMerchantStatus(int idPizzaria, Reply done) = 0;
    virtual void updateStatus(int idPizzaria, int status, Done done) = 0;
    virtual void updateWait(int idPizzaria, int minutes, Done done) = 0;
    virtual void updateTakeOff(int idPizzaria, int minutes, Done done) = 0;
    virtual void readOrderList(int idPizzaria, qint64 start, qint64 end, Reply done) = 0;
    virtual void checkOpenOrder(int idPizzaria, Reply done) = 0;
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
    // A state message of the station's restaurant was heard: pending
    // messages it replaces are not sent again (BrokerPublisher::supersede).
    virtual void supersede(const QString &heard) = 0;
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
