#include "station/stationlinks.h"

#include <QUrl>

#include "amqp/receivingchain.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "settings/stationsettings.h"
#include "station/brokerlink.h"
#include "station/connectivity.h"
#include "station/stationmessages.h"

bool CataloguePlatform::isBusy() const
{
    return platformClient().busy;
}

QJsonDocument CataloguePlatform::logIn(const QString &user, const QString &digest)
{
    return getMerchantId(user, digest);
}

QJsonDocument CataloguePlatform::readShifts(int idPizzaria, int dayOfWeek)
{
    return readDailyShifts(idPizzaria, dayOfWeek);
}

QJsonDocument CataloguePlatform::readStatus(int idPizzaria)
{
    return getMerchantStatus(idPizzaria);
}

bool CataloguePlatform::writeStatus(int idPizzaria, int status)
{
    return atualizaStatusApi(idPizzaria, status);
}

bool CataloguePlatform::writeWait(int idPizzaria, int minutes)
{
    return updateWait(idPizzaria, minutes);
}

bool CataloguePlatform::writeTakeOff(int idPizzaria, int minutes)
{
    return updateTakeOff(idPizzaria, minutes);
}

QJsonDocument CataloguePlatform::readOrderList(int idPizzaria, qint64 start, qint64 end)
{
    return ::readOrderList(idPizzaria, start, end);
}

QJsonDocument CataloguePlatform::checkOpenOrders(int idPizzaria)
{
    return checkOpenOrder(idPizzaria);
}

QString CataloguePlatform::readTelegramToken(int idPizzaria)
{
    return ::readTelegramToken(idPizzaria);
}

bool CataloguePlatform::probeInternet()
{
    return ::probeInternet(QUrl(internetProbeAddress(platformClient().host)), kInternetProbeTimeoutMs);
}

BrokerLink::BrokerLink(QObject *parent)
    : QObject(parent)
    , m_publisher(new BrokerPublisher(this))
    , m_receiver(new ReceivingChain(QString::fromLatin1(kStationExchange), this))
{
    connect(m_receiver, &ReceivingChain::payloadReceived, this, &BrokerLink::payloadReceived);
}

void BrokerLink::startReceiving()
{
    m_receiver->start(brokerLogin(stationSettings()));
}

void BrokerLink::publish(const QString &message)
{
    m_publisher->enviarMsg(message);
}

bool BrokerLink::isReceiving() const
{
    return m_receiver->isConnected();
}

void BrokerLink::restartReceiving()
{
    m_receiver->restart(brokerLogin(stationSettings()));
}
