#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One zelpato-station process (a test build, with its control socket) in its
// own working folder, driven and read through that socket, as the end-to-end
// tests watch a station from outside. `hostName` is the computer name it
// sees (each station runs in its own UTS namespace), so two stations on this
// machine can be two computers of one restaurant or two copies on one.
class StationProcess
{
public:
    StationProcess(const QString &name, const QString &hostName);
    ~StationProcess();

    // Writes config.conf with zelpato-config (development mode, broker
    // `brokerPort`, the printers, "Cozinha" and "Balcao" unless set), copies
    // the sound and pictures, and starts it against the platform on
    // `platformPort`.
    bool start(quint16 platformPort, quint16 brokerPort);
    void setPrinters(const QStringList &printers) { m_printers = printers; }
    // The platform account (the demo's unless set).
    void setAccount(const QString &user, const QString &password, const QString &apiKey);
    // Every message's and reply's debug line in the log (the default), or the
    // level an installed station keeps.
    void setVerbose(bool verbose) { m_verbose = verbose; }
    // The broker account in its config.conf (guest unless set).
    void setBrokerAccount(const QString &user, const QString &password)
    {
        m_brokerUser = user;
        m_brokerPassword = password;
    }
    // The text of broker.conf in its working folder (none when empty).
    void setBrokerOptions(const QByteArray &text) { m_brokerOptions = text; }
    // Options given to the station after its name (e.g. "--verbose").
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }
    QString folder() const { return m_dir.path(); }
    void stop();
    bool isRunning() const;
    // The station's process id (the namespace helper execs it), 0 when none.
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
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
    QStringList m_printers {QStringLiteral("Cozinha"), QStringLiteral("Balcao")};
    QString m_user;
    QString m_password;
    QString m_apiKey;
    bool m_verbose = true;
    QStringList m_arguments;
    QByteArray m_brokerOptions;
    QString m_brokerUser = QStringLiteral("guest");
    QString m_brokerPassword = QStringLiteral("guest");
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

// Opens `order` on the station's window, gives its dialog `command`
// ("approve", "cancel <reason>") as an operator would, and waits until the
// dialog has closed itself (its own status announcement came back). False
// at the first step that did not happen in time.
bool settleOrder(StationProcess &station, int order, const QString &command);

// A label's colour and text from a "state" answer.
QString labelColour(const QJsonObject &state, const QString &label);
QString labelText(const QJsonObject &state, const QString &label);
