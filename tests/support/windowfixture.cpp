/*
 * Implements the main-window tests' shared environment. start() brings up the platform and the
 * broker peer once for the run, and beginCase() and endCase() wrap each case with reset settings
 * and a temporary working folder. createStation() builds the station and its window with spies
 * attached. waitFor() runs a local event loop, so the window's timers and sockets keep working
 * while a test waits; waitUntilBound() uses it to publish probes until the window hears them. The
 * destructor runs endCase() and then stop().
 */
#include "windowfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include "app/mainwindow.h"
#include "platform/platformclient.h"
#include "settings/stationsettings.h"
#include "station/brokerpublisher.h"
#include "station/brokeroptions.h"
#include "station/station.h"
#include "stationfiles.h"

bool spyHas(const QSignalSpy &spy, const QString &text)
{
    for (const QList<QVariant> &arguments : spy) {
        if (arguments.value(0).toString() == text)
            return true;
    }
    return false;
}

WindowFixture::WindowFixture() = default;

WindowFixture::~WindowFixture()
{
    endCase();
    stop();
}

bool WindowFixture::start(QString *error, bool announceOrders)
{
    // Closing the last window must not end anything here; an explicit quit
    // is what quitRequested() looks for.
    QApplication::setQuitOnLastWindowClosed(false);
    // Kept so that endCase() can return to this folder before the temporary one is deleted.
    m_startDir = QDir::currentPath();
    if (!m_platform.start(error))
        return false;
    const QString noBroker = QStringLiteral("no RabbitMQ on 127.0.0.1:%1 (ZELPATO_AMQP_PORT); run through scripts/test")
                                 .arg(testBrokerPort());
    m_announcing = announceOrders;
    // A failure to announce orders is reported as the same missing-broker error.
    if (announceOrders && !m_platform.announceOrders()) {
        *error = noBroker;
        return false;
    }
    m_peer = std::make_unique<BrokerPeer>();
    if (!m_peer->start()) {
        *error = noBroker;
        return false;
    }
    return true;
}

void WindowFixture::stop()
{
    m_peer.reset();
    m_platform.stop();
}

bool WindowFixture::beginCase(QString *error)
{
    // Assigning default-constructed values resets the process-wide objects the station is built
    // from, so one case's settings cannot leak into the next.
    stationSettings() = StationSettings();
    platformClient() = PlatformClient();
    m_platform.clear();
    if (m_announcing && !m_platform.settleWaitingOrders()) {
        *error = QStringLiteral("the waiting orders could not be settled");
        return false;
    }
    m_peer->clear();
    m_quitRequested = false;

    // A new folder for each case, made current so that relative paths such as config.conf resolve
    // inside it.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid() || !QDir::setCurrent(m_dir->path())) {
        *error = QStringLiteral("no working folder");
        return false;
    }
    if (!writeConfig() || !copyAssets(m_dir->path())) {
        *error = QStringLiteral("config.conf or the assets could not be written to %1").arg(m_dir->path());
        return false;
    }
    return true;
}

void WindowFixture::endCase()
{
    // The spies watch the window and its publisher, and the window was built on the station, so
    // each object is released before the one it depends on.
    m_stored.reset();
    m_processed.reset();
    m_sent.reset();
    m_window.reset();
    m_station.reset();
    // Without a folder there is nothing to restore or check. This happens when beginCase() did not
    // get that far, or when the destructor runs after cleanup already ended the case.
    if (!m_dir)
        return;
    // The folder is left before it is deleted, so the process never keeps a removed directory as
    // its current one.
    QDir::setCurrent(m_startDir);
    m_dir.reset();
    // QVERIFY and QCOMPARE return from this function on failure, so the challenge count is checked
    // only once the platform runs again.
    if (!m_platform.platform().isRunning())
        QVERIFY(m_platform.platform().start());
    QCOMPARE(m_platform.platform().challengedRequests(), 0);
}

bool WindowFixture::writeConfig(quint16 brokerPort, const QString &password)
{
    return writeDevelopmentConfig(QString(), brokerPort, password);
}

MainWindow *WindowFixture::createStation(bool startReceiver)
{
    // The old window goes before a new station replaces the one it was built on.
    m_window.reset();
    m_station = std::make_unique<Station>(stationSettings(), platformClient(), brokerOptions());
    m_window = std::make_unique<MainWindow>(*m_station);
    m_stored = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::messageStored);
    m_processed = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::messageProcessed);
    m_sent = std::make_unique<QSignalSpy>(m_window->publisher(), &BrokerPublisher::messageSent);
    if (startReceiver)
        m_window->startReceiver();
    m_station->start();
    m_window->show();
    return m_window.get();
}

bool WindowFixture::waitUntilLoggedIn(int timeoutMs)
{
    return waitFor([this] { return m_window->isInitialised(); }, timeoutMs);
}

bool WindowFixture::startStation(Bound until)
{
    createStation();
    return waitUntilLoggedIn() && waitUntilBound(until);
}

bool WindowFixture::waitUntilBound(Bound until)
{
    // Each call uses a unique text, so a probe from an earlier wait cannot satisfy this one.
    const QString probe = QStringLiteral("sonda:0:%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QElapsedTimer clock;
    clock.start();
    // The probe is published again every 300 ms for up to 20 s. A probe sent before the queue is
    // bound is not heard, so a single probe could be lost.
    while (clock.elapsed() < 20000) {
        m_peer->publish(probe.toUtf8());
        // Once the probe is stored, Stored returns at once, while Processed waits up to 5 s more
        // for a tick to handle it.
        if (waitFor([&] { return spyHas(*m_stored, probe); }, 300))
            return until == Bound::Stored || waitFor([&] { return spyHas(*m_processed, probe); }, 5000);
    }
    return false;
}

bool WindowFixture::sendAndProcess(const QString &text)
{
    return m_peer->publish(text.toUtf8()) && waitFor([&] { return spyHas(*m_processed, text); }, 5000);
}

bool WindowFixture::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    // A condition that already holds returns without any event processing.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    // Exit code 1 means the condition held and 2 means the deadline passed. Any other code came
    // from QCoreApplication::exit().
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.exit(1);
    });
    poll.start(20);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { loop.exit(2); });
    deadline.start(timeoutMs);
    const int result = loop.exec();
    // Only the first quit is warned about. The flag then stays set until beginCase() clears it.
    if (result != 1 && result != 2 && !m_quitRequested) {
        m_quitRequested = true;
        qWarning("the application was asked to quit");
    }
    // After a deadline or a quit, the condition gets one final check, so a state reached at the
    // last moment still counts.
    return result == 1 || condition();
}

QWidget *WindowFixture::widget(const char *name) const
{
    return m_window->findChild<QWidget *>(QString::fromLatin1(name));
}

QAbstractButton *WindowFixture::button(const char *name) const
{
    return m_window->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

QLabel *WindowFixture::label(const char *name) const
{
    return m_window->findChild<QLabel *>(QString::fromLatin1(name));
}

QString WindowFixture::labelText(const char *name) const
{
    const QLabel *found = label(name);
    // A missing label reads as "<no name>", so a text comparison fails showing which label was
    // absent instead of dereferencing null.
    return found ? found->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}
