/*
 * Turns the station's platform and broker requests into concrete calls. CataloguePlatform sends
 * each request as a catalogue call on its own context and hands the answer to the caller's
 * callback; writes reduce the answer to a success flag through writeSucceeded. BrokerLink pairs a
 * publisher that follows the settings with a receiving chain on the station exchange, and re-emits
 * received payloads as its own signal. In lane mode, reception waits for a restaurant number:
 * startReceiving records the wish, and followRestaurant opens the queue once a log-in supplies the
 * number, or reroutes it when the restaurant changes.
 */
#include "station/stationlinks.h"

#include <QUrl>

#include "amqp/receivingchain.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/platformlog.h"
#include "platform/replysummary.h"
#include "settings/stationsettings.h"
#include "station/brokerlink.h"
#include "station/brokeroptions.h"
#include "station/stationlog.h"
#include "station/connectivity.h"
#include "station/stationmessages.h"

namespace {

// Adapts a bool callback to a reply callback, so done gets only writeSucceeded's verdict on the
// reply document.
StationPlatform::Reply written(StationPlatform::Done done)
{
    return [done = std::move(done)](const QJsonDocument &reply) { done(writeSucceeded(reply)); };
}

} // namespace

// Only a reference is kept, so probeInternet reads the client's current host on every probe.
CataloguePlatform::CataloguePlatform(const PlatformClient &client)
    : m_client(client)
{
}

bool CataloguePlatform::isBusy() const
{
    return apiBusy();
}

void CataloguePlatform::getMerchantId(const QString &user, const QString &digest, Reply done)
{
    // Reads hand the reply document to done unchanged.
    sendCall(getMerchantIdCall(user, digest), &m_context, std::move(done));
}

void CataloguePlatform::readDailyShifts(int idPizzaria, int dayOfWeek, Reply done)
{
    sendCall(readDailyShiftsCall(idPizzaria, dayOfWeek), &m_context, std::move(done));
}

void CataloguePlatform::getMerchantStatus(int idPizzaria, Reply done)
{
    sendCall(getMerchantStatusCall(idPizzaria), &m_context, std::move(done));
}

void CataloguePlatform::updateStatus(int idPizzaria, int status, Done done)
{
    sendCall(updateStatusCall(idPizzaria, status), &m_context, written(std::move(done)));
}

void CataloguePlatform::updateWait(int idPizzaria, int minutes, Done done)
{
    // Unlike updateStatus, the wait and take-off writes log a reply summary at debug level before
    // reducing it to success.
    sendCall(updateWaitCall(idPizzaria, minutes), &m_context, [done = std::move(done)](const QJsonDocument &reply) {
        qCDebug(lcPlatform).noquote() << "updateWait" << replySummary(reply);
        done(writeSucceeded(reply));
    });
}

void CataloguePlatform::updateTakeOff(int idPizzaria, int minutes, Done done)
{
    sendCall(updateTakeOffCall(idPizzaria, minutes), &m_context, [done = std::move(done)](const QJsonDocument &reply) {
        qCDebug(lcPlatform).noquote() << "updateTakeOff" << replySummary(reply);
        done(writeSucceeded(reply));
    });
}

void CataloguePlatform::readOrderList(int idPizzaria, qint64 start, qint64 end, Reply done)
{
    sendCall(readOrderListCall(idPizzaria, start, end), &m_context, std::move(done));
}

void CataloguePlatform::checkOpenOrder(int idPizzaria, Reply done)
{
    // Logged, then passed on whole rather than reduced to a flag.
    sendCall(checkOpenOrderCall(idPizzaria), &m_context, [done = std::move(done)](const QJsonDocument &reply) {
        qCDebug(lcPlatform).noquote() << "checkOpenOrder" << replySummary(reply);
        done(reply);
    });
}

// The address is built from the host at each call, so a changed host applies to the next probe,
// bounded by kInternetProbeTimeoutMs.
void CataloguePlatform::probeInternet(Done done)
{
    ::probeInternet(QUrl(internetProbeAddress(m_client.host)), kInternetProbeTimeoutMs, &m_context,
                    std::move(done));
}

// Both children are parented to the link; the receiver is configured but opens nothing until
// startReceiving.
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
    // Recorded before the lane check, so followRestaurant can still start reception once a
    // restaurant arrives.
    m_receivingWanted = true;
    const BrokerOptions &options = m_options;
    const bool lanes = options.mode == BrokerOptions::Mode::Lanes;
    // Lanes are keyed by restaurant number; with 0 (no log-in yet) there is nothing to bind to.
    if (lanes && m_restaurant == 0) {
        qCInfo(lcBroker) << "modo de faixas: a recepção começa após o log-in";
        return;
    }
    const BrokerRoute route = brokerRoute(options.mode);
    // The lane key is the restaurant's number, for example 42 gives "42"; other modes use an empty
    // key.
    m_receiver->setRoute(route.exchange, route.type, route.passive, lanes ? QString::number(m_restaurant) : QString());
    m_receiver->start(brokerLogin(m_settings, m_options));
}

void BrokerLink::followRestaurant(int idPizzaria)
{
    // The same restaurant again, as after a repeated log-in, changes nothing.
    if (idPizzaria == m_restaurant)
        return;
    // Taken before the overwrite: true only for the first restaurant.
    const bool waiting = m_restaurant == 0;
    m_restaurant = idPizzaria;
    // The number is kept either way, so a later startReceiving in lane mode uses it.
    if (m_options.mode != BrokerOptions::Mode::Lanes || !m_receivingWanted)
        return;
    // The first restaurant now passes startReceiving's lane check.
    if (waiting) {
        startReceiving();
        return;
    }
    // Another restaurant's log-in: its lane instead of the last one.
    const BrokerRoute route = brokerRoute(BrokerOptions::Mode::Lanes);
    m_receiver->setRoute(route.exchange, route.type, route.passive, QString::number(idPizzaria));
    m_receiver->rebuildNow();
}

void BrokerLink::publish(const QString &message)
{
    m_publisher->enviarMsg(message);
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
    // Restarting here would open a lane queue with no restaurant to key it.
    if (m_options.mode == BrokerOptions::Mode::Lanes && m_restaurant == 0)
        return;   // reception starts with the log-in
    // A fresh login from the current settings, so changed credentials apply.
    m_receiver->restart(brokerLogin(m_settings, m_options));
}
