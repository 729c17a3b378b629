/*
 * Runs the station: broker payloads go straight to the core, and two timers call fastTick and
 * slowStep, each turn announced by a signal before it and, when it did work, by another after it.
 */
#include "station/station.h"

Station::Station(StationSettings &settings, PlatformClient &client, const BrokerOptions &brokerOptions, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_client(client)
    , m_brokerOptions(brokerOptions)
    , m_platform(client)
    , m_broker(settings, brokerOptions)
    , m_core(m_platform, m_broker, settings, client)
{
    connect(&m_broker, &BrokerLink::payloadReceived, &m_core, &StationCore::receivePayload);
    connect(&m_fastTimer, &QTimer::timeout, this, &Station::fastTick);
    connect(&m_slowTimer, &QTimer::timeout, this, &Station::slowStep);
}

void Station::start()
{
    m_slowTimer.start(kSlowStepMs);
    m_fastTimer.start(kFastTickMs);
}

void Station::fastTick()
{
    emit tickStarting();
    // Until the log-in succeeds a tick only tries it, every 3 s; the tick
    // after a successful one also comes 3 s later.
    const bool ticked = m_core.fastTick();
    if (ticked)
        emit this->ticked();
    // Calling start on a running timer restarts it, so this sets the wait until the next tick: 300
    // ms after a full tick, kLoginRetryMs after one that only tried the log-in.
    m_fastTimer.start(ticked ? kFastTickMs : kLoginRetryMs);
}

void Station::slowStep()
{
    emit stepStarting();
    if (m_core.isInitialised()) {
        m_core.slowStep();
        emit stepped();
    }
    m_slowTimer.start(kSlowStepMs);
}
