#pragma once

#include <QObject>

#include "station/stationports.h"

struct PlatformClient;

// The station's platform: the endpoint catalogue over the request queue, and
// the internet probe at the configured address. Answers that arrive after it
// is gone reach nobody.
class CataloguePlatform : public StationPlatform
{
public:
    // The probe goes to the address of `client`'s host.
    explicit CataloguePlatform(const PlatformClient &client);

    bool isBusy() const override;
    void getMerchantId(const QString &user, const QString &digest, Reply done) override;
    void readDailyShifts(int idPizzaria, int dayOfWeek, Reply done) override;
    void getMerchantStatus(int idPizzaria, Reply done) override;
    void updateStatus(int idPizzaria, int status, Done done) override;
    void updateWait(int idPizzaria, int minutes, Done done) override;
    void updateTakeOff(int idPizzaria, int minutes, Done done) override;
    void readOrderList(int idPizzaria, qint64 start, qint64 end, Reply done) override;
    void checkOpenOrder(int idPizzaria, Reply done) override;
    void probeInternet(Done done) override;

private:
    const PlatformClient &m_client;
    QObject m_context;
};
