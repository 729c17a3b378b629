/*
 * Carries the station's platform calls through sendCall, one catalogue call per method, with the
 * member m_context as the context of every answer and of the internet probe, so answers arriving
 * after this object is destroyed are not delivered. Read methods hand the raw reply document to
 * their Reply. Write methods turn it into a success flag with writeSucceeded before calling their
 * Done. updateWait, updateTakeOff and checkOpenOrder also log a summary of the reply at debug
 * level first.
 */
#include "station/catalogueplatform.h"

#include <QUrl>

#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/platformlog.h"
#include "platform/replysummary.h"
#include "station/connectivity.h"

namespace {

// Adapts a Done to a Reply: the wrapper owns the moved-in callback and passes it only whether the
// reply counts as a successful write.
StationPlatform::Reply written(StationPlatform::Done done)
{
    return [done = std::move(done)](const QJsonDocument &reply) { done(writeSucceeded(reply)); };
}

} // namespace

CataloguePlatform::CataloguePlatform(const PlatformClient &client)
    : m_client(client)
{ }

bool CataloguePlatform::isBusy() const
{
    return apiBusy();
}

void CataloguePlatform::getMerchantId(const QString &user, const QString &digest, Reply done)
{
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
    sendCall(checkOpenOrderCall(idPizzaria), &m_context, [done = std::move(done)](const QJsonDocument &reply) {
        qCDebug(lcPlatform).noquote() << "checkOpenOrder" << replySummary(reply);
        done(reply);
    });
}

// The leading :: reaches the free probe function; unqualified, the name would find this member
// first and the call would recurse.
void CataloguePlatform::probeInternet(Done done)
{
    ::probeInternet(QUrl(internetProbeAddress(m_client.host)), kInternetProbeTimeoutMs, &m_context, std::move(done));
}
