#pragma once

#include <memory>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The development platform seed as the demo ships it.
QJsonObject demoSeed();
// The demo seed with no order waiting (a test's orders are then the only
// new ones) and an all-day shift every day (so automatic mode opens the shop
// at any hour).
QJsonObject quietDemoSeed();
// Writes a seed into `folder`; its path, empty when it cannot be written.
QString writeSeed(const QString &folder, const QJsonObject &seed,
                  const QString &fileName = QStringLiteral("seed.json"));

// zelpato-devplatform as its own process, with its HTTP control interface
// under /_dev/. What it prints is kept; its port is the one it says it
// listens on, so "--port 0" (the default) lets it pick a free one.
class PlatformProcess
{
public:
    PlatformProcess();
    ~PlatformProcess();

    // Starts it with these arguments (plus "--port 0" when they name no
    // port) and waits until it listens.
    bool start(const QStringList &arguments);
    // Publishing on the tests' node at `brokerPort`, seeded from `seedFile`
    // (the built-in demo when empty).
    bool start(quint16 brokerPort, const QString &seedFile = QString());
    // Starts it again after stop(), with the same arguments on the same port
    // (a fresh state).
    bool restart();
    // SIGTERM; true when it ended by itself with code 0.
    bool stop();
    bool isRunning() const;
    quint16 port() const { return m_port; }
    QString base() const;
    QByteArray output() const { return m_out; }
    QByteArray errors() const { return m_err; }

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
    QStringList m_arguments;
    quint16 m_port = 0;
    QByteArray m_out;
    QByteArray m_err;
    std::unique_ptr<QProcess> m_process;
};

// Ends a process: SIGTERM, then SIGKILL when it has not ended within 10 s.
// True when it ended by itself with code 0.
bool endProcess(QProcess &process);
