#pragma once

#include <QJsonObject>
#include <QObject>
#include <QTimer>

class QRandomGenerator;

namespace devplatform {

class DevPlatform;

// A customer's order made up from the platform's state (as DevPlatform::state()
// returns it): 1 to 4 distinct items chosen at random among the active ones,
// each 1 or 2 times, as the item rows the station reads, with a customer,
// an address, a payment mode and "valor" the sum of the rows' prices. The
// result carries the order fields and its rows under "items"; it is empty
// when the state has no active item.
QJsonObject simulatedOrder(const QJsonObject &state, QRandomGenerator *random);

// Plays customers: every `intervalSeconds` a new order (simulatedOrder) is
// created on the platform, which announces it on the broker like a real one.
// Runs on the thread that owns it, with a timer.
class CustomerSimulation : public QObject
{
    Q_OBJECT

public:
    CustomerSimulation(DevPlatform *platform, int intervalSeconds, QObject *parent = nullptr);

    void start();
    void stop();

signals:
    void orderCreated(int orderNumber);

private:
    void createOne();

    DevPlatform *m_platform;
    QTimer m_timer;
};

} // namespace devplatform
