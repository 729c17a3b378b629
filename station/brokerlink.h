#pragma once

#include <QByteArray>
#include <QObject>

#include "station/stationports.h"

class BrokerPublisher;
struct BrokerLogin;
class ReceivingChain;
struct BrokerOptions;
struct StationSettings;

// The station's broker: a publisher for its messages and the receiving
// chain of its queue, both logging in with the station's settings, on the
// exchange of the station's broker mode (brokeroptions.h). In lane mode the
// queue is bound with the restaurant's id, so reception starts once the
// log-in has named the restaurant (followRestaurant).
class BrokerLink : public QObject, public StationBroker
{
    Q_OBJECT

public:
    // Both connections log in with `settings` as they stand when each is
    // opened; `options` chooses the broker mode.
    BrokerLink(const StationSettings &settings, const BrokerOptions &options, QObject *parent = nullptr);

    // Opens the receiving connection with the settings as they stand.
    void startReceiving();

    void publish(const QString &message) override;
    void supersede(const QString &heard) override;
    bool isReceiving() const override;
    int receptionCount() const override;
    void rebuildReceiving() override;
    void restartReceiving() override;
    void followRestaurant(int idPizzaria) override;

    BrokerPublisher *publisher() const { return m_publisher; }
    ReceivingChain *receiver() const { return m_receiver; }

signals:
    void payloadReceived(const QByteArray &payload);

private:
    // True, with a log line the first time, when the link may not be
    // opened with `login` (plainLaneRefusal).
    bool refused(const BrokerLogin &login);

    const StationSettings &m_settings;
    const BrokerOptions &m_options;
    BrokerPublisher *m_publisher;
    ReceivingChain *m_receiver;
    bool m_receivingWanted = false;
    int m_restaurant = 0;
    QString m_refusalLogged;
};
