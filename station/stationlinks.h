#pragma once

#include <QByteArray>
#include <QObject>

#include "station/stationports.h"

class BrokerPublisher;
class ReceivingChain;

// The station's platform: the endpoint catalogue over the request core, and
// the internet probe at the configured address.
class CataloguePlatform : public StationPlatform
{
public:
    bool isBusy() const override;
    QJsonDocument logIn(const QString &user, const QString &digest) override;
    QJsonDocument readShifts(int idPizzaria, int dayOfWeek) override;
    QJsonDocument readStatus(int idPizzaria) override;
    bool writeStatus(int idPizzaria, int status) override;
    bool writeWait(int idPizzaria, int minutes) override;
    bool writeTakeOff(int idPizzaria, int minutes) override;
    QJsonDocument readOrderList(int idPizzaria, qint64 start, qint64 end) override;
    QJsonDocument checkOpenOrders(int idPizzaria) override;
    QString readTelegramToken(int idPizzaria) override;
    bool probeInternet() override;
};

// The station's broker: a publisher for its messages and the receiving
// chain of its queue on the "logs" exchange, both logging in with the
// station's settings.
class BrokerLink : public QObject, public StationBroker
{
    Q_OBJECT

public:
    explicit BrokerLink(QObject *parent = nullptr);

    // Opens the receiving connection with the settings as they stand.
    void startReceiving();

    void publish(const QString &message) override;
    bool isReceiving() const override;
    void restartReceiving() override;

    BrokerPublisher *publisher() const { return m_publisher; }
    ReceivingChain *receiver() const { return m_receiver; }

signals:
    void payloadReceived(const QByteArray &payload);

private:
    BrokerPublisher *m_publisher;
    ReceivingChain *m_receiver;
};
