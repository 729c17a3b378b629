#pragma once

#include <functional>
#include <memory>

#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

#include "brokerpeer.h"
#include "platformfixture.h"

class MainWindow;
class Station;
class QAbstractButton;
class QLabel;
class QWidget;

// The demo restaurant, the path of its shift list and an all-day shift to
// put there (the seed's shifts depend on the week day).
constexpr int kRestaurant = 42;
constexpr char kShiftsPath[] = "/prj/api/merchants/getdiario/";
constexpr char kAllDayShift[] = R"([{"hora_inicio":"00:00","hora_final":"23:59"}])";

// Whether a spy saw a signal whose first argument is `text`.
bool spyHas(const QSignalSpy &spy, const QString &text);

// What the main-window tests share: an in-process development platform and
// a BrokerPeer on the tests' RabbitMQ node for the whole run; for each case
// fresh process-wide settings, a fresh working folder holding a
// development-mode config.conf and the station's assets, and the station
// and its window, built as the program entry builds them, with spies on what it
// stores, processes and publishes.
class WindowFixture
{
public:
    WindowFixture();
    ~WindowFixture();

    // For initTestCase: the platform (announcing its orders on the broker
    // when `announceOrders`) and the peer. False, with a reason, when either
    // cannot start.
    bool start(QString *error, bool announceOrders = false);
    void stop();
    // For init: settings and platform client as after start-up, the
    // platform's log and faults forgotten (and, when it announces, every
    // waiting order settled), a new working folder.
    bool beginCase(QString *error);
    // For cleanup: closes the window, leaves the working folder, starts the
    // platform again if a case stopped it, and checks that every platform
    // call carried the credentials on its first attempt.
    void endCase();

    PlatformFixture &platform() { return m_platform; }
    BrokerPeer &peer() { return *m_peer; }
    MainWindow *window() const { return m_window.get(); }
    Station *station() const { return m_station.get(); }
    QString workFolder() const { return m_dir ? m_dir->path() : QString(); }

    // Rewrites config.conf (to another broker port or password).
    bool writeConfig(quint16 brokerPort = 0, const QString &password = QString());

    // What the program entry does: construct the station and its window,
    // start the receiver (unless the case starts it later itself) and the
    // cadences, show.
    MainWindow *createStation(bool startReceiver = true);
    bool waitUntilLoggedIn(int timeoutMs = 10000);
    // How far waitUntilBound() waits for its probe: until the window stored
    // it (from then on its queue hears everything the peer publishes), or
    // until a tick also processed it, so that whatever came before (the
    // log-in's own status message) has taken effect. The first such tick
    // comes up to 3 s after the log-in.
    enum class Bound { Stored, Processed };
    bool waitUntilBound(Bound until = Bound::Stored);
    // A window that has logged in and whose queue is bound.
    bool startStation(Bound until = Bound::Stored);
    bool sendAndProcess(const QString &text);
    QSignalSpy &stored() { return *m_stored; }
    QSignalSpy &processed() { return *m_processed; }
    QSignalSpy &sent() { return *m_sent; }

    // Waits in a local event loop. QCoreApplication::exit() ends every
    // running loop with its code and makes later ones return at once, so a
    // loop that did not end through this function tells that the
    // application was asked to quit meanwhile (see quitRequested()).
    bool waitFor(const std::function<bool()> &condition, int timeoutMs);
    bool quitRequested() const { return m_quitRequested; }

    // The window's widgets by object name.
    QWidget *widget(const char *name) const;
    QAbstractButton *button(const char *name) const;
    QLabel *label(const char *name) const;
    QString labelText(const char *name) const;

private:
    PlatformFixture m_platform;
    std::unique_ptr<BrokerPeer> m_peer;
    bool m_announcing = false;
    QString m_startDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_stored;
    std::unique_ptr<QSignalSpy> m_processed;
    std::unique_ptr<QSignalSpy> m_sent;
    bool m_quitRequested = false;
};
