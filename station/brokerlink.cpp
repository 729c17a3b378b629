#include "station/brokerlink.h"

#include "amqp/receivingchain.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "station/brokerpublisher.h"
#include "station/stationlog.h"
#include "station/stationmessages.h"

BrokerLink::BrokerLink(const StationSettings &settings, const BrokerOptions &options, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_options(options)
    , m_publisher(new BrokerPublisher(this))
    , m_receiver(new ReceivingChain(QString::fromLatin1(kStationExchange), this))
{
    m_publisher->followSettings(settings, options);
    connect(m_receiver, &ReceivingChain::payloadReceived, this, &BrokerLink::payloadReceived);
}

void BrokerLink::startReceiving()
{
    m_receivingWanted = true;
    const BrokerOptions &options = m_options;
    const bool lanes = options.mode == BrokerOptions::Mode::Lanes;
    if (lanes && m_restaurant == 0) {
        qCInfo(lcBroker) << "modo de faixas: a recepção começa após o log-in";
        return;
    }
    const BrokerLogin login = brokerLogin(m_settings, m_options);
    if (refused(login))
        return;
    const BrokerRoute route = brokerRoute(options.mode, m_restaurant);
    m_receiver->setRoute(route.exchange, route.type, route.passive, QString());
    m_receiver->start(login);
    // One connection per station: the messages go on a channel of the
    // receiving chain's, which logs in the same way.
    m_publisher->shareClient(m_receiver->client());
}

bool BrokerLink::refused(const BrokerLogin &login)
{
    const QString refusal = plainLaneRefusal(m_options, login);
    if (refusal.isEmpty())
        return false;
    // The reception label stays red; the poll still brings the orders.
    if (refusal != m_refusalLogged)
        qCWarning(lcBroker).noquote() << refusal;
    m_refusalLogged = refusal;
    return true;
}

void BrokerLink::followRestaurant(int idPizzaria)
{
    if (idPizzaria == m_restaurant)
        return;
    const bool waiting = m_restaurant == 0;
    m_restaurant = idPizzaria;
    if (m_options.mode != BrokerOptions::Mode::Lanes || !m_receivingWanted)
        return;
    if (waiting) {
        startReceiving();
        return;
    }
    // Another restaurant's log-in: its lane instead of the last one, on a
    // new connection logged in with the settings as they are now. The one
    // that is up is the last restaurant's user, which may not bind the new
    // lane: rebinding on it left the station deaf.
    const BrokerLogin login = brokerLogin(m_settings, m_options);
    if (refused(login))
        return;
    const BrokerRoute route = brokerRoute(BrokerOptions::Mode::Lanes, idPizzaria);
    m_receiver->setRoute(route.exchange, route.type, route.passive, QString());
    m_receiver->restart(login);
    m_publisher->shareClient(m_receiver->client());
}

void BrokerLink::publish(const QString &message)
{
    m_publisher->enviarMsg(message);
}

void BrokerLink::supersede(const QString &heard)
{
    m_publisher->supersede(heard);
}

bool BrokerLink::isReceiving() const
{
    // A connection that is up receives nothing while its queue is gone or
    // its consumer cancelled: only a consuming queue counts.
    return m_receiver->isConsuming();
}

int BrokerLink::receptionCount() const
{
    return m_receiver->consumptions();
}

void BrokerLink::rebuildReceiving()
{
    m_receiver->rebuildNow();
}

void BrokerLink::restartReceiving()
{
    // On a connection that is up the chain runs again by itself.
    if (m_receiver->isConnected())
        return;
    if (m_options.mode == BrokerOptions::Mode::Lanes && m_restaurant == 0)
        return; // reception starts with the log-in
    const BrokerLogin login = brokerLogin(m_settings, m_options);
    if (refused(login))
        return;
    m_receiver->restart(login);
    m_publisher->shareClient(m_receiver->client());
}
