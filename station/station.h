#pragma once

#include <QObject>
#include <QTimer>

#include "station/brokerlink.h"
#include "station/catalogueplatform.h"
#include "station/orderactions.h"
#include "station/stationcore.h"

struct BrokerOptions;
struct PlatformClient;
struct StationSettings;

// The running station: its platform link, its broker link, the core that
// decides, the owner of order actions, and the two cadences that drive the core (fastTick every 300 ms,
// every 3 s while the log-in is retried; slowStep every 5 s). The program
// entry makes one with the process's settings and platform client and hands
// it to the main window, which shows it and forwards the operator's actions.
// Nothing here knows a widget.
class Station : public QObject
{
    Q_OBJECT

public:
    // `settings` and `client` are the process's: the core logs in with them
    // and fills in the restaurant; `brokerOptions` chooses the broker mode.
    Station(StationSettings &settings, PlatformClient &client, const BrokerOptions &brokerOptions,
            QObject *parent = nullptr);

    StationCore &core() { return m_core; }
    const StationCore &core() const { return m_core; }
    BrokerLink &broker() { return m_broker; }
    const BrokerLink &broker() const { return m_broker; }
    StationSettings &settings() { return m_settings; }
    const PlatformClient &client() const { return m_client; }
    const BrokerOptions &brokerOptions() const { return m_brokerOptions; }
    // The order status changes asked for, carried through whatever the
    // windows do.
    OrderActions &orderActions() { return m_orderActions; }

    // Starts both cadences (the first tick 300 ms from now).
    void start();
    // Opens the receiving broker connection.
    void startReceiving() { m_broker.startReceiving(); }

    // One turn of each cadence, as its timer runs it; the timer starts over
    // from the end of the turn.
    void fastTick();
    void slowStep();

    static constexpr int kFastTickMs = 300;
    static constexpr int kLoginRetryMs = StationCore::kLoginRetrySeconds * 1000;
    static constexpr int kSlowStepMs = 5000;

signals:
    // Around each turn: before it (what the core is to know first) and after
    // a turn that did something (what is to be shown). A fast tick that only
    // tried the log-in, and a slow step before the log-in, have no "after".
    void tickStarting();
    void ticked();
    void stepStarting();
    void stepped();

private:
    StationSettings &m_settings;
    PlatformClient &m_client;
    const BrokerOptions &m_brokerOptions;
    CataloguePlatform m_platform;
    BrokerLink m_broker;
    StationCore m_core;
    OrderActions m_orderActions;
    QTimer m_fastTimer;
    QTimer m_slowTimer;
};
