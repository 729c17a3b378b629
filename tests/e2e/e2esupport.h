#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Helpers of the end-to-end tests: each piece of the system runs as its own
// process, as in a restaurant, and the tests watch it from outside.

namespace e2e {

// Waits for `condition` while the event loop runs; true once it holds.
bool waitFor(const std::function<bool()> &condition, int timeoutMs);

// Runs a bash script with scripts/lib/services.sh sourced, for a private
// RabbitMQ node of `port` whose files live under `runDir`. True on exit 0.
bool runServiceScript(const QString &script, quint16 port, const QString &runDir, int timeoutMs,
                      QString *output = nullptr);

// A private RabbitMQ node: own name, port and folder, so a test can stop,
// kill and restart it without touching any other broker.
class RabbitNode
{
public:
    RabbitNode(quint16 port, const QString &runDir);

    quint16 port() const { return m_port; }
    bool start();
    bool stop();
    // The listener goes away and every connection is closed; the node lives.
    bool stopApp();
    bool startApp();
    // kill -9 of the node's beam process, as a crash would.
    bool killHard();
    bool isListening() const;
    qint64 pid() const;

private:
    bool waitListening(bool listening, int timeoutMs) const;

    quint16 m_port;
    QString m_runDir;
};

// The development platform as its own process, with its HTTP control
// interface under /_dev/.
class PlatformProcess
{
public:
    PlatformProcess(const QString &program, quint16 port, quint16 brokerPort);
    ~PlatformProcess();

    // Starts it with `seedFile` (the built-in demo when empty) and waits
    // until it listens.
    bool start(const QString &seedFile = QString());
    // Starts it again after stop(), with the same seed (a fresh state).
    bool restart();
    void stop();
    bool isRunning() const;
    quint16 port() const { return m_port; }

    // One HTTP exchange with the platform; status 0 when it did not answer.
    int call(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
             QByteArray *reply = nullptr, int timeoutMs = 10000) const;
    // A new customer order; its number, 0 on failure.
    int createOrder(const QJsonObject &fields = QJsonObject());
    // Changes an order's status as the platform would (publishing too).
    bool setOrderStatus(int order, int status);
    QJsonArray requests() const;
    bool clearRequests();
    bool addFault(const QJsonObject &fault);
    bool clearFaults();
    QJsonObject state() const;

    // Requests carrying credentials of `method` whose path contains
    // `pathPart`.
    static QJsonArray authorised(const QJsonArray &requests, const QString &method, const QString &pathPart);

private:
    QString m_program;
    quint16 m_port;
    quint16 m_brokerPort;
    QString m_seedFile;
    std::unique_ptr<QProcess> m_process;
};

// One zelpato-station process in its own working folder, driven and read
// through its test control socket. `hostName` is the computer name it sees
// (each station runs in its own UTS namespace), so two stations on this
// machine can be two computers of one restaurant or two copies on one.
class StationProcess
{
public:
    StationProcess(const QString &name, const QString &hostName);
    ~StationProcess();

    // Writes config.conf (development mode, broker `brokerPort`, printers
    // "Cozinha" and "Balcao"), copies the sound and pictures, starts it.
    bool start(quint16 platformPort, quint16 brokerPort);
    void stop();
    bool isRunning() const;
    int exitCode() const;
    QString name() const { return m_name; }

    // One command line; its one-line answer (empty on failure). The round
    // trip in ms goes to `roundTripMs`.
    QByteArray command(const QString &line, int timeoutMs = 15000, qint64 *roundTripMs = nullptr);
    QJsonObject state(qint64 *roundTripMs = nullptr, int timeoutMs = 15000);
    bool waitForState(const std::function<bool(const QJsonObject &)> &condition, int timeoutMs);
    QString log() const;

private:
    QString m_name;
    QString m_hostName;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
};

// Asks `station` for its state about twice a second until `condition`
// holds (a null condition: until `timeoutMs` has passed) and keeps the
// slowest answer's round trip in *slowestMs: the hook answers from the GUI
// thread, so that is the longest time the window did not respond. False when
// the station ended or the condition never held.
bool watchStation(StationProcess &station, const std::function<bool(const QJsonObject &)> &condition, int timeoutMs,
                  qint64 *slowestMs);

// Presses `button` ("pushButton_espera" or "pushButton_retirar") on the
// station's window until its keypad comes up: while another platform request
// is in flight the station answers "Aguarde" instead, which is dismissed
// and the button pressed again, as an operator would.
bool openKeypad(StationProcess &station, const QString &button, int timeoutMs);

// A seed for the tests' platform, written to `folder`: the demo restaurant
// with no order waiting (the tests' orders are then the only new ones) and
// an all-day shift every day (so automatic mode opens the shop at any hour).
QString writeTestSeed(const QString &folder);

// The label colour from a "state" answer.
QString labelColour(const QJsonObject &state, const QString &label);
QString labelText(const QJsonObject &state, const QString &label);

// The PDF output of the CUPS queues.
QSet<QString> pdfs(const QString &queue);
// Sends a marker job to `queue` and waits until its PDF is out: all jobs
// sent before it are out by then too.
bool flushQueue(const QString &queue);
// Receipts (markers left out) printed on `queue` since `before`.
int printedSince(const QString &queue, const QSet<QString> &before);

} // namespace e2e
